#include "systemwakes.h"

#ifdef Q_OS_LINUX
#include <QDBusConnection>
#endif

namespace tavlo {

SystemWakes::SystemWakes(QObject *parent)
    : QObject(parent)
{
    setObjectName(QStringLiteral("systemWakes"));
}

void SystemWakes::watch()
{
    if (std::exchange(m_watching, true))
        return;
#ifdef Q_OS_LINUX
    QDBusConnection bus = QDBusConnection::systemBus();
    if (bus.isConnected())
        bus.connect(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
                    QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"), this,
                    SLOT(onPrepareForSleep(bool)));
#endif
}

void SystemWakes::onPrepareForSleep(bool sleeping)
{
    if (!sleeping)
        Q_EMIT woke();
}

} // namespace tavlo
