// A running test keeps the computer awake: through stand-ins for the desktop portal (on the
// test's own session bus) and for logind (on a private bus that stands in for the system bus),
// with a fixture server whose status the test changes. The real portal's answers are
// tst_realdesktop's.
#include "server/keepawake.h"
#include "server/runwatch.h"
#include "app/systemwakes.h"
#include "base/log.h"
#include "support/desktopstandins.h"
#include "support/studiofixture.h"
#include "support/testmain.h"

#include <QAction>
#include <QDBusArgument>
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
#include <QWebEngineView>

#include <csignal>
#include <unistd.h>

using namespace tavlo;
using namespace tavlo::test;

Q_DECLARE_METATYPE(tavlo::AwakeState)
Q_DECLARE_METATYPE(tavlo::RunState)

Q_DECLARE_METATYPE(tavlo::test::PortalStandIn::Answer)

class TestKeepAwake : public QObject, private StudioFixture
{
    Q_OBJECT

    std::unique_ptr<PrivateBus> m_systemBus; // in the system bus's place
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
    // What every test here starts from: the status asked every 200 ms and answered within
    // 500 ms, the portal given 500 ms.
    static Limits quickLimits()
    {
        Limits limits = testLimits();
        limits.runPoll = limits.runPollWhileRunning = std::chrono::milliseconds(200);
        limits.statusRead = limits.portalAnswer = std::chrono::milliseconds(500);
        return limits;
    }
    void setUpAgain(const Limits &limits)
    {
        tearDownStudio();
        setUpStudio(limits);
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
        m_systemBus = std::make_unique<PrivateBus>();
        m_systemAddress = m_systemBus->address();
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", m_systemAddress.toUtf8());
    }
    void cleanupTestCase() { m_systemBus.reset(); }

    void init()
    {
        configurePool();
        QSettings().remove("keepAwakeDuringTests");
        setUpStudio(quickLimits());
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

    // Through the portal when the session has one that agrees, else through logind; held while
    // a run goes, and the log says what holds it.
    void heldWhileARunGoes_data()
    {
        QTest::addColumn<bool>("portal");
        QTest::addColumn<PortalStandIn::Answer>("answer");
        QTest::addColumn<QString>("through");
        QTest::addColumn<QString>("refusal"); // what the log says of the portal, if anything
        using A = PortalStandIn::Answer;
        QTest::newRow("the desktop portal agrees") << true << A::Grant << "desktop portal"
                                                   << "";
        QTest::newRow("the portal refuses: logind")
            << true << A::Refuse << "logind"
            << "the desktop portal refused to keep the computer awake: it answered 2";
        QTest::newRow("the portal never answers: logind")
            << true << A::Never << "logind"
            << "the desktop portal refused to keep the computer awake: no answer within 500 ms";
        QTest::newRow("no portal: logind, without a word of it") << false << A::Grant << "logind"
                                                                 << "";
    }
    void heldWhileARunGoes()
    {
        QFETCH(bool, portal);
        QFETCH(PortalStandIn::Answer, answer);
        QFETCH(QString, through);
        QFETCH(QString, refusal);
        std::unique_ptr<PortalStandIn> portalStandIn(portal ? new PortalStandIn(answer) : nullptr);
        LogindStandIn logind(m_systemAddress);
        Holds &holds = through == "logind" ? logind.holds : portalStandIn->holds;
        launchWithRun(false);
        QTest::qWait(500);
        QCOMPARE(holds.taken.size(), 0);

        setRun(true);
        QTRY_COMPARE_WITH_TIMEOUT(holds.held, 1, 5000);
        QCOMPARE(holds.taken,
                 QStringList{through == "logind" ? "sleep:idle | Tavlo Studio | A test is running. | block"
                                                 : "13 | A test is running in Tavlo Studio."});
        QTRY_VERIFY(logText().contains("keeping the computer awake (" + through + "): a test is running\n"));
        QCOMPARE(logText().count("keeping the computer awake ("), 1); // claimed once, by what holds it
        if (refusal.isEmpty())
            QVERIFY(!logText().contains("the desktop portal refused"));
        else
            QCOMPARE(logText().count(refusal), 1);
        if (answer == PortalStandIn::Answer::Never) // what the portal may still grant is closed
            QTRY_COMPARE(portalStandIn->holds.closed, 1);
        if (through != "logind")
            QCOMPARE(logind.holds.taken.size(), 0);

        // A wake does not lose it while the run goes on.
        Q_EMIT studio().findChild<SystemWakes *>("systemWakes")->woke();
        QTest::qWait(600);
        QCOMPARE(holds.held, 1);

        setRun(false);
        QTRY_COMPARE_WITH_TIMEOUT(holds.held, 0, 5000);
        QVERIFY(logText().contains("no longer keeping the computer awake\n"));
        QCOMPARE(holds.taken.size(), 1);

        // The next run goes straight to what held the last: a refusal is asked once.
        setRun(true);
        QTRY_COMPARE_WITH_TIMEOUT(holds.held, 1, 5000);
        if (portal)
            QCOMPARE(portalStandIn->holds.taken.size(), through == "logind" ? 1 : 2);
        if (!refusal.isEmpty())
            QCOMPARE(logText().count(refusal), 1);
    }

    // A request given up on is closed, wherever the portal says it is, and never holds: one
    // closed before its answer never answers, and one that an older portal names only in its
    // late reply is closed there.
    void aRequestGivenUpOnHoldsNothing_data()
    {
        QTest::addColumn<bool>("namesOwnRequest");
        QTest::newRow("the portal never answers") << false;
        QTest::newRow("a late reply names a request of its own, granted") << true;
    }
    void aRequestGivenUpOnHoldsNothing()
    {
        QFETCH(bool, namesOwnRequest);
        PortalStandIn portal(namesOwnRequest ? PortalStandIn::Answer::Grant : PortalStandIn::Answer::Never);
        portal.namesOwnRequest = namesOwnRequest;
        if (namesOwnRequest)
            portal.replyDelay = std::chrono::milliseconds(1000); // after the 500 ms it is given
        LogindStandIn logind(m_systemAddress);
        launchWithRun(true);
        QTRY_COMPARE_WITH_TIMEOUT(logind.holds.held, 1, 5000);
        QTRY_COMPARE_WITH_TIMEOUT(portal.holds.closed, 1, 5000); // given up on, and closed
        portal.respondToLast(0);
        QTest::qWait(300);
        QCOMPARE(portal.holds.held, 0);
        QCOMPARE(portal.holds.closed, 1);
        QCOMPARE(logind.holds.held, 1);
        QCOMPARE(logText().count("keeping the computer awake ("), 1);
    }

    // Every request's answer is listened for until it comes or the request is given up on, and
    // no longer: runs that come and go leave no subscription behind on the bus.
    void noSubscriptionIsLeftBehind_data()
    {
        QTest::addColumn<bool>("namesOwnRequest");
        QTest::addColumn<PortalStandIn::Answer>("answer");
        QTest::newRow("each run ends while the portal decides") << false << PortalStandIn::Answer::Never;
        QTest::newRow("a portal that names its own requests grants each") << true << PortalStandIn::Answer::Grant;
        // Refused once: logind from then on, and nothing left listening for the portal.
        QTest::newRow("the portal refuses") << false << PortalStandIn::Answer::Refuse;
    }
    void noSubscriptionIsLeftBehind()
    {
        QFETCH(bool, namesOwnRequest);
        QFETCH(PortalStandIn::Answer, answer);
        Limits limits = quickLimits();
        limits.portalAnswer = std::chrono::seconds(5); // each run ends well within it
        setUpAgain(limits);
        PortalStandIn portal(answer);
        portal.namesOwnRequest = namesOwnRequest;
        LogindStandIn logind(m_systemAddress);
        launchWithRun(false);
        QTest::qWait(500);
        const auto matchRules = [] {
            QDBusMessage stats =
                QDBusMessage::createMethodCall("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                               "org.freedesktop.DBus.Debug.Stats", "GetConnectionStats");
            stats << QDBusConnection::sessionBus().baseService();
            const QDBusMessage reply = QDBusConnection::sessionBus().call(stats);
            const QVariantMap values = qdbus_cast<QVariantMap>(reply.arguments().value(0));
            return values.value("MatchRules", -1).toInt();
        };
        const int before = matchRules();
        QVERIFY(before >= 0);
        constexpr int kRuns = 5;
        for (int run = 1; run <= kRuns; ++run) {
            if (answer == PortalStandIn::Answer::Refuse) {
                setRun(true);
                QTRY_COMPARE_WITH_TIMEOUT(logind.holds.held, 1, 5000);
                setRun(false);
                QTRY_COMPARE_WITH_TIMEOUT(logind.holds.held, 0, 5000);
                continue;
            }
            setRun(true);
            QTRY_COMPARE_WITH_TIMEOUT(portal.holds.taken.size(), run, 5000);
            if (namesOwnRequest)
                QTRY_COMPARE_WITH_TIMEOUT(portal.holds.held, 1, 5000);
            setRun(false);
            QTRY_COMPARE_WITH_TIMEOUT(portal.holds.closed, run, 5000);
        }
        QCOMPARE(portal.holds.held, 0);
        QCOMPARE(portal.holds.taken.size(), answer == PortalStandIn::Answer::Refuse ? 1 : kRuns);
        QCOMPARE(logind.holds.taken.size(), answer == PortalStandIn::Answer::Refuse ? kRuns : 0);
        QTRY_COMPARE(matchRules(), before);
    }

    // logind that grants only after the run has ended: what it grants is let go at once.
    void aLateGrantAfterTheRunEndedIsLetGo()
    {
        LogindStandIn logind(m_systemAddress);
        logind.replyDelay = std::chrono::milliseconds(1500);
        launchWithRun(true);
        QTRY_COMPARE_WITH_TIMEOUT(logind.holds.taken.size(), 1, 5000);
        setRun(false);
        auto *watch = studio().findChild<RunWatch *>("runWatch");
        QTRY_VERIFY_WITH_TIMEOUT(!watch->going(), 5000);
        QTest::qWait(2000); // the grant came meanwhile
        QTRY_COMPARE(logind.holds.held, 0);
        QCOMPARE(logind.holds.taken.size(), 1);
        QVERIFY(!logText().contains("keeping the computer awake (logind)"));
    }

    // An answer that comes for a server that has gone holds nothing: here the server, ending
    // slowly after a termination, still answers the read that was out with a run.
    void anAnswerForAServerThatIsGoneHoldsNothing()
    {
        Limits limits = quickLimits();
        limits.statusRead = limits.stopGrace = std::chrono::seconds(2);
        setUpAgain(limits);
        PortalStandIn portal;
        setRun(true);
        setServerBehaviour(
            {{"listen", true}, {"statusFile", statusFile()}, {"statusDelayMs", 800}, {"ignoreEnd", true}});
        launchAndWaitForPage(); // the first read goes out as the page shows, and answers late
        QSignalSpy finished(&studio(), &Studio::finished);
        studio().terminate();
        QVERIFY(finished.wait(10'000));
        QVERIFY(logText().contains("serving ")); // it did serve; its answer came during the end
        QCOMPARE(portal.holds.taken.size(), 0);
    }

    // A run that ends while the portal still decides gives the request up; the next run asks
    // again, and is held (here by logind, as the portal never answers).
    void aRunAfterOneGivenUpOnIsHeldAgain()
    {
        Limits limits = quickLimits();
        limits.portalAnswer = std::chrono::milliseconds(1500);
        setUpAgain(limits);
        PortalStandIn portal(PortalStandIn::Answer::Never);
        LogindStandIn logind(m_systemAddress);
        launchWithRun(true);
        QTRY_COMPARE_WITH_TIMEOUT(portal.holds.taken.size(), 1, 5000);
        setRun(false); // within the portal's 1.5 seconds
        QTRY_COMPARE_WITH_TIMEOUT(portal.holds.closed, 1, 5000);
        setRun(true);
        QTRY_COMPARE_WITH_TIMEOUT(portal.holds.taken.size(), 2, 5000);
        QTRY_COMPARE_WITH_TIMEOUT(logind.holds.held, 1, 5000);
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
        // The status is asked once, when the page shows, and not again within the test: only
        // the command itself can let go.
        Limits limits = testLimits();
        limits.runPoll = limits.runPollWhileRunning = std::chrono::hours(1);
        setUpAgain(limits);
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

    // The server is asked, not its page: a page that stopped leaves the run going, and the
    // run's end still lets go.
    void theRunsEndLetsGoWhateverThePage()
    {
        PortalStandIn portal;
        launchWithRun(true);
        QTRY_COMPARE_WITH_TIMEOUT(portal.holds.held, 1, 5000);
        auto *view = find<QWebEngineView>("webView");
        for (int death = 1; death <= 2; ++death) {
            QTRY_VERIFY_WITH_TIMEOUT(view->page()->renderProcessPid() > 0, 20'000);
            ::kill(pid_t(view->page()->renderProcessPid()), SIGKILL);
            QTRY_COMPARE_WITH_TIMEOUT(logText().count("page process was killed"), death, 10'000);
        }
        QTRY_VERIFY_WITH_TIMEOUT(seen("reloadPageButton"), 10'000); // the page stopped
        QTest::qWait(600);
        QCOMPARE(portal.holds.held, 1); // the run goes on

        setRun(false);
        QTRY_COMPARE_WITH_TIMEOUT(portal.holds.held, 0, 5000);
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
