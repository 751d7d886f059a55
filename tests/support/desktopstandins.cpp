/*
 * Plays the desktop's D-Bus services inside the test process, so that the tested code makes real
 * bus calls and the test reads back what arrived. Each service object opens a connection under a
 * name of its own, exports its slots and then claims the service's bus name. An Inhibit call is
 * recorded first, then tied to something whose end lets go of the hold: a request object for the
 * portal, a pipe for logind. Late replies and the portal's Response signals run from timers, so
 * they need a running event loop. The listener at the end claims no name and just gathers signals.
 */
#include "desktopstandins.h"

#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusServiceWatcher>
#include <QSocketNotifier>
#include <QTimer>

#include <unistd.h>

namespace tavlo::test {

PrivateBus::PrivateBus()
{
    const QString config = qEnvironmentVariable("TAVLO_TEST_BUS_CONFIG");
    if (config.isEmpty())
        qFatal("TAVLO_TEST_BUS_CONFIG is not set: run the test through tests/isolated.sh");
    // With --nofork the daemon stays this process's direct child, so killing m_daemon really ends
    // the bus. It prints its address on standard output, descriptor 1, where QProcess can read it.
    m_daemon.start(QStringLiteral("dbus-daemon"),
                   {u"--config-file="_qs + config, QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
    // The address line also tells that the daemon is up, so waiting for it replaces a guess at the
    // start-up time. Without it within five seconds the test process aborts.
    if (!m_daemon.waitForReadyRead(5000))
        qFatal("dbus-daemon did not start");
    m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
}

PrivateBus::~PrivateBus()
{
    m_daemon.kill();
    // Reaps the killed daemon before QProcess is destroyed, which would otherwise warn about a
    // process still running.
    m_daemon.waitForFinished();
}

namespace {

// A request object the portal hands out: closing it ends what it holds.
class PortalRequest : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Request")

public:
    PortalRequest(Holds &holds, QDBusConnection bus, const QString &path, QObject *parent)
        : QObject(parent)
        , m_holds(holds)
        , m_bus(bus)
        , m_path(path)
    {
        // Exporting the slots makes Close() callable on the bus from the moment the request
        // exists, thus also before it is answered.
        m_bus.registerObject(path, this, QDBusConnection::ExportAllSlots);
    }
    bool closed() const { return m_closed; }
    void grant()
    {
        m_held = true;
        ++m_holds.held;
    }
    // Lets go at most once: the flag is cleared as it is read, so a caller that closes a granted
    // request and then leaves the bus lowers the count by one, not two. A request never granted
    // changes nothing.
    void letGo()
    {
        if (std::exchange(m_held, false))
            --m_holds.held;
    }

public Q_SLOTS:
    void Close()
    {
        ++m_holds.closed;
        m_closed = true;
        m_bus.unregisterObject(m_path);
        letGo();
    }

private:
    Holds &m_holds;
    QDBusConnection m_bus;
    QString m_path;
    bool m_held = false;
    bool m_closed = false;
};

} // namespace

// Qt keeps connections by name for the whole process, so a second PortalStandIn alive at the same
// time would share this connection instead of getting its own.
PortalStandIn::PortalStandIn(Answer answer)
    : answer(answer)
    , m_bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("portal")))
    , m_callers(new QDBusServiceWatcher(this))
{
    // The object is registered before the name is claimed, since a client may call as soon as the
    // name appears on the bus.
    m_bus.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), this, QDBusConnection::ExportAllSlots);
    m_bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop"));
    m_callers->setConnection(m_bus);
    m_callers->setWatchMode(QDBusServiceWatcher::WatchForUnregistration);
    // A caller that goes away without closing loses all the holds it had. These do not count in
    // holds.closed, which counts Close() calls.
    connect(m_callers, &QDBusServiceWatcher::serviceUnregistered, this, [this](const QString &caller) {
        for (QObject *request : m_byCaller.values(caller))
            static_cast<PortalRequest *>(request)->letGo();
    });
}

PortalStandIn::~PortalStandIn()
{
    // The name is given back explicitly because copies of the connection, in m_bus and in the
    // requests, outlive this destructor's body.
    m_bus.unregisterService(QStringLiteral("org.freedesktop.portal.Desktop"));
    QDBusConnection::disconnectFromBus(QStringLiteral("portal"));
}

QDBusObjectPath PortalStandIn::Inhibit(const QString &, uint flags, const QVariantMap &options)
{
    // Recorded before anything else, so the list's size below is this call's number, starting at
    // 1.
    holds.taken << QString::number(flags) + u" | " + options.value(QStringLiteral("reason")).toString();
    // The caller's unique bus name becomes a path element: ":1.42" loses its colon and turns into
    // "1_42", since a path element may hold neither colons nor dots.
    const QString caller = message().service();
    QString sender = caller.mid(1);
    sender.replace(u'.', u'_');
    // With namesOwnRequest the first call gets "own1" whatever token it gave, so the caller must
    // follow the path in the reply. Otherwise its own token is used, or the call's number if it
    // gave none.
    const QString token = namesOwnRequest
        ? u"own"_qs + QString::number(holds.taken.size())
        : options.value(QStringLiteral("handle_token"), QString::number(holds.taken.size())).toString();
    const QString path = u"/org/freedesktop/portal/desktop/request/"_qs + sender + u'/' + token;
    auto *request = new PortalRequest(holds, m_bus, path, this);
    m_callers->addWatchedService(caller);
    m_byCaller.insert(caller, request);
    // Sends the Response to this caller alone. The hold is counted before the signal goes out, so
    // whoever has heard a grant already finds it in holds.held.
    const auto respondTo = [this, request, caller, path](uint code) {
        if (request->closed())
            return; // closed before it was answered: it never answers
        if (code == 0)
            request->grant();
        QDBusMessage response = QDBusMessage::createTargetedSignal(
            caller, path, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"));
        response << code << QVariantMap();
        m_bus.send(response);
    };
    m_respondToLast = respondTo;
    // The answer comes after the reply, as the portal's does once its backend has answered.
    const auto respond = [request, respondTo, answer = answer] {
        if (answer != Answer::Never)
            QTimer::singleShot(0, request, [respondTo, code = answer == Answer::Grant ? 0u : 2u] { respondTo(code); });
    };
    // The reply is made now, since message() is valid only during the call. Once delayed reply is
    // set, Qt ignores the value returned below. respond() runs after the late reply is sent, which
    // keeps the reply ahead of the Response.
    if (replyDelay.count() > 0) {
        setDelayedReply(true);
        QTimer::singleShot(replyDelay, request,
                           [this, reply = message().createReply(QVariant::fromValue(QDBusObjectPath(path))), respond] {
                               m_bus.send(reply);
                               respond();
                           });
        return {};
    }
    respond();
    return QDBusObjectPath(path);
}

// Does nothing before the first Inhibit, and a closed request stays silent here too.
void PortalStandIn::respondToLast(uint code)
{
    if (m_respondToLast)
        m_respondToLast(code);
}

LogindStandIn::LogindStandIn(const QString &address)
    : m_bus(QDBusConnection::connectToBus(address, QStringLiteral("logind")))
{
    m_bus.registerObject(QStringLiteral("/org/freedesktop/login1"), this, QDBusConnection::ExportAllSlots);
    m_bus.registerService(QStringLiteral("org.freedesktop.login1"));
}

LogindStandIn::~LogindStandIn()
{
    m_bus.unregisterService(QStringLiteral("org.freedesktop.login1"));
    QDBusConnection::disconnectFromBus(QStringLiteral("logind"));
}

void LogindStandIn::wake()
{
    QDBusMessage woke =
        QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/login1"),
                                   QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"));
    woke << false;
    m_bus.send(woke);
}

// The caller gets the write end of a pipe and the read end stays here. Once the last copy of the
// write end is closed, or its process dies, the read end reports end of file and the hold is over.
QDBusUnixFileDescriptor LogindStandIn::Inhibit(const QString &what, const QString &who, const QString &why,
                                               const QString &mode)
{
    holds.taken << what + u" | " + who + u" | " + why + u" | " + mode;
    int ends[2];
    if (::pipe(ends) != 0)
        return {};
    ++holds.held;
    // The read end tells when every copy of the write end is closed.
    auto *closed = new QSocketNotifier(ends[0], QSocketNotifier::Read, this);
    connect(closed, &QSocketNotifier::activated, this, [this, closed, fd = ends[0]] {
        char byte;
        // A byte written by the holder is read away and is no release; end of file or a read error
        // is.
        if (::read(fd, &byte, 1) > 0)
            return;
        // The notifier is stopped before its descriptor is closed, as the number may be reused at
        // once, and deleted later because this runs inside its own signal.
        closed->setEnabled(false);
        ::close(fd);
        --holds.held;
        closed->deleteLater();
    });
    // QDBusUnixFileDescriptor duplicates the descriptor, so the original must be closed: left
    // open, it would keep the pipe alive and the hold would never end.
    const QDBusUnixFileDescriptor handed(ends[1]); // a copy goes with the reply
    ::close(ends[1]);
    // The hold counts as held during the delay as well, since the waiting reply carries a copy of
    // the write end.
    if (replyDelay.count() > 0) {
        setDelayedReply(true);
        QTimer::singleShot(replyDelay, this, [this, reply = message().createReply(QVariant::fromValue(handed))] {
            m_bus.send(reply);
        });
        return {};
    }
    return handed;
}

NotificationsStandIn::NotificationsStandIn()
    : m_bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("notifications")))
{
    m_bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), this, QDBusConnection::ExportAllSlots);
    m_bus.registerService(QStringLiteral("org.freedesktop.Notifications"));
}

NotificationsStandIn::~NotificationsStandIn()
{
    QDBusConnection::disconnectFromBus(QStringLiteral("notifications"));
}

void NotificationsStandIn::activate(uint id, const QString &activationToken)
{
    const QString path = QStringLiteral("/org/freedesktop/Notifications");
    const QString interface = QStringLiteral("org.freedesktop.Notifications");
    if (!activationToken.isEmpty()) {
        QDBusMessage token = QDBusMessage::createSignal(path, interface, QStringLiteral("ActivationToken"));
        token << id << activationToken;
        m_bus.send(token);
    }
    // "default" is the key of the action that a click on the notification itself invokes.
    QDBusMessage signal = QDBusMessage::createSignal(path, interface, QStringLiteral("ActionInvoked"));
    signal << id << QStringLiteral("default");
    m_bus.send(signal);
}

void NotificationsStandIn::answerHeld()
{
    // The list is emptied before the replies go out, so no call is answered twice.
    for (const QDBusMessage &call : std::exchange(held, {}))
        m_bus.send(call.createReply(uint(shown.size())));
}

uint NotificationsStandIn::Notify(const QString &app, uint, const QString &, const QString &summary,
                                  const QString &body, const QStringList &actions, const QVariantMap &, int)
{
    shown << app + u" | " + summary + u" | " + body + u" | " + actions.join(u',');
    // The call is kept for answerHeld(), and the value returned below is then not sent. Otherwise
    // that value is the new notification's id: the first gets 1, so 0 never occurs.
    if (hold) {
        setDelayedReply(true);
        held << message();
    }
    return uint(shown.size());
}

PortalSettingsStandIn::PortalSettingsStandIn(uint colorScheme)
    : m_bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("portal-settings")))
    , m_scheme(colorScheme)
{
    m_bus.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), this, QDBusConnection::ExportAllSlots);
    // PortalStandIn claims this same name, and a bus name has one owner at a time, so the two
    // cannot both serve on one bus.
    m_bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop"));
}

PortalSettingsStandIn::~PortalSettingsStandIn()
{
    m_bus.unregisterService(QStringLiteral("org.freedesktop.portal.Desktop"));
    QDBusConnection::disconnectFromBus(QStringLiteral("portal-settings"));
}

void PortalSettingsStandIn::change(uint colorScheme)
{
    m_scheme = colorScheme;
    QDBusMessage changed =
        QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/portal/desktop"),
                                   QStringLiteral("org.freedesktop.portal.Settings"), QStringLiteral("SettingChanged"));
    // The signal carries the value in a single variant, while Read() wraps it twice.
    changed << QStringLiteral("org.freedesktop.appearance") << QStringLiteral("color-scheme")
            << QVariant::fromValue(QDBusVariant(m_scheme));
    m_bus.send(changed);
}

// Leaves m_scheme alone, so a later Read() still gives the scheme last set by the constructor or
// change().
void PortalSettingsStandIn::changeOther(const QString &settingsNamespace, const QString &key, uint value)
{
    QDBusMessage changed =
        QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/portal/desktop"),
                                   QStringLiteral("org.freedesktop.portal.Settings"), QStringLiteral("SettingChanged"));
    changed << settingsNamespace << key << QVariant::fromValue(QDBusVariant(value));
    m_bus.send(changed);
}

QDBusVariant PortalSettingsStandIn::Read(const QString &settingsNamespace, const QString &key)
{
    ++reads;
    if (settingsNamespace != u"org.freedesktop.appearance" || key != u"color-scheme") {
        // The error is the reply; sending it makes Qt drop the empty value returned after it. The
        // refused read has been counted in reads all the same.
        sendErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"),
                       QStringLiteral("Requested setting not found"));
        return {};
    }
    return QDBusVariant(QVariant::fromValue(QDBusVariant(m_scheme)));
}

LauncherEntryListener::LauncherEntryListener()
    : m_bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("launcher")))
{
    // Empty service and path match every sender and every object, so the test need not know where
    // the application emits from.
    m_bus.connect(QString(), QString(), QStringLiteral("com.canonical.Unity.LauncherEntry"), QStringLiteral("Update"),
                  this, SLOT(onUpdate(QString, QVariantMap)));
}

LauncherEntryListener::~LauncherEntryListener()
{
    QDBusConnection::disconnectFromBus(QStringLiteral("launcher"));
}

void LauncherEntryListener::onUpdate(const QString &appUri, const QVariantMap &properties)
{
    ++updates;
    appUris << appUri;
    // Updates are merged: after one with progress 0.5 and another with only urgent, latest holds
    // both.
    for (auto it = properties.begin(); it != properties.end(); ++it)
        latest.insert(it.key(), it.value());
    if (properties.contains(QStringLiteral("progress")))
        progress << properties.value(QStringLiteral("progress")).toDouble();
    if (properties.contains(QStringLiteral("urgent")))
        urgent << properties.value(QStringLiteral("urgent")).toBool();
}

} // namespace tavlo::test

#include "desktopstandins.moc"
