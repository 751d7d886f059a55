#include "launcherentry.h"

#ifdef Q_OS_LINUX
#include <QDBusConnection>
#include <QDBusMessage>
#endif

namespace tavlo {

#ifdef Q_OS_LINUX
namespace {

// The docks listen for the signal on every path; this one names the application.
QString objectPath(const QString &appUri)
{
    return u"/com/canonical/unity/launcherentry/"_qs + QString::number(qHash(appUri));
}

} // namespace
#endif

LauncherEntry::LauncherEntry(const QString &desktopFileId, QObject *parent)
    : QObject(parent)
    , m_appUri(u"application://"_qs + desktopFileId + u".desktop"_qs)
{
    setObjectName(QStringLiteral("launcherEntry"));
}

LauncherEntry::~LauncherEntry()
{
    clear();
}

void LauncherEntry::setProgress(std::optional<double> progress)
{
    // Clamped before the comparison: 1.2 followed by 1.4 is 1.0 both times, and sends one signal.
    if (progress)
        progress = std::clamp(*progress, 0.0, 1.0);
    if (progress == m_progress)
        return;
    m_progress = progress;
    // Hiding sends only the visibility flag, with no progress value.
    update(progress ? QVariantMap{{QStringLiteral("progress"), *progress}, {QStringLiteral("progress-visible"), true}}
                    : QVariantMap{{QStringLiteral("progress-visible"), false}});
}

void LauncherEntry::setUrgent(bool urgent)
{
    // Stores the new value and compares the old one in a single step.
    if (std::exchange(m_urgent, urgent) == urgent)
        return;
    update({{QStringLiteral("urgent"), urgent}});
}

void LauncherEntry::clear()
{
    // Both setters skip unchanged values, so clearing twice sends nothing more.
    setProgress(std::nullopt);
    setUrgent(false);
}

void LauncherEntry::update([[maybe_unused]] const QVariantMap &properties)
{
#ifdef Q_OS_LINUX
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    QDBusMessage signal = QDBusMessage::createSignal(
        objectPath(m_appUri), QStringLiteral("com.canonical.Unity.LauncherEntry"), QStringLiteral("Update"));
    signal << m_appUri << properties;
    bus.send(signal);
#endif
}

} // namespace tavlo
