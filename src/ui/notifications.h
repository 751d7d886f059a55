#pragma once

#include <QHash>
#include <QObject>

#include <memory>
#include <optional>

class QWebEngineNotification;

namespace tavlo {

// The page's notifications, shown by the desktop's notification service
// (org.freedesktop.Notifications on the session bus). Nothing waits for the bus; without a
// service they are dropped, and said once in the log.
class DesktopNotifications : public QObject
{
    Q_OBJECT

public:
    explicit DesktopNotifications(QObject *parent = nullptr);

    void show(std::unique_ptr<QWebEngineNotification> notification);

Q_SIGNALS:
    // The user activated a notification: the window comes forward.
    void activated();

private Q_SLOTS:
    void onActionInvoked(uint id, const QString &action);
    void onClosed(uint id, uint reason);

private:
    QHash<uint, QWebEngineNotification *> m_shown; // by the service's id; owned here
    bool m_saidMissing = false;
    // Whether the service reads markup in a notification's body; until it says, it is taken
    // to, as nearly every desktop's does.
    std::optional<bool> m_bodyMarkup;
};

} // namespace tavlo
