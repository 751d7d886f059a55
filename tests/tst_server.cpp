// The studio server's supervision without a window: its launch, address, exit, stop and run
// query, the bundle choice and the preflight, against fixture servers (fixtures/server.mjs),
// a fixture updater (fixtures/updater.mjs) and commands that never answer.
#include "base/earlycommands.h"
#include "base/log.h"
#include "server/bundlechooser.h"
#include "server/preflight.h"
#include "server/serversupervisor.h"
#include "support/fakes.h"
#include "support/fixtureresources.h"
#include "support/peakmemory.h"
#include "support/isolation.h"
#include "support/studiofixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

using namespace tavlo;
using namespace tavlo::test;
using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace {

// A file that is missing, unreadable or not a JSON object gives an empty object, so a caller's
// comparison fails on an absent key instead of the helper stopping the test.
QJsonObject readJson(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).object() : QJsonObject();
}

// The longest time the event loop went without running, measured while `work` is waited for.
class StallMeter : public QObject
{
public:
    // Each 5 ms tick restarts the clock and keeps the largest gap since the tick before. If
    // something blocks the loop for 300 ms, the next tick comes late, reads about 300 and that
    // becomes the maximum. A gap counts only once a tick has ended it, so the loop must run again
    // before longest() is read, which waiting on a spy or a QTRY macro ensures.
    StallMeter()
    {
        m_clock.start();
        auto *tick = new QTimer(this);
        tick->setInterval(5);
        connect(tick, &QTimer::timeout, this, [this] { m_longest = std::max(m_longest, m_clock.restart()); });
        tick->start();
    }
    qint64 longest() const { return m_longest; }

private:
    QElapsedTimer m_clock;
    qint64 m_longest = 0;
};

} // namespace

// Lets a test table hold a RunState column, as activeRun_data() does. The macro specialises a Qt
// template, so it has to stand outside any namespace.
Q_DECLARE_METATYPE(tavlo::RunState)

class TestServer : public QObject
{
    Q_OBJECT

    std::unique_ptr<FixtureResources> m_res;
    // The supervisor is handed the tokens and clock from here, and tests change both after it is
    // built and expect it to notice. These fakes must therefore outlive m_server; the member order
    // gives that on destruction and cleanup() gives it between tests.
    std::unique_ptr<FakePlatform> m_fakes;
    std::unique_ptr<ServerSupervisor> m_server;

    // Written by the fixture server when its behaviour names this path under "record": its working
    // directory, arguments and environment as it received them.
    QString record() const { return m_res->path(u"record.json"_s); }
    // One JSON record for each updater run, in order. The fixture learns the path from
    // FIXTURE_UPDATER_RECORD, which init() sets.
    QString updaterRecord() const { return m_res->path(u"updater.jsonl"_s); }
    QStringList verbsRun() const { return verbsIn(updaterRecord()); }
    // The port this test's servers are asked for first.
    QString firstPort() const { return QString::number(testLimits().firstPort); }

    // Replaces the supervisor init() made, for tests that need other limits. Call it before
    // creating any QSignalSpy or starting a server: a spy made earlier would still be attached to
    // the old, deleted object.
    void makeServer(Limits limits = testLimits())
    {
        m_server = std::make_unique<ServerSupervisor>(m_res->locations(), m_fakes->tokens, m_fakes->clock, limits);
    }

    // Starts the server and waits for its address.
    QUrl serve(const QJsonObject &behaviour)
    {
        // The behaviour and the spy both have to be in place before start(), or the launch could
        // use the previous behaviour or the address could go unseen.
        setServerBehaviour(behaviour);
        QSignalSpy found(m_server.get(), &ServerSupervisor::addressFound);
        m_server->start();
        // QVERIFY returns from the enclosing function without a value, which a function returning
        // QUrl cannot do, so it sits in a lambda. On a timeout the test is marked failed but the
        // code goes on, and the caller gets an empty QUrl.
        [&] { QVERIFY(found.wait(10'000)); }();
        return found.value(0).value(0).toUrl();
    }

private Q_SLOTS:
    // Qt Test runs this before each test function and again for each data row. Removing the log
    // first means logText() holds nothing but the lines of the current row, which the comparisons
    // of the whole log depend on.
    void init()
    {
        QFile::remove(logFilePath());
        m_res = std::make_unique<FixtureResources>();
        m_fakes = std::make_unique<FakePlatform>();
        setEnv("FIXTURE_UPDATER_RECORD", updaterRecord());
        // The environment belongs to the process and outlives the fixtures, so a value set by one
        // row would otherwise steer the updater or server of the next.
        for (const char *name : {"FIXTURE_UPDATER_CHOOSE", "FIXTURE_UPDATER_HANG", "ORVANE_API_KEY", "TAVLO_XCRUN"})
            setEnv(name, QString());
        makeServer();
    }

    void cleanup()
    {
        // The supervisor goes first because it works with the fakes and with the files in the
        // fixture folder. Left to init(), the folder would be replaced while the old supervisor
        // was still alive.
        m_server.reset();
        m_fakes.reset();
        m_res.reset();
    }

    void launchFindsTheAddress()
    {
        const QString home = m_res->res() + u"/tavlo";
        // The answer leaves out "builtin", which reads as true, so the bundle compared below is
        // the built-in one although the updater named it explicitly.
        setEnv("FIXTURE_UPDATER_CHOOSE", uR"({"path":")" + home + uR"(","version":"1.0.0"})");
        QSignalSpy launching(m_server.get(), &ServerSupervisor::launching);
        QSignalSpy launched(m_server.get(), &ServerSupervisor::launched);
        const QUrl page = serve({{"writes", QJsonArray{u"warming up\n"_s}}, {"listen", true}, {"record", record()}});
        QCOMPARE(launching.count(), 1);
        // launched carries the port the server was asked to use, which need not be the port in the
        // address it prints later.
        QCOMPARE(launched.value(0).value(0).toInt(), testLimits().firstPort);
        QVERIFY(m_server->hasServer());
        QCOMPARE(page.host(), u"127.0.0.1"_s);
        QVERIFY(page.path().isEmpty());
        QCOMPARE(m_server->bundle(), (CodeBundle{home, u"1.0.0"_s, true}));

        // What the server was given.
        const QJsonObject seen = readJson(record());
        QCOMPARE(seen[u"cwd"].toString(), home);
        QCOMPARE(seen[u"argv"].toArray(),
                 (QJsonArray{u"--no-open"_s, u"--exit-when-stdin-closes"_s, u"--port"_s, firstPort()}));
        const QJsonObject env = seen[u"env"].toObject();
        // The whole value is compared, so the order counts and so would any directory leaking in
        // from the environment that runs the tests.
        QCOMPARE(env[u"PATH"].toString(), u"/usr/bin:/bin:/usr/sbin:/sbin:/opt/homebrew/bin:/usr/local/bin"_s);
        QCOMPARE(env[u"SIM_POOL_BIN"].toString(), m_res->res() + u"/sim-pool");
        QVERIFY(!env.contains(u"ORVANE_API_KEY")); // no token stored

        // The log: the start line, then the server's own words unchanged.
        const QString log = logText();
        // Checked at the very start of the log: the start line must be written before any output
        // of the server, even "warming up".
        QVERIFY2(log.startsWith(u"start port " + firstPort() + u" code 1.0.0 " + home + u"\n"), qPrintable(log));
        QVERIFY(log.contains(u"warming up\nserving http://127.0.0.1:"));
    }

    void serverGetsTheTokenOnlyWithAHub()
    {
        m_fakes->tokens.token = u"s3cret"_s;
        // A decoy: the value from the token store has to win over it while a hub is configured,
        // and without a hub it must be taken out rather than inherited by the server.
        setEnv("ORVANE_API_KEY", u"from the app's own environment"_s);
        // A server that records and exits at once makes `ended` the sign that the record is
        // complete. The second run writes the same path, so each record is read before the next
        // start.
        setServerBehaviour({{"record", record()}, {"exitCode", 0}});
        QSignalSpy stopped(m_server.get(), &ServerSupervisor::ended);
        m_server->start();
        QVERIFY(stopped.wait(10'000));
        QJsonObject env = readJson(record())[u"env"].toObject();
        QCOMPARE(env[u"ORVANE_API_KEY"].toString(), u"s3cret"_s);
        QCOMPARE(env[u"ORVANE_BASE_URL"].toString(), u"http://127.0.0.1:9/orvane"_s);

        // This app.json has no hub. The supervisor is not rebuilt, so the test also requires that
        // the change takes effect at the next start().
        m_res->writeAppJson(R"({"appVersion":"1.0.0"})");
        m_server->start();
        QVERIFY(stopped.wait(10'000));
        env = readJson(record())[u"env"].toObject();
        QVERIFY(!env.contains(u"ORVANE_API_KEY"));
        QVERIFY(!env.contains(u"ORVANE_BASE_URL"));
        QVERIFY(!logText().contains(u"s3cret"));
    }

    void addressesThatAreNotQuiteLines_data()
    {
        QTest::addColumn<QJsonObject>("behaviour");
        // Nothing follows the port, not even a newline, so a reader that waits for the end of the
        // line would never report this address.
        QTest::newRow("the address with nothing after it, then quiet")
            << QJsonObject{{"listen", true}, {"noLineEnd", true}};
        // 99999999 is above 65535, the highest TCP port. The search has to step over it and go on
        // to the address the server prints afterwards.
        QTest::newRow("an impossible port before the real one")
            << QJsonObject{{"listen", true}, {"writes", QJsonArray{u"old http://127.0.0.1:99999999 gone\n"_s}}};
    }
    void addressesThatAreNotQuiteLines()
    {
        QFETCH(QJsonObject, behaviour);
        const QUrl page = serve(behaviour);
        QVERIFY(page.port() > 0 && page.port() != 99999999);
        // The address is the server's own: its page answers there.
        QNetworkAccessManager network;
        // A proxy configured for the application must not get between the test and a server on the
        // loopback address.
        network.setProxy(QNetworkProxy::NoProxy);
        // Declared after the manager, so the reply is destroyed before it.
        std::unique_ptr<QNetworkReply> reply(network.get(QNetworkRequest(page)));
        QTRY_VERIFY_WITH_TIMEOUT(reply->isFinished(), 5000);
        QCOMPARE(reply->error(), QNetworkReply::NoError);
    }

    void addressFromStderrAndSplitReads()
    {
        const QUrl page =
            serve({{"writes",
                    QJsonArray{u"err:at http://127.0.0."_s, u"err:1:45"_s, u"err:67/x then http://127.0.0.1:1\n"_s}},
                   {"pauseMs", 150}});
        QCOMPARE(page.toString(), u"http://127.0.0.1:4567"_s);
    }

    void chooseCode_data()
    {
        // clang-format off
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("home"); // "<builtin>" or a bundle name
        QTest::addColumn<QString>("version");
        QTest::addColumn<bool>("builtin");
        QTest::addColumn<QString>("logged"); // expected "choose failed" log, or empty
        // The answer follows another line of output, so the JSON has to be found within the output
        // rather than be all of it.
        QTest::newRow("a staged bundle") << R"(progress
{"path":"<bundle>","version":"2.0.0","builtin":false})" << "bundle" << "2.0.0" << false << "";
        QTest::newRow("builtin missing counts as true") << R"({"path":"<bundle>","version":"2.0.0"})" << "bundle" << "2.0.0" << true << "";
        // Only a JSON false makes a bundle count as not built in; the text "false" is a string and
        // falls back to true.
        QTest::newRow("builtin as the text false counts as true")
            << R"({"path":"<bundle>","version":"2.0.0","builtin":"false"})" << "bundle" << "2.0.0" << true << "";
        QTest::newRow("nothing printed") << "" << "<builtin>" << "1.0.0" << true << "choose failed: \n";
        // A version that is not a string spoils the whole answer: the path "/x" is dropped too and
        // the built-in bundle is used with its own version. The log repeats what the updater
        // printed, so the cause can be seen.
        QTest::newRow("version a number") << R"({"path":"/x","version":2})" << "<builtin>" << "1.0.0" << true
                                          << "choose failed: {\"path\":\"/x\",\"version\":2}\n";
        // clang-format on
    }
    void chooseCode()
    {
        QFETCH(QString, answer);
        QFETCH(QString, home);
        QFETCH(QString, version);
        QFETCH(bool, builtin);
        const QString bundle = m_res->addBundle(u"bundle"_s);
        setEnv("FIXTURE_UPDATER_CHOOSE", QString(answer).replace(u"<bundle>"_s, bundle));
        BundleChooser chooser(m_res->locations(), {});
        QSignalSpy chosen(&chooser, &BundleChooser::chosen);
        chooser.choose();
        chooser.choose(); // one under way: no second run
        QVERIFY(chosen.wait(10'000));
        QCOMPARE(chosen.value(0).value(0).value<CodeBundle>(),
                 (CodeBundle{home == u"<builtin>" ? m_res->res() + u"/tavlo" : bundle, version, builtin}));
        // The whole log is compared with the "logged" column, so a row with an empty text also
        // requires that a good choice logs nothing.
        QTEST(logText(), "logged");

        const QList<QJsonObject> calls = readRecords(updaterRecord());
        // A single record shows that the second choose() started no process. It also makes the
        // index 0 below valid, as a failed comparison leaves the test here.
        QCOMPARE(calls.size(), 1);
        const Locations where = m_res->locations();
        QCOMPARE(calls[0][u"argv"].toArray(),
                 (QJsonArray{u"choose"_s, u"--dir"_s, where.supportDir, u"--builtin"_s, where.builtinHome(),
                             u"--builtin-version"_s, u"1.0.0"_s, u"--node-modules"_s,
                             QString(where.builtinHome() + u"/node_modules")}));
    }

    void chooseWithoutAppJsonUsesVersionZero()
    {
        QFile::remove(m_res->res() + u"/app.json");
        BundleChooser chooser(m_res->locations(), {});
        QSignalSpy chosen(&chooser, &BundleChooser::chosen);
        chooser.choose();
        QVERIFY(chosen.wait(10'000));
        // Index 6 is the value after "--builtin-version": choose, --dir, its value, --builtin, its
        // value, --builtin-version, then the version. The updater prints no answer here, so the
        // fallback bundle checked next must carry the same 0.0.0.
        QCOMPARE(readRecords(updaterRecord()).value(0)[u"argv"].toArray()[6].toString(), u"0.0.0"_s);
        QCOMPARE(chosen.value(0).value(0).value<CodeBundle>().version, u"0.0.0"_s);
    }

    // Each way a server can end, and what follows.
    void exitStep_data()
    {
        // clang-format off
        QTest::addColumn<QJsonObject>("behaviour");
        QTest::addColumn<bool>("newBundle");       // "choose" names a non-built-in bundle
        QTest::addColumn<int>("secondsBeforeEnd"); // on the injected clock
        QTest::addColumn<QStringList>("launches");  // the ports of every launch
        QTest::addColumn<QStringList>("verbs");     // the updater's runs
        QTest::addColumn<int>("status");            // its exit status: not 0 is said with its output
        QTest::addColumn<QString>("logLine");
        // The 100 ms before the exit are real time. They leave exitStep() room to move the
        // injected clock after the launch and before the end, so that the supervisor sees the age
        // the row asks for.
        const QJsonObject fails{{"writes", QJsonArray{u"boom\n"_s}}, {"exitCode", 1}, {"exitAfterMs", 100}};
        const QJsonObject portTaken{{"writes", QJsonArray{u"Error: listen EADDRINUSE 4777\n"_s}}, {"exitCode", 1}};
        // Port 0 lets the system pick a free port. The fixture fails in the same way again, so
        // exactly two launches show that the retry happens once and does not loop. The updater is
        // asked to choose again before the retry.
        QTest::newRow("port taken: one retry on 0, then stopped")
            << portTaken << false << 0 << QStringList{firstPort(), u"0"_s} << QStringList{u"choose"_s, u"choose"_s} << 1
            << "studio exited: status 1 reason 1\n";
        // An exit status of 0 does not hide a taken port: the retry still happens. The second end
        // then counts as a plain stop because its status is 0, so no alert is due.
        QTest::newRow("the marker decides, even with status 0")
            << QJsonObject{{"writes", QJsonArray{u"port is in use\n"_s}}, {"exitCode", 0}} << false << 0
            << QStringList{firstPort(), u"0"_s} << QStringList{u"choose"_s, u"choose"_s} << 0 << "studio exited: status 0 reason 1\n";
        // Once an address has been found the port is clearly not the problem, so the same word in
        // later output causes no retry on port 0.
        QTest::newRow("a marker after the address is a server's own business")
            << QJsonObject{{"writes", QJsonArray{u"serving http://127.0.0.1:4777\n"_s, u"test says: EADDRINUSE\n"_s}},
                           {"exitCode", 3}, {"exitAfterMs", 100}}
            << false << 0 << QStringList{firstPort()} << QStringList{u"choose"_s} << 3 << "studio exited: status 3 reason 1\n";
        // The fallback starts afresh on the first port, not on 0, since the port was not at fault.
        // It fails as well, but being built in it is not marked, so the chain ends after two
        // launches.
        QTest::newRow("new bundle fails at 3 s: marked bad, then the built-in one")
            << fails << true << 3 << QStringList{firstPort(), firstPort()} << QStringList{u"choose"_s, u"bad"_s, u"choose"_s} << 1
            << "bundle 2.0.0 failed to start: marking it bad\n";
        QTest::newRow("new bundle killed by a signal at once: marked bad, then the built-in one")
            << QJsonObject{{"selfSignal", u"SIGKILL"_s}, {"exitAfterMs", 100}} << true << 0
            << QStringList{firstPort(), firstPort()} << QStringList{u"choose"_s, u"bad"_s, u"choose"_s} << 1
            << "bundle 2.0.0 failed to start: marking it bad\n";
        // After 12 s the bundle counts as having started, so its end is treated like any other and
        // it is not marked bad. Together with the row at 3 s this places the limit between the
        // two.
        QTest::newRow("new bundle fails at 12 s: stopped") << fails << true << 12 << QStringList{firstPort()}
                                                           << QStringList{u"choose"_s} << 1 << "studio exited: status 1 reason 1\n";
        QTest::newRow("built-in fails at 1 s: never marked") << fails << false << 1 << QStringList{firstPort()}
                                                             << QStringList{u"choose"_s} << 1 << "studio exited: status 1 reason 1\n";
        QTest::newRow("status 0, no marker")
            << QJsonObject{{"exitCode", 0}} << false << 0 << QStringList{firstPort()} << QStringList{u"choose"_s} << 0
            << "studio exited: status 0 reason 1\n";
        // For a server killed by a signal the status is the signal's number, 9 for SIGKILL. The
        // reason tells it apart from a server that exits with status 9 by itself, which would be
        // logged with reason 1.
        QTest::newRow("ended by a signal: its number, reason 2")
            << QJsonObject{{"selfSignal", u"SIGKILL"_s}, {"exitAfterMs", 100}} << false << 0 << QStringList{firstPort()}
            << QStringList{u"choose"_s} << 9 << "studio exited: status 9 reason 2\n";
        // clang-format on
    }
    void exitStep()
    {
        QFETCH(QJsonObject, behaviour);
        QFETCH(bool, newBundle);
        QFETCH(int, secondsBeforeEnd);
        QFETCH(QStringList, launches);
        QFETCH(QStringList, verbs);
        QFETCH(QString, logLine);
        if (newBundle) {
            const QString bundle = m_res->addBundle(u"bundle"_s);
            setEnv("FIXTURE_UPDATER_CHOOSE", uR"({"path":")" + bundle + uR"(","version":"2.0.0","builtin":false})");
        }
        setServerBehaviour(behaviour);
        QSignalSpy launched(m_server.get(), &ServerSupervisor::launched);
        QSignalSpy stopped(m_server.get(), &ServerSupervisor::ended);
        m_server->start();
        QVERIFY(launched.wait(10'000));
        // The clock moves right after the first launch and not again, so a fallback or retry ends
        // at age zero on the injected clock.
        m_fakes->clock.advance(std::chrono::seconds(secondsBeforeEnd));
        QTRY_COMPARE_WITH_TIMEOUT(stopped.count(), 1, 15'000);

        QStringList ports;
        for (const QList<QVariant> &launch : launched)
            ports << QString::number(launch.at(0).toInt());
        QCOMPARE(ports, launches);
        QCOMPARE(verbsRun(), verbs);
        if (verbs.contains(u"bad"_s)) {
            // The order choose, bad, choose was compared just above, so record 1 is the "bad" run.
            const QJsonArray badArgs = readRecords(updaterRecord())[1][u"argv"].toArray();
            QCOMPARE(badArgs,
                     (QJsonArray{u"bad"_s, u"--dir"_s, m_res->locations().supportDir, u"--version"_s, u"2.0.0"_s}));
            QVERIFY(m_server->bundle().builtin); // the chain ends on the built-in bundle
        }
        QFETCH(int, status);
        // The same column serves both checks: any status other than 0, a signal's number included,
        // must end in an alert, and 0 must not.
        QCOMPARE(stopped.value(0).value(0).value<ExitAction>(),
                 status != 0 ? ExitAction::StoppedWithAlert : ExitAction::Stopped);
        QVERIFY(!m_server->hasServer());
        QVERIFY2(logText().contains(logLine), qPrintable(logText()));
    }

    void stoppedServerGivesTheLast600Characters()
    {
        QString output;
        // Each "é" is one character but two bytes in UTF-8. The last 600 characters hold about 54
        // of them and so take about 654 bytes; a tail cut at 600 bytes would be too short and
        // could split a character. The two writes also check that output is gathered across
        // writes.
        for (int i = 0; output.size() < 5000; ++i)
            output += u"line " + QString::number(i) + u" é\n";
        setServerBehaviour({{"writes", QJsonArray{output.left(2500), output.mid(2500)}}, {"exitCode", 2}});
        QSignalSpy stopped(m_server.get(), &ServerSupervisor::ended);
        m_server->start();
        QVERIFY(stopped.wait(10'000));
        QCOMPARE(stopped.value(0).value(1).toString(), output.right(600));
    }

    void stoppedServerOnlyLogsItsEnd()
    {
        serve({{"listen", true}});
        QSignalSpy stopped(m_server.get(), &ServerSupervisor::stopped);
        QSignalSpy ended(m_server.get(), &ServerSupervisor::ended);
        m_server->stop();
        // The server is disowned at once, while its process may still be running; the `stopped`
        // signal tells when the stop is complete.
        QVERIFY(!m_server->hasServer());
        QVERIFY(stopped.wait(5000));
        // A spy's wait() counts only signals that arrive while it waits, so `stopped` must come
        // after stop() has returned, even now that there is no server to end.
        m_server->stop(); // a second stop only logs
        QVERIFY(stopped.wait(5000));
        // Gives an `ended` signal that comes late the chance to show up before its count is
        // checked.
        QTest::qWait(100);
        QCOMPARE(ended.count(), 0);
        const QString log = logText();
        QCOMPARE(log.count(u"stop() called by app\n"_s), 2);
        QVERIFY(log.contains(u"studio exited: status 0 reason 1\n"_s));
    }

    void stopNeverWaitsAndEndsAServerThatIgnoresBothRequests()
    {
        makeServer(shortLimits());
        const QString pidFile = m_res->path(u"pid"_s);
        setServerBehaviour({{"ignoreEnd", true}, {"pidFile", pidFile}});
        m_server->start();
        // This server does not listen and prints no address, so serve() would time out. Its pid
        // file is the sign that it is running.
        QTRY_VERIFY(readPid(pidFile) > 0);
        QTest::qWait(200); // let it install its handlers
        const qint64 serverPid = readPid(pidFile);
        QSignalSpy stopped(m_server.get(), &ServerSupervisor::stopped);
        QElapsedTimer timer;
        timer.start();
        m_server->stop();
        QVERIFY(timer.elapsed() < 100);
        // Started after stop() has returned: the timer above covers the call itself, and this
        // covers the wait that follows, through the grace periods up to the kill.
        StallMeter meter;
        QVERIFY(stopped.wait(5000));
        QVERIFY(meter.longest() < 200);
        // Checked as soon as `stopped` has arrived, so that signal must not be sent before the
        // process is really gone.
        QVERIFY(!processRuns(serverPid));
        QVERIFY(logText().contains(u"studio exited: status 9 reason 2\n"_s));
    }

    // The server's workers (test runners, simulators) are in its process group and end with it.
    // Without the guard only the application's own signals reach them, so those rows show that
    // the group is signalled, not the server alone; with it, its sweep ends what is left.
    void workersEndWithTheirServer_data()
    {
        QTest::addColumn<bool>("guard");
        QTest::addColumn<bool>("serverIgnoresTerm");
        QTest::addColumn<bool>("workerIgnoresTerm");
        QTest::addColumn<bool>("restart");
        // How soon after the server the worker must be gone, in ms.
        QTest::addColumn<int>("within");
        QTest::newRow("stop, no guard: TERM reaches the group") << false << false << false << false << 500;
        QTest::newRow("restart, no guard: TERM reaches the group") << false << false << false << true << 500;
        // Both processes outlast the TERM, so they are ended by the same KILL to the group and the
        // worker has no more time than in the rows above.
        QTest::newRow("stop, no guard, both ignore TERM: KILL reaches the group") << false << true << true << false << 500;
        QTest::newRow("stop") << true << false << false << false << 500;
        // The server obeys and leaves first, while the worker stays until the guard's sweep. That
        // is why this row, like the last one, allows 2000 ms where the others allow 500.
        QTest::newRow("stop, a worker that ignores TERM") << true << false << true << false << 2000;
        QTest::newRow("stop, both ignore TERM") << true << true << true << false << 500;
        QTest::newRow("restart, a worker that ignores TERM") << true << false << true << true << 2000;
    }
    void workersEndWithTheirServer()
    {
        QFETCH(bool, guard);
        QFETCH(bool, serverIgnoresTerm);
        QFETCH(bool, workerIgnoresTerm);
        QFETCH(bool, restart);
        QFETCH(int, within);
        Locations where = m_res->locations();
        // An empty guard path makes the supervisor start the server directly.
        if (!guard)
            where.serverGuard.clear();
        // Built here rather than with makeServer(), which would take the unchanged locations,
        // guard included.
        m_server = std::make_unique<ServerSupervisor>(where, m_fakes->tokens, m_fakes->clock, shortLimits());
        const QString workerFile = m_res->path(u"worker"_s);
        const QString serverFile = m_res->path(u"server"_s);
        serve({{"listen", true},
               {"ignoreEnd", serverIgnoresTerm},
               {"pidFile", serverFile},
               {"workerPidFile", workerFile},
               {"workerIgnoresTerm", workerIgnoresTerm}});
        QTRY_VERIFY(readPid(workerFile) > 0);
        // Both pids are read before the restart, because they must stay those of the old server
        // and its worker.
        const qint64 worker = readPid(workerFile);
        const qint64 server = readPid(serverFile);
        QTest::qWait(300); // let them install their handlers
        QVERIFY(processRuns(worker));
        // A restart launches a server with this plain behaviour: no worker and no pid files, so
        // nothing of the new server is mistaken for the old one.
        setServerBehaviour({{"listen", true}});
        if (restart)
            m_server->restart();
        else
            m_server->stop();
        QTRY_VERIFY_WITH_TIMEOUT(!processRuns(server), 5000);
        // Time runs from when the server is seen to be gone, not from the request, so the grace
        // given to a stubborn server does not count against its worker.
        QElapsedTimer sinceServer;
        sinceServer.start();
        // The wait is longer than the largest limit, 2000 ms, so a worker that is merely late
        // fails on the next line, which prints how long it took.
        QTRY_VERIFY_WITH_TIMEOUT(!processRuns(worker), 3000);
        QVERIFY2(sinceServer.elapsed() < within, qPrintable(QString::number(sinceServer.elapsed()) + u" ms"));
    }

    void restartWaitsForTheOldServerToLeaveItsPort_data()
    {
        QTest::addColumn<bool>("ignoresItsEnd");
        QTest::newRow("it leaves at once") << false;
        // It holds its port until its grace is over and it is killed.
        QTest::newRow("it ignores its end") << true;
    }
    void restartWaitsForTheOldServerToLeaveItsPort()
    {
        QFETCH(bool, ignoresItsEnd);
        // "usePort" makes the fixture listen on the port it is asked for, so the old server really
        // holds the port that the new one needs.
        const QUrl first = serve({{"listen", true}, {"usePort", true}, {"ignoreEnd", ignoresItsEnd}});
        QCOMPARE(first.port(), testLimits().firstPort);
        QSignalSpy found(m_server.get(), &ServerSupervisor::addressFound);
        m_server->restart();
        QVERIFY(found.wait(20'000));
        QCOMPARE(found.value(0).value(0).toUrl(), first); // not moved to another port
        // Both start lines name the first port. Had the new server been launched while the old one
        // still held it, the taken port would have led to a retry on 0 and another address.
        QCOMPARE(logText().count(u"start port " + firstPort()), 2);
    }

    void launchFailure_data()
    {
        QTest::addColumn<bool>("newBundle");
        QTest::newRow("built-in: reported") << false;
        QTest::newRow("a new bundle: marked bad, the built-in one runs") << true;
    }
    void launchFailure()
    {
        QFETCH(bool, newBundle);
        if (newBundle) {
            // A staged bundle whose folder is gone.
            setEnv("FIXTURE_UPDATER_CHOOSE",
                   uR"({"path":")" + m_res->path(u"gone"_s) + uR"(","version":"2.0.0","builtin":false})");
        } else {
            // Without this program neither the updater nor the server can run, so both the choice
            // and the launch fail.
            QFile::remove(m_res->res() + u"/node");
        }
        QSignalSpy failed(m_server.get(), &ServerSupervisor::ended);
        QSignalSpy found(m_server.get(), &ServerSupervisor::addressFound);
        setServerBehaviour({{"listen", true}});
        m_server->start();
        if (!newBundle) {
            QVERIFY(failed.wait(10'000));
            QCOMPARE(failed.value(0).value(0).value<ExitAction>(), ExitAction::CouldNotStart);
            QVERIFY(failed.value(0).value(1).toString().contains(u"No such file"_s));
            QVERIFY(!m_server->hasServer());
            QVERIFY(logText().contains(u"choose failed: "_s)); // and the built-in bundle was tried
            return;
        }
        QVERIFY(found.wait(10'000));
        // The failed launch of the new bundle is dealt with inside the supervisor; `ended` is kept
        // for when nothing is left to try.
        QCOMPARE(failed.count(), 0);
        QCOMPARE(verbsRun(), (QStringList{u"choose"_s, u"bad"_s, u"choose"_s}));
        QVERIFY(m_server->bundle().builtin);
        QVERIFY(logText().contains(u"bundle 2.0.0 failed to start: marking it bad\n"_s));
    }

    // A stop between the launch and the news that it failed still ends: "Stopping…" never stays.
    void aStopDuringAFailedStartEnds()
    {
        QFile::remove(m_res->res() + u"/node");
        QSignalSpy stopped(m_server.get(), &ServerSupervisor::stopped);
        QSignalSpy ended(m_server.get(), &ServerSupervisor::ended);
        // `launched` is sent before the failure is known, which gives the moment to stop in
        // between. No process will ever exit here, so the supervisor has to send `stopped` on the
        // failed start itself.
        connect(
            m_server.get(), &ServerSupervisor::launched, this, [this] { m_server->shutDown(); },
            Qt::SingleShotConnection);
        m_server->start();
        QVERIFY(stopped.wait(10'000));
        QCOMPARE(ended.count(), 0); // it was stopped: nothing to say about it
        QVERIFY(!m_server->hasServer());
    }

    void activeRun_data()
    {
        // clang-format off
        QTest::addColumn<QJsonObject>("behaviour");
        QTest::addColumn<RunState>("run");
        const auto status = [](const char *document) {
            return QJsonObject{{"listen", true}, {"status", QString::fromUtf8(document)}};
        };
        // Null and a missing key mean no run. Any other value means one, even false, as a row
        // below shows; the value itself is not interpreted.
        QTest::newRow("activeRun null") << status(R"({"activeRun":null})") << RunState::None;
        QTest::newRow("activeRun missing") << status(R"({})") << RunState::None;
        QTest::newRow("activeRun an object") << status(R"({"activeRun":{"id":1}})") << RunState::Active;
        QTest::newRow("activeRun false") << status(R"({"activeRun":false})") << RunState::Active;
        // The top level must be an object. An array that contains "activeRun" further down is not
        // searched.
        QTest::newRow("an array: unknown") << status(R"([{"activeRun":1}])") << RunState::Unknown;
        QTest::newRow("not JSON: unknown") << status("busy") << RunState::Unknown;
        // The body alone would say that there is no run, but an HTTP error makes it worthless, so
        // the status code is checked before the content.
        QTest::newRow("an HTTP error: unknown") << QJsonObject{{"listen", true}, {"statusCode", 500}, {"status", R"({"activeRun":null})"}} << RunState::Unknown;
        QTest::newRow("503: unknown") << QJsonObject{{"listen", true}, {"statusCode", 503}, {"status", "{}"}} << RunState::Unknown;
        QTest::newRow("never answers: unknown") << QJsonObject{{"listen", true}, {"hangStatus", true}} << RunState::Unknown;
        // The server prints an address where nothing listens. A refused connection means there is
        // no server to hold a run, so the answer is None, unlike a server that is there but does
        // not answer.
        QTest::newRow("a refused connection: none")
            << QJsonObject{{"writes", QJsonArray{QString(u"serving http://127.0.0.1:"_s + QString::number(freePort()) + u"\n"_s)}}}
            << RunState::None;
        // The limit is inclusive: a body of 1048576 bytes is still read and understood.
        QTest::newRow("exactly 1 MiB: read") << QJsonObject{{"listen", true}, {"statusBytes", 1024 * 1024}} << RunState::Active;
        QTest::newRow("300 MB: unknown, never read whole")
            << QJsonObject{{"listen", true}, {"statusBytes", 300'000'000}} << RunState::Unknown;
        // clang-format on
    }
    void activeRun()
    {
        QFETCH(QJsonObject, behaviour);
        makeServer(shortLimits());
        std::optional<RunState> answer;
        // With no server the answer is known without asking. It is still awaited, so the test does
        // not depend on whether the callback runs inside the call.
        m_server->queryActiveRun(this, [&](RunState run) { answer = run; }); // no server: no request
        QTRY_COMPARE(answer, std::optional(RunState::None));

        serve(behaviour);
        answer.reset();
        QElapsedTimer timer;
        timer.start();
        StallMeter meter;
        const PeakMemory memory; // a body read whole and freed again still shows
        m_server->queryActiveRun(this, [&](RunState run) { answer = run; });
        QTRY_VERIFY_WITH_TIMEOUT(answer.has_value(), 5000);
        QTEST(*answer, "run");
        // Bounds the row whose server never answers: the query has to give up by itself, well
        // before the 5 s wait above runs out.
        QVERIFY(timer.elapsed() < 3000);
        QVERIFY(meter.longest() < 200);
        // 48 MiB leaves room for ordinary growth yet is far below the 300 MB body, about 286 MiB,
        // so a reply that was read whole would show.
        QVERIFY2(memory.growthKiB() < 48 * 1024, qPrintable(QString::number(memory.growthKiB())));
    }

    void hungUpdater_data()
    {
        QTest::addColumn<QString>("hangs");
        QTest::addColumn<bool>("newBundle");
        QTest::addColumn<QString>("logged");
        QTest::newRow("choose: the built-in bundle")
            << "choose" << false << "choose failed: the updater did not answer within 2 seconds\n";
        // The server exits with status 1 at once, so the new bundle is to be marked bad and that
        // run hangs. The text starts in mid-line because what comes before it is not compared.
        QTest::newRow("bad: on as if recorded") << "bad" << true << "; going on as if 2.0.0 was recorded\n";
    }
    void hungUpdater()
    {
        QFETCH(QString, hangs);
        QFETCH(bool, newBundle);
        QFETCH(QString, logged);
        makeServer(shortLimits());
        setEnv("FIXTURE_UPDATER_HANG", hangs);
        if (newBundle) {
            const QString bundle = m_res->addBundle(u"bundle"_s);
            setEnv("FIXTURE_UPDATER_CHOOSE", uR"({"path":")" + bundle + uR"(","version":"2.0.0","builtin":false})");
            setServerBehaviour({{"exitCode", 1}});
        }
        StallMeter meter;
        QSignalSpy launched(m_server.get(), &ServerSupervisor::launched);
        m_server->start();
        // With the new bundle the first launch fails and the second is the built-in one; without
        // it a single launch follows the failed choice.
        QTRY_COMPARE_WITH_TIMEOUT(launched.count(), newBundle ? 2 : 1, 10'000);
        QVERIFY(meter.longest() < 200);
        QVERIFY2(logText().contains(logged), qPrintable(logText()));
        QVERIFY(m_server->bundle().builtin);
        // Killed at its limit: no updater is left behind.
        QTRY_COMPARE(QProcess::execute(u"pgrep"_s, {u"-f"_s, m_res->res() + u"/updater.mjs"_s}), 1);
    }

    void preflight_data()
    {
        // clang-format off
        QTest::addColumn<QString>("xcrun");
        QTest::addColumn<bool>("poolConfigured");
        QTest::addColumn<QString>("pool"); // script body, or empty for a missing tool
        QTest::addColumn<int>("outcome"); // -1 passes, else the failure's kind
        QTest::addColumn<QString>("text"); // "*" when it is not compared
        QTest::addColumn<QString>("node"); // empty: the machine's; "-": none; else a script body
        QTest::newRow("simulator tools fail") << "/bin/false" << true << "" << int(PreflightFailure::NoSimulatorTools) << "*" << "";
        QTest::newRow("xcrun missing") << "/no/xcrun" << true << "" << int(PreflightFailure::NoSimulatorTools) << "*" << "";
        // The text is compared in full, and its "2 seconds" comes from the limit that preflight()
        // sets, so the two have to change together.
        QTest::newRow("xcrun never answers") << TAVLO_FIXTURES "/hang.sh" << true << "" << int(PreflightFailure::NoSimulatorTools)
            << "The simulator list did not answer within 2 seconds. Tavlo Studio runs tests on the iOS Simulator, which comes with Xcode. "
               "Install Xcode from the App Store, open it once to finish setup, then open Tavlo Studio again." << "";
        // An empty path skips the Xcode check instead of failing it, and the check of the pool
        // still follows.
        QTest::newRow("no Xcode to ask on this system: the pool still counts") << "" << true << "" << -1 << "" << "";
        // No tool is installed in this row. Running it would fail as in "pool tool missing", so
        // passing shows that the configuration alone was enough.
        QTest::newRow("pool configured: tool not run") << "/bin/true" << true << "" << -1 << "" << "";
        QTest::newRow("pool tool succeeds") << "/bin/true" << false << "exit 0" << -1 << "" << "";
        QTest::newRow("pool tool missing") << "/bin/true" << false << "" << int(PreflightFailure::PoolNotSetUp) << "*" << "";
        QTest::newRow("pool tool fails silently") << "/bin/true" << false << "exit 4" << int(PreflightFailure::PoolNotSetUp) << "" << "";
        QTest::newRow("pool tool's words reach the user")
            << "/bin/true" << false << "echo 'no runtime' >&2; exit 1" << int(PreflightFailure::PoolNotSetUp) << "no runtime\n" << "";
        // exec replaces the shell with sleep, so ending the one process leaves no sleeping child
        // behind. What the tool had printed before the limit is added after the message.
        QTest::newRow("pool tool never answers")
            << "/bin/true" << false << "echo working; exec sleep 1000" << int(PreflightFailure::PoolNotSetUp)
            << "The simulator pool tool did not finish within 2 seconds.\nworking\n" << "";
        QTest::newRow("no Node") << "/bin/true" << true << "" << int(PreflightFailure::NodeUnusable) << "*" << "-";
        QTest::newRow("Node too old") << "/bin/true" << true << "" << int(PreflightFailure::NodeUnusable) << "*"
                                      << "echo v16.20.0";
        // clang-format on
    }
    void preflight()
    {
        QFETCH(QString, xcrun);
        QFETCH(bool, poolConfigured);
        QFETCH(QString, pool);
        QFETCH(int, outcome);
        QFETCH(QString, text);
        QFETCH(QString, node);
        setEnv("TAVLO_XCRUN", xcrun);
        // An empty column leaves the fixture's own node in place. "-" just removes it, and any
        // other text becomes a script that answers in its stead.
        if (!node.isEmpty()) {
            QFile::remove(m_res->res() + u"/node");
            if (node != u"-") {
                QFile script(m_res->res() + u"/node");
                QVERIFY(script.open(QIODevice::WriteOnly));
                script.write("#!/bin/sh\n" + node.toUtf8() + "\n");
                script.close();
                // A newly written file is not executable. Without this bit the row would test a
                // program that cannot run instead of one that reports an old version.
                script.setPermissions(script.permissions() | QFile::ExeOwner);
            }
        }
        // This path lies in the home directory, which main() has checked to be a throwaway one.
        // The file is removed first because the home outlives a row and an earlier row may have
        // created it.
        const QString config = QDir::homePath() + u"/.agent-sim-pool/config.json";
        QDir().mkpath(QFileInfo(config).path());
        QFile::remove(config);
        // Opening it for writing creates an empty file, and that is enough: its presence counts as
        // configured.
        if (poolConfigured)
            QFile(config).open(QIODevice::WriteOnly);
        if (!pool.isEmpty()) {
            QFile tool(m_res->res() + u"/sim-pool");
            QVERIFY(tool.open(QIODevice::WriteOnly));
            tool.write("#!/bin/sh\n" + pool.toUtf8() + "\n");
            tool.close();
            tool.setPermissions(tool.permissions() | QFile::ExeOwner);
        }
        Limits limits = shortLimits();
        // Both limits are set to 2 s to match the "2 seconds" in the expected texts, whatever
        // shortLimits() gives.
        limits.simulatorList = limits.poolInit = 2s;
        // The same whether its Node check was started before the event loop ran (and has
        // answered by now) or by run().
        for (const bool startedEarly : {false, true}) {
            // Declared before the Preflight that gets its address, so it is destroyed after it. In
            // the first round it is passed along too, but with nothing started.
            EarlyCommands early(QStringLiteral(TAVLO_GUARD));
            if (startedEarly) {
                Preflight::startEarly(early, m_res->locations());
                QTest::qWait(300);
            }
            Preflight check(m_res->locations(), limits, &early);
            QSignalSpy passed(&check, &Preflight::passed);
            QSignalSpy failed(&check, &Preflight::failed);
            StallMeter meter;
            check.run();
            // The result must come after run() has returned, whatever the row, so a caller can
            // rely on not being called back in the middle of its own call.
            QCOMPARE(passed.count() + failed.count(), 0); // never inside run()
            // The two counts are added so that an unexpected outcome ends the wait at once; the
            // checks below then tell which of the two it was.
            QTRY_COMPARE_WITH_TIMEOUT(passed.count() + failed.count(), 1, 10'000);
            QVERIFY(meter.longest() < 200);
            QCOMPARE(passed.count(), outcome < 0 ? 1 : 0);
            if (outcome >= 0) {
                const auto failure = failed.value(0).value(0).value<PreflightFailure>();
                QCOMPARE(int(failure.kind), outcome);
                if (text != u"*")
                    QCOMPARE(failure.text, text);
                // Both failures name the program's full path and the version needed, and differ in
                // the cause: one that does not run and one that reports v16.20.0.
                if (failure.kind == PreflightFailure::NodeUnusable) {
                    QVERIFY2(failure.text.contains(m_res->res() + u"/node")
                                 && failure.text.contains(u"Node.js 18 or newer"),
                             qPrintable(failure.text));
                    QVERIFY(failure.text.contains(node == u"-" ? u"does not run"_s : u"is version v16.20.0"_s));
                }
            }
        }
        // The loop runs the check twice, so the line appears once for each round. With an xcrun to
        // ask, the log must stay empty even when the check fails, since failures go out through
        // the signal.
        QCOMPARE(logText(), xcrun.isEmpty() ? u"no Xcode check on this system\n"_s.repeated(2) : QString());
    }
};

// The home is checked before anything else, because the tests delete the log file and write a pool
// configuration under it. A main() written by hand allows this check to come ahead of the
// application object.
int main(int argc, char *argv[])
{
    requireThrowawayHome();
    QCoreApplication app(argc, argv);
    TestServer test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_server.moc"
