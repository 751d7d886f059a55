// Update checks with a fixture updater and their outcomes, and the invite token's change: in the
// real window, through its menu.
#include "app/studio.h"
#include "base/log.h"
#include "support/fixtureresources.h"
#include "support/studiofixture.h"
#include "support/testmain.h"
#include "update/updatechecker.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

using namespace tavlo;
using namespace tavlo::test;
using namespace Qt::StringLiterals;

class TestUpdates : public QObject, private StudioFixture
{
    Q_OBJECT

    FakeDialogs &dialogs() { return m_fakes->dialogs; }
    // Looked up at each call, so the pointer belongs to the studio of the moment.
    UpdateChecker *updates() { return studio().findChild<UpdateChecker *>(); }

    // Runs one check, manual through the menu or automatic as the timer does, and waits for
    // its result to be handled.
    void check(bool manual, const QString &output)
    {
        // Set before the check starts, because a process gets its environment when it is started.
        // The value stays set afterwards, so a later check that does not go through this helper
        // gives the same answer until the variable is changed.
        setEnv("FIXTURE_UPDATER_CHECK", output);
        // The spy has to listen before the check starts. wait() below counts only a signal that
        // comes after it is called, so this helper relies on results arriving through the event
        // loop and not from within trigger() or check().
        QSignalSpy checked(updates(), &UpdateChecker::checked);
        if (manual)
            trigger("actionCheckForUpdates");
        else
            updates()->check(false);
        // Ten seconds is well above the 1.5-second limit from init(), so a hanging updater is
        // ended and reported before this gives up. A failure here returns from the helper only;
        // the calling test goes on with its next line.
        QVERIFY(checked.wait(10'000));
    }

private Q_SLOTS:
    void init()
    {
        configurePool();
        Limits limits = testLimits();
        limits.updateCheck = std::chrono::milliseconds(1500);
        limits.tokenRead = std::chrono::milliseconds(1500); // a silent keyring's, told in tests that wait
        setUpStudio(limits);
        setEnv("TAVLO_XCRUN", QString());
        setEnv("FIXTURE_UPDATER_SLEEP_MS", QString());
        setEnv("FIXTURE_UPDATER_CHOOSE_SLEEP_MS", QString());
        setEnv("FIXTURE_UPDATER_CHECK", QString());
        setEnv("FIXTURE_UPDATER_HANG", QString());
        setEnv("FIXTURE_UPDATER_CHOOSE", uR"({"path":")" + m_res->res() + uR"(/tavlo","version":"1.0.0"})");
        setServerBehaviour({{"listen", true}});
        // Without a token the first automatic check runs nothing.
        launchAndWaitForPage();
        QTRY_COMPARE(logText().count("page failed"), 0);
    }

    void cleanup() { tearDownStudio(); }

    void withoutTokenNothingRuns()
    {
        updates()->check(false);
        QVERIFY(dialogs().shown.isEmpty());

        trigger("actionCheckForUpdates");
        QTRY_COMPARE(dialogs().shown.size(), 1);
        QCOMPARE(dialogs().shown[0].title, "No invite token");
        QCOMPARE(dialogs().shown[0].text,
                 "Choose Invite Token… and paste the token you were sent. It is needed to get updates.");
        QCOMPARE(dialogs().shown[0].buttons, QStringList{"OK"});
        // Gives an updater that was started by mistake time to leave its record. The one "choose"
        // expected below comes from the launch in init().
        QTest::qWait(200);
        QCOMPARE(verbsRun(), QStringList{"choose"});
        QVERIFY(!logText().contains("update check"));
    }

    // A locked keyring is asked to unlock once by the application on its own; while it stays
    // locked the token is absent everywhere, and the bar and a manual check say why.
    void aLockedKeyringIsAskedOnceAndSaid()
    {
        m_fakes->tokens.token = "t";
        m_fakes->tokens.locked = true;
        const QString record = m_res->path("server.json");
        setServerBehaviour({{"listen", true}, {"record", record}});
        trigger("actionRestartStudio");
        // The studio launched by init() had no token, so only the restart meets the locked
        // keyring. The record file is new with this behaviour; once it exists, the restarted
        // server is running and its environment can be looked at.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(record), 10'000);
        QCOMPARE(m_fakes->tokens.unlockRequests, 1);
        QFile server(record);
        QVERIFY(server.open(QIODevice::ReadOnly));
        // The variable must be missing altogether; an empty value would still count as contained
        // and fail here.
        QVERIFY(!QJsonDocument::fromJson(server.readAll()).object()["env"].toObject().contains("ORVANE_API_KEY"));
        QTRY_VERIFY_WITH_TIMEOUT(barText().contains("The keyring is locked: the invite token was not read."), 10'000);
        QTRY_VERIFY(seen("tokenButton"));

        updates()->check(false); // an automatic check asks nothing and runs nothing
        QTest::qWait(300);
        QCOMPARE(m_fakes->tokens.unlockRequests, 1);
        QVERIFY(!verbsRun().contains("check"));
        QVERIFY(barText().contains("The keyring is locked: the invite token was not read.")); // not "no token"

        trigger("actionCheckForUpdates"); // the user's own command asks again
        QTRY_COMPARE(dialogs().shown.size(), 1);
        // One request came from the restart and one from this command; the automatic check in
        // between added none.
        QCOMPARE(m_fakes->tokens.unlockRequests, 2);
        QCOMPARE(dialogs().shown[0].title, "No invite token");
        QCOMPARE(dialogs().shown[0].text, "The keyring is locked: the invite token was not read.");

        m_fakes->tokens.unlockSucceeds = true; // this time the user unlocks it
        setEnv("FIXTURE_UPDATER_CHECK", R"({"status":"up-to-date"})");
        QSignalSpy checked(updates(), &UpdateChecker::checked);
        trigger("actionCheckForUpdates");
        QVERIFY(checked.wait(10'000));
        // Once the token has been read, the note about the keyring has to leave the bar without a
        // restart.
        QTRY_VERIFY(!barText().contains("keyring"));
    }

    // A keyring that does not give the token does not hold a check the user waits for: within
    // the limit the user is told, and the next check is not skipped for it.
    void aSilentKeyringIsSaidWithinTheLimit()
    {
        m_fakes->tokens.token = "t";
        m_fakes->tokens.silent = true;
        trigger("actionCheckForUpdates");
        // Twice the 1.5-second tokenRead limit: enough for the limit to pass, too little for the
        // default five seconds of QTRY_COMPARE to hide a longer wait.
        QTRY_COMPARE_WITH_TIMEOUT(dialogs().shown.size(), 1, 3000);
        QCOMPARE(dialogs().shown[0].text, "The keyring did not answer: the invite token was not read.");
        QVERIFY(!verbsRun().contains("check"));

        m_fakes->tokens.speak();
        check(true, R"({"status":"up-to-date"})");
        // One run, not two: the attempt given up at the limit must not start its updater late,
        // when the keyring speaks again.
        QCOMPARE(verbsRun().count("check"), 1);
    }

    void tokenTravelsInTheEnvironmentOnly()
    {
        // A letter outside ASCII and a space, so that a wrong encoding or a split at the blank
        // shows up in the comparison with what the updater received.
        const QString token = u"tök-3n 42"_s;
        m_fakes->tokens.token = token;
        // The test process already has the variable, so the updater would inherit this value if
        // the studio did not put the stored token in its place.
        setEnv("TAVLO_HUB_TOKEN", "inherited, to be replaced");
        // The progress line is not JSON. Only the last line is the result, while the log has to
        // keep both.
        check(true, "checking…\n{\"status\":\"up-to-date\"}\n");
        setEnv("TAVLO_HUB_TOKEN", QString());

        const QList<QJsonObject> calls = readRecords(updaterRecord());
        QCOMPARE(verbsRun(), (QStringList{"choose", "check"}));
        const Locations where = m_res->locations();
        // calls[0] is the launch's "choose" and calls[1] the check. The whole array is compared,
        // so a new, missing or reordered argument fails here.
        QCOMPARE(calls[1]["argv"].toArray(),
                 (QJsonArray{"check", "--hub", "http://127.0.0.1:9", "--dir", where.supportDir, "--app",
                             where.appJson(), "--key", where.releaseKey()}));
        QCOMPARE(calls[1]["env"].toObject()["TAVLO_HUB_TOKEN"].toString(), token);
        for (const QJsonValue &arg : calls[1]["argv"].toArray())
            QVERIFY(!arg.toString().contains(token));
        QVERIFY(logText().endsWith("update check: checking…\n{\"status\":\"up-to-date\"}\n"));
        QVERIFY(!logText().contains(token));
        // value(0) gives an empty record when no dialog was shown, so the comparison fails with a
        // message where [0] would be out of range.
        QCOMPARE(dialogs().shown.value(0).title, "Up to date");
        QCOMPARE(dialogs().shown.value(0).text, "You have the newest version of Studio (1.0.0).");
    }

    void emptyHubIsPassedAsAnEmptyArgument()
    {
        m_fakes->tokens.token = "t";
        m_res->writeAppJson(R"({"appVersion":"1.0.0"})");
        check(false, R"({"status":"up-to-date"})");
        // Index 2 is the value after "check" and "--hub". If the empty argument were dropped,
        // "--dir" would move into its place and be read as the hub.
        QCOMPARE(readRecords(updaterRecord()).value(1)["argv"].toArray().at(2).toString(), QString(""));
    }

    void unreadableResultsAreErrors_data()
    {
        // Both rows start with a valid "staged" line. A reader that falls back to an earlier line
        // when the last one is unreadable would offer an update, and the missing updateButton
        // below rules that out.
        QTest::addColumn<QString>("output");
        QTest::newRow("last line an array") << "{\"status\":\"staged\"}\n[1]\n";
        QTest::newRow("last line free text") << "{\"status\":\"staged\"}\nTraceback\n";
    }
    void unreadableResultsAreErrors()
    {
        QFETCH(QString, output);
        m_fakes->tokens.token = "t";
        check(true, output);
        QCOMPARE(dialogs().shown.size(), 1);
        QCOMPARE(dialogs().shown[0].title, "Could not check for updates");
        QCOMPARE(dialogs().shown[0].text, output); // the whole output is the reason
        QVERIFY(barText().endsWith(" · " + output));
        QVERIFY(!seen("updateButton"));

        check(false, output); // an automatic failure clears the note quietly
        QCOMPARE(dialogs().shown.size(), 1);
        QCOMPARE(barText(), "Studio 1.0.0");
    }

    void missingNodeIsAnError()
    {
        m_fakes->tokens.token = "t";
        // The launch in init() has already run "choose", so only the start of the check fails. A
        // process that cannot be started still has to end in a checked signal, or the helper would
        // time out.
        QFile::remove(m_res->res() + "/node");
        check(true, {});
        QCOMPARE(dialogs().shown.value(0).title, "Could not check for updates");
        QVERIFY(dialogs().shown.value(0).text.contains("No such file"));
        QVERIFY(logText().contains("update check: "));
    }

    void checksNeverOverlap()
    {
        m_fakes->tokens.token = "t";
        // Keeps the first check running for 600 ms, so the two requests after it surely meet one
        // under way.
        setEnv("FIXTURE_UPDATER_SLEEP_MS", "600");
        setEnv("FIXTURE_UPDATER_CHECK", R"({"status":"up-to-date"})");
        QSignalSpy checked(updates(), &UpdateChecker::checked);
        updates()->check(false);
        updates()->check(false); // skipped
        trigger("actionCheckForUpdates"); // waits for the running one, and says what it found
        QTRY_COMPARE_WITH_TIMEOUT(checked.count(), 1, 10'000);
        // Longer than the 600 ms sleep, so a second run that was queued instead of skipped would
        // have reported by now and raised the count to 2.
        QTest::qWait(800);
        QCOMPARE(checked.count(), 1);
        QCOMPARE(verbsRun(), (QStringList{"choose", "check"}));
        QCOMPARE(dialogs().shown.value(0).title, "Up to date"); // told as a manual check
        QVERIFY(logText().contains("update check skipped: one is under way\n"));
    }

    void aCheckThatNeverEndsIsEndedAtItsLimit()
    {
        m_fakes->tokens.token = "t";
        // The value names the verb that hangs, so "choose" would still answer.
        setEnv("FIXTURE_UPDATER_HANG", "check");
        check(true, {});
        setEnv("FIXTURE_UPDATER_HANG", QString());
        QCOMPARE(dialogs().shown.value(0).title, "Could not check for updates");
        QCOMPARE(dialogs().shown.value(0).text, "The updater did not answer within 2 seconds.");
        // pgrep exits with 1 when no process matches. The studio must have ended the updater, not
        // just stopped listening to it; the resource path in the pattern keeps updaters from other
        // directories out of the search.
        QTRY_COMPARE(QProcess::execute("pgrep", {"-f", m_res->res() + "/updater.mjs check"}), 1);
        // An automatic one is ended the same way, quietly; the next check runs again.
        setEnv("FIXTURE_UPDATER_HANG", "check");
        check(false, {});
        setEnv("FIXTURE_UPDATER_HANG", QString());
        QCOMPARE(dialogs().shown.size(), 1);
        check(false, R"({"status":"staged","version":"2.0.0"})");
        QCOMPARE(barText(), "Studio 1.0.0 · Update 2.0.0 is ready.");
    }

    void aNewTokenEndsTheCheckOfTheOldOne()
    {
        m_fakes->tokens.token = "old";
        setEnv("FIXTURE_UPDATER_HANG", "check");
        updates()->check(false);
        // The first updater must be running before the variables change. It keeps the environment
        // it was started with and goes on hanging, while the next one starts with the new values
        // and answers.
        QTRY_VERIFY(verbsRun().contains("check"));
        setEnv("FIXTURE_UPDATER_HANG", QString());
        setEnv("FIXTURE_UPDATER_CHECK", R"({"status":"up-to-date"})");
        // Queued before the command, because the command opens the dialog that takes this answer.
        dialogs().answerToken("new");
        QSignalSpy checked(updates(), &UpdateChecker::checked);
        trigger("actionInviteToken");
        QVERIFY(checked.wait(10'000));
        QList<QJsonObject> checks = readRecords(updaterRecord());
        // Drops the "choose" runs, which leaves two checks: the one ended with the old token and
        // the one made with the new.
        checks.removeIf([](const QJsonObject &call) { return call["verb"].toString() != "check"; });
        QCOMPARE(checks.size(), 2);
        QCOMPARE(checks.last()["env"].toObject()["TAVLO_HUB_TOKEN"].toString(), "new");
        // The first dialog is already the new check's result, so nothing was said about the one
        // that was ended.
        QCOMPARE(dialogs().shown.value(0).title, "Up to date");
        QTRY_COMPARE(QProcess::execute("pgrep", {"-f", m_res->res() + "/updater.mjs check"}), 1);
    }

    // The check after a token's restart looks once that start has chosen its bundle, however
    // slow the choice: a bundle it stages is told as ready, never taken by the start it raced
    // and then called no news.
    void aSavedTokensCheckFollowsTheRestartsChoice()
    {
        m_fakes->tokens.token = "old";
        setEnv("FIXTURE_UPDATER_CHOOSE_SLEEP_MS", "800");
        setEnv("FIXTURE_UPDATER_CHECK", R"({"status":"staged","version":"2.0.0"})");
        dialogs().answerToken("new");
        QSignalSpy checked(updates(), &UpdateChecker::checked);
        const qsizetype before = logText().size();
        trigger("actionInviteToken");
        QVERIFY(checked.wait(10'000));
        const QString log = logText().mid(before);
        const qsizetype started = log.indexOf("start port ");
        QVERIFY2(started >= 0 && started < log.indexOf("update check: {\"status\":\"staged\""), qPrintable(log));
        QVERIFY(dialogs().shown.isEmpty());
        QCOMPARE(barText(), "Studio 1.0.0 · Update 2.0.0 is ready.");

        // Check for Updates during a start waits for it the same way, and is still answered.
        setEnv("FIXTURE_UPDATER_CHECK", R"({"status":"up-to-date"})");
        trigger("actionRestartStudio");
        trigger("actionCheckForUpdates");
        QVERIFY(checked.wait(10'000));
        QCOMPARE(dialogs().shown.value(0).title, "Up to date");
    }

    void stagedStaysReadyThroughLaterResults()
    {
        m_fakes->tokens.token = "t";
        check(true, R"({"status":"staged","version":"2.0.0"})");
        QVERIFY(dialogs().shown.isEmpty()); // a staged update only shows in the bar
        QCOMPARE(barText(), "Studio 1.0.0 · Update 2.0.0 is ready.");
        QVERIFY(seen("updateButton"));
        check(false, R"({"status":"up-to-date"})");
        QCOMPARE(barText(), "Studio 1.0.0");
        QVERIFY(seen("updateButton"));
        check(false, R"({"status":"unauthorized","reason":"Token refused."})");
        QCOMPARE(dialogs().shown.value(0).title, "No update"); // alerted even when automatic
        QCOMPARE(barText(), "Studio 1.0.0 · The update hub did not accept your invite token.");
        QVERIFY(seen("updateButton"));
    }

    // Once the update runs, an updater that still calls it "staged" offers nothing.
    void restartToUpdatePutsTheUpdateIntoUse()
    {
        m_fakes->tokens.token = "t";
        check(false, R"({"status":"staged","version":"2.0.0"})");
        const QString bundle = m_res->addBundle("bundle-2.0.0");
        setEnv("FIXTURE_UPDATER_CHOOSE", R"({"path":")" + bundle + R"(","version":"2.0.0","builtin":false})");
        const qint64 before = serverPid();
        QTest::mouseClick(find<QPushButton>("updateButton"), Qt::LeftButton);
        // Between the two servers the pid is 0, which already differs from the old one, so both
        // conditions are needed to know that the new server runs.
        QTRY_VERIFY_WITH_TIMEOUT(serverPid() != before && serverPid() != 0, 10'000);
        QCOMPARE(verbsRun().count("choose"), 2); // a restart chooses the bundle anew
        QVERIFY(!seen("updateButton"));
        QTRY_COMPARE(barText(), "Studio 2.0.0");

        // The staged version equals the running 2.0.0, so the answer is told as being up to date.
        check(true, R"({"status":"staged","version":"2.0.0"})");
        QCOMPARE(dialogs().shown.value(0).title, "Up to date");
        QCOMPARE(dialogs().shown.value(0).text, "You have the newest version of Studio (2.0.0).");
        QCOMPARE(barText(), "Studio 2.0.0");
        QVERIFY(!seen("updateButton"));
    }

    void setToken_data()
    {
        // clang-format off
        QTest::addColumn<QString>("typed");         // "<cancel>": the dialog's Cancel
        QTest::addColumn<QString>("refusal");       // the keyring refuses every save with this
        QTest::addColumn<QStringList>("saves");     // what reached the store
        QTest::addColumn<QString>("stored");        // the token afterwards ("" none)
        QTest::addColumn<bool>("restarted");
        QTest::addColumn<QStringList>("alerts");    // titles, in order
        const QString refused = "The keyring did not keep it: it is locked.";
        QTest::newRow("Cancel changes nothing") << "<cancel>" << "" << QStringList{} << "old" << false << QStringList{};
        QTest::newRow("saved trimmed, restarted, checked at once")
            << " \n new-token \t\r\n" << "" << QStringList{"new-token"} << "new-token" << true << QStringList{"Up to date"};
        QTest::newRow("empty removes it, and the check says so")
            << " \n " << "" << QStringList{""} << "" << true << QStringList{"No invite token"};
        QTest::newRow("a token the keyring refuses is said and changes nothing")
            << "new-token" << refused << QStringList{"new-token"} << "old" << false << QStringList{"Could not save the invite token"};
        QTest::newRow("a removal the keyring refuses")
            << "" << refused << QStringList{""} << "old" << false << QStringList{"Could not remove the invite token"};
        // clang-format on
    }
    void setToken()
    {
        QFETCH(QString, typed);
        QFETCH(QString, refusal);
        QFETCH(QString, stored);
        QFETCH(bool, restarted);
        QFETCH(QStringList, alerts);
        m_fakes->tokens.token = "old";
        m_fakes->tokens.refusal = refusal;
        setEnv("FIXTURE_UPDATER_CHECK", R"({"status":"up-to-date"})");
        dialogs().answerToken(typed == "<cancel>" ? std::nullopt : std::optional(typed));
        const qint64 before = serverPid();

        trigger("actionInviteToken");
        // QTEST compares with the "saves" column itself, so that column is not fetched above.
        // Refused saves are listed too: it holds what was attempted, not what was kept.
        QTEST(m_fakes->tokens.saves, "saves");
        QCOMPARE(m_fakes->tokens.token.value_or(""), stored);
        if (restarted)
            QTRY_VERIFY_WITH_TIMEOUT(serverPid() != before && serverPid() != 0, 10'000);
        QTRY_COMPARE_WITH_TIMEOUT(dialogs().shown.size(), alerts.size(), 10'000);
        // The line above stops as soon as the expected number is reached, or at once when none is
        // expected; this pause lets a surplus alert appear before the titles are compared.
        QTest::qWait(300);
        QStringList titles;
        for (const FakeDialogs::Shown &shown : dialogs().shown)
            titles << shown.title;
        QCOMPARE(titles, alerts);
        if (!refusal.isEmpty()) {
            QCOMPARE(dialogs().shown[0].text, refusal);
            // An empty entry is a removal. The row that types "new-token" logs "invite token not
            // saved: The keyring did not keep it: it is locked."
            QVERIFY(logText().contains(u"invite token not " + (typed.isEmpty() ? u"removed"_s : u"saved"_s) + u": "
                                       + refusal + u"\n"));
        }
        if (!restarted)
            QCOMPARE(serverPid(), before);
        // True in one row only. The other rows end with "old" or no token in the store, and in
        // those no check may run.
        QCOMPARE(verbsRun().contains("check"), stored == "new-token");
        // The bar follows what a save leaves in the store.
        if (refusal.isEmpty() && typed != "<cancel>")
            QTRY_COMPARE_WITH_TIMEOUT(seen("tokenButton"), stored.isEmpty(), 10'000); // once the page is back
    }

    void aTokenChangedOutsideShowsWhenTheWindowIsActivated()
    {
        QVERIFY(seen("tokenButton"));
        m_fakes->tokens.token = "set with secret-tool";
        QTest::qWait(100);
        QVERIFY(seen("tokenButton")); // not asked at every turn
        mainWindow()->activateWindow();
        // Setting the window that is already active changes nothing, so the active window is
        // cleared first to make the next line a real activation.
        QApplication::setActiveWindow(nullptr);
        QApplication::setActiveWindow(mainWindow());
        QTRY_VERIFY(!seen("tokenButton"));
    }
};

TAVLO_GUI_TEST_MAIN(TestUpdates)
#include "tst_updates.moc"
