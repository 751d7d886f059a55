#include "notifications.h"

#include "base/log.h"

#include <QWebEngineNotification>

#ifdef Q_OS_LINUX
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#endif

namespace tavlo {

namespace {

#ifdef Q_OS_LINUX
const auto kService = QStringLiteral("org.freedesktop.Notifications");
const auto kPath = QStringLiteral("/org/freedesktop/Notifications");
const auto kInterface = QStringLiteral("org.freedesktop.Notifications");

// The body as plain text for a service that reads markup: only these three are special there.
QString escapeMarkup(QString text)
{
    // The ampersand must go first, or it would escape the other two again: "a<b&c" becomes
    // "a<b&amp;c" and then "a&lt;b&amp;c".
    return text.replace(u'&', u"&amp;"_qs).replace(u'<', u"&lt;"_qs).replace(u'>', u"&gt;"_qs);
}

void closeOnDesktop(uint id)
{
    QDBusMessage close =
        QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("CloseNotification"));
    close << id;
    QDBusConnection::sessionBus().asyncCall(close);
}
#else
void closeOnDesktop(uint)
{ } // none was shown
#endif

} // namespace

DesktopNotifications::DesktopNotifications(QObject *parent)
    : QObject(parent)
{
#ifdef Q_OS_LINUX
    QDBusConnection bus = QDBusConnection::sessionBus();
    bus.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                SLOT(onActionInvoked(uint, QString)));
    bus.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this, SLOT(onClosed(uint, uint)));
    bus.connect(kService, kPath, kInterface, QStringLiteral("ActivationToken"), this,
                SLOT(onActivationToken(uint, QString)));
    const QDBusMessage ask =
        QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("GetCapabilities"));
    auto *capabilities = new QDBusPendingCallWatcher(bus.asyncCall(ask), this);
    connect(capabilities, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *finished) {
        finished->deleteLater();
        const QDBusPendingReply<QStringList> reply = *finished;
        if (!reply.isError())
            m_bodyMarkup = reply.value().contains(u"body-markup"_qs);
    });
#endif
}

void DesktopNotifications::send(const QString &title, const QString &body, std::function<void(uint)> shown)
{
#ifndef Q_OS_LINUX
    // The desktop's notification service is Linux's; macOS's Notification Center needs Apple's
    // frameworks (docs/architecture.md).
    Q_UNUSED(title)
    Q_UNUSED(body)
    if (!std::exchange(m_saidMissing, true))
        log(u"notifications: this system has no notification service of ours: none is shown\n"_qs);
    shown(0);
#else
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
    const QVariantMap hints{{QStringLiteral("desktop-entry"), QStringLiteral(TAVLO_APP_ID)}};
    // The text is plain: a service that reads markup shows it as written.
    call << tr("Tavlo Studio") << 0u << QStringLiteral(TAVLO_APP_ID) << title
         << (m_bodyMarkup.value_or(true) ? escapeMarkup(body) : body)
         << QStringList{QStringLiteral("default"), tr("Show")} << hints << -1;
    auto *watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, shown = std::move(shown)](QDBusPendingCallWatcher *finished) {
                finished->deleteLater();
                const QDBusPendingReply<uint> reply = *finished;
                if (reply.isError()) {
                    if (!std::exchange(m_saidMissing, true))
                        log(u"notifications: the desktop did not show one: " + reply.error().message() + u"\n");
                    return shown(0);
                }
                shown(reply.value());
            });
#endif
}

void DesktopNotifications::show(std::unique_ptr<QWebEngineNotification> notification)
{
    // From here the object is this one's child, and each way out below ends in deleteLater().
    QWebEngineNotification *page = notification.release();
    page->setParent(this);
    // Closed by the page before the desktop said its id: closed there as soon as it does.
    auto closedEarly = std::make_shared<bool>(false);
    // Covers the gap between sending and the reply. Both lambdas share the flag, so it outlives
    // this function.
    const QMetaObject::Connection early =
        connect(page, &QWebEngineNotification::closed, this, [closedEarly] { *closedEarly = true; });
    send(page->title(), page->message(), [this, page, closedEarly, early](uint id) {
        disconnect(early);
        if (id == 0) {
            page->deleteLater();
            return;
        }
        if (*closedEarly) {
            closeOnDesktop(id);
            page->deleteLater();
            return;
        }
        m_shown.insert(id, page);
        page->show();
        // Closed by the page: closed on the desktop too.
        connect(page, &QWebEngineNotification::closed, this, [this, id] {
            closeOnDesktop(id);
            // onClosed() takes the entry before it calls close(). If that leads back here, nothing
            // is found and the object is not deleted twice.
            if (QWebEngineNotification *gone = m_shown.take(id))
                gone->deleteLater();
        });
    });
}

void DesktopNotifications::notify(const QString &title, const QString &body)
{
    send(title, body, [this](uint id) {
        if (id != 0)
            m_own.insert(id);
    });
}

void DesktopNotifications::onActivationToken(uint id, const QString &token)
{
    // It comes just before the action it is for.
    if (m_shown.contains(id) || m_own.contains(id))
        m_tokens.insert(id, token.toUtf8());
}

// Whichever action was chosen counts the same. The token is taken out first, so it serves one
// activation; without one, `activated` carries an empty array.
void DesktopNotifications::onActionInvoked(uint id, const QString &)
{
    const QByteArray token = m_tokens.take(id);
    if (QWebEngineNotification *shown = m_shown.value(id)) {
        shown->click();
        Q_EMIT activated(token);
    } else if (m_own.contains(id)) {
        Q_EMIT activated(token);
    }
}

void DesktopNotifications::onClosed(uint id, uint)
{
    m_own.remove(id);
    m_tokens.remove(id);
    if (QWebEngineNotification *gone = m_shown.take(id)) {
        gone->close();
        gone->deleteLater();
    }
}

} // namespace tavlo
