/*
 * Turns logind's sleep signal into woke(), which is emitted on resume only, once watch() has
 * subscribed.
 */
#include "systemwakes.h"

#include <QDBusConnection>

namespace tavlo {

SystemWakes::SystemWakes(QObject *parent)
    : QObject(parent)
{
    setObjectName(QStringLiteral("systemWakes"));
}

void SystemWakes::watch()
{
    // Set before the bus is tried, so a second call neither connects twice, doubling woke(), nor
    // retries an absent bus.
    if (std::exchange(m_watching, true))
        return;
    QDBusConnection bus = QDBusConnection::systemBus();
    if (bus.isConnected())
        bus.connect(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
                    QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"), this,
                    SLOT(onPrepareForSleep(bool)));
}

void SystemWakes::onPrepareForSleep(bool sleeping)
{
    if (!sleeping)
        Q_EMIT woke();
}

} // namespace tavlo
