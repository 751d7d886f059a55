#include "base/commandrunner.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>

using namespace tavlo;
using namespace std::chrono_literals;

namespace {

// Runs a command and waits for its result, as a test may.
CommandResult run(const QString &path, const QStringList &args,
                  const std::optional<QProcessEnvironment> &env = std::nullopt,
                  std::chrono::milliseconds limit = kNoLimit)
{
    QObject owner;
    std::optional<CommandResult> result;
    runCommand(path, args, env, limit, &owner, [&](const CommandResult &r) { result = r; });
    [&] { QTRY_VERIFY_WITH_TIMEOUT(result.has_value(), 10'000); }();
    return result.value_or(CommandResult{});
}

CommandResult shell(const QString &script, const std::optional<QProcessEnvironment> &env = std::nullopt)
{
    return run(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script}, env);
}

bool processRuns(const QString &pattern)
{
    return QProcess::execute(QStringLiteral("pgrep"), {QStringLiteral("-f"), pattern}) == 0;
}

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
        QVERIFY(!parseLine(result.out));
    }

    void pathIsNotSearched()
    {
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
        QTest::newRow("both streams, in write order")
            << "printf a; printf b >&2; printf c; printf d >&2" << 0 << "abcd";
        QTest::newRow("not UTF-8 gives the empty text") << "printf 'ok \\377\\376'" << 0 << "";
        QTest::newRow("UTF-8 kept") << "printf 'Grüße ✓'" << 0 << "Grüße ✓";
        QTest::newRow("ended by a signal: the signal's number") << "kill -TERM $$" << 15 << "";
        QTest::newRow("200 MB before the answer: the answer is kept")
            << "head -c 200000000 /dev/zero | tr '\\0' x; printf '\\n{\"ok\":1}\\n'" << 0 << "{\"ok\":1}\n";
        // clang-format on
    }
    void statusAndOutput()
    {
        QFETCH(QString, script);
        QFETCH(int, status);
        QFETCH(QString, out);
        const CommandResult result = shell(script);
        QCOMPARE(result.status, status);
        QCOMPARE(result.out, out);
    }

    void environmentIsWholeWhenGiven()
    {
        qputenv("TAVLO_INHERITED", "yes");
        QCOMPARE(shell(QStringLiteral("printf %s \"$TAVLO_INHERITED\"")).out, QStringLiteral("yes"));
        QProcessEnvironment env;
        env.insert(QStringLiteral("ONLY"), QStringLiteral("this"));
        QCOMPARE(shell(QStringLiteral("printf %s \"$ONLY$TAVLO_INHERITED\""), env).out, QStringLiteral("this"));
    }

    void aCommandPastItsLimitIsKilledAndReportsAtOnce()
    {
        QElapsedTimer timer;
        timer.start();
        const CommandResult result =
            run(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("echo started; exec sleep 1001")},
                std::nullopt, 300ms);
        QVERIFY(result.timedOut);
        QCOMPARE(result.status, kTimedOutStatus);
        QCOMPARE(result.out, QStringLiteral("started\n"));
        QVERIFY(timer.elapsed() < 3000);
        QTRY_VERIFY(!processRuns(QStringLiteral("sleep 1001")));
    }

    void anOwnerThatGoesKillsItsCommandAndHearsNothing()
    {
        bool called = false;
        {
            QObject owner;
            runCommand(QStringLiteral("/bin/sleep"), {QStringLiteral("1002")}, std::nullopt, kNoLimit, &owner,
                       [&](const CommandResult &) { called = true; });
            QTRY_VERIFY(processRuns(QStringLiteral("sleep 1002")));
        }
        QVERIFY(!processRuns(QStringLiteral("sleep 1002")));
        QTest::qWait(50);
        QVERIFY(!called);
    }

    void outputKeepsItsEnd_data()
    {
        // clang-format off
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("most");
        QTest::addColumn<QByteArray>("kept");
        QTest::newRow("short: all of it") << QByteArray("a\nb\n") << 10 << QByteArray("a\nb\n");
        QTest::newRow("from the first line that starts within") << QByteArray("first\nsecond\nthird\n") << 10 << QByteArray("third\n");
        QTest::newRow("a cut right after a line feed keeps that line") << QByteArray("abc\ndef\n") << 4 << QByteArray("def\n");
        QTest::newRow("one long line: its end") << QByteArray("abcdefghij") << 4 << QByteArray("ghij");
        QTest::newRow("one long line: from a whole character") << QByteArray("ab\xC3\xA9\xC3\xA9") << 3 << QByteArray("\xC3\xA9");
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
        QTest::newRow("last line an array") << "{\"a\":1}\n[1,2]\n" << QByteArray();
        QTest::newRow("last line a bare number") << "{\"a\":1}\n42" << QByteArray();
        QTest::newRow("last line free text") << "{\"a\":1}\nwarning: late\n" << QByteArray();
        QTest::newRow("last line only spaces") << "{\"a\":1}\n   \n" << QByteArray();
        QTest::newRow("JSON white space around the object") << "\t {\"a\":1} \t\n" << QByteArray(R"({"a":1})");
        QTest::newRow("one object ending in CR LF") << "{\"a\":1}\r\n" << QByteArray(R"({"a":1})");
        QTest::newRow("CR LF lines do not split") << "progress\r\n{\"a\":1}\r\n" << QByteArray();
        QTest::newRow("trailing garbage") << "{\"a\":1} x\n" << QByteArray();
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

QTEST_GUILESS_MAIN(TestCommandRunner)
#include "tst_commandrunner.moc"
