// Run awareness: what the studio's status says of a run, what the application makes of a
// sequence of answers, and what the window, the task bar's entry and the desktop's
// notifications show of it, with stand-ins for the desktop on the test's own bus.
#include "server/runwatch.h"
#include "server/statusdocument.h"
#include "support/desktopstandins.h"
#include "support/studiofixture.h"
#include "support/testmain.h"
#include "ui/labels.h"
#include "ui/notifications.h"
#include "ui/runpresentation.h"

#include <QAccessible>
#include <QAction>
#include <QFile>
#include <QLabel>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

#include <csignal>

using namespace tavlo;
using namespace tavlo::test;

Q_DECLARE_METATYPE(tavlo::RunStatus)
Q_DECLARE_METATYPE(tavlo::RunWatchState)
Q_DECLARE_METATYPE(std::optional<tavlo::RunEnd>)
Q_DECLARE_METATYPE(tavlo::RunEnd)
Q_DECLARE_METATYPE(std::optional<tavlo::RunStatus>)

namespace {

// An answer that says a run is going, with only the details given. What is not passed stays empty,
// so a row that expects running() demands that a bad name or a bad progress was dropped while the
// run itself still counts.
RunStatus running(const QString &name = {}, std::optional<RunProgress> progress = std::nullopt)
{
    return {.state = RunState::Active, .name = name, .progress = progress};
}

RunStatus noRun(std::optional<RunOutcome> last = std::nullopt)
{
    return {.state = RunState::None, .lastRun = last};
}

// What the window shows after a step: its title, and the bar's run note.
struct Shown
{
    QString status; // what /api/status says; "unreadable", "server ends", "quit" or "terminate"
    QString title;
    QString note;
};

} // namespace

// Declared here and not with the others above, because the macro needs Shown to be defined first.
Q_DECLARE_METATYPE(QList<Shown>)

class TestRunWatch : public QObject, private StudioFixture
{
    Q_OBJECT

    QString statusFile() const { return m_res->path("status.json"); }
    // Replaces the whole body. The file is flushed and closed when it goes out of scope, so the
    // new status is on disk by the time this returns.
    void setStatus(const QByteArray &body)
    {
        QFile file(statusFile());
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(body);
    }

private Q_SLOTS:
    // QTest calls this before each data row, not only once per test function, so a row starts with
    // a studio and settings of its own.
    void init()
    {
        configurePool();
        // Settings outlast a row. Removing the key brings back the default, which the window test
        // expects to be on, whatever an earlier row switched.
        QSettings().remove("notifyWhenRunEnds");
        Limits limits = testLimits();
        // Both intervals are short and equal, so a step takes as long to be noticed whether a run
        // goes or not. The test of the intervals themselves sets its own.
        limits.runPoll = limits.runPollWhileRunning = std::chrono::milliseconds(200);
        limits.statusRead = std::chrono::milliseconds(500);
        setUpStudio(limits);
    }
    void cleanup() { tearDownStudio(); }

    void statusDetails_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<RunStatus>("read");
        // (moc reads no raw string that ends in a quote.)
        const QByteArray named = "{\"activeRun\":{\"name\":\"";
        // Far above any sensible name. The row expects the name to be dropped altogether, not cut
        // to 80 as the name of 200 letters is, and the run to stay active.
        const QByteArray tenMegabytes = named + QByteArray(10 * 1024 * 1024, 'x') + "\"}}";
        // 79 letters and the ellipsis character make 80, so the ellipsis counts within the limit.
        const QString eighty = QString(79, QLatin1Char('n')) + QChar(0x2026);
        // clang-format off
        QTest::newRow("a name and progress") << QByteArray(R"({"activeRun":{"name":"Smoke","done":12,"total":40}})") << running("Smoke", RunProgress{12, 40});
        QTest::newRow("none of them: active all the same") << QByteArray(R"({"activeRun":{"id":7}})") << running();
        QTest::newRow("not an object: active, no details") << QByteArray(R"({"activeRun":"yes"})") << running();
        // The bell, the line break, the right-to-left override and the tab go without a space in
        // their place, and the outer spaces are trimmed: " a, bell, b, newline, c, override, d,
        // tab, space" becomes "abcd".
        QTest::newRow("control characters and direction marks go") << QByteArray("{\"activeRun\":{\"name\":\" a\\u0007b\\nc\\u202Ed\\t \"}}") << running("abcd");
        QTest::newRow("a long name is cut to 80") << named + QByteArray(200, 'n') + "\"}}" << running(eighty);
        // The boundary from the other side: exactly 80 characters get no ellipsis.
        QTest::newRow("80 characters stay whole") << named + QByteArray(80, 'n') + "\"}}" << running(QString(80, QLatin1Char('n')));
        // The note sets its own isolate marks around the name, so a closing mark inside the name
        // could end that isolate early and let the name reorder the text after it.
        QTest::newRow("isolates and the Arabic letter mark go") << QByteArray("{\"activeRun\":{\"name\":\"a\\u2066b\\u2067c\\u2068d\\u2069e\\u061Cf\"}}") << running("abcdef");
        // The upper bound is included: done may equal total.
        QTest::newRow("done of total, at the end") << QByteArray(R"({"activeRun":{"done":40,"total":40}})") << running({}, RunProgress{40, 40});
        QTest::newRow("a 10 MB name is no name") << tenMegabytes << running();
        QTest::newRow("a name that is not text") << QByteArray(R"({"activeRun":{"name":42}})") << running();
        // Unsound numbers drop the progress as a whole. Neither number is clamped, and the run
        // stays active.
        QTest::newRow("done over total: no progress") << QByteArray(R"({"activeRun":{"done":41,"total":40}})") << running();
        QTest::newRow("negative: no progress") << QByteArray(R"({"activeRun":{"done":-1,"total":40}})") << running();
        QTest::newRow("not whole: no progress") << QByteArray(R"({"activeRun":{"done":1.5,"total":40}})") << running();
        QTest::newRow("total 0: no progress") << QByteArray(R"({"activeRun":{"done":0,"total":0}})") << running();
        QTest::newRow("text numbers: no progress") << QByteArray(R"({"activeRun":{"done":"1","total":"4"}})") << running();
        // The lower bound: done may be 0 as long as total is above 0. With the rows above,
        // progress holds only for whole numbers with 0 <= done <= total.
        QTest::newRow("done of total, at the start") << QByteArray(R"({"activeRun":{"done":0,"total":3}})") << running({}, RunProgress{0, 3});
        QTest::newRow("how the last run ended") << QByteArray(R"({"activeRun":null,"lastRun":{"result":"failed","passed":37,"failed":3}})") << noRun(RunOutcome{RunOutcome::Failed, 37, 3});
        // The result and its counts are judged apart: "stopped" is kept, while the negative count
        // and the count given as text fall back to their defaults.
        QTest::newRow("stopped, its counts unsound") << QByteArray(R"({"lastRun":{"result":"stopped","passed":-2,"failed":"3"}})") << noRun(RunOutcome{RunOutcome::Stopped});
        // An unknown result drops the whole outcome, so the end is later told as one the studio
        // did not explain.
        QTest::newRow("a result it does not name: not said") << QByteArray(R"({"lastRun":{"result":"great"}})") << noRun();
        QTest::newRow("lastRun not an object") << QByteArray(R"({"lastRun":"passed"})") << noRun();
        // clang-format on
    }
    void statusDetails()
    {
        QFETCH(QByteArray, body);
        QTEST(runStatusOf(body), "read");
    }

    // What a sequence of answers makes of the run: kept while the studio cannot say, and its
    // end told once, as the studio said it ended.
    void watch_data()
    {
        QTest::addColumn<RunWatchState>("state");
        QTest::addColumn<RunStatus>("answer"); // state Unknown with "gone": the server went
        QTest::addColumn<RunWatchState>("next");
        QTest::addColumn<std::optional<RunEnd>>("ended");
        const RunStatus smoke = running("Smoke", RunProgress{1, 2});
        // The state a watch is in once smoke was answered. The first row expects exactly this, so
        // an answer's name and progress are taken over whole.
        const RunWatchState going{smoke};
        const RunStatus unknown{.state = RunState::Unknown};
        // clang-format off
        QTest::newRow("a run begins") << RunWatchState{} << smoke << going << std::optional<RunEnd>{};
        QTest::newRow("its details follow") << going << running("Smoke", RunProgress{2, 2}) << RunWatchState{running("Smoke", RunProgress{2, 2})} << std::optional<RunEnd>{};
        // Unknown leaves the state as it was, details included: the progress is still 1 of 2
        // afterwards.
        QTest::newRow("a read that fails keeps it") << going << unknown << going << std::optional<RunEnd>{};
        // The answer carries no name any more, so the name in the end has to come from the state
        // kept from before.
        QTest::newRow("no run: it ended, not said how") << going << noRun() << RunWatchState{} << std::optional(RunEnd{.kind = RunEnd::Ended, .name = "Smoke"});
        // The end is put together from both sides: the kind and the counts 2 and 0 from the
        // answer's last run, the name from the state.
        QTest::newRow("no run: it passed") << going << noRun(RunOutcome{RunOutcome::Passed, 2, 0}) << RunWatchState{} << std::optional(RunEnd{RunEnd::Passed, 2, 0, "Smoke"});
        QTest::newRow("no run: it was stopped") << going << noRun(RunOutcome{RunOutcome::Stopped}) << RunWatchState{} << std::optional(RunEnd{.kind = RunEnd::Stopped, .name = "Smoke"});
        // The status may go on giving the last run's outcome in answer after answer. With no run
        // in the state there is nothing to end, which is what keeps an end from being told twice.
        QTest::newRow("no run again: no second end") << RunWatchState{} << noRun(RunOutcome{RunOutcome::Passed}) << RunWatchState{} << std::optional<RunEnd>{};
        // Differs from a plain "no run" only in the refused flag. The run is kept here, and its
        // end is left to runWatchServerGone, which knows whether the user quit.
        QTest::newRow("no server takes the request: not the run's end") << going << RunStatus{.state = RunState::None, .refused = true} << going << std::optional<RunEnd>{};
        QTest::newRow("no run seen, a read that fails: nothing") << RunWatchState{} << unknown << RunWatchState{} << std::optional<RunEnd>{};
        // Only the active run's details enter the state. An outcome that came along belongs to an
        // earlier run and must not pass for the end of this one.
        QTest::newRow("an old run's outcome is not kept with the next") << RunWatchState{} << RunStatus{.state = RunState::Active, .lastRun = RunOutcome{}} << RunWatchState{running()} << std::optional<RunEnd>{};
        // clang-format on
    }
    void watch()
    {
        QFETCH(RunWatchState, state);
        QFETCH(RunStatus, answer);
        // The step is worked out from the two values alone and returned as a value, so the rows
        // need no studio and do not depend on their order.
        const RunWatchStep step = nextRunWatch(state, answer);
        QTEST(step.state, "next");
        QTEST(step.ended, "ended");
    }

    void serverGone()
    {
        const RunWatchState going{running("Smoke")};
        // The second argument says whether the user quit. Only a run in the state together with
        // false gives an end; the other two cases below give an empty step, with no state and
        // nothing to tell.
        QCOMPARE(runWatchServerGone(going, false),
                 (RunWatchStep{{}, RunEnd{.kind = RunEnd::StudioStopped, .name = "Smoke"}}));
        QCOMPARE(runWatchServerGone(going, true), RunWatchStep{}); // the user's own quit
        QCOMPARE(runWatchServerGone({}, false), RunWatchStep{});
    }

    // A run kept since its host's studio went from sight: only the host's word tells its end.
    void hostSaid_data()
    {
        QTest::addColumn<RunWatchState>("state");
        QTest::addColumn<std::optional<RunStatus>>("run"); // what runs on the host now
        QTest::addColumn<std::optional<RunEnd>>("lastRun"); // the latest end the host saw
        QTest::addColumn<RunWatchState>("next");
        QTest::addColumn<std::optional<RunEnd>>("ended");
        const RunWatchState going{running("Smoke", RunProgress{27, 40})};
        const RunEnd passed{RunEnd::Passed, 40, 0, "Smoke"};
        using Run = std::optional<RunStatus>;
        using End = std::optional<RunEnd>;
        // clang-format off
        QTest::newRow("it goes on there") << going << Run(running("Smoke", RunProgress{30, 40})) << End{} << RunWatchState{running("Smoke", RunProgress{30, 40})} << End{};
        QTest::newRow("it ended there: told as the host says") << going << Run{} << End(passed) << RunWatchState{} << End(passed);
        QTest::newRow("the host names no run: the name seen") << going << Run{} << End(RunEnd{.kind = RunEnd::Stopped}) << RunWatchState{} << End(RunEnd{.kind = RunEnd::Stopped, .name = "Smoke"});
        QTest::newRow("the host knows no end of it: nothing told") << going << Run{} << End{} << RunWatchState{} << End{};
        QTest::newRow("the end it names is another run's: nothing told") << going << Run{} << End(RunEnd{RunEnd::Failed, 1, 2, "Nightly"}) << RunWatchState{} << End{};
        QTest::newRow("no run kept: nothing") << RunWatchState{} << Run{} << End(passed) << RunWatchState{} << End{};
        // clang-format on
    }
    void hostSaid()
    {
        QFETCH(RunWatchState, state);
        QFETCH(std::optional<RunStatus>, run);
        QFETCH(std::optional<RunEnd>, lastRun);
        const RunWatchStep step = runWatchHostSaid(state, run, lastRun);
        QTEST(step.state, "next");
        QTEST(step.ended, "ended");
    }

    void endNotice_data()
    {
        QTest::addColumn<RunEnd>("end");
        QTest::addColumn<QString>("title");
        // clang-format off
        QTest::newRow("passed") << RunEnd{RunEnd::Passed, 40, 0, "Smoke"} << "Test run passed";
        // The total is the sum of both counts: 37 passed and 3 failed give "3 of 40".
        QTest::newRow("failed, with both counts") << RunEnd{RunEnd::Failed, 37, 3, "Smoke"} << "Test run failed: 3 of 40 failed";
        // Without a passed count there is no total to name, so only the failures are given.
        QTest::newRow("failed, with its failures") << RunEnd{.kind = RunEnd::Failed, .failed = 3} << "Test run failed: 3 failed";
        QTest::newRow("failed, no counts") << RunEnd{.kind = RunEnd::Failed} << "Test run failed";
        QTest::newRow("stopped") << RunEnd{.kind = RunEnd::Stopped} << "Test run stopped";
        QTest::newRow("the studio did not say") << RunEnd{.kind = RunEnd::Ended} << "Test run ended";
        QTest::newRow("the studio stopped") << RunEnd{.kind = RunEnd::StudioStopped} << "Studio stopped during a test run";
        // clang-format on
    }
    void endNotice()
    {
        QFETCH(RunEnd, end);
        QFETCH(QString, title);
        // The notice's second part is the run's name, which is empty in the rows that set none.
        QCOMPARE(runEndNotice(end), (RunEndNotice{title, end.name}));
    }

    // Through the front door: a sequence of what the studio's status says, and what the title,
    // the bar, the task bar's entry and the desktop's notifications show of it.
    void whatTheWindowAndTheDesktopShow_data()
    {
        QTest::addColumn<QList<Shown>>("steps");
        QTest::addColumn<bool>("windowActive");
        QTest::addColumn<bool>("notify"); // the setting
        QTest::addColumn<QStringList>("notifications"); // "summary | body"
        QTest::addColumn<QList<double>>("progress"); // the task bar's, in order
        QTest::addColumn<bool>("urgent"); // the entry asked for attention
        QTest::addColumn<QString>("logged"); // the log's line for the run's end; empty: not looked at
        const QString app = "Tavlo Studio";
        const QString runningTitle = "Tavlo Studio \u2014 Test running";
        // clang-format off
        QTest::newRow("a name and progress, then passed, in the background") << QList<Shown>{
            {R"({"activeRun":{"name":"Smoke","done":12,"total":40}})", runningTitle + " (12 of 40)", "Test running: \u2068Smoke\u2069, 12 of 40"},
            {R"({"activeRun":{"name":"Smoke","done":13,"total":40}})", runningTitle + " (13 of 40)", "Test running: \u2068Smoke\u2069, 13 of 40"},
            {R"({"activeRun":null,"lastRun":{"result":"passed","passed":40,"failed":0}})", app, ""},
        } << false << true << QStringList{"Test run passed | Smoke"} << QList<double>{0.3, 0.325} << true << QString("passed (40 passed, 0 failed)");
        QTest::newRow("no details, an end it does not explain") << QList<Shown>{
            {R"({"activeRun":{"id":1}})", runningTitle, "Test running"},
            {R"({"activeRun":null})", app, ""},
        } << false << true << QStringList{"Test run ended | "} << QList<double>{} << true << QString("ended; the studio did not say how");
        QTest::newRow("garbage details are left out; failed with counts") << QList<Shown>{
            {"{\"activeRun\":{\"name\":\"a\\u0007b\\nc\",\"done\":50,\"total\":40}}", runningTitle, "Test running: \u2068abc\u2069"},
            {R"({"activeRun":null,"lastRun":{"result":"failed","passed":37,"failed":3}})", app, ""},
        } << false << true << QStringList{"Test run failed: 3 of 40 failed | abc"} << QList<double>{} << true << QString("failed (37 passed, 3 failed)");
        QTest::newRow("a read that fails in the middle is not an end") << QList<Shown>{
            {R"({"activeRun":{"name":"Long"}})", runningTitle, "Test running: \u2068Long\u2069"},
            {"unreadable", runningTitle, "Test running: \u2068Long\u2069"},
            {R"({"activeRun":{"name":"Long"}})", runningTitle, "Test running: \u2068Long\u2069"},
            {R"({"activeRun":null})", app, ""},
        } << false << true << QStringList{"Test run ended | Long"} << QList<double>{} << true << QString("ended; the studio did not say how");
        QTest::newRow("the studio ends during a run") << QList<Shown>{
            {R"({"activeRun":{"name":"Smoke","done":1,"total":4}})", runningTitle + " (1 of 4)", "Test running: \u2068Smoke\u2069, 1 of 4"},
            {"server ends", app, ""},
        } << false << true << QStringList{"Studio stopped during a test run | Smoke"} << QList<double>{0.25} << true << QString("ended with the studio");
        QTest::newRow("the window is active: nothing told") << QList<Shown>{
            {R"({"activeRun":{"name":"Smoke"}})", runningTitle, "Test running: \u2068Smoke\u2069"},
            {R"({"activeRun":null,"lastRun":{"result":"passed"}})", app, ""},
        } << true << true << QStringList{} << QList<double>{} << false << QString("passed");
        QTest::newRow("the setting off: attention, no notification") << QList<Shown>{
            {R"({"activeRun":{"name":"Smoke"}})", runningTitle, "Test running: \u2068Smoke\u2069"},
            {R"({"activeRun":null,"lastRun":{"result":"passed"}})", app, ""},
        } << false << false << QStringList{} << QList<double>{} << true << QString("passed");
        // A right-to-left name keeps the progress after it, where it belongs.
        QTest::newRow("a right-to-left name") << QList<Shown>{
            {R"({"activeRun":{"name":"\u05d1\u05d3\u05d9\u05e7\u05d4","done":1,"total":4}})", runningTitle + " (1 of 4)", "Test running: \u2068\u05d1\u05d3\u05d9\u05e7\u05d4\u2069, 1 of 4"},
            {R"({"activeRun":null,"lastRun":{"result":"passed"}})", app, ""},
        } << false << true << QStringList{"Test run passed | \u05d1\u05d3\u05d9\u05e7\u05d4"} << QList<double>{0.25} << true << QString("passed");
        // Not the user's own quit: the run's end is told.
        QTest::newRow("a termination during a run: told") << QList<Shown>{
            {R"({"activeRun":{"name":"Smoke","done":2,"total":4}})", runningTitle + " (2 of 4)", "Test running: \u2068Smoke\u2069, 2 of 4"},
            {"terminate", app, ""},
        } << false << true << QStringList{"Studio stopped during a test run | Smoke"} << QList<double>{0.5} << true << QString("");
        QTest::newRow("passed in the background, then Quit: the entry cleared") << QList<Shown>{
            {R"({"activeRun":{"name":"Smoke"}})", runningTitle, "Test running: \u2068Smoke\u2069"},
            {R"({"activeRun":null,"lastRun":{"result":"passed"}})", app, ""},
            {"quit", app, ""},
        } << false << true << QStringList{"Test run passed | Smoke"} << QList<double>{} << true << QString("passed");
        QTest::newRow("the user's own Quit during a run: nothing told, the entry cleared") << QList<Shown>{
            {R"({"activeRun":{"name":"Smoke","done":2,"total":4}})", runningTitle + " (2 of 4)", "Test running: \u2068Smoke\u2069, 2 of 4"},
            {"quit", app, ""},
        } << false << true << QStringList{} << QList<double>{0.5} << false << QString("");
        // clang-format on
    }
    void whatTheWindowAndTheDesktopShow()
    {
        QFETCH(QList<Shown>, steps);
        QFETCH(bool, windowActive);
        QFETCH(bool, notify);
        QFETCH(QStringList, notifications);
        QFETCH(QList<double>, progress);
        QFETCH(bool, urgent);
        QFETCH(QString, logged);
        NotificationsStandIn desktop;
        LauncherEntryListener launcher;
        setStatus(R"({"activeRun":null})");
        setServerBehaviour({{"listen", true}, {"statusFile", statusFile()}});
        launchAndWaitForPage();
        if (!notify)
            trigger("actionNotifyRunEnds");
        QCOMPARE(find<QAction>("actionNotifyRunEnds")->isChecked(), notify);
        QWidget elsewhere; // another window the user works in
        if (!windowActive) {
            elsewhere.show();
            elsewhere.activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&elsewhere));
        }
        QCOMPARE(mainWindow()->isActiveWindow(), windowActive);
        auto *watch = studio().findChild<RunWatch *>("runWatch");
        QSignalSpy finished(&studio(), &Studio::finished);
        auto *note = find<ElidedLabel>("runNote");
        bool sawUrgent = false;

        for (const Shown &step : steps) {
            if (step.status == "server ends") {
                ::kill(pid_t(serverPid()), SIGKILL);
                QTRY_COMPARE_WITH_TIMEOUT(overlayText(), "Studio stopped.", 5000);
            } else if (step.status == "quit") {
                m_fakes->dialogs.answer("Quit");
                trigger("actionQuit");
                QVERIFY(finished.wait(10'000));
            } else if (step.status == "terminate") {
                studio().terminate();
                QVERIFY(finished.wait(10'000));
            } else {
                QSignalSpy answers(watch, &RunWatch::runState);
                setStatus(step.status == "unreadable" ? QByteArray("not a status") : step.status.toUtf8());
                // An answer asked after the change: the second from now.
                QTRY_VERIFY_WITH_TIMEOUT(answers.size() >= 2, 5000);
            }
            QTRY_COMPARE(mainWindow()->windowTitle(), step.title);
            QCOMPARE(note->text(), step.note);
            QCOMPARE(seen("runNote"), !step.note.isEmpty());
            QTRY_COMPARE(note->shownText(), step.note); // whole, where the bar has room
            if (!step.note.isEmpty()) // read as the bar's other labels are
                QCOMPARE(QAccessible::queryAccessibleInterface(note)->text(QAccessible::Name), step.note);
            sawUrgent = sawUrgent || launcher.latest.value("urgent").toBool();
        }
        QTest::qWait(500);
        QStringList told;
        for (const QString &shown : desktop.shown)
            told << shown.section(" | ", 1, 2);
        QCOMPARE(told, notifications);
        QTRY_COMPARE(launcher.progress, progress);
        if (!logged.isEmpty())
            QVERIFY2(logText().contains("test run " + logged + "\n"), qPrintable(logText()));
        QCOMPARE(launcher.latest.value("progress-visible", false).toBool(), false); // cleared at the end
        QCOMPARE(sawUrgent || launcher.urgent.contains(true), urgent);
        for (const QString &uri : launcher.appUris)
            QCOMPARE(uri, "application://" TAVLO_APP_ID ".desktop");
        if (finished.count()) // the application's end leaves nothing asking for attention
            QTRY_COMPARE(launcher.latest.value("urgent", false).toBool(), false);
        else if (urgent) { // until the window is activated
            mainWindow()->activateWindow();
            QTRY_COMPARE(launcher.latest.value("urgent").toBool(), false);
        }
    }

    // The status is asked closely while a run goes, and now and then while none does.
    void pollsCloselyOnlyWhileARunGoes()
    {
        // init() has already set up a studio with equal intervals. It is taken down first, so that
        // cleanup() again has just one to end.
        tearDownStudio();
        Limits limits = testLimits();
        limits.runPoll = std::chrono::milliseconds(3000);
        limits.runPollWhileRunning = std::chrono::milliseconds(100);
        setUpStudio(limits);
        setStatus(R"({"activeRun":{"name":"Smoke"}})");
        setServerBehaviour({{"listen", true}, {"statusFile", statusFile()}});
        launchAndWaitForPage();
        auto *watch = studio().findChild<RunWatch *>("runWatch");
        QTRY_VERIFY(watch->going());
        QSignalSpy answers(watch, &RunWatch::runState);
        QTest::qWait(1000);
        // At 100 ms about ten answers fit into the second. Five leaves room for a slow machine,
        // yet the idle interval of 3000 ms could give one at most.
        QVERIFY2(answers.size() >= 5, qPrintable(QString::number(answers.size())));
        setStatus(R"({"activeRun":null})");
        QTRY_VERIFY(!watch->going());
        // Answers from the time of the close polling must not count. From here on, one second
        // holds at most one answer at 3000 ms.
        answers.clear();
        QTest::qWait(1000);
        QVERIFY2(answers.size() <= 1, qPrintable(QString::number(answers.size())));
    }

    // A click on the run's notification brings the window forward, with the activation token
    // the notification service gives for it.
    void theNotificationBringsTheWindowBack()
    {
        NotificationsStandIn desktop;
        setStatus(R"({"activeRun":{"name":"Smoke"}})");
        setServerBehaviour({{"listen", true}, {"statusFile", statusFile()}});
        launchAndWaitForPage();
        QWidget elsewhere;
        elsewhere.show();
        elsewhere.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&elsewhere));
        // More than two polls of 200 ms, so the run has been seen as going. A run that was never
        // seen has no end to tell, and no notification would come.
        QTest::qWait(500);
        setStatus(R"({"activeRun":null,"lastRun":{"result":"passed"}})");
        QTRY_COMPARE_WITH_TIMEOUT(desktop.shown.size(), 1, 5000);
        auto *notifications = mainWindow()->findChild<DesktopNotifications *>();
        QVERIFY(notifications);
        QSignalSpy activated(notifications, &DesktopNotifications::activated);
        desktop.activate(1, "service-token-1");
        QTRY_COMPARE(activated.size(), 1);
        QCOMPARE(activated.first().value(0).toByteArray(), "service-token-1");
        QTRY_VERIFY(mainWindow()->isActiveWindow());
        // Left in the environment, the token would be inherited by processes started later and
        // could be taken for theirs.
        QVERIFY(qEnvironmentVariableIsEmpty("XDG_ACTIVATION_TOKEN")); // used once, and gone
    }
};

// The test class has Q_OBJECT and is defined in a .cpp file, so moc's code for it is included
// below, after the class.
TAVLO_GUI_TEST_MAIN(TestRunWatch)
#include "tst_runwatch.moc"
