#include "notifications.h"

#include "base/log.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QWebEngineNotification>

namespace tavlo {

namespace {

const auto kService = QStringLiteral("org.freedesktop.Notifications");
const auto kPath = QStringLiteral("/org/freedesktop/Notifications");
const auto kInterface = QStringLiteral("org.freedesktop.Notifications");

} // namespace

DesktopNotifications::DesktopNotifications(QObject *parent)
    : QObject(parent)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    bus.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                SLOT(onActionInvoked(uint, QString)));
    bus.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this, SLOT(onClosed(uint, uint)));
}

void DesktopNotifications::show(std::unique_ptr<QWebEngineNotification> notification)
{
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
    const QVariantMap hints{{QStringLiteral("desktop-entry"), QStringLiteral(TAVLO_APP_ID)}};
    call << tr("Tavlo Studio") << 0u << QStringLiteral(TAVLO_APP_ID) << notification->title() << notification->message()
         << QStringList{QStringLiteral("default"), tr("Show")} << hints << -1;
    auto *watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call), this);
    QWebEngineNotification *shown = notification.release();
    shown->setParent(this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, shown](QDBusPendingCallWatcher *finished) {
        finished->deleteLater();
        const QDBusPendingReply<uint> reply = *finished;
        if (reply.isError()) {
            if (!std::exchange(m_saidMissing, true))
                log(u"notifications: the desktop did not show one: " + reply.error().message() + u"\n");
            shown->deleteLater();
            return;
        }
        const uint id = reply.value();
        m_shown.insert(id, shown);
        shown->show();
        // Closed by the page: closed on the desktop too.
        connect(shown, &QWebEngineNotification::closed, this, [this, id] {
            QDBusMessage close =
                QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("CloseNotification"));
            close << id;
            QDBusConnection::sessionBus().asyncCall(close);
            if (QWebEngineNotification *gone = m_shown.take(id))
                gone->deleteLater();
        });
    });
}

void DesktopNotifications::onActionInvoked(uint id, const QString &)
{
    if (QWebEngineNotification *shown = m_shown.value(id)) {
        shown->click();
        Q_EMIT activated();
    }
}

void DesktopNotifications::onClosed(uint id, uint)
{
    if (QWebEngineNotification *gone = m_shown.take(id)) {
        gone->close();
        gone->deleteLater();
    }
}

} // namespace tavlo
