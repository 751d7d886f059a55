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

// The body as plain text for a service that reads markup: only these three are special there.
QString escapeMarkup(QString text)
{
    return text.replace(u'&', u"&amp;"_qs).replace(u'<', u"&lt;"_qs).replace(u'>', u"&gt;"_qs);
}

void closeOnDesktop(uint id)
{
    QDBusMessage close = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("CloseNotification"));
    close << id;
    QDBusConnection::sessionBus().asyncCall(close);
}

} // namespace

DesktopNotifications::DesktopNotifications(QObject *parent)
    : QObject(parent)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    bus.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                SLOT(onActionInvoked(uint, QString)));
    bus.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this, SLOT(onClosed(uint, uint)));
    const QDBusMessage ask = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("GetCapabilities"));
    auto *capabilities = new QDBusPendingCallWatcher(bus.asyncCall(ask), this);
    connect(capabilities, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *finished) {
        finished->deleteLater();
        const QDBusPendingReply<QStringList> reply = *finished;
        if (!reply.isError())
            m_bodyMarkup = reply.value().contains(u"body-markup"_qs);
    });
}

void DesktopNotifications::show(std::unique_ptr<QWebEngineNotification> notification)
{
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
    const QVariantMap hints{{QStringLiteral("desktop-entry"), QStringLiteral(TAVLO_APP_ID)}};
    // The page's text is its own: a service that reads markup shows it as written.
    const QString body = m_bodyMarkup.value_or(true) ? escapeMarkup(notification->message()) : notification->message();
    call << tr("Tavlo Studio") << 0u << QStringLiteral(TAVLO_APP_ID) << notification->title() << body
         << QStringList{QStringLiteral("default"), tr("Show")} << hints << -1;
    auto *watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call), this);
    QWebEngineNotification *shown = notification.release();
    shown->setParent(this);
    // Closed by the page before the desktop said its id: closed there as soon as it does.
    auto closedEarly = std::make_shared<bool>(false);
    const QMetaObject::Connection early =
        connect(shown, &QWebEngineNotification::closed, this, [closedEarly] { *closedEarly = true; });
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, shown, closedEarly, early](QDBusPendingCallWatcher *finished) {
                finished->deleteLater();
                disconnect(early);
                const QDBusPendingReply<uint> reply = *finished;
                if (reply.isError()) {
                    if (!std::exchange(m_saidMissing, true))
                        log(u"notifications: the desktop did not show one: " + reply.error().message() + u"\n");
                    shown->deleteLater();
                    return;
                }
                const uint id = reply.value();
                if (*closedEarly) {
                    closeOnDesktop(id);
                    shown->deleteLater();
                    return;
                }
                m_shown.insert(id, shown);
                shown->show();
                // Closed by the page: closed on the desktop too.
                connect(shown, &QWebEngineNotification::closed, this, [this, id] {
                    closeOnDesktop(id);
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
