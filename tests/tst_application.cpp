// The launch sequence, the quit question, and the application as a process: one instance per
// session, and no server left behind when it is killed.
#include "app/application.h"
#include "app/singleinstance.h"
#include "app/studio.h"
#include "base/log.h"
#include "support/fixtureresources.h"
#include "support/studiofixture.h"
#include "support/testmain.h"
#include "update/updatechecker.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLocalServer>
#include <QMenuBar>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTimer>

#include <QCryptographicHash>

#include <csignal>
#include <cstddef>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace tavlo;
using namespace tavlo::test;

class TestApplication : public QObject, private StudioFixture
{
    Q_OBJECT

    // A runtime folder whose path leaves no room for the socket's name, in use from now on.
    static QString useLongRuntimeFolder()
    {
        const QString longRuntime = qEnvironmentVariable("XDG_RUNTIME_DIR") + "/" + QString(100, 'r');
        QDir().mkpath(longRuntime);
        QFile::setPermissions(longRuntime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", longRuntime.toUtf8());
        return longRuntime;
    }

    // The application binary, with the fixture resources and a passing preflight.
    void startApp(QProcess &app, const QMap<QString, QString> &extra = {})
    {
        // Its standard error reaches the test's own, unless the test reads it.
        if (app.readChannel() != QProcess::StandardError)
            app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        startAppBinary(app, m_res->res(), extra);
    }

    // Starts the application with a server that ignores its stop, and asks it to end: it is
    // ending for the whole of the server's grace. The next server started is a plain one.
    void beginASlowEnd(QProcess &first)
    {
        setServerBehaviour({{"listen", true}, {"ignoreEnd", true}, {"pidFile", m_res->path("server.pid")}});
        startApp(first);
        QTRY_VERIFY_WITH_TIMEOUT(readPid(m_res->path("server.pid")) > 0, 20'000);
        QFile::remove(m_res->path("server.pid"));
        setServerBehaviour({{"listen", true}, {"pidFile", m_res->path("server.pid")}});
        ::kill(pid_t(first.processId()), SIGTERM); // its server takes the whole grace to end
        QTRY_VERIFY_WITH_TIMEOUT(logText().contains("stop() called by app\n"), 5000);
    }

private Q_SLOTS:
    void init()
    {
        configurePool();
        setUpStudio();
        setEnv("FIXTURE_UPDATER_CHECK", R"({"status":"up-to-date"})");
        setEnv("TAVLO_XCRUN", "/bin/true");
        setServerBehaviour({{"listen", true}, {"pidFile", m_res->path("server.pid")}});
    }

    void cleanup()
    {
        tearDownStudio();
        setEnv("TAVLO_XCRUN", QString());
    }

    void launchStartsServerCheckAndTimer()
    {
        m_fakes->tokens.token = "t";
        QSignalSpy checked(studio().findChild<UpdateChecker *>(), &UpdateChecker::checked);
        studio().applicationDidFinishLaunching();
        QVERIFY(mainWindow() && mainWindow()->isVisible());
        QVERIFY(find<QMenuBar>("menuBar"));
        QVERIFY(checked.wait(10'000)); // the first, automatic check, once the page is there
        QVERIFY(pageShown());
        QVERIFY(logText().contains("start port " + QString::number(testLimits().firstPort) + " code "));
        QCOMPARE(verbsRun(), (QStringList{"choose", "check"}));
        QCOMPARE(m_fakes->tokens.reads, 2); // once for the server, once for the check; the window only asks whether
        QVERIFY(m_fakes->dialogs.shown.isEmpty());
        auto *timer = studio().findChild<QTimer *>("updateTimer");
        QVERIFY(timer);
        QVERIFY(timer->isActive());
        QCOMPARE(timer->intervalAsDuration(), std::chrono::hours(6));
        QVERIFY(!timer->isSingleShot());
    }

    void theFirstCheckWaitsForThePage()
    {
        // A page that never comes: the check still starts, at its latest moment and not before.
        Limits limits = testLimits();
        limits.firstCheckLatest = std::chrono::seconds(2);
        m_studio = std::make_unique<Studio>(m_fakes->platform(), m_res->locations(), limits);
        m_fakes->tokens.token = "t";
        setServerBehaviour({{"listen", true}, {"streamPage", true}});
        QElapsedTimer clock;
        clock.start();
        QSignalSpy checked(studio().findChild<UpdateChecker *>(), &UpdateChecker::checked);
        launch();
        QTRY_VERIFY_WITH_TIMEOUT(pageShown(), 10'000);
        QTRY_VERIFY_WITH_TIMEOUT(verbsRun().contains("check"), 10'000);
        // Its coarse timer may fire up to 5% early.
        QVERIFY2(clock.elapsed() >= 1900, qPrintable(QString::number(clock.elapsed())));
        QTRY_COMPARE_WITH_TIMEOUT(checked.count(), 1, 10'000);
    }

    void failingPreflightStartsNothing()
    {
        m_fakes->tokens.token = "t";
        setEnv("TAVLO_XCRUN", "/bin/false");
        m_fakes->dialogs.answer("Close");
        studio().applicationDidFinishLaunching();
        QTRY_COMPARE(m_fakes->dialogs.shown.size(), 1);
        QCOMPARE(m_fakes->dialogs.shown.value(0).title, "Xcode is needed");
        QCOMPARE(overlayText(), "Cannot start: see the message.");
        QTest::qWait(300);
        QCOMPARE(serverPid(), 0);
        QVERIFY(!studio().findChild<QTimer *>("updateTimer")->isActive());
        QVERIFY(!verbsRun().contains("check")); // the "choose" that ran alongside is simply dropped
    }

    // In a German window the checks' alert is German throughout, its text too.
    void theChecksAlertSpeaksTheWindowsLanguage()
    {
        const Speaking speaking({"de-DE"});
        setEnv("TAVLO_XCRUN", "/bin/false");
        m_fakes->dialogs.answer("Schließen");
        studio().applicationDidFinishLaunching();
        QTRY_COMPARE(m_fakes->dialogs.shown.size(), 1);
        QCOMPARE(m_fakes->dialogs.shown.value(0).title, "Xcode wird benötigt");
        QCOMPARE(m_fakes->dialogs.shown.value(0).text,
                 "Tavlo Studio führt Tests im iOS-Simulator aus, der mit Xcode kommt. Installieren Sie Xcode aus dem "
                 "App Store, öffnen Sie es einmal, um die Einrichtung abzuschließen, und öffnen Sie Tavlo Studio dann "
                 "erneut.");
        QCOMPARE(m_fakes->desktop.opened.size(), 0);
    }

    // The commands that start a server wait for the checks: a token saved while the simulator
    // pool is set up goes to the first start, and the checks' success starts exactly one server.
    // After failed checks nothing starts until they pass.
    void theTokenWaitsForTheChecks_data()
    {
        QTest::addColumn<bool>("checksPass");
        QTest::newRow("saved while the pool is set up") << true;
        QTest::newRow("saved after the checks failed") << false;
    }
    void theTokenWaitsForTheChecks()
    {
        QFETCH(bool, checksPass);
        const QString record = m_res->path("server.json");
        setServerBehaviour({{"listen", true}, {"pidFile", m_res->path("server.pid")}, {"record", record}});
        configurePool(false);
        const QString release = m_res->path("release");
        writePoolTool(m_res->res(),
                      checksPass ? QByteArray("while [ ! -e " + release.toUtf8() + " ]; do sleep 0.1; done")
                                 : QByteArray("exit 3"));
        m_fakes->dialogs.answerToken("saved-early");
        launch();
        if (!checksPass)
            QTRY_COMPARE(overlayText(), "Cannot start: see the message.");
        QVERIFY(find<QAction>("actionInviteToken")->isEnabled());
        QVERIFY(!find<QAction>("actionRestartStudio")->isEnabled());
        trigger("actionInviteToken");
        QTRY_COMPARE(m_fakes->tokens.token, std::optional<QString>("saved-early"));
        QTest::qWait(500);
        QCOMPARE(serverPid(), 0);
        QVERIFY(!logText().contains("start port "));
        if (!checksPass) {
            QVERIFY(!verbsRun().contains("check"));
            return;
        }
        QFile(release).open(QIODevice::WriteOnly); // the pool is ready
        QTRY_VERIFY_WITH_TIMEOUT(readPid(m_res->path("server.pid")) > 0, 15'000);
        QTest::qWait(500);
        QCOMPARE(logText().count("start port "), 1);
        QVERIFY(m_fakes->dialogs.shown.isEmpty() || m_fakes->dialogs.shown.value(0).title != "A test is running");
        // The first start reads it anew: the read made at launch, before it was saved, is stale.
        QFile server(record);
        QVERIFY(server.open(QIODevice::ReadOnly));
        QCOMPARE(QJsonDocument::fromJson(server.readAll()).object()["env"].toObject()["ORVANE_API_KEY"].toString(),
                 "saved-early");
    }

    void withoutXcodeTheStoreOpensOnTheWeb()
    {
        setEnv("TAVLO_XCRUN", "/bin/false");
        m_fakes->dialogs.answer("Open App Store");
        studio().applicationDidFinishLaunching();
        QTRY_COMPARE(m_fakes->dialogs.shown.size(), 1);
        QCOMPARE(m_fakes->dialogs.shown[0].buttons, (QStringList{"Open App Store", "Close"}));
        // No Linux desktop handles the store's own scheme: the same page on the web.
        QCOMPARE(m_fakes->desktop.opened.value(0), QUrl("https://apps.apple.com/app/xcode/id497799835"));
    }

    void aLaunchThatFailsSaysStudioStopped()
    {
        // A built-in bundle whose folder is gone: the server cannot even be started.
        setEnv("FIXTURE_UPDATER_CHOOSE", R"({"path":"/gone","version":"1.0.0"})");
        studio().applicationDidFinishLaunching();
        QTRY_COMPARE_WITH_TIMEOUT(m_fakes->dialogs.shown.size(), 1, 10'000);
        QCOMPARE(m_fakes->dialogs.shown[0].title, "Could not start Studio");
        QCOMPARE(overlayText(), "Studio stopped."); // not "Starting…" for ever
        setEnv("FIXTURE_UPDATER_CHOOSE", QString());
    }

    void theTerminalStaysQuiet()
    {
        QProcess app;
        app.setReadChannel(QProcess::StandardError);
        startApp(app);
        QTRY_VERIFY_WITH_TIMEOUT(readPid(m_res->path("server.pid")) > 0, 20'000);
        QTest::qWait(1500); // the page loads meanwhile
        ::kill(pid_t(app.processId()), SIGTERM);
        QVERIFY(app.waitForFinished(10'000));
        const QString said = QString::fromUtf8(app.readAllStandardError());
        QVERIFY2(!said.contains("Init Parameters") && !said.contains("webenginecontext"), qPrintable(said));
    }

    void missingResourcesAreSaidNotGuessed()
    {
        m_studio = std::make_unique<Studio>(m_fakes->platform(),
                                            Locations{.res = {}, .home = QDir::homePath(), .supportDir = {}});
        studio().applicationDidFinishLaunching();
        QCOMPARE(m_fakes->dialogs.shown.value(0).title, "Tavlo Studio cannot find its resources");
        QCOMPARE(overlayText(), "Cannot start: see the message.");
        QCOMPARE(serverPid(), 0);
    }

    void quitBeforeTheAddressAsksNothing()
    {
        setServerBehaviour({{"pidFile", m_res->path("server.pid")}}); // never names an address
        studio().applicationDidFinishLaunching();
        QTRY_VERIFY(readPid(m_res->path("server.pid")) > 0);
        QSignalSpy finished(&studio(), &Studio::finished);
        studio().quit();
        QVERIFY(finished.wait(10'000));
        QVERIFY(m_fakes->dialogs.shown.isEmpty());
        QVERIFY(!processRuns(readPid(m_res->path("server.pid"))));
    }

    // A machine with a GPU keeps OpenGL; without one, nothing draws with it, so the application
    // object does not make a context for it. What the user set stays as set.
    void webEngineEnvironment_data()
    {
        QTest::addColumn<bool>("root");
        QTest::addColumn<bool>("renderNode");
        QTest::addColumn<QStringList>("alreadySet");
        QTest::addColumn<QStringList>("settings"); // NAME=value, in order
        QTest::newRow("a GPU, a normal user: nothing") << false << true << QStringList{} << QStringList{};
        QTest::newRow("a GPU, root: no sandbox only")
            << true << true << QStringList{} << QStringList{"QTWEBENGINE_DISABLE_SANDBOX=1"};
        QTest::newRow("no GPU: software drawing, X11 without OpenGL")
            << false << false << QStringList{}
            << QStringList{"QT_QUICK_BACKEND=software", "QT_XCB_GL_INTEGRATION=none"};
        QTest::newRow("no GPU, the user's own Quick backend: nothing")
            << false << false << QStringList{"QT_QUICK_BACKEND"} << QStringList{};
        QTest::newRow("no GPU, the user's own X11 OpenGL: kept")
            << true << false << QStringList{"QT_XCB_GL_INTEGRATION"}
            << QStringList{"QTWEBENGINE_DISABLE_SANDBOX=1", "QT_QUICK_BACKEND=software"};
    }
    void webEngineEnvironment()
    {
        QFETCH(bool, root);
        QFETCH(bool, renderNode);
        QFETCH(QStringList, alreadySet);
        QSet<QByteArray> set;
        for (const QString &name : alreadySet)
            set.insert(name.toUtf8());
        QStringList settings;
        for (const auto &[name, value] : tavlo::webEngineEnvironment(root, renderNode, set))
            settings << QString::fromUtf8(name + '=' + value);
        QTEST(settings, "settings");
    }

    void oneInstancePerSession()
    {
        // This test holds the session's instance; the real binary asks it to show itself.
        SingleInstance first("TavloStudio-" TAVLO_APP_ID);
        QVERIFY(first.takeLock());
        first.answerLaterLaunches();
        QSignalSpy asked(&first, &SingleInstance::activationRequested);

        // Options are answered on the spot, without a word to the running instance.
        for (const auto &[arguments, exitCode] :
             {std::pair{QStringList{"--version"}, 0}, std::pair{QStringList{"--help"}, 0},
              std::pair{QStringList{"--no-such-option"}, 2}}) {
            QProcess option;
            option.start(TAVLO_APP_BINARY, arguments);
            QVERIFY(option.waitForFinished(5000));
            QCOMPARE(option.exitCode(), exitCode);
            const QString out = QString::fromUtf8(option.readAllStandardOutput());
            const QString err = QString::fromUtf8(option.readAllStandardError());
            if (arguments[0] == "--version")
                QCOMPARE(out, "Tavlo Studio 1.0.0\n");
            else if (arguments[0] == "--help")
                QVERIFY(out.contains("TAVLO_RESOURCES") && out.contains("TAVLO_XCRUN")
                        && out.contains("TavloStudio.log"));
            else
                QVERIFY2(err.contains("Unknown option 'no-such-option'"), qPrintable(err));
        }
        QTest::qWait(200);
        QCOMPARE(asked.count(), 0);

        // A later launch hands over its launcher's activation token (Wayland's, else X11's),
        // so that the running window may take the focus.
        const QList<std::pair<QMap<QString, QString>, QByteArray>> launches{
            {{{"XDG_ACTIVATION_TOKEN", "wayland-token_1"}, {"DESKTOP_STARTUP_ID", "x11-id"}}, "wayland-token_1"},
            {{{"DESKTOP_STARTUP_ID", "kwin-1234-host-app_TIME56789"}}, "kwin-1234-host-app_TIME56789"},
            {{{"XDG_ACTIVATION_TOKEN", "not a token\nshown"}}, ""},
            {{{"XDG_ACTIVATION_TOKEN", "two words"}}, ""},
            {{}, ""},
        };
        for (const auto &[environment, token] : launches) {
            QProcess second;
            QMap<QString, QString> extra = environment;
            extra.insert("FIXTURE_UPDATER_RECORD", m_res->path("second-launch.jsonl"));
            startApp(second, extra);
            QTRY_COMPARE_WITH_TIMEOUT(second.state(), QProcess::NotRunning, 10'000);
            QCOMPARE(second.exitStatus(), QProcess::NormalExit);
            QCOMPARE(second.exitCode(), 0);
            QCOMPARE(asked.takeFirst().value(0).toByteArray(), token);
        }
        QCOMPARE(asked.count(), 0);
        QVERIFY(!QFile::exists(m_res->path("server.pid")));
        QVERIFY(!QFile::exists(m_res->path("second-launch.jsonl"))); // not even "choose" ran
    }

    // An instance that holds the lock but does not answer (hung, or tearing down), or does not
    // listen at all, is not taken for one that shows its window: the later launch waits for it
    // as long as for one that is ending, then says so.
    void aSilentInstanceIsSaidNotTakenForShown_data()
    {
        QTest::addColumn<bool>("listens");
        QTest::newRow("it accepts and never answers") << true;
        QTest::newRow("nobody listens") << false;
    }
    void aSilentInstanceIsSaidNotTakenForShown()
    {
        QFETCH(bool, listens);
        SingleInstance first("TavloStudio-" TAVLO_APP_ID);
        QVERIFY(first.takeLock());
        QLocalServer silent; // accepts, reads, never answers
        if (listens) {
            QLocalServer::removeServer(qEnvironmentVariable("XDG_RUNTIME_DIR")
                                       + "/TavloStudio-" TAVLO_APP_ID ".socket");
            QVERIFY(silent.listen(qEnvironmentVariable("XDG_RUNTIME_DIR") + "/TavloStudio-" TAVLO_APP_ID ".socket"));
        }
        QProcess second;
        second.setReadChannel(QProcess::StandardError);
        startApp(second);
        QElapsedTimer waited;
        waited.start();
        QTRY_COMPARE_WITH_TIMEOUT(second.state(), QProcess::NotRunning, 30'000);
        QVERIFY2(waited.elapsed() >= Limits().endingWait.count(), qPrintable(QString::number(waited.elapsed())));
        QCOMPARE(second.exitCode(), 1);
        QCOMPARE(QString::fromLocal8Bit(second.readAllStandardError()),
                 "Tavlo Studio is already running but does not answer.\n");
        QVERIFY(!logText().contains("start port "));
    }

    // A runtime folder whose path leaves no room for the socket's name: the instance still
    // answers later launches, on a socket named after the folder.
    void aLongRuntimeFolderStillAnswers()
    {
        const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
        const auto restore = qScopeGuard([&] { qputenv("XDG_RUNTIME_DIR", runtime); });
        const QString longRuntime = useLongRuntimeFolder();
        SingleInstance first("TavloStudio-" TAVLO_APP_ID);
        QVERIFY(first.takeLock());
        first.answerLaterLaunches();
        QSignalSpy asked(&first, &SingleInstance::activationRequested);
        QProcess second;
        startApp(second, {{"XDG_RUNTIME_DIR", longRuntime}, {"XDG_ACTIVATION_TOKEN", "long-folder-token"}});
        QTRY_COMPARE_WITH_TIMEOUT(second.state(), QProcess::NotRunning, 15'000);
        QCOMPARE(second.exitCode(), 0);
        QCOMPARE(asked.count(), 1);
        QCOMPARE(asked.takeFirst().value(0).toByteArray(), "long-folder-token");
        QVERIFY(!logText().contains("single instance:"));
    }

    // An abstract socket's name can be taken by anyone. Another user's process is not answered
    // by the instance, and is not asked by a later launch, which hears nothing of it and hands
    // it no token.
    void anotherUsersProcessIsNeitherAnsweredNorAsked_data()
    {
        QTest::addColumn<bool>("holdsTheName"); // else it asks the running instance
        QTest::newRow("another user's process asks the instance") << false;
        QTest::newRow("another user's process holds the instance's name") << true;
    }
    void anotherUsersProcessIsNeitherAnsweredNorAsked()
    {
        QFETCH(bool, holdsTheName);
        const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
        const auto restore = qScopeGuard([&] { qputenv("XDG_RUNTIME_DIR", runtime); });
        const QString longRuntime = useLongRuntimeFolder();
        // The abstract name the instance takes for that folder.
        const QByteArray name = QByteArray("TavloStudio-" TAVLO_APP_ID).left(40) + "-" + QByteArray::number(::geteuid())
            + "-"
            + QCryptographicHash::hash((longRuntime + "/TavloStudio-" TAVLO_APP_ID ".socket").toUtf8(),
                                       QCryptographicHash::Sha256)
                  .toHex()
                  .left(16);
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path + 1, name.constData(), size_t(name.size()));
        const auto length = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + size_t(name.size()));

        SingleInstance first("TavloStudio-" TAVLO_APP_ID);
        QVERIFY(first.takeLock());
        if (!holdsTheName)
            first.answerLaterLaunches();
        QSignalSpy asked(&first, &SingleInstance::activationRequested);

        // The other user's process tells this test what it heard.
        int heard[2];
        QCOMPARE(::pipe(heard), 0);
        const pid_t other = ::fork();
        if (other == 0) {
            ::close(heard[0]);
            if (::setgid(65534) != 0 || ::setuid(65534) != 0)
                ::_exit(3);
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            if (holdsTheName) {
                if (::bind(fd, reinterpret_cast<sockaddr *>(&address), length) != 0 || ::listen(fd, 4) != 0)
                    ::_exit(4);
                [[maybe_unused]] auto ready = ::write(heard[1], "ready\n", 6);
                for (;;) {
                    const int peer = ::accept(fd, nullptr, nullptr);
                    char request[256];
                    pollfd wait{peer, POLLIN, 0};
                    const ssize_t got = ::poll(&wait, 1, 1000) > 0 ? ::read(peer, request, sizeof request) : 0;
                    if (got > 0) [[maybe_unused]]
                        auto told = ::write(heard[1], request, size_t(got));
                    [[maybe_unused]] auto lie = ::write(peer, "shown\n", 6);
                    ::close(peer);
                }
            }
            if (::connect(fd, reinterpret_cast<sockaddr *>(&address), length) != 0)
                ::_exit(5);
            [[maybe_unused]] auto sent = ::write(fd, "show stolen-focus\n", 18);
            char answer[64];
            pollfd wait{fd, POLLIN, 0};
            const ssize_t got = ::poll(&wait, 1, 2000) > 0 ? ::read(fd, answer, sizeof answer) : 0;
            [[maybe_unused]] auto told = ::write(heard[1], "answer:", 7);
            if (got > 0) [[maybe_unused]]
                auto said = ::write(heard[1], answer, size_t(got));
            ::_exit(0);
        }
        ::close(heard[1]);
        const auto stopOther = qScopeGuard([&] {
            ::kill(other, SIGKILL);
            ::waitpid(other, nullptr, 0);
            ::close(heard[0]);
        });
        const auto readHeard = [&] {
            QByteArray all;
            char buffer[512];
            pollfd wait{heard[0], POLLIN, 0};
            while (::poll(&wait, 1, 200) > 0) {
                const ssize_t got = ::read(heard[0], buffer, sizeof buffer);
                if (got <= 0)
                    break;
                all.append(buffer, got);
            }
            return all;
        };

        if (!holdsTheName) {
            QByteArray answer; // read as it comes: what was read is not read again
            QTRY_VERIFY((answer += readHeard()).startsWith("answer:"));
            QCOMPARE(answer, "answer:");
            QTest::qWait(200);
            QCOMPARE(asked.count(), 0); // not answered, and not shown
            return;
        }
        QByteArray ready;
        QTRY_VERIFY((ready += readHeard()).contains("ready"));
        QProcess second;
        second.setReadChannel(QProcess::StandardError);
        startApp(second, {{"XDG_RUNTIME_DIR", longRuntime}, {"XDG_ACTIVATION_TOKEN", "launcher-token-42"}});
        QTRY_COMPARE_WITH_TIMEOUT(second.state(), QProcess::NotRunning, 30'000);
        QCOMPARE(second.exitCode(), 1); // the instance was not reached: it did not show itself
        QCOMPARE(QString::fromLocal8Bit(second.readAllStandardError()),
                 "Tavlo Studio is already running but does not answer.\n");
        QCOMPARE(readHeard(), QByteArray()); // not even the request, let alone the token
        QVERIFY(logText().contains("is held by another user's process: not asked"));
    }

    // Two launches while the running instance ends: one starts in its place, and the other,
    // asking again while it waits, finds it and ends. One window, one server.
    void twoLaunchesDuringTheEndMakeOneInstance()
    {
        QProcess first;
        beginASlowEnd(first);

        QProcess second, third;
        startApp(second);
        startApp(third);
        QVERIFY(first.waitForFinished(10'000));
        QTRY_VERIFY_WITH_TIMEOUT(readPid(m_res->path("server.pid")) > 0, 20'000);
        // The one that did not take over ends, having been answered "shown".
        QTRY_VERIFY_WITH_TIMEOUT(second.state() == QProcess::NotRunning || third.state() == QProcess::NotRunning,
                                 15'000);
        QProcess &ended = second.state() == QProcess::NotRunning ? second : third;
        QProcess &running = &ended == &second ? third : second;
        QCOMPARE(ended.exitCode(), 0);
        QTest::qWait(500);
        QCOMPARE(running.state(), QProcess::Running);
        QCOMPARE(logText().count("start port "), 2);

        ::kill(pid_t(running.processId()), SIGTERM);
        QVERIFY(running.waitForFinished(10'000));
        QCOMPARE(running.exitCode(), 0);
    }

    // "choose" starts before the toolkit loads: a launch runs it once, and its server starts
    // from what it chose.
    void aLaunchChoosesOnce()
    {
        const QString record = m_res->path("launch.jsonl");
        QProcess app;
        startApp(app, {{"FIXTURE_UPDATER_RECORD", record}});
        QTRY_VERIFY_WITH_TIMEOUT(readPid(m_res->path("server.pid")) > 0, 20'000);
        QFile file(record);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll().count("\"verb\":\"choose\""), 1);
        ::kill(pid_t(app.processId()), SIGTERM);
        QVERIFY(app.waitForFinished(8000));
    }

    // Killed outright while its early "choose" runs, the application leaves nothing behind.
    void killedDuringTheEarlyChooseItLeavesNothing()
    {
        QProcess app;
        startApp(app, {{"FIXTURE_UPDATER_HANG", "choose"}});
        const QString pattern = m_res->path("") + ".*updater.mjs choose";
        QTRY_COMPARE_WITH_TIMEOUT(QProcess::execute("pgrep", {"-f", pattern}), 0, 10'000);
        ::kill(pid_t(app.processId()), SIGKILL);
        QVERIFY(app.waitForFinished(5000));
        QTRY_COMPARE_WITH_TIMEOUT(QProcess::execute("pgrep", {"-f", pattern}), 1, 2000);
    }

    // Whatever the application waits for, a termination request ends it within the stop
    // bound and leaves nothing running.
    void terminationDuringEveryWait_data()
    {
        QTest::addColumn<QStringList>("environment"); // NAME=value
        QTest::addColumn<bool>("poolConfigured");
        QTest::addColumn<QString>("waitsFor"); // a command line that runs while it waits
        const QString bundle = "FIXTURE_UPDATER_CHOOSE={\"path\":\"<bundle>\",\"version\":\"2.0.0\",\"builtin\":false}";
        QTest::newRow("\"choose\" never answers")
            << QStringList{"FIXTURE_UPDATER_HANG=choose"} << true << "updater.mjs choose";
        QTest::newRow("\"bad\" never answers")
            << QStringList{"FIXTURE_UPDATER_HANG=bad", bundle, R"(FIXTURE_SERVER={"exitCode":1})"} << true
            << "updater.mjs bad";
        // The tools' stand-ins sleep with this test's process id: the same test beside it, or
        // another test's hung tool, is not what this one waits for.
        const QString hung = QStringLiteral("sleep 100000.%1").arg(QCoreApplication::applicationPid());
        QTest::newRow("xcrun never answers") << QStringList{"TAVLO_XCRUN=<res>/xcrun"} << true << hung;
        QTest::newRow("the pool tool never answers") << QStringList{} << false << hung;
        QTest::newRow("a server that ignores both requests")
            << QStringList{R"(FIXTURE_SERVER={"listen":true,"ignoreEnd":true})"} << true << "studio.mjs";
    }
    void terminationDuringEveryWait()
    {
        QFETCH(QStringList, environment);
        QFETCH(bool, poolConfigured);
        QFETCH(QString, waitsFor);
        const auto writeHungTool = [&](const QString &name) {
            QFile tool(m_res->res() + u'/' + name);
            QVERIFY(tool.open(QIODevice::WriteOnly));
            tool.write("#!/bin/sh\nexec " + waitsFor.toUtf8() + '\n');
            tool.close();
            tool.setPermissions(tool.permissions() | QFile::ExeOwner);
        };
        if (!poolConfigured) {
            QFile::remove(QDir::homePath() + "/.agent-sim-pool/config.json");
            writeHungTool("sim-pool");
        }
        QMap<QString, QString> extra;
        for (const QString &assignment : environment) {
            QString value = assignment.section('=', 1).replace("<bundle>", m_res->addBundle("bundle"));
            if (value.contains("<res>")) {
                writeHungTool(value.section('/', -1));
                value.replace("<res>", m_res->res());
            }
            extra[assignment.section('=', 0, 0)] = value;
        }
        QProcess app;
        startApp(app, extra);
        const QString pattern = waitsFor.startsWith("updater") || waitsFor.startsWith("studio")
            ? m_res->path("") + ".*" + waitsFor
            : waitsFor;
        QTRY_COMPARE_WITH_TIMEOUT(QProcess::execute("pgrep", {"-f", pattern}), 0, 20'000);
        QTest::qWait(300); // let it settle into the wait
        QElapsedTimer timer;
        timer.start();
        ::kill(pid_t(app.processId()), SIGTERM);
        QVERIFY(app.waitForFinished(8000));
        QVERIFY2(timer.elapsed() < 7000, qPrintable(QString::number(timer.elapsed())));
        QCOMPARE(app.exitStatus(), QProcess::NormalExit);
        QCOMPARE(app.exitCode(), 0);
        QTRY_COMPARE(QProcess::execute("pgrep", {"-f", pattern}), 1);
        QCOMPARE(QProcess::execute("pgrep", {"-f", m_res->path("")}), 1); // nothing of ours at all
    }

    // A termination while the quit question waits for the status: the end goes on, and the
    // status's answer, whenever it comes, asks nothing; also when the server, ignoring its stop,
    // is still there when the read gives up.
    void terminationDuringTheQuitQuestionsStatusRead_data()
    {
        QTest::addColumn<bool>("serverLingers");
        QTest::newRow("the server goes at once") << false;
        QTest::newRow("the read gives up during the end") << true;
    }
    void terminationDuringTheQuitQuestionsStatusRead()
    {
        QFETCH(bool, serverLingers);
        if (serverLingers) {
            Limits limits = testLimits();
            limits.statusRead = std::chrono::seconds(1);
            limits.stopGrace = std::chrono::seconds(3);
            m_studio = std::make_unique<Studio>(m_fakes->platform(), m_res->locations(), limits);
        }
        setServerBehaviour({{"listen", true},
                            {"hangStatus", true},
                            {"ignoreEnd", serverLingers},
                            {"pidFile", m_res->path("server.pid")}});
        studio().applicationDidFinishLaunching();
        QTRY_VERIFY_WITH_TIMEOUT(pageShown(), 10'000);
        QSignalSpy finished(&studio(), &Studio::finished);
        trigger("actionQuit"); // asks the server, which never answers
        QTest::qWait(200);
        studio().terminate();
        QVERIFY(finished.wait(7000));
        QVERIFY(!processRuns(readPid(m_res->path("server.pid"))));
        QTest::qWait(200);
        QVERIFY(m_fakes->dialogs.shown.isEmpty()); // the late answer asks nothing
    }

    // Killed outright, the application leaves nothing of its server's group behind: not the
    // server, nor a worker of it, even when both ignore TERM.
    void killedItLeavesNoWorker()
    {
        setServerBehaviour({{"listen", true},
                            {"ignoreEnd", true},
                            {"pidFile", m_res->path("server.pid")},
                            {"workerPidFile", m_res->path("worker.pid")},
                            {"workerIgnoresTerm", true}});
        QProcess app;
        startApp(app);
        QTRY_VERIFY_WITH_TIMEOUT(readPid(m_res->path("worker.pid")) > 0, 20'000);
        QTest::qWait(500); // let them install their handlers
        const qint64 server = readPid(m_res->path("server.pid"));
        const qint64 worker = readPid(m_res->path("worker.pid"));
        QVERIFY(processRuns(server) && processRuns(worker));
        ::kill(pid_t(app.processId()), SIGKILL);
        QVERIFY(app.waitForFinished(5000));
        QElapsedTimer since;
        since.start();
        QTRY_VERIFY_WITH_TIMEOUT(!processRuns(server) && !processRuns(worker), 2500);
        QVERIFY2(since.elapsed() <= 2000, qPrintable(QString::number(since.elapsed())));
    }

    // A launch while the running instance ends (its server slow to go) waits for it, then
    // starts in its place: it never ends silently, leaving nothing.
    void aLaunchDuringTheEndStartsOnceTheFirstHasEnded()
    {
        QProcess first;
        beginASlowEnd(first);

        QProcess second;
        second.setReadChannel(QProcess::StandardError);
        startApp(second);
        QVERIFY(first.waitForFinished(10'000));
        QTRY_VERIFY_WITH_TIMEOUT(readPid(m_res->path("server.pid")) > 0, 20'000);
        QCOMPARE(second.state(), QProcess::Running);
        QCOMPARE(logText().count("start port "), 2);

        ::kill(pid_t(second.processId()), SIGTERM);
        QVERIFY(second.waitForFinished(10'000));
        QCOMPARE(second.exitCode(), 0);
    }

    void secondLaunchShowsTheFirstAndEnds()
    {
        QProcess first;
        startApp(first);
        QTRY_VERIFY_WITH_TIMEOUT(readPid(m_res->path("server.pid")) > 0, 20'000);
        QProcess second;
        startApp(second);
        QTRY_COMPARE_WITH_TIMEOUT(second.state(), QProcess::NotRunning, 10'000);
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        QCOMPARE(logText().count("start port "), 1); // the second one started nothing
        QCOMPARE(first.state(), QProcess::Running);

        // Killed, it leaves no server behind: the server's input closes with it.
        const qint64 server = readPid(m_res->path("server.pid"));
        QVERIFY(processRuns(server));
        ::kill(pid_t(first.processId()), SIGKILL);
        QVERIFY(first.waitForFinished(5000));
        QTRY_VERIFY_WITH_TIMEOUT(!processRuns(server), 5000);

        // Its stale lock does not keep the next launch from starting.
        QFile::remove(m_res->path("server.pid"));
        QProcess again;
        startApp(again);
        QTRY_VERIFY_WITH_TIMEOUT(readPid(m_res->path("server.pid")) > 0, 20'000);
        QCOMPARE(again.state(), QProcess::Running);

        // Asked to end from outside, it stops its server as a quit does.
        const qint64 lastServer = readPid(m_res->path("server.pid"));
        ::kill(pid_t(again.processId()), SIGTERM);
        QVERIFY(again.waitForFinished(10'000));
        QCOMPARE(again.exitStatus(), QProcess::NormalExit);
        QCOMPARE(logText().count("stop() called by app\n"), 1); // the killed one never got to say it
        QVERIFY(!processRuns(lastServer));
    }
};

TAVLO_GUI_TEST_MAIN(TestApplication)
#include "tst_application.moc"
