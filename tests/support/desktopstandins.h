#pragma once

// Stand-ins for the desktop's services on the tests' own buses, and such a bus.

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusObjectPath>
#include <QDBusUnixFileDescriptor>
#include <QHash>
#include <QObject>
#include <QProcess>
#include <QStringList>

#include <chrono>
#include <functional>

class QDBusServiceWatcher;

namespace tavlo::test {

// A D-Bus daemon of the test's own, with the tests' bus configuration (isolated.sh): nothing is
// started on it on demand. It ends with the object.
class PrivateBus
{
public:
    PrivateBus();
    ~PrivateBus();
    QString address() const { return m_address; }

private:
    QProcess m_daemon;
    QString m_address;
};

// What a stand-in saw of the holds asked of it.
struct Holds
{
    QStringList taken; // what each one said, one line each
    int held = 0; // held now
    int closed = 0; // requests closed by their caller, held or not
};

// org.freedesktop.portal.Inhibit as the portal documents it: the call names a request object
// after its caller and the `handle_token` it was given, and the answer comes later as that
// request's Response signal. Closing a request ends it: one granted lets go, one not yet
// answered never answers; so does its caller leaving the bus. Like an older portal, it may
// name a request of its own, and its reply may come late.
class PortalStandIn : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Inhibit")

public:
    enum class Answer { Grant, Refuse, Never };
    explicit PortalStandIn(Answer answer = Answer::Grant);
    ~PortalStandIn() override;
    // Answers the latest request now, whatever became of it: 0 grants.
    void respondToLast(uint code);

    Holds holds;
    Answer answer;
    bool namesOwnRequest = false; // the handle token is not looked at
    std::chrono::milliseconds replyDelay{0}; // before the call's reply; the Response follows it

public Q_SLOTS:
    QDBusObjectPath Inhibit(const QString &window, uint flags, const QVariantMap &options);

private:
    QDBusConnection m_bus;
    QDBusServiceWatcher *m_callers;
    QMultiHash<QString, QObject *> m_byCaller;
    std::function<void(uint)> m_respondToLast;
};

// org.freedesktop.login1.Manager's Inhibit: a descriptor whose closing lets go.
class LogindStandIn : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")

public:
    explicit LogindStandIn(const QString &address);
    ~LogindStandIn() override;
    // The machine woke from sleep: PrepareForSleep(false).
    void wake();

    Holds holds;
    std::chrono::milliseconds replyDelay{0}; // before the descriptor is handed over

public Q_SLOTS:
    QDBusUnixFileDescriptor Inhibit(const QString &what, const QString &who, const QString &why, const QString &mode);

private:
    QDBusConnection m_bus;
};

// org.freedesktop.Notifications as a desktop offers it, on a connection of its own. It records
// each notification as "app | summary | body | actions", and gives an activation token with the
// action when asked to (as version 1.2 of the desktop notifications protocol does).
class NotificationsStandIn : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    NotificationsStandIn();
    ~NotificationsStandIn() override;

    // The user clicks notification `id`; with `activationToken`, the service first says it.
    void activate(uint id, const QString &activationToken = {});
    // Answers the Notify calls held so far.
    void answerHeld();

    QStringList shown;
    QList<uint> closed;
    bool hold = false; // Notify answers only at answerHeld()
    QList<QDBusMessage> held;

public Q_SLOTS:
    uint Notify(const QString &app, uint replaces, const QString &icon, const QString &summary, const QString &body,
                const QStringList &actions, const QVariantMap &hints, int timeout);
    void CloseNotification(uint id) { closed << id; }
    QStringList GetCapabilities() { return {"actions", "body", "body-markup"}; }

private:
    QDBusConnection m_bus;
};

// org.freedesktop.portal.Settings as the desktop portal offers it: the appearance's color-scheme
// (1 dark, 2 light, 0 none), read with Read (a variant in a variant) and changed with
// SettingChanged.
class PortalSettingsStandIn : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")

public:
    explicit PortalSettingsStandIn(uint colorScheme);
    ~PortalSettingsStandIn() override;
    // The desktop changes its scheme: SettingChanged.
    void change(uint colorScheme);
    // The desktop changes another of its settings (the contrast, the accent colour…).
    void changeOther(const QString &settingsNamespace, const QString &key, uint value);

    int reads = 0;

public Q_SLOTS:
    QDBusVariant Read(const QString &settingsNamespace, const QString &key);

private:
    QDBusConnection m_bus;
    uint m_scheme;
};

// What the task bar's entry is told (com.canonical.Unity.LauncherEntry's Update), heard on a
// connection of its own, with each property's latest value.
class LauncherEntryListener : public QObject
{
    Q_OBJECT

public:
    LauncherEntryListener();
    ~LauncherEntryListener() override;

    QStringList appUris; // of every update, in order
    QVariantMap latest; // each property's latest value
    QList<double> progress; // every progress told, in order
    QList<bool> urgent; // every request for attention and its end, in order
    int updates = 0;

private Q_SLOTS:
    void onUpdate(const QString &appUri, const QVariantMap &properties);

private:
    QDBusConnection m_bus;
};

} // namespace tavlo::test
