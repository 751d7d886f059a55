#include "base/commandrunner.h"
#include "base/earlycommands.h"
#include "support/peakmemory.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

using namespace tavlo;
using tavlo::test::PeakMemory;
using namespace std::chrono_literals;

namespace {

// Waits for the result of the command that `start` starts, in an event loop of its own, as
// the application does: QTRY's pauses between rounds of events would be what a flood of
// output measures.
CommandResult await(const std::function<void(QObject *, std::function<void(const CommandResult &)>)> &start)
{
    QObject owner;
    std::optional<CommandResult> result;
    QEventLoop loop;
    start(&owner, [&](const CommandResult &r) {
        result = r;
        loop.quit();
    });
    // Gives up after ten seconds, so a command that never reports fails the check below instead of
    // hanging the run. With the loop as its context, the timer cannot fire into a loop that is
    // gone.
    QTimer::singleShot(10s, &loop, &QEventLoop::quit);
    // If the callback already ran inside start, its quit came before exec and had no effect, so
    // entering the loop now would wait out the full ten seconds.
    if (!result)
        loop.exec();
    // QVERIFY leaves its function with a bare return, which a function with a result cannot do,
    // hence the lambda. A failure is recorded and the caller still gets a default result.
    [&] { QVERIFY(result.has_value()); }();
    return result.value_or(CommandResult{});
}

CommandResult run(const QString &path, const QStringList &args,
                  const std::optional<QProcessEnvironment> &env = std::nullopt,
                  std::chrono::milliseconds limit = kNoLimit)
{
    return await([&](QObject *owner, auto done) { runCommand(path, args, env, limit, owner, done); });
}

CommandResult shell(const QString &script, const std::optional<QProcessEnvironment> &env = std::nullopt)
{
    return run(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script}, env);
}

// `sleep` for about `seconds`, as a command line no other process has: the fraction is this
// test's process id, so that the same test running beside it (another build, another user)
// starts other sleeps, and a look for this one sees only this test's own.
QString ownSleep(int seconds)
{
    return QStringLiteral("sleep %1.%2").arg(seconds).arg(QCoreApplication::applicationPid());
}

// Whether a process whose whole command line is `commandLine` runs (by any path to its
// program): a shell whose script names the command is not it.
bool processRuns(const QString &commandLine)
{
    return QProcess::execute(QStringLiteral("pgrep"),
                             {QStringLiteral("-f"), u"(^|/)"_qs + QRegularExpression::escape(commandLine) + u'$'})
        == 0;
}

// A shell script started the early way (posix_spawn under the guard), then taken over.
CommandResult adopted(EarlyCommands &early, const QString &script, std::chrono::milliseconds limit = kNoLimit)
{
    return await([&](QObject *owner, auto done) {
        // The program and arguments must equal those given to early.start; otherwise a fresh
        // command runs and the early one stays unclaimed.
        runCommand(&early, QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script}, limit, owner, done);
    });
}

// A child's output is kept to its last 64 KiB however much it writes.
constexpr qint64 kOutputGrowthKiB = 32 * 1024;

} // namespace

class TestCommandRunner : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void missingExecutable()
    {
        const CommandResult result = run(QStringLiteral("/no/such/tool"), {QStringLiteral("init")});
        QCOMPARE(result.status, 127);
        QVERIFY(result.out.contains(QStringLiteral("/no/such/tool")));
        QVERIFY(result.out.contains(QStringLiteral("No such file")));
        // The error text must not parse as a record, or a caller could take a failed start for an
        // answer.
        QVERIFY(!parseLine(result.out));
    }

    void pathIsNotSearched()
    {
        // A search along PATH would find sh and give 0, so 127 shows that the name is used as a
        // path just as it stands.
        QCOMPARE(run(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("exit 0")}).status, 127);
    }

    void statusAndOutput_data()
    {
        // clang-format off
        QTest::addColumn<QString>("script");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("out");
        QTest::newRow("stderr only") << "echo oops >&2; exit 1" << 1 << "oops\n";
        QTest::newRow("exit 3, no output") << "exit 3" << 3 << "";
        // Both streams end up in one text. The order between them has to survive, which separate
        // pipes could not promise.
        QTest::newRow("both streams, in write order")
            << "printf a; printf b >&2; printf c; printf d >&2" << 0 << "abcd";
        QTest::newRow("not UTF-8 gives the empty text") << "printf 'ok \\377\\376'" << 0 << "";
        QTest::newRow("UTF-8 kept") << "printf 'Grüße ✓'" << 0 << "Grüße ✓";
        // The number is reported bare, 15 for SIGTERM, not as the 143 (128 + 15) that a shell
        // would show.
        QTest::newRow("ended by a signal: the signal's number") << "kill -TERM $$" << 15 << "";
        // The x bytes form one huge line before the record. Only the tail is held, and it begins
        // at a line start, so the rest of the x line is dropped and the record alone remains.
        QTest::newRow("200 MB before the answer: the answer is kept")
            << "head -c 200000000 /dev/zero | tr '\\0' x; printf '\\n{\"ok\":1}\\n'" << 0 << "{\"ok\":1}\n";
        // clang-format on
    }
    void statusAndOutput()
    {
        QFETCH(QString, script);
        QFETCH(int, status);
        QFETCH(QString, out);
        const PeakMemory memory;
        const CommandResult result = shell(script);
        QCOMPARE(result.status, status);
        QCOMPARE(result.out, out);
        // The 200 MB row writes about 195,000 KiB, roughly six times the growth allowed here, so
        // holding the whole output in memory would fail.
        TAVLO_VERIFY_GROWTH(memory, kOutputGrowthKiB);
    }

    // A command started before the event loop ran reports as one started by it: the same
    // status, output, bound and time limit, whether its answer came before or after.
    void anEarlyChildIsTakenOver_data()
    {
        // clang-format off
        QTest::addColumn<QString>("script");
        QTest::addColumn<int>("waitBeforeTaking"); // ms
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("out");
        // The 300 ms wait lets the child write and exit before it is claimed, so its output and
        // status must be held until then. The next row has the opposite order.
        QTest::newRow("answered before it was taken") << "echo answer" << 300 << 0 << "answer\n";
        QTest::newRow("answers after it was taken") << "sleep 0.3; echo answer" << 0 << 0 << "answer\n";
        QTest::newRow("both streams, in write order") << "printf a; printf b >&2; exit 3" << 0 << 3 << "ab";
        QTest::newRow("ended by a signal: the signal's number") << "kill -TERM $$" << 0 << 15 << "";
        // The output ends 0.2 s before the process does. Status 4 can only come from waiting for
        // the exit, not from treating the end of the output as the end of the command.
        QTest::newRow("closes its output and ends later") << "exec >&- 2>&-; sleep 0.2; exit 4" << 0 << 4 << "";
        QTest::newRow("200 MB before the answer: the answer is kept")
            << "head -c 200000000 /dev/zero | tr '\\0' x; printf '\\n{\"ok\":1}\\n'" << 0 << 0 << "{\"ok\":1}\n";
        // clang-format on
    }
    void anEarlyChildIsTakenOver()
    {
        QFETCH(QString, script);
        QFETCH(int, waitBeforeTaking);
        EarlyCommands early(QStringLiteral(TAVLO_GUARD));
        QVERIFY(early.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script}));
        QTest::qWait(waitBeforeTaking);
        const PeakMemory memory;
        const CommandResult result = adopted(early, script);
        QTEST(result.status, "status");
        QTEST(result.out, "out");
        TAVLO_VERIFY_GROWTH(memory, kOutputGrowthKiB);
        QVERIFY(!result.timedOut);
        // Taken once: the same command line again is a command of its own.
        QObject owner;
        QVERIFY(!early.take(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script}, kNoLimit, &owner));
    }

    void anEarlyChildThatCannotRunSaysSo()
    {
        EarlyCommands early(QStringLiteral(TAVLO_GUARD));
        // Starting succeeds even though the program does not exist; the failure arrives later, as
        // the result of the command that claims it.
        QVERIFY(early.start(QStringLiteral("/no/such/node"), {QStringLiteral("--version")}));
        QObject owner;
        std::optional<CommandResult> result;
        runCommand(&early, QStringLiteral("/no/such/node"), {QStringLiteral("--version")}, kNoLimit, &owner,
                   [&](const CommandResult &r) { result = r; });
        QTRY_VERIFY(result.has_value());
        QCOMPARE(result->status, kCannotStartStatus);
        QVERIFY2(result->out.contains(u"/no/such/node") && result->out.contains(u"No such file"),
                 qPrintable(result->out));
    }

    void onlyTheSameCommandLineIsTakenOver()
    {
        EarlyCommands early(QStringLiteral(TAVLO_GUARD));
        QVERIFY(early.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("echo early")}));
        // Only the script differs from the early command's, and that is enough for a fresh command
        // to run. The early one remains available for the next line.
        QCOMPARE(adopted(early, QStringLiteral("echo later")).out, QStringLiteral("later\n"));
        QCOMPARE(adopted(early, QStringLiteral("echo early")).out, QStringLiteral("early\n"));
    }

    // Its limit counts from its start, not from when it was taken over.
    void anEarlyChildsLimitCountsFromItsSpawn()
    {
        EarlyCommands early(QStringLiteral(TAVLO_GUARD));
        const QString script = u"echo started; exec "_qs + ownSleep(1003);
        QVERIFY(early.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script}));
        QTest::qWait(1000);
        QElapsedTimer timer;
        timer.start();
        const CommandResult result = adopted(early, script, 1200ms);
        QVERIFY(result.timedOut);
        QCOMPARE(result.status, kTimedOutStatus);
        QCOMPARE(result.out, QStringLiteral("started\n"));
        QVERIFY2(timer.elapsed() < 900, qPrintable(QString::number(timer.elapsed())));
        QTRY_VERIFY(!processRuns(ownSleep(1003)));
    }

    // Nothing started early outlives its owner, nor stays unreaped: not when its command goes
    // before it ends, nor when nobody took it.
    void anEarlyChildIsEndedAndReaped()
    {
        auto early = std::make_unique<EarlyCommands>(QStringLiteral(TAVLO_GUARD));
        const QStringList taken = ownSleep(1004).split(u' ').mid(1), left = ownSleep(1005).split(u' ').mid(1);
        QVERIFY(early->start(QStringLiteral("/bin/sleep"), taken));
        QVERIFY(early->start(QStringLiteral("/bin/sleep"), left));
        bool called = false;
        {
            QObject owner;
            runCommand(early.get(), QStringLiteral("/bin/sleep"), taken, kNoLimit, &owner,
                       [&](const CommandResult &) { called = true; });
        }
        early.reset(); // 1005 was never taken
        QTRY_VERIFY(!processRuns(ownSleep(1004)) && !processRuns(ownSleep(1005)));
        QTest::qWait(100);
        QVERIFY(!called);
        // No zombie of ours is left: every child that ended was reaped.
        QTRY_COMPARE(QProcess::execute(
                         QStringLiteral("sh"),
                         {QStringLiteral("-c"),
                          QStringLiteral("ps -o stat= --ppid %1 | grep -q Z").arg(QCoreApplication::applicationPid())}),
                     1);
    }

    void environmentIsWholeWhenGiven()
    {
        qputenv("TAVLO_INHERITED", "yes");
        QCOMPARE(shell(QStringLiteral("printf %s \"$TAVLO_INHERITED\"")).out, QStringLiteral("yes"));
        QProcessEnvironment env;
        env.insert(QStringLiteral("ONLY"), QStringLiteral("this"));
        // An environment that is given replaces the inherited one instead of adding to it, so
        // TAVLO_INHERITED expands to nothing and only "this" is printed.
        QCOMPARE(shell(QStringLiteral("printf %s \"$ONLY$TAVLO_INHERITED\""), env).out, QStringLiteral("this"));
    }

    void aCommandPastItsLimitIsKilledAndReportsAtOnce()
    {
        QElapsedTimer timer;
        timer.start();
        const CommandResult result =
            run(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), u"echo started; exec "_qs + ownSleep(1001)},
                std::nullopt, 300ms);
        QVERIFY(result.timedOut);
        QCOMPARE(result.status, kTimedOutStatus);
        QCOMPARE(result.out, QStringLiteral("started\n"));
        QVERIFY(timer.elapsed() < 3000);
        QTRY_VERIFY(!processRuns(ownSleep(1001)));
    }

    void anOwnerThatGoesKillsItsCommandAndHearsNothing()
    {
        bool called = false;
        {
            QObject owner;
            runCommand(QStringLiteral("/bin/sleep"), ownSleep(1002).split(u' ').mid(1), std::nullopt, kNoLimit, &owner,
                       [&](const CommandResult &) { called = true; });
            QTRY_VERIFY(processRuns(ownSleep(1002)));
        }
        QVERIFY(!processRuns(ownSleep(1002)));
        QTest::qWait(50);
        QVERIFY(!called);
    }

    // What a command started (a pool tool's helpers) ends with it when it is cancelled or at
    // its limit, whether it started beside the event loop or before it.
    void whatItStartedEndsWithIt_data()
    {
        QTest::addColumn<bool>("early");
        QTest::addColumn<bool>("cancelled"); // else at its limit
        QTest::newRow("at its limit") << false << false;
        QTest::newRow("cancelled") << false << true;
        QTest::newRow("an early command at its limit") << true << false;
        QTest::newRow("an early command cancelled") << true << true;
    }
    void whatItStartedEndsWithIt()
    {
        QFETCH(bool, early);
        QFETCH(bool, cancelled);
        const QString script = ownSleep(1011) + u" & echo started; wait";
        const QStringList args{QStringLiteral("-c"), script};
        EarlyCommands commands(QStringLiteral(TAVLO_GUARD));
        if (early)
            QVERIFY(commands.start(QStringLiteral("/bin/sh"), args));
        const auto limit = cancelled ? kNoLimit : 500ms;
        std::optional<CommandResult> result;
        {
            QObject owner;
            runCommand(early ? &commands : nullptr, QStringLiteral("/bin/sh"), args, limit, &owner,
                       [&](const CommandResult &r) { result = r; });
            QTRY_VERIFY(processRuns(ownSleep(1011)));
            if (!cancelled)
                QTRY_VERIFY(result.has_value());
        }
        if (!cancelled)
            QVERIFY(result->timedOut);
        QTRY_VERIFY_WITH_TIMEOUT(!processRuns(ownSleep(1011)), 2000);
    }

    void outputKeepsItsEnd_data()
    {
        // clang-format off
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("most");
        QTest::addColumn<QByteArray>("kept");
        QTest::newRow("short: all of it") << QByteArray("a\nb\n") << 10 << QByteArray("a\nb\n");
        // The last 10 bytes are "ond\nthird\n". The broken piece of "second" is dropped and the
        // text starts after its line feed.
        QTest::newRow("from the first line that starts within") << QByteArray("first\nsecond\nthird\n") << 10 << QByteArray("third\n");
        // The last 4 bytes are "def\n" and the byte before them is a line feed, so the line is
        // whole and nothing more is dropped.
        QTest::newRow("a cut right after a line feed keeps that line") << QByteArray("abc\ndef\n") << 4 << QByteArray("def\n");
        QTest::newRow("one long line: its end") << QByteArray("abcdefghij") << 4 << QByteArray("ghij");
        // The last 3 bytes begin with A9, the second half of a two-byte character. It is skipped,
        // leaving the one whole character.
        QTest::newRow("one long line: from a whole character") << QByteArray("ab\xC3\xA9\xC3\xA9") << 3 << QByteArray("\xC3\xA9");
        // Starting after the only line feed would leave nothing, so the plain last 4 bytes are
        // kept.
        QTest::newRow("a line feed at the very end is no line start") << QByteArray("abcdefgh\n") << 4 << QByteArray("fgh\n");
        // clang-format on
    }
    void outputKeepsItsEnd()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, most);
        QTEST(tailAtLineStart(bytes, most), "kept");
    }

    void parseLineReadsTheLastLine_data()
    {
        // clang-format off
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("expected"); // compact JSON, or empty for nothing
        QTest::newRow("empty") << "" << QByteArray();
        QTest::newRow("only line feeds") << "\n\n\n" << QByteArray();
        QTest::newRow("free text, object, empty lines")
            << "fetching…\nunpacking\n{\"status\":\"staged\",\"version\":\"2.0\"}\n\n\n"
            << QByteArray(R"({"status":"staged","version":"2.0"})");
        // The last line that is not empty decides alone: when it is no object, the valid object
        // above it is not used instead.
        QTest::newRow("last line an array") << "{\"a\":1}\n[1,2]\n" << QByteArray();
        QTest::newRow("last line a bare number") << "{\"a\":1}\n42" << QByteArray();
        QTest::newRow("last line free text") << "{\"a\":1}\nwarning: late\n" << QByteArray();
        // Only empty lines are skipped at the end. A line of spaces counts as the last line, and
        // it holds no object.
        QTest::newRow("last line only spaces") << "{\"a\":1}\n   \n" << QByteArray();
        QTest::newRow("JSON white space around the object") << "\t {\"a\":1} \t\n" << QByteArray(R"({"a":1})");
        QTest::newRow("one object ending in CR LF") << "{\"a\":1}\r\n" << QByteArray(R"({"a":1})");
        // The text is taken as one line here, and it starts with "progress", so it is not JSON. In
        // the row above, the CR LF merely counts as white space after the object.
        QTest::newRow("CR LF lines do not split") << "progress\r\n{\"a\":1}\r\n" << QByteArray();
        QTest::newRow("trailing garbage") << "{\"a\":1} x\n" << QByteArray();
        // QJsonObject keeps its keys sorted, so "t" comes before "v" in the expected text although
        // the input has them the other way round.
        QTest::newRow("nested values kept") << "{\"v\":[1,{\"b\":null}],\"t\":true}"
                                            << QByteArray(R"({"t":true,"v":[1,{"b":null}]})");
        // clang-format on
    }
    void parseLineReadsTheLastLine()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, expected);
        const std::optional<QJsonObject> record = parseLine(text);
        if (expected.isEmpty()) {
            QVERIFY(!record);
        } else {
            QVERIFY(record);
            QCOMPARE(QJsonDocument(*record).toJson(QJsonDocument::Compact), expected);
        }
    }
};

// The core application this creates supplies the event loop that callbacks, timers and qWait rely
// on, without needing a display.
QTEST_GUILESS_MAIN(TestCommandRunner)
#include "tst_commandrunner.moc"
