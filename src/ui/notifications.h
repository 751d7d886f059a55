#pragma once

#include <QHash>
#include <QObject>
#include <QSet>

#include <functional>
#include <memory>
#include <optional>

class QWebEngineNotification;

namespace tavlo {

// The page's notifications and the application's own, shown by the desktop's notification
// service (org.freedesktop.Notifications on the session bus). Nothing waits for the bus; without
// a service they are dropped, and said once in the log. The service is Linux's: on macOS, none
// is shown (Notification Center is still to come).
class DesktopNotifications : public QObject
{
    Q_OBJECT

public:
    explicit DesktopNotifications(QObject *parent = nullptr);

    void show(std::unique_ptr<QWebEngineNotification> notification);
    // The application's own: `title`, and `body` as plain text.
    void notify(const QString &title, const QString &body);

Q_SIGNALS:
    // The user activated a notification: the window comes forward, with the activation token
    // the service gave for it, if any.
    void activated(const QByteArray &activationToken);

private Q_SLOTS:
    void onActionInvoked(uint id, const QString &action);
    void onActivationToken(uint id, const QString &token);
    void onClosed(uint id, uint reason);

private:
    // Sends one; `shown` with the service's id, or 0 when it showed none.
    void send(const QString &title, const QString &body, std::function<void(uint)> shown);

    QHash<uint, QWebEngineNotification *> m_shown; // by the service's id; owned here
    QSet<uint> m_own; // the application's own, by the service's id
    QHash<uint, QByteArray> m_tokens; // activation tokens the service gave, until the action
    bool m_saidMissing = false;
    // Whether the service reads markup in a notification's body; until it says, it is taken
    // to, as nearly every desktop's does.
    std::optional<bool> m_bodyMarkup;
};

} // namespace tavlo
