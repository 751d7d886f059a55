// A running test keeps the computer awake: through stand-ins for the desktop portal (on the
// test's own session bus) and for logind (on a private bus that stands in for the system bus),
// with a fixture server whose status the test changes.
#include "app/keepawake.h"
#include "app/systemwakes.h"
#include "base/log.h"
#include "support/studiofixture.h"
#include "support/testmain.h"

#include <QAction>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusServiceWatcher>
#include <QDBusUnixFileDescriptor>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QSignalSpy>
#include <QSocketNotifier>
#include <QTest>

#include <csignal>
#include <unistd.h>

using namespace tavlo;
using namespace tavlo::test;

Q_DECLARE_METATYPE(tavlo::AwakeState)
Q_DECLARE_METATYPE(tavlo::RunState)

namespace {

// What a stand-in saw of the holds asked of it.
struct Holds
{
    QStringList taken; // what each one said, one line each
    int held = 0; // held now
};

// A request object the portal hands out: closing it lets go.
class PortalRequest : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Request")

public:
    PortalRequest(Holds &holds, QObject *parent)
        : QObject(parent)
        , m_holds(holds)
    { }
    void letGo()
    {
        if (std::exchange(m_held, false))
            --m_holds.held;
    }

public Q_SLOTS:
    void Close() { letGo(); }

private:
    Holds &m_holds;
    bool m_held = true;
};

// org.freedesktop.portal.Inhibit as a desktop offers it. A hold also ends when its caller
// leaves the bus, as the real portal's does.
class PortalStandIn : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Inhibit")

public:
    PortalStandIn()
        : m_bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, "portal"))
        , m_callers(new QDBusServiceWatcher(this))
    {
        m_bus.registerObject("/org/freedesktop/portal/desktop", this, QDBusConnection::ExportAllSlots);
        m_bus.registerService("org.freedesktop.portal.Desktop");
        m_callers->setConnection(m_bus);
        m_callers->setWatchMode(QDBusServiceWatcher::WatchForUnregistration);
        connect(m_callers, &QDBusServiceWatcher::serviceUnregistered, this, [this](const QString &caller) {
            for (PortalRequest *request : m_byCaller.values(caller))
                request->letGo();
        });
    }
    ~PortalStandIn() override
    {
        m_bus.unregisterService("org.freedesktop.portal.Desktop");
        QDBusConnection::disconnectFromBus("portal");
    }

    Holds holds;

public Q_SLOTS:
    QDBusObjectPath Inhibit(const QString &, uint flags, const QVariantMap &options)
    {
        holds.taken << QString::number(flags) + " | " + options.value("reason").toString();
        ++holds.held;
        const QString path = "/org/freedesktop/portal/desktop/request/" + QString::number(holds.taken.size());
        auto *request = new PortalRequest(holds, this);
        m_bus.registerObject(path, request, QDBusConnection::ExportAllSlots);
        m_callers->addWatchedService(message().service());
        m_byCaller.insert(message().service(), request);
        return QDBusObjectPath(path);
    }

private:
    QDBusConnection m_bus;
    QDBusServiceWatcher *m_callers;
    QMultiHash<QString, PortalRequest *> m_byCaller;
};

// org.freedesktop.login1.Manager's Inhibit: a descriptor whose closing lets go.
class LogindStandIn : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")

public:
    explicit LogindStandIn(const QString &address)
        : m_bus(QDBusConnection::connectToBus(address, "logind"))
    {
        m_bus.registerObject("/org/freedesktop/login1", this, QDBusConnection::ExportAllSlots);
        m_bus.registerService("org.freedesktop.login1");
    }
    ~LogindStandIn() override
    {
        m_bus.unregisterService("org.freedesktop.login1");
        QDBusConnection::disconnectFromBus("logind");
    }

    Holds holds;

public Q_SLOTS:
    QDBusUnixFileDescriptor Inhibit(const QString &what, const QString &who, const QString &why, const QString &mode)
    {
        holds.taken << what + " | " + who + " | " + why + " | " + mode;
        int ends[2];
        if (::pipe(ends) != 0)
            return {};
        ++holds.held;
        // The read end tells when every copy of the write end is closed.
        auto *closed = new QSocketNotifier(ends[0], QSocketNotifier::Read, this);
        connect(closed, &QSocketNotifier::activated, this, [this, closed, fd = ends[0]] {
            char byte;
            if (::read(fd, &byte, 1) > 0)
                return;
            closed->setEnabled(false);
            ::close(fd);
            --holds.held;
            closed->deleteLater();
        });
        const QDBusUnixFileDescriptor handed(ends[1]); // a copy goes with the reply
        ::close(ends[1]);
        return handed;
    }

private:
    QDBusConnection m_bus;
};

} // namespace

class TestKeepAwake : public QObject, private StudioFixture
{
    Q_OBJECT

    QProcess m_systemBus; // a private bus in the system bus's place
    QString m_systemAddress;

    QString statusFile() const { return m_res->path("status.json"); }
    static void throughPortalOrLogind()
    {
        QTest::addColumn<bool>("portal");
        QTest::newRow("the desktop portal") << true;
        QTest::newRow("logind, without a portal") << false;
    }
    void setRun(bool active)
    {
        QFile file(statusFile());
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(active ? R"({"activeRun":{"id":7}})" : R"({"activeRun":null})");
    }
    void launchWithRun(bool active)
    {
        setRun(active);
        setServerBehaviour({{"listen", true}, {"statusFile", statusFile()}});
        launchAndWaitForPage();
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_systemBus.start("dbus-daemon", {"--session", "--nofork", "--print-address=1"});
        QVERIFY(m_systemBus.waitForReadyRead(5000));
        m_systemAddress = QString::fromUtf8(m_systemBus.readLine()).trimmed();
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", m_systemAddress.toUtf8());
    }
    void cleanupTestCase()
    {
        m_systemBus.kill();
        m_systemBus.waitForFinished();
    }

    void init()
    {
        configurePool();
        QSettings().remove("keepAwakeDuringTests");
        Limits limits = testLimits();
        limits.runPoll = std::chrono::milliseconds(200);
        limits.statusRead = std::chrono::milliseconds(500);
        setUpStudio(limits);
    }
    void cleanup() { tearDownStudio(); }

    void decision_data()
    {
        QTest::addColumn<AwakeState>("state");
        QTest::addColumn<RunState>("answer");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<AwakeState>("next");
        // clang-format off
        QTest::newRow("a run: held") << AwakeState{} << RunState::Active << true << AwakeState{true, 0};
        QTest::newRow("no run: let go") << AwakeState{true, 0} << RunState::None << true << AwakeState{};
        QTest::newRow("no answer keeps it held") << AwakeState{true, 0} << RunState::Unknown << true << AwakeState{true, 1};
        QTest::newRow("a second keeps it") << AwakeState{true, 1} << RunState::Unknown << true << AwakeState{true, 2};
        QTest::newRow("the third in a row lets go") << AwakeState{true, 2} << RunState::Unknown << true << AwakeState{false, 3};
        QTest::newRow("an answer starts the count again") << AwakeState{true, 2} << RunState::Active << true << AwakeState{true, 0};
        QTest::newRow("no answer takes nothing") << AwakeState{} << RunState::Unknown << true << AwakeState{false, 1};
        QTest::newRow("off: nothing held") << AwakeState{} << RunState::Active << false << AwakeState{};
        // clang-format on
    }
    void decision()
    {
        QFETCH(AwakeState, state);
        QFETCH(RunState, answer);
        QFETCH(bool, enabled);
        QTEST(nextAwake(state, answer, enabled), "next");
    }

    // Through the portal when the session has one, else through logind; held while a run goes.
    void heldWhileARunGoes_data() { throughPortalOrLogind(); }
    void heldWhileARunGoes()
    {
        QFETCH(bool, portal);
        std::unique_ptr<PortalStandIn> portalStandIn(portal ? new PortalStandIn : nullptr);
        LogindStandIn logind(m_systemAddress);
        Holds &holds = portal ? portalStandIn->holds : logind.holds;
        launchWithRun(false);
        QTest::qWait(500);
        QCOMPARE(holds.taken.size(), 0);

        setRun(true);
        QTRY_COMPARE_WITH_TIMEOUT(holds.held, 1, 5000);
        QCOMPARE(holds.taken,
                 QStringList{portal ? "13 | A test is running in Tavlo Studio."
                                    : "sleep:idle | Tavlo Studio | A test is running. | block"});
        QTRY_VERIFY(logText().contains("keeping the computer awake: a test is running\n"));
        if (portal)
            QCOMPARE(logind.holds.taken.size(), 0);

        // A wake does not lose it while the run goes on.
        Q_EMIT studio().findChild<SystemWakes *>("systemWakes")->woke();
        QTest::qWait(600);
        QCOMPARE(holds.held, 1);

        setRun(false);
        QTRY_COMPARE_WITH_TIMEOUT(holds.held, 0, 5000);
        QVERIFY(logText().contains("no longer keeping the computer awake\n"));
        QCOMPARE(holds.taken.size(), 1);
    }

    // Whatever ends the server lets go: a restart, a quit; and turning the setting off.
    void letGo_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("Restart Studio") << "actionRestartStudio";
        QTest::newRow("Quit") << "actionQuit";
        QTest::newRow("the setting turned off") << "actionKeepAwake";
    }
    void letGo()
    {
        QFETCH(QString, how);
        PortalStandIn portal;
        launchWithRun(true);
        QTRY_COMPARE_WITH_TIMEOUT(portal.holds.held, 1, 5000);
        m_fakes->dialogs.answer(how == "actionQuit" ? "Quit" : "Restart");
        QSignalSpy finished(&studio(), &Studio::finished);
        trigger(how);
        QTRY_COMPARE_WITH_TIMEOUT(portal.holds.held, 0, 5000);
        if (how == "actionQuit")
            QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 10'000);
        if (how == "actionKeepAwake") {
            QVERIFY(!find<QAction>("actionKeepAwake")->isChecked());
            QVERIFY(!QSettings().value("keepAwakeDuringTests").toBool()); // kept for the next launch
            QTest::qWait(600); // the run goes on, and nothing is taken again
            QCOMPARE(portal.holds.taken.size(), 1);
        }
    }

    void neverTakenWithTheSettingOff()
    {
        QSettings().setValue("keepAwakeDuringTests", false);
        PortalStandIn portal;
        LogindStandIn logind(m_systemAddress);
        launchWithRun(true);
        QVERIFY(!find<QAction>("actionKeepAwake")->isChecked());
        QTest::qWait(800);
        QCOMPARE(portal.holds.taken.size() + logind.holds.taken.size(), 0);
    }

    // Killed outright, the application leaves no hold behind: the portal sees it leave the
    // bus, and logind's descriptor closes with it.
    void killedItHoldsNothing_data() { throughPortalOrLogind(); }
    void killedItHoldsNothing()
    {
        QFETCH(bool, portal);
        std::unique_ptr<PortalStandIn> portalStandIn(portal ? new PortalStandIn : nullptr);
        LogindStandIn logind(m_systemAddress);
        Holds &holds = portal ? portalStandIn->holds : logind.holds;
        setRun(true);
        setServerBehaviour({{"listen", true}, {"statusFile", statusFile()}});
        QProcess app;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("TAVLO_RESOURCES", m_res->res());
        env.insert("TAVLO_XCRUN", "/bin/true");
        app.setProcessEnvironment(env);
        app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        app.start(TAVLO_APP_BINARY, QStringList{});
        QVERIFY(app.waitForStarted());
        // The real application asks every 10 seconds, and once as soon as the page shows.
        QTRY_COMPARE_WITH_TIMEOUT(holds.held, 1, 30'000);
        ::kill(pid_t(app.processId()), SIGKILL);
        QVERIFY(app.waitForFinished(5000));
        QTRY_COMPARE_WITH_TIMEOUT(holds.held, 0, 5000);
    }
};

TAVLO_GUI_TEST_MAIN(TestKeepAwake)
#include "tst_keepawake.moc"
