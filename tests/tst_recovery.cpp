// Starting the studio again, going back from an update, and the diagnostics: in the real
// window, driven through its buttons and menu.
#include "app/diagnostics.h"
#include "app/studio.h"
#include "app/systemwakes.h"
#include "base/log.h"
#include "support/fixtureresources.h"
#include "support/studiofixture.h"
#include "support/testmain.h"
#include "ui/studiowindow.h"
#include "update/updatechecker.h"

#include <QAction>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <csignal>

using namespace tavlo;
using namespace tavlo::test;

class TestRecovery : public QObject, private StudioFixture
{
    Q_OBJECT

    void waitForPage() { QTRY_VERIFY_WITH_TIMEOUT(serverAddress() && pageShown(), 15'000); }

private Q_SLOTS:
    // Qt Test calls this before each test function and each data row, so a row starts with a
    // studio that is built but not launched. The two limits are short because tests wait for them
    // to run out: a hanging page fails after 2 s, an unanswered status read after 1.5 s.
    void init()
    {
        configurePool(true);
        Limits limits = testLimits();
        limits.pageLoad = std::chrono::seconds(2);
        limits.statusRead = std::chrono::milliseconds(1500);
        setUpStudio(limits);
        // Values set by one row would otherwise reach the next, since the environment belongs to
        // the whole process. FIXTURE_UPDATER_CHECK is not in this list; the test that sets it
        // resets it itself.
        for (const char *name : {"FIXTURE_UPDATER_CHOOSE", "FIXTURE_UPDATER_HANG", "TAVLO_XCRUN"})
            setEnv(name, QString());
        // The default is a server that listens and keeps running. Tests that need another one
        // replace this before launch().
        setServerBehaviour({{"listen", true}});
    }

    void cleanup() { tearDownStudio(); }

    void startStudioAfterTheServerEnded_data()
    {
        QTest::addColumn<int>("exitCode");
        QTest::newRow("a clean stop") << 0;
        QTest::newRow("a crash") << 3;
    }
    // Exit codes 0 and 3 have to lead to the same overlay and the same button: how the server
    // ended makes no difference to starting it again.
    void startStudioAfterTheServerEnded()
    {
        QFETCH(int, exitCode);
        // The server ends by itself after 800 ms, which leaves time for the page to show first.
        // The test therefore sees a running studio stop, not a launch that failed.
        setServerBehaviour({{"listen", true}, {"endAfterMs", 800}, {"exitCode", exitCode}});
        launch();
        waitForPage();
        QVERIFY(!seen("overlayButton"));
        QTRY_COMPARE_WITH_TIMEOUT(overlayText(), "Studio stopped.", 10'000);
        QVERIFY(seen("overlayButton"));
        auto *button = find<QPushButton>("overlayButton");
        QCOMPARE(button->text(), "Start Studio");

        // Replaced before the click, because the new server would otherwise end after 800 ms as
        // well.
        setServerBehaviour({{"listen", true}});
        QTest::mouseClick(button, Qt::LeftButton);
        waitForPage();
        QVERIFY(seen("webView"));
        QVERIFY(!seen("overlayButton"));
    }

    void startStudioAfterAPageThatFailed()
    {
        setServerBehaviour({{"listen", true}, {"hangPage", true}}); // the page never comes
        launch();
        QTRY_VERIFY_WITH_TIMEOUT(overlayText().startsWith("Studio's page could not be loaded: "), 15'000);
        QVERIFY(seen("overlayButton"));
        // Kept to tell a new server from a mere reload of the page: after the click the id has to
        // differ.
        const qint64 before = serverPid();
        QVERIFY(before > 0); // the server still runs
        setServerBehaviour({{"listen", true}});
        QTest::mouseClick(find<QPushButton>("overlayButton"), Qt::LeftButton);
        waitForPage();
        QVERIFY(serverPid() != before); // a server of its own
        QVERIFY(m_fakes->dialogs.shown.isEmpty()); // no run: no question
    }

    // A keyring that does not answer never keeps the studio from starting: it starts without
    // the token and says so; once the keyring speaks, a server with no run is restarted with
    // the token, and one with a run keeps going.
    void aSilentKeyringDoesNotHoldTheLaunch_data()
    {
        QTest::addColumn<bool>("running");
        QTest::newRow("no run: restarted with the token") << false;
        QTest::newRow("a run: the token waits for the next start") << true;
    }
    void aSilentKeyringDoesNotHoldTheLaunch()
    {
        QFETCH(bool, running);
        // The keyring limit is part of what setUpStudio() is given, so the studio made by init()
        // is taken down and another is built that waits only 500 ms for the token.
        tearDownStudio();
        Limits limits = testLimits();
        limits.tokenRead = std::chrono::milliseconds(500);
        setUpStudio(limits);
        m_fakes->tokens.token = "late-token";
        // A silent keyring leaves the read unanswered until speak() is called, so the test decides
        // when the token arrives.
        m_fakes->tokens.silent = true;
        const QString record = m_res->path("server.json");
        // The server writes what it was started with, its environment included, to the record
        // file. That is how the test learns whether the token was passed on.
        setServerBehaviour({{"listen", true},
                            {"record", record},
                            {"status", running ? R"({"activeRun":{"id":1}})" : R"({"activeRun":null})"}});
        launch();
        waitForPage();
        QTRY_VERIFY(barText().contains("The keyring did not answer: the invite token was not read."));
        QVERIFY(seen("tokenButton"));
        // Reads the file anew on each call, so a polling check sees the record of a restarted
        // server. A file that is absent or half written gives an empty object, and the polling
        // just goes on.
        const auto serverEnv = [&] {
            QFile file(record);
            file.open(QIODevice::ReadOnly);
            return QJsonDocument::fromJson(file.readAll()).object()["env"].toObject();
        };
        QVERIFY(!serverEnv().contains("ORVANE_API_KEY"));
        const qint64 before = serverPid();

        // From here the late token is available, and only the server's status decides what happens
        // to it: an active run leaves the process alone, no run brings a restart.
        m_fakes->tokens.speak();
        if (running) {
            QTRY_VERIFY(logText().contains("the invite token arrived; it is used at the studio's next start\n"));
            QCOMPARE(serverPid(), before);
        } else {
            // The id is 0 between the old server and the new one, so being different from the old
            // id is not enough. The record may still be the old one when the new id appears, which
            // is why the token is polled for separately.
            QTRY_VERIFY_WITH_TIMEOUT(serverPid() != before && serverPid() != 0, 10'000);
            QTRY_COMPARE_WITH_TIMEOUT(serverEnv().value("ORVANE_API_KEY").toString(), "late-token", 10'000);
        }
        // The notice has to go in both cases, also when the token is only used at the next start.
        QTRY_VERIFY(!barText().contains("keyring"));
        QVERIFY(m_fakes->dialogs.shown.isEmpty());
    }

    // A token saved while the launch still waits for the keyring: the restart it brings reads
    // the keyring anew, and its server starts with the saved token, not with what the launch's
    // read, asked before the save, finally says.
    void aTokenSavedWhileTheLaunchWaitsForTheKeyring()
    {
        m_fakes->tokens.silent = true; // the launch's read waits (within its 10 seconds)
        const QString record = m_res->path("server.json");
        setServerBehaviour({{"listen", true}, {"record", record}});
        launch();
        // The updater's "choose" shows that the launch is under way. The 300 ms after it give a
        // server start time to reach the log if the launch did not wait for the keyring.
        QTRY_VERIFY_WITH_TIMEOUT(verbsRun().contains("choose"), 10'000);
        QTest::qWait(300);
        QVERIFY(!logText().contains("start port ")); // still waiting for the keyring

        // Queued first, because the token dialog takes its answer when the action opens it.
        m_fakes->dialogs.answerToken("saved-while-waiting");
        trigger("actionInviteToken");
        QTRY_COMPARE(m_fakes->tokens.token, std::optional<QString>("saved-while-waiting"));
        QTRY_VERIFY(logText().contains("stop() called by app\n")); // the restart, asking nothing: no server yet
        // Releases the keyring only after the save and the stop, so the launch's old read gets its
        // answer when the restart has already replaced it.
        m_fakes->tokens.speak();
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(record), 10'000);
        // The record exists from the moment it is created, possibly before its contents are
        // written, so the server gets a moment to finish it.
        QTest::qWait(200);
        QFile server(record);
        QVERIFY(server.open(QIODevice::ReadOnly));
        QCOMPARE(QJsonDocument::fromJson(server.readAll()).object()["env"].toObject()["ORVANE_API_KEY"].toString(),
                 "saved-while-waiting");
        // One start in all: the launch that was waiting must not start a second server when its
        // read is finally answered.
        QCOMPARE(logText().count("start port "), 1);
    }

    // Every command that ends the server asks first while a test runs or may run, and only then.
    void askBeforeEndingARun_data()
    {
        // clang-format off
        QTest::addColumn<QString>("command");  // an action's name, or the overlay's button
        QTest::addColumn<QString>("ends");     // what the command ends, for a run the server told of
        QTest::addColumn<QString>("question");
        QTest::addColumn<QString>("goOn");
        // "none", "run", "silent": the server never says, or "error": it answers with HTTP 500
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("answer");
        const QList<std::tuple<QString, QString, QString, QString>> commands{
            {"actionQuit", "Quitting now ends the run.", "Quit anyway?", "Quit"},
            // closing the window quits on Linux
            {"actionClose", "Quitting now ends the run.", "Quit anyway?", "Quit"},
            {"actionRestartStudio", "Restarting now ends the run.", "Restart anyway?", "Restart"},
            {"actionRestartToUpdate", "Updating restarts Studio and ends the run.", "Continue?", "Restart"},
            {"actionUsePreviousVersion", "Restarting now ends the run.", "Restart anyway?", "Restart"},
            {"actionInviteToken", "Applying the token restarts Studio and ends the run.", "Continue?", "Restart"},
            // Start Studio after a page failure: the server, and its run, may still be there
            {"overlayButton", "Restarting now ends the run.", "Restart anyway?", "Restart"},
            // the session manager asks before the user logs out; it is told whether to go on
            {"logout", "Logging out ends the run.", "Log out anyway?", "Log Out"},
        };
        for (const auto &[command, ends, question, goOn] : commands) {
            // The name is kept for the rows: qPrintable's text lives only within its statement.
            const QByteArray nameBytes = command.toUtf8();
            const char *name = nameBytes.constData();
            QTest::addRow("%s, no run: no question", name) << command << ends << question << goOn << "none" << "";
            QTest::addRow("%s, run, Cancel: nothing ends", name) << command << ends << question << goOn << "run" << "Cancel";
            QTest::addRow("%s, run, %s: it ends", name, qPrintable(goOn)) << command << ends << question << goOn << "run" << goOn;
            QTest::addRow("%s, no answer, Cancel: nothing ends", name) << command << ends << question << goOn << "silent" << "Cancel";
            QTest::addRow("%s, an HTTP error, Cancel: nothing ends", name) << command << ends << question << goOn << "error" << "Cancel";
        }
        QTest::addRow("actionQuit, no answer, Quit: it ends") << "actionQuit" << "Quitting now ends the run." << "Quit anyway?" << "Quit" << "silent" << "Quit";
        // clang-format on
    }
    void askBeforeEndingARun()
    {
        QFETCH(QString, command);
        QFETCH(QString, ends);
        QFETCH(QString, question);
        QFETCH(QString, goOn);
        QFETCH(QString, status);
        QFETCH(QString, answer);
        // An installed update runs, so that every command is offered.
        const QString bundle = m_res->addBundle("bundle-2.0.0");
        setEnv("FIXTURE_UPDATER_CHOOSE", R"({"path":")" + bundle + R"(","version":"2.0.0","builtin":false})");
        setServerBehaviour({{"listen", true},
                            {"hangPage", command == "overlayButton"},
                            {"hangStatus", status == "silent"},
                            {"statusCode", status == "error" ? 500 : 200},
                            {"status", status == "run" ? R"({"activeRun":{"id":1}})" : R"({"activeRun":null})"}});
        launch();
        if (command == "overlayButton")
            QTRY_VERIFY_WITH_TIMEOUT(seen("overlayButton"), 15'000);
        else
            waitForPage();
        if (command == "actionRestartToUpdate") { // offered once an update is ready
            m_fakes->tokens.token = "t";
            setEnv("FIXTURE_UPDATER_CHECK", R"({"status":"staged","version":"3.0.0"})");
            studio().findChild<UpdateChecker *>()->check(false);
            QTRY_VERIFY_WITH_TIMEOUT(seen("updateButton"), 30'000);
            setEnv("FIXTURE_UPDATER_CHECK", QString());
        }
        const qint64 before = serverPid();
        QVERIFY(before > 0);
        QSignalSpy finished(&studio(), &Studio::finished);
        m_fakes->dialogs.answerToken("new-token");
        if (!answer.isEmpty())
            m_fakes->dialogs.answer(answer);

        const bool endsIt = answer.isEmpty() || answer == goOn;
        if (command == "logout") {
            QCOMPARE(studio().confirmLogout([] { return true; }), endsIt);
        } else if (command == "overlayButton") {
            QTest::mouseClick(find<QPushButton>(command), Qt::LeftButton);
        } else {
            trigger(command);
        }

        if (command == "logout") {
            // the session ends the application afterwards, as a termination
        } else if (endsIt && (command == "actionQuit" || command == "actionClose"))
            QVERIFY(finished.wait(10'000));
        else if (endsIt)
            QTRY_VERIFY_WITH_TIMEOUT(serverPid() != before, 10'000);
        else
            QTRY_VERIFY_WITH_TIMEOUT(!m_fakes->dialogs.shown.isEmpty(), 10'000);
        QTest::qWait(300);
        QStringList questions;
        for (const FakeDialogs::Shown &shown : m_fakes->dialogs.shown) {
            if (shown.title.startsWith("A test ")) {
                questions << shown.title + ": " + shown.text;
                QCOMPARE(shown.buttons, (QStringList{goOn, "Cancel"}));
                QCOMPARE(shown.byDefault, Dialogs::Default::Last); // Enter never ends the run
            }
        }
        const QString asked = status == "run" ? "A test is running: " + ends + " " + question
            : status == "silent" || status == "error"
            ? "A test may be running: The studio did not say whether a test is running. " + question
            : QString();
        QCOMPARE(questions, asked.isEmpty() ? QStringList{} : QStringList{asked});
        if (command == "logout") {
            QCOMPARE(serverPid(), before);
        } else if (endsIt) {
            QTRY_VERIFY_WITH_TIMEOUT(!processRuns(before), 10'000);
        } else {
            QCOMPARE(serverPid(), before);
            QCOMPARE(finished.count(), 0);
        }
    }

    // Logging out during a run asks with what the studio says now, and the user's agreement
    // spares the session's own end a second question, and nothing else. The session manager
    // waits for the answer: nothing runs inside that wait but the question, an end that begins
    // meanwhile lets the session end, and what else wants a dialog waits for the answer.
    void theLogoutAsksWithTheStatusOfNow_data()
    {
        QTest::addColumn<QString>("during"); // what happens while the session manager waits
        QTest::addColumn<QString>("answer"); // the user's, to the logout question
        QTest::addColumn<bool>("logsOut"); // what the session manager is told
        QTest::addColumn<QString>("after"); // what follows the answer
        QTest::addColumn<QStringList>("dialogs"); // shown in all, by title
        // A title listed twice means that the user was asked twice: once for the logout and once
        // more for what followed it. The order counts as well.
        const QString running = "A test is running";
        // clang-format off
        QTest::newRow("the session ends: no second question")
            << "" << "Log Out" << true << "session ends" << QStringList{running};
        QTest::newRow("the user's own Quit: asked")
            << "" << "Log Out" << true << "actionQuit" << QStringList{running, running};
        QTest::newRow("closing the window: asked")
            << "" << "Log Out" << true << "actionClose" << QStringList{running, running};
        // The agreement holds for a limited time. The fake clock is moved on by 61 s, so the row
        // does not have to wait for it.
        QTest::newRow("the session ends a minute later: the logout was cancelled, asked")
            << "" << "Log Out" << true << "a minute" << QStringList{running, running};
        QTest::newRow("Cancel keeps the session") << "" << "Cancel" << false << "" << QStringList{running};
        QTest::newRow("the end begins while the question is open: the logout is not cancelled")
            << "terminated while asked" << "Cancel" << true << "" << QStringList{running};
        QTest::newRow("a termination while the status is read meets no question")
            << "terminated while read" << "Log Out" << true << "" << QStringList{running};
        QTest::newRow("the studio's end while the question is open is told once it is answered")
            << "server ends while asked" << "Cancel" << false << "" << QStringList{running, "Studio stopped"};
        // clang-format on
    }
    void theLogoutAsksWithTheStatusOfNow()
    {
        QFETCH(QString, during);
        QFETCH(QString, answer);
        QFETCH(bool, logsOut);
        QFETCH(QString, after);
        QFETCH(QStringList, dialogs);
        // The status comes from a file, so the test can begin a run while the server is already
        // up.
        const QString statusFile = m_res->path("status.json");
        // Each call replaces the whole file. The QVERIFY returns from the lambda only: a failure
        // is recorded, but the test function goes on.
        const auto setRun = [&](bool active) {
            QFile file(statusFile);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(active ? R"({"activeRun":{"id":7}})" : R"({"activeRun":null})");
        };
        setRun(false);
        QJsonObject behaviour{{"listen", true}, {"statusFile", statusFile}};
        // With a delay of 800 ms, a termination 200 ms into the read falls before the reply.
        // ignoreEnd keeps the server there to give that reply even after it was told to stop.
        if (during == "terminated while read") // it answers late, and still during its stop
            behaviour = {{"listen", true}, {"statusFile", statusFile}, {"statusDelayMs", 800}, {"ignoreEnd", true}};
        setServerBehaviour(behaviour);
        launch();
        waitForPage();
        // That first answer has to be in before the run begins, or it could already report the
        // run. The slow server needs 800 ms for it, hence the longer wait.
        QTest::qWait(during == "terminated while read" ? 1000 : 500); // the status asked when the page showed: no run

        setRun(true); // a run begins just before the logout
        QSignalSpy ending(&studio(), &Studio::ending);
        QSignalSpy finished(&studio(), &Studio::finished);
        QStringList shownWhileWaiting;
        // Adds up, over the dialogs shown, how often the ending signal had been sent by then. It
        // stays 0 only if no dialog opened after the end had begun.
        int askedWhileEnding = 0;
        m_fakes->dialogs.answer(answer);
        // Called while a dialog is open, so what it does happens inside the session manager's
        // wait.
        m_fakes->dialogs.whileShown = [&](const FakeDialogs::Shown &shown) {
            askedWhileEnding += ending.count();
            // Only the first run question sets off the row's event. Any other dialog is just
            // counted above.
            if (shown.title != "A test is running" || !shownWhileWaiting.isEmpty())
                return;
            shownWhileWaiting << shown.title;
            if (during == "terminated while asked") {
                studio().terminate();
            } else if (during == "server ends while asked") {
                ::kill(pid_t(serverPid()), SIGKILL);
                // The polling runs the event loop while the question is still open, so the studio
                // notices the killed server now. Its "Studio stopped" dialog has to wait all the
                // same: one shown here would be added to the list and fail the comparison after
                // confirmLogout().
                QTRY_COMPARE_WITH_TIMEOUT(overlayText(), "Studio stopped.", 5000);
                QTest::qWait(200);
                for (const FakeDialogs::Shown &meanwhile : m_fakes->dialogs.shown.mid(1))
                    shownWhileWaiting << meanwhile.title;
            }
        };
        // The timer is due at 200 ms, while the status reply takes 800 ms. The question that
        // follows the reply must still find no end begun, so the termination takes effect only
        // later and asks nothing itself.
        if (during == "terminated while read")
            QTimer::singleShot(200, &studio(), &Studio::terminate);
        QCOMPARE(studio().confirmLogout([] { return true; }), logsOut);
        QCOMPARE(shownWhileWaiting, QStringList{"A test is running"}); // nothing else inside the wait
        QCOMPARE(askedWhileEnding, 0);
        // The hook refers to local variables and is meant only for the logout's wait, so it is
        // removed before anything else asks.
        m_fakes->dialogs.whileShown = {};

        // For the rows where a second question follows. In the others it stays unused.
        m_fakes->dialogs.answer("Quit");
        if (after == "session ends") {
            studio().quitForSession();
        } else if (after == "a minute") {
            m_fakes->clock.advance(std::chrono::seconds(61));
            studio().quitForSession();
        } else if (!after.isEmpty()) {
            trigger(after);
        }
        // These are the rows in which the application ends. After "Cancel" with no termination
        // there is no finished signal to wait for.
        if (!after.isEmpty() || during.startsWith("terminated"))
            QVERIFY(finished.wait(10'000));
        // A dialog held back during the wait appears only after it, so the number is polled first.
        // The pause then lets one too many show up, and the titles are compared in order.
        QTRY_COMPARE(m_fakes->dialogs.shown.size(), dialogs.size());
        QTest::qWait(300);
        QStringList titles;
        for (const FakeDialogs::Shown &shown : m_fakes->dialogs.shown)
            titles << shown.title;
        QCOMPARE(titles, dialogs);
    }

    // Quit pressed again while the first one still reads the status: one question, not two.
    void quitTwiceAsksOnce()
    {
        setServerBehaviour({{"listen", true}, {"hangStatus", true}});
        launch();
        waitForPage();
        m_fakes->dialogs.answer("Cancel");
        // The server never answers the status request, so the second trigger arrives while the
        // first is still reading and has to join it.
        trigger("actionQuit");
        trigger("actionQuit");
        QTRY_COMPARE_WITH_TIMEOUT(m_fakes->dialogs.shown.size(), 1, 5000);
        QTest::qWait(2000); // past the status read's limit
        QCOMPARE(m_fakes->dialogs.shown.size(), 1);
        QVERIFY(serverPid() > 0);
        // "Cancel" must leave nothing behind that blocks a later quit: this one asks anew and,
        // with "Quit", ends the application.
        m_fakes->dialogs.answer("Quit"); // asked again afterwards, as before
        QSignalSpy finished(&studio(), &Studio::finished);
        trigger("actionQuit");
        QVERIFY(finished.wait(10'000));
    }

    // After the system wakes: a server that is gone starts again, a page that failed comes back.
    void afterAWake_data()
    {
        QTest::addColumn<bool>("serverGone");
        QTest::newRow("the server is gone: started again") << true;
        QTest::newRow("the page had failed: loaded again") << false;
    }
    void afterAWake()
    {
        QFETCH(bool, serverGone);
        // Two ways to lose the page: the server ends after 1 s, or it keeps running while the page
        // hangs until the load limit. The wake has to answer the first with a start and the second
        // with a reload.
        if (serverGone)
            setServerBehaviour({{"listen", true}, {"endAfterMs", 1000}});
        else
            setServerBehaviour({{"listen", true}, {"hangPage", true}}); // fails within its 2 s
        launch();
        QTRY_VERIFY_WITH_TIMEOUT(overlayText().startsWith(serverGone ? "Studio stopped." : "Studio's page could not"),
                                 15'000);
        const qint64 before = serverPid();
        // Set before the wake, or the server started by it would end after 1 s like the first one.
        setServerBehaviour({{"listen", true}});
        if (!serverGone) // the same server now answers its page
            setServerBehaviour({{"listen", true}});
        // The signal is sent by hand in place of a real wake of the system.
        Q_EMIT studio().findChild<SystemWakes *>("systemWakes")->woke();
        if (serverGone) {
            waitForPage();
            QVERIFY(serverPid() != 0);
            QVERIFY(logText().contains("woke: the studio was not running; starting it\n"));
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(logText().contains("woke: reloading the page\n"), 10'000);
            QCOMPARE(serverPid(), before); // the server left as it is
        }
        QVERIFY(m_fakes->dialogs.shown.size() <= 1); // "Studio stopped" at most; no question
    }

    void tryAgainAfterAFailedPreflight()
    {
        configurePool(false);
        // The pool tool is replaced by a script that writes to standard error and exits with 1,
        // which makes the preflight fail before any server is started.
        writePoolTool(m_res->res(), "echo 'no simulator runtime' >&2; exit 1");
        launch();
        QTRY_COMPARE_WITH_TIMEOUT(overlayText(), "Cannot start: see the message.", 10'000);
        QCOMPARE(m_fakes->dialogs.shown.value(0).title, "Could not set up simulators");
        // Without a passed preflight there is nothing to restart, so only the overlay offers a way
        // on. The action is enabled again once the page shows.
        QVERIFY(!find<QAction>("actionRestartStudio")->isEnabled());
        auto *button = find<QPushButton>("overlayButton");
        QVERIFY(seen("overlayButton"));
        QCOMPARE(button->text(), "Try Again");

        // Still failing: the same again, nothing started.
        QTest::mouseClick(button, Qt::LeftButton);
        // The overlay reads the same before and after the second attempt, so the second dialog is
        // the sign that it has run and failed.
        QTRY_COMPARE_WITH_TIMEOUT(m_fakes->dialogs.shown.size(), 2, 10'000);
        QCOMPARE(overlayText(), "Cannot start: see the message.");
        QCOMPARE(serverPid(), 0);

        // This time the script writes the pool's configuration under the home folder and succeeds,
        // so the same button gets past the preflight without another dialog.
        writePoolTool(m_res->res(),
                      "mkdir -p \"$HOME/.agent-sim-pool\"; echo {} > \"$HOME/.agent-sim-pool/config.json\"");
        QTest::mouseClick(button, Qt::LeftButton);
        waitForPage();
        QVERIFY(find<QAction>("actionRestartStudio")->isEnabled());
        QCOMPARE(m_fakes->dialogs.shown.size(), 2);
    }

    void usePreviousVersionSetsTheUpdateAside_data()
    {
        QTest::addColumn<bool>("crashedLate");
        QTest::newRow("while it runs") << false;
        QTest::newRow("after it crashed late and the studio stopped") << true;
    }
    void usePreviousVersionSetsTheUpdateAside()
    {
        QFETCH(bool, crashedLate);
        const QString bundle = m_res->addBundle("bundle-2.0.0");
        setEnv("FIXTURE_UPDATER_CHOOSE", R"({"path":")" + bundle + R"(","version":"2.0.0","builtin":false})");
        // The crash has to come after the page has shown, so the server runs for 1.5 s before it
        // exits with 3.
        if (crashedLate)
            setServerBehaviour({{"listen", true}, {"endAfterMs", 1500}, {"exitCode", 3}});
        launch();
        waitForPage();
        // The bar's parts are separated by " · ", and the first one names the bundle in use.
        QCOMPARE(barText().section(" · ", 0, 0), "Studio 2.0.0");
        auto *previous = find<QAction>("actionUsePreviousVersion");
        QVERIFY(previous->isEnabled());
        if (crashedLate) {
            // The clock must move before the server's real 1.5 s are over: the crash then counts
            // as 12 s after the start or later, and the bundle is left for the user to set aside.
            m_fakes->clock.advance(std::chrono::seconds(12)); // not at once: not marked bad by itself
            QTRY_COMPARE_WITH_TIMEOUT(overlayText(), "Studio stopped.", 10'000);
            QCOMPARE(m_fakes->dialogs.shown.value(0).title, "Studio stopped");
            // Cleared so that the check at the end sees only dialogs that going back brings up.
            m_fakes->dialogs.shown.clear();
            QVERIFY(previous->isEnabled());
            // Replaced before going back, or the built-in bundle's server would crash after 1.5 s
            // too.
            setServerBehaviour({{"listen", true}});
        }

        previous->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(barText().section(" · ", 0, 0), "Studio 1.0.0", 15'000);
        waitForPage();
        // The launch chooses a bundle, the action marks 2.0.0 bad, and the restart chooses again.
        // The records are in the same order, so index 1 is the "bad" call with its arguments.
        QCOMPARE(verbsRun(), (QStringList{"choose", "bad", "choose"}));
        QCOMPARE(readRecords(updaterRecord())[1]["argv"].toArray(),
                 (QJsonArray{"bad", "--dir", m_res->locations().supportDir, "--version", "2.0.0"}));
        QVERIFY(logText().contains("bundle 2.0.0 set aside by the user: marking it bad\n"));
        QVERIFY(!previous->isEnabled()); // nothing to go back from on the built-in bundle
        QVERIFY(m_fakes->dialogs.shown.isEmpty());
    }

    void diagnosticsHoldEverythingButTheToken()
    {
        const QString token = "s3cr3t-t0k3n";
        m_fakes->tokens.token = token;
        // The first line holds the stored token in the middle of a sentence. The second holds
        // other values that can be recognised only by the names in front of them, one of them
        // quoted and with spaces.
        setServerBehaviour({{"listen", true},
                            {"writes",
                             QJsonArray{QString("hub key " + token + " in use\n"),
                                        "ORVANE_API_KEY=abc123 TAVLO_HUB_TOKEN='a quoted value'\n"}}});
        launch();
        waitForPage();
        QVERIFY(logText().contains(token)); // the server's own words, as it wrote them
        // An earlier report left on the clipboard would satisfy the polling below at once.
        QApplication::clipboard()->clear();
        find<QAction>("actionCopyDiagnostics")->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(QApplication::clipboard()->text().startsWith("Tavlo Studio diagnostics"), 10'000);
        const QString report = QApplication::clipboard()->text();
        // A missing field is reported together with the whole text, so a failure shows what the
        // report said instead.
        for (const QString &field :
             QStringList{"Application version: 1.0.0", "Studio bundle: 1.0.0 (built in) in " + m_res->res() + "/tavlo",
                         "Qt: " + QString(qVersion()), "Web engine: Qt WebEngine ", "(Chromium ", "Node: v",
                         "System: ", "Resources: " + m_res->res(), "Support folder: " + m_res->locations().supportDir,
                         "Log: " + logFilePath(), "Hub address: http://127.0.0.1:9", "Invite token stored: yes",
                         "Server address: " + serverAddress()->toString(), "Server state: running (process ",
                         "lines of the log:", "start port " + QString::number(testLimits().firstPort)})
            QVERIFY2(report.contains(field), qPrintable(field + "\n---\n" + report));
        // The bare token, the plain value and the quoted value each have to be gone. The two
        // checks after it show that [token] stands in their place and that the words around them
        // are kept.
        QVERIFY2(!report.contains(token) && !report.contains("abc123") && !report.contains("a quoted value"),
                 qPrintable(report));
        QVERIFY(report.contains("hub key [token] in use"));
        QVERIFY(report.contains("ORVANE_API_KEY=[token] TAVLO_HUB_TOKEN=[token]"));
        QTRY_COMPARE(find<QLabel>("notice")->text(), "Diagnostics copied.");
        QVERIFY(seen("notice"));
    }

    void redaction_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("token"); // empty: none stored
        QTest::addColumn<QString>("redacted");
        // The stored token is replaced wherever it occurs, with no name in front of it. The
        // assignment rows store no token, so there the name alone decides.
        QTest::newRow("the token anywhere") << "a tok-1 b tok-1"
                                            << "tok-1"
                                            << "a [token] b [token]";
        QTest::newRow("assignment, bare") << "ORVANE_API_KEY=xyz rest"
                                          << ""
                                          << "ORVANE_API_KEY=[token] rest";
        // The quotes belong to the value and go with it, so a space inside them does not end it
        // early. The "!" after the closing quote stays.
        QTest::newRow("assignment, double quotes") << "TAVLO_HUB_TOKEN=\"x y\"!"
                                                   << ""
                                                   << "TAVLO_HUB_TOKEN=[token]!";
        // The name's closing quote, the colon and the space are kept, and only the value with its
        // quotes is replaced. The result is text for a reader and no longer valid JSON.
        QTest::newRow("assignment, as JSON") << R"({"ORVANE_API_KEY": "k"})"
                                             << ""
                                             << R"({"ORVANE_API_KEY": [token]})";
        QTest::newRow("other names stay") << "PATH=/bin HOME=/root"
                                          << ""
                                          << "PATH=/bin HOME=/root";
        QTest::newRow("no token, nothing else") << "plain words"
                                                << ""
                                                << "plain words";
    }
    void redaction()
    {
        QFETCH(QString, text);
        QFETCH(QString, token);
        // The column cannot hold "no token", so an empty string stands for it and is turned into
        // nullopt here.
        QTEST(redactSecrets(text, token.isEmpty() ? std::nullopt : std::optional(token)), "redacted");
    }

    void showLogAndAbout()
    {
        launch();
        waitForPage();
        // Nothing is polled in this test: the log is opened and the box shown before trigger()
        // returns. value(0) gives an empty entry if nothing was recorded, so the comparison fails
        // instead of reading past the end.
        find<QAction>("actionShowLog")->trigger();
        QCOMPARE(m_fakes->desktop.opened.value(0), QUrl::fromLocalFile(logFilePath()));
        find<QAction>("actionAbout")->trigger();
        QCOMPARE(m_fakes->dialogs.shown.value(0).title, "Tavlo Studio");
        const QString text = m_fakes->dialogs.shown.value(0).text;
        for (const QString &part :
             QStringList{"Version 1.0.0", "Studio 1.0.0 (built in)", QString("Qt ") + qVersion(), "Chromium "})
            QVERIFY2(text.contains(part), qPrintable(text));
    }
};

// A Q_OBJECT class defined in a .cpp needs the code moc generates for it, which is why the .moc is
// included after the class.
TAVLO_GUI_TEST_MAIN(TestRecovery)
#include "tst_recovery.moc"
