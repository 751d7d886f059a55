// The desktop's own programs, as users have them, where the other tests have stand-ins: Debian's
// desktop portal with its GTK backend, the dunst notification daemon, a real keyring and the
// weston compositor. A stand-in accepts anything; these do not. The test's session bus may start
// the portal's installed services (TAVLO_TEST_SERVICES); the rest it starts itself.
#include "app/studio.h"
#include "base/log.h"
#include "support/desktopstandins.h"
#include "support/studiofixture.h"
#include "support/testmain.h"
#include "update/secretstore.h"

#include <QAction>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>

#include <cstring>

#include <csignal>

#include <xcb/xcb.h>

using namespace tavlo;
using namespace tavlo::test;

namespace {

// Skips the test when a program it needs is not installed (scripts/test installs them all).
#define REQUIRE_PROGRAM(name)                                                                                          \
    do {                                                                                                               \
        if (QStandardPaths::findExecutable(QStringLiteral(name)).isEmpty() && !QFile::exists(QStringLiteral(name)))    \
            QSKIP(name " is not installed");                                                                           \
    } while (false)

// A program of the desktop's, started by the test and ended with it.
class Program
{
public:
    Program(const QString &path, const QStringList &arguments, const QMap<QString, QString> &env = {})
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (auto it = env.begin(); it != env.end(); ++it)
            environment.insert(it.key(), it.value());
        m_process.setProcessEnvironment(environment);
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(path, arguments);
        m_process.waitForStarted();
    }
    ~Program()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(3000))
            m_process.kill();
        m_process.waitForFinished();
    }
    QString output() { return QString::fromLocal8Bit(m_process.readAll()); }

private:
    QProcess m_process;
};

QString dunstCount(const QString &what)
{
    QProcess count;
    count.start(QStringLiteral("dunstctl"), {QStringLiteral("count"), what});
    count.waitForFinished(5000);
    return QString::fromUtf8(count.readAllStandardOutput()).trimmed();
}

// The application binary's environment: `resources`, and a preflight that passes.
QProcessEnvironment appEnvironment(const QString &resources)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("TAVLO_RESOURCES", resources);
    env.insert("TAVLO_XCRUN", "/bin/true");
    return env;
}

// Starts the application binary; fails the test when it cannot.
void startApp(QProcess &app, const QProcessEnvironment &env,
              QProcess::ProcessChannelMode channels = QProcess::ForwardedErrorChannel)
{
    app.setProcessEnvironment(env);
    app.setProcessChannelMode(channels);
    app.start(TAVLO_APP_BINARY, QStringList{});
    QVERIFY(app.waitForStarted());
}

// The values of an X11 window property on the top-level windows that have it.
QList<QByteArray> windowProperties(const char *name)
{
    QList<QByteArray> found;
    xcb_connection_t *connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return found;
    }
    xcb_intern_atom_reply_t *atom =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 1, uint16_t(strlen(name)), name), nullptr);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    xcb_query_tree_reply_t *tree = xcb_query_tree_reply(connection, xcb_query_tree(connection, root), nullptr);
    if (atom && atom->atom != XCB_ATOM_NONE && tree) {
        const xcb_window_t *children = xcb_query_tree_children(tree);
        for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
            xcb_get_property_reply_t *property = xcb_get_property_reply(
                connection, xcb_get_property(connection, 0, children[i], atom->atom, XCB_ATOM_ANY, 0, 1024), nullptr);
            if (property && property->type != XCB_ATOM_NONE) {
                const auto *bytes = static_cast<const char *>(xcb_get_property_value(property));
                const int length = xcb_get_property_value_length(property);
                found << (property->format == 32 && length == 4
                              ? QByteArray::number(*reinterpret_cast<const uint32_t *>(bytes))
                              : QByteArray(bytes, length));
            }
            free(property);
        }
    }
    free(tree);
    free(atom);
    xcb_disconnect(connection);
    return found;
}

} // namespace

class TestRealDesktop : public QObject, private StudioFixture
{
    Q_OBJECT

    std::unique_ptr<PrivateBus> m_systemBus; // logind's stand-in is there: no real system bus here

private Q_SLOTS:
    void initTestCase()
    {
        m_systemBus = std::make_unique<PrivateBus>();
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", m_systemBus->address().toUtf8());
    }
    void cleanupTestCase() { m_systemBus.reset(); }

    void init()
    {
        configurePool();
        setUpStudio();
    }
    void cleanup() { tearDownStudio(); }

    // The GTK backend cannot keep the computer from sleeping: the portal answers the request
    // with 2, and logind holds it instead, until the run ends. The real binary with the
    // reference studio; the run is started and stopped through the studio, as its page does.
    void theRealPortalRefusesAndLogindHolds()
    {
        REQUIRE_PROGRAM("/usr/libexec/xdg-desktop-portal");
        REQUIRE_PROGRAM("/usr/libexec/xdg-desktop-portal-gtk");
        if (!qEnvironmentVariable("TAVLO_TEST_SERVICES").contains("org.freedesktop.portal.Desktop"))
            QSKIP("the portal is not on this bus: run through ctest, which names its services in TAVLO_TEST_SERVICES");
        LogindStandIn logind(m_systemBus->address());
        QProcess app;
        startApp(app, appEnvironment(TAVLO_BUILD_RESOURCES));
        QTRY_VERIFY_WITH_TIMEOUT(logText().contains("page ready\n"), 60'000);
        const QRegularExpressionMatch address =
            QRegularExpression("serving (http://127\\.0\\.0\\.1:\\d+)").match(logText());
        QVERIFY(address.hasMatch());
        const auto post = [&](const QString &path, const QByteArray &body) {
            QProcess curl; // the page's own request, from outside
            curl.start("node",
                       {"-e",
                        "fetch(process.argv[1], {method: 'POST', body: process.argv[2]})"
                        ".then(r => process.exit(r.ok ? 0 : 1), () => process.exit(2))",
                        address.captured(1) + path, QString::fromUtf8(body)});
            QVERIFY(curl.waitForFinished(10'000));
            QCOMPARE(curl.exitCode(), 0);
        };

        post("/api/runs", R"({"seconds": 300})");
        // The status is asked every 10 seconds.
        QTRY_COMPARE_WITH_TIMEOUT(logind.holds.held, 1, 25'000);
        QVERIFY2(logText().contains("the desktop portal refused to keep the computer awake: it answered 2 (not "
                                    "supported here); asking logind\n"),
                 qPrintable(logText()));
        QVERIFY(logText().contains("keeping the computer awake (logind): a test is running\n"));
        QVERIFY(!logText().contains("keeping the computer awake (desktop portal)"));

        post("/api/runs/stop", "{}");
        QTRY_COMPARE_WITH_TIMEOUT(logind.holds.held, 0, 25'000);
        QVERIFY(logText().contains("no longer keeping the computer awake\n"));
        ::kill(pid_t(app.processId()), SIGTERM);
        QVERIFY(app.waitForFinished(15'000));
    }

    // A page's notification reaches a real notification daemon.
    void aNotificationReachesTheRealDaemon()
    {
        REQUIRE_PROGRAM("dunst");
        REQUIRE_PROGRAM("dunstctl");
        Program dunst(QStringLiteral("dunst"), {});
        QTRY_VERIFY_WITH_TIMEOUT(dunstCount(QStringLiteral("displayed")) == "0", 10'000); // it answers
        setServerBehaviour({{"listen", true}});
        launchAndWaitForPage();
        js("Notification.requestPermission().then((p) => { window.permission = p;"
           " if (p === 'granted') new Notification('Run finished', { body: '<b>All 12</b> passed & kept' }); })");
        QTRY_COMPARE_WITH_TIMEOUT(js("window.permission").toString(), "granted", 10'000);
        QTRY_COMPARE_WITH_TIMEOUT(dunstCount(QStringLiteral("displayed")), "1", 10'000);
    }

    // A run's end that comes while the user works elsewhere reaches a real notification daemon.
    void aRunsEndReachesTheRealDaemon()
    {
        REQUIRE_PROGRAM("dunst");
        REQUIRE_PROGRAM("dunstctl");
        Program dunst(QStringLiteral("dunst"), {});
        QTRY_VERIFY_WITH_TIMEOUT(dunstCount(QStringLiteral("displayed")) == "0", 10'000);
        tearDownStudio();
        Limits limits = testLimits();
        limits.runPoll = limits.runPollWhileRunning = std::chrono::milliseconds(200);
        setUpStudio(limits);
        const QString status = m_res->path("status.json");
        const auto setStatus = [&](const QByteArray &body) {
            QFile file(status);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(body);
        };
        setStatus(R"({"activeRun":{"name":"Nightly","done":3,"total":8}})");
        setServerBehaviour({{"listen", true}, {"statusFile", status}});
        launchAndWaitForPage();
        QTRY_COMPARE(mainWindow()->windowTitle(), "Tavlo Studio \u2014 Test running (3 of 8)");
        QWidget elsewhere;
        elsewhere.show();
        elsewhere.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&elsewhere));
        setStatus(R"({"activeRun":null,"lastRun":{"result":"failed","passed":6,"failed":2}})");
        QTRY_COMPARE_WITH_TIMEOUT(dunstCount(QStringLiteral("displayed")), "1", 10'000);
        // What it showed, read back once closed: the daemon keeps a history of those.
        QCOMPARE(QProcess::execute(QStringLiteral("dunstctl"), {QStringLiteral("close")}), 0);
        QTRY_COMPARE_WITH_TIMEOUT(dunstCount(QStringLiteral("history")), "1", 5000);
        QProcess history;
        history.start(QStringLiteral("dunstctl"), {QStringLiteral("history")});
        QVERIFY(history.waitForFinished(5000));
        const QString shown = QString::fromUtf8(history.readAllStandardOutput());
        QVERIFY2(shown.contains("Test run failed: 2 of 8 failed") && shown.contains("Nightly"), qPrintable(shown));
        QCOMPARE(mainWindow()->windowTitle(), "Tavlo Studio");
    }

    // A token saved while the simulator pool is set up reaches the first start, through the
    // real keyring: the read made at launch, before the save, is not the one used.
    void aTokenSavedDuringTheChecksReachesTheFirstStart()
    {
        tearDownStudio();
        SecretServiceStore keyring(QStringLiteral(TAVLO_APP_ID));
        setUpStudio(testLimits(), &keyring);
        const QString record = m_res->path("server.json");
        setServerBehaviour({{"listen", true}, {"record", record}});
        configurePool(false);
        const QString release = m_res->path("release");
        writePoolTool(m_res->res(), "while [ ! -e " + release.toUtf8() + " ]; do sleep 0.1; done");
        m_fakes->dialogs.answerToken("saved-during-the-checks");
        launch();
        QTest::qWait(500); // the launch's own read has answered: no token then
        trigger("actionInviteToken");
        const auto stored = [] {
            QProcess lookup;
            lookup.start("secret-tool", {"lookup", "service", TAVLO_APP_ID, "account", "HUB_INVITE_TOKEN"});
            lookup.waitForFinished(5000);
            return QString::fromUtf8(lookup.readAllStandardOutput());
        };
        QTRY_COMPARE_WITH_TIMEOUT(stored(), "saved-during-the-checks", 5000);
        QTest::qWait(300);
        QVERIFY(!QFile::exists(record)); // nothing started yet
        QFile(release).open(QIODevice::WriteOnly); // the pool is ready
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(record), 15'000);
        QTest::qWait(200);
        QFile server(record);
        QVERIFY(server.open(QIODevice::ReadOnly));
        QCOMPARE(QJsonDocument::fromJson(server.readAll()).object()["env"].toObject()["ORVANE_API_KEY"].toString(),
                 "saved-during-the-checks");
        tearDownStudio();
        QProcess clear; // the keyring is the test's own; leave it as it was
        clear.start("secret-tool", {"clear", "service", TAVLO_APP_ID, "account", "HUB_INVITE_TOKEN"});
        clear.waitForFinished(5000);
        setUpStudio();
    }

    // On X11, a second launch's startup id is set on the running window as the window manager
    // reads it, before the window asks to be activated.
    void aSecondLaunchsStartupIdReachesTheWindow()
    {
        QProcessEnvironment env = appEnvironment(m_res->res());
        setServerBehaviour({{"listen", true}});
        QProcess first;
        startApp(first, env);
        QTRY_VERIFY_WITH_TIMEOUT(logText().contains("start port "), 20'000);
        QTRY_VERIFY_WITH_TIMEOUT(!windowProperties("WM_CLASS").isEmpty(), 20'000); // its window is up
        QCOMPARE(windowProperties("_NET_STARTUP_ID"), QList<QByteArray>{});

        QProcess second;
        env.insert("DESKTOP_STARTUP_ID", "launcher-4242-host-tavlo-studio_TIME987654");
        startApp(second, env);
        QVERIFY(second.waitForFinished(15'000));
        QCOMPARE(second.exitCode(), 0);
        QTRY_COMPARE(windowProperties("_NET_STARTUP_ID"),
                     QList<QByteArray>{"launcher-4242-host-tavlo-studio_TIME987654"});

        ::kill(pid_t(first.processId()), SIGTERM);
        QVERIFY(first.waitForFinished(15'000));
    }

    // Natively under a Wayland compositor: the real binary shows the reference studio's page
    // and its bar, a second launch finds the first and ends, and the end leaves nothing.
    void underWayland()
    {
        REQUIRE_PROGRAM("weston");
        const std::unique_ptr<Program> weston = startWeston();
        QProcessEnvironment env = waylandEnvironment(TAVLO_BUILD_RESOURCES);
        env.insert("QT_LOGGING_RULES", "tavlo.window.debug=true");
        QProcess app;
        startApp(app, env, QProcess::MergedChannels);
        QString shown;
        QTRY_VERIFY_WITH_TIMEOUT((shown += QString::fromLocal8Bit(app.readAll())).contains("tavlo.window: page shown"),
                                 60'000);
        QTRY_VERIFY_WITH_TIMEOUT(logText().contains("page ready\n"), 20'000); // the page's own script ran
        QVERIFY2(shown.contains(QRegularExpression("tavlo.window: bar: Studio 1\\.0\\.0( ·|\\n)")), qPrintable(shown));
        QCOMPARE(app.state(), QProcess::Running);
        // (A test beside this one may hold the first port: the start then took the next one.)
        const qsizetype starts = logText().count("start port ");

        QProcess second;
        startApp(second, env);
        QVERIFY(second.waitForFinished(15'000));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        QCOMPARE(app.state(), QProcess::Running);
        QCOMPARE(logText().count("start port "), starts); // the second launch started nothing

        ::kill(pid_t(app.processId()), SIGTERM);
        QVERIFY(app.waitForFinished(15'000));
        QCOMPARE(app.exitCode(), 0);
        QTRY_COMPARE(QProcess::execute("pgrep", {"-f", TAVLO_BUILD_RESOURCES}), 1); // its server and all
    }

    // A later launch's activation token is spent once the window has used it, also where the
    // compositor does not speak xdg-activation (weston): nothing started afterwards inherits
    // it, here the server started again after a wake.
    void aHandedOverTokenIsSpent()
    {
        REQUIRE_PROGRAM("weston");
        const std::unique_ptr<Program> weston = startWeston();
        LogindStandIn logind(m_systemBus->address());
        const QString record = m_res->path("server.json");
        const QString end = m_res->path("end");
        const QString served = m_res->path("served");
        setServerBehaviour({{"listen", true}, {"record", record}, {"endWhenFile", end}, {"servedFile", served}});
        const QProcessEnvironment env = waylandEnvironment(m_res->res());
        QProcess app;
        startApp(app, env);
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(served), 60'000);
        QTest::qWait(1000); // the page has loaded: a wake is listened for from then on

        QProcess second;
        QProcessEnvironment withToken = env;
        withToken.insert("XDG_ACTIVATION_TOKEN", "launcher-token-1");
        startApp(second, withToken);
        QVERIFY(second.waitForFinished(15'000));
        QCOMPARE(second.exitCode(), 0);

        QFile::remove(record);
        QFile(end).open(QIODevice::WriteOnly); // "Studio stopped."
        QTRY_VERIFY_WITH_TIMEOUT(logText().contains("studio exited: status 0"), 10'000);
        logind.wake(); // a gone studio starts again
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(record), 20'000);
        QTest::qWait(200);
        QFile started(record);
        QVERIFY(started.open(QIODevice::ReadOnly));
        const QJsonObject serverEnv = QJsonDocument::fromJson(started.readAll()).object()["env"].toObject();
        QVERIFY(!serverEnv.isEmpty());
        QVERIFY2(!serverEnv.contains("XDG_ACTIVATION_TOKEN"), qPrintable(serverEnv["XDG_ACTIVATION_TOKEN"].toString()));
        QVERIFY(!serverEnv.contains("DESKTOP_STARTUP_ID"));

        ::kill(pid_t(app.processId()), SIGTERM);
        QVERIFY(app.waitForFinished(15'000));
    }

private:
    static constexpr auto kWaylandSocket = "tavlo-test-wayland";

    // weston on its headless backend, with the test's own socket.
    static std::unique_ptr<Program> startWeston()
    {
        auto weston = std::make_unique<Program>(QStringLiteral("weston"),
                                                QStringList{QStringLiteral("--backend=headless-backend.so"),
                                                            u"--socket="_qs + QLatin1StringView(kWaylandSocket),
                                                            QStringLiteral("--idle-time=0")});
        const QString socket = qEnvironmentVariable("XDG_RUNTIME_DIR") + u'/' + QLatin1StringView(kWaylandSocket);
        [&] { QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(socket), 10'000); }();
        return weston;
    }

    // The application's environment under weston: nothing of X11, the window and the page
    // are Wayland's alone.
    static QProcessEnvironment waylandEnvironment(const QString &resources)
    {
        QProcessEnvironment env = appEnvironment(resources);
        env.remove("DISPLAY");
        env.insert("QT_QPA_PLATFORM", "wayland");
        env.insert("WAYLAND_DISPLAY", QString::fromLatin1(kWaylandSocket));
        return env;
    }
};

TAVLO_GUI_TEST_MAIN(TestRealDesktop)
#include "tst_realdesktop.moc"
