// The studio server's launch, address, exit, stop and run query, against fixture servers
// (fixtures/server.mjs) and a fixture updater (fixtures/updater.mjs).
#include "base/log.h"
#include "app/studio.h"
#include "support/fixtureresources.h"
#include "support/studiofixture.h"
#include "support/testmain.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>

#include <csignal>

using namespace tavlo;
using namespace tavlo::test;
using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace {

QJsonObject readJson(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).object() : QJsonObject();
}

} // namespace

class TestServer : public QObject, private StudioFixture
{
    Q_OBJECT

    QString record() const { return m_res->path(u"record.json"_s); }

    void waitForEnd(std::chrono::milliseconds limit = 10s)
    {
        QSignalSpy exited(m_studio.get(), &Studio::serverExited);
        QVERIFY(exited.wait(int(limit.count())));
    }

private Q_SLOTS:
    void init()
    {
        setUpStudio();
        setEnv("FIXTURE_UPDATER_CHOOSE", QString());
        setEnv("ORVANE_API_KEY", QString());
    }

    void cleanup() { tearDownStudio(); }

    void launchFindsTheAddressAndLoads()
    {
        const QString home = m_res->res() + u"/tavlo";
        setEnv("FIXTURE_UPDATER_CHOOSE", uR"({"path":")" + home + uR"(","version":"1.0.0"})");
        setServerBehaviour({{"writes", QJsonArray{u"warming up\n"_s}}, {"listen", true}, {"record", record()}});
        QSignalSpy started(&studio(), &Studio::serverStarted);
        studio().start();
        QCOMPARE(studio().statusText(), u"Starting…"_s);
        QCOMPARE(started.count(), 1);
        QVERIFY(studio().child());
        QTRY_VERIFY_WITH_TIMEOUT(studio().url().has_value(), 10'000);
        QCOMPARE(studio().url()->host(), u"127.0.0.1"_s);
        QVERIFY(studio().url()->path().isEmpty());

        // What the server was given.
        const QJsonObject seen = readJson(record());
        QCOMPARE(seen[u"cwd"].toString(), home);
        QCOMPARE(seen[u"argv"].toArray(),
                 (QJsonArray{u"--no-open"_s, u"--exit-when-stdin-closes"_s, u"--port"_s, u"4777"_s}));
        const QJsonObject env = seen[u"env"].toObject();
        QCOMPARE(env[u"PATH"].toString(), u"/usr/bin:/bin:/usr/sbin:/sbin:/opt/homebrew/bin:/usr/local/bin"_s);
        QCOMPARE(env[u"SIM_POOL_BIN"].toString(), m_res->res() + u"/sim-pool");
        QVERIFY(!env.contains(u"ORVANE_API_KEY")); // no token stored

        // The log: the start line, then the server's own words unchanged.
        const QString log = logText();
        QVERIFY2(log.startsWith(u"start port 4777 code 1.0.0 " + home + u"\n"), qPrintable(log));
        QVERIFY(log.contains(u"warming up\nserving http://127.0.0.1:"));
    }

    void serverGetsTheTokenOnlyWithAHub()
    {
        m_fakes->tokens.token = u"s3cret"_s;
        setEnv("ORVANE_API_KEY", u"from the app's own environment"_s);
        setServerBehaviour({{"record", record()}, {"exitCode", 0}});
        studio().start();
        waitForEnd();
        QJsonObject env = readJson(record())[u"env"].toObject();
        QCOMPARE(env[u"ORVANE_API_KEY"].toString(), u"s3cret"_s);
        QCOMPARE(env[u"ORVANE_BASE_URL"].toString(), u"http://127.0.0.1:9/orvane"_s);

        m_res->writeAppJson(R"({"appVersion":"1.0.0"})");
        studio().start();
        waitForEnd();
        env = readJson(record())[u"env"].toObject();
        QVERIFY(!env.contains(u"ORVANE_API_KEY"));
        QVERIFY(!env.contains(u"ORVANE_BASE_URL"));
        QVERIFY(!logText().contains(u"s3cret"));
    }

    void addressFromStderrAndSplitReads()
    {
        setServerBehaviour(
            {{"writes",
              QJsonArray{u"err:at http://127.0.0."_s, u"err:1:45"_s, u"err:67/x then http://127.0.0.1:1\n"_s}},
             {"pauseMs", 150}});
        studio().start();
        QTRY_VERIFY_WITH_TIMEOUT(studio().url().has_value(), 10'000);
        QCOMPARE(studio().url()->toString(), u"http://127.0.0.1:4567"_s);
    }

    void chooseCode_data()
    {
        // clang-format off
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("home"); // "<builtin>" or a bundle name
        QTest::addColumn<QString>("version");
        QTest::addColumn<bool>("builtin");
        QTest::addColumn<QString>("logged"); // expected "choose failed" log, or empty
        QTest::newRow("a staged bundle") << R"(progress
{"path":"<bundle>","version":"2.0.0","builtin":false})" << "bundle" << "2.0.0" << false << "";
        QTest::newRow("nothing printed") << "" << "<builtin>" << "1.0.0" << true << "choose failed: \n";
        QTest::newRow("version a number") << R"({"path":"/x","version":2})" << "<builtin>" << "1.0.0" << true
                                          << "choose failed: {\"path\":\"/x\",\"version\":2}\n";
        // clang-format on
    }
    void chooseCode()
    {
        QFETCH(QString, answer);
        QFETCH(QString, home);
        const QString bundle = m_res->addBundle(u"bundle"_s);
        setEnv("FIXTURE_UPDATER_CHOOSE", QString(answer).replace(u"<bundle>"_s, bundle));
        studio().chooseCode();
        QCOMPARE(studio().home(), home == u"<builtin>" ? m_res->res() + u"/tavlo" : bundle);
        QTEST(studio().homeVersion(), "version");
        QTEST(studio().homeIsBuiltin(), "builtin");
        QTEST(logText(), "logged");

        const QList<QJsonObject> calls = readRecords(updaterRecord());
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
        studio().chooseCode();
        QCOMPARE(readRecords(updaterRecord()).value(0)[u"argv"].toArray()[6].toString(), u"0.0.0"_s);
        QCOMPARE(studio().homeVersion(), u"0.0.0"_s);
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
        QTest::addColumn<int>("alerts");
        QTest::addColumn<QString>("exitLine");
        const QJsonObject fails{{"writes", QJsonArray{u"boom\n"_s}}, {"exitCode", 1}, {"exitAfterMs", 100}};
        const QJsonObject portTaken{{"writes", QJsonArray{u"Error: listen EADDRINUSE 4777\n"_s}}, {"exitCode", 1}};
        QTest::newRow("port taken: one retry on 0, then stopped")
            << portTaken << false << 0 << QStringList{u"4777"_s, u"0"_s} << QStringList{u"choose"_s, u"choose"_s} << 1
            << "studio exited: status 1 reason 1\n";
        QTest::newRow("the marker decides, even with status 0")
            << QJsonObject{{"writes", QJsonArray{u"port is in use\n"_s}}, {"exitCode", 0}} << false << 0
            << QStringList{u"4777"_s, u"0"_s} << QStringList{u"choose"_s, u"choose"_s} << 0 << "studio exited: status 0 reason 1\n";
        QTest::newRow("new bundle fails at 3 s: marked bad, then the built-in one")
            << fails << true << 3 << QStringList{u"4777"_s, u"4777"_s} << QStringList{u"choose"_s, u"bad"_s, u"choose"_s} << 1
            << "bundle 2.0.0 failed to start: marking it bad\n";
        QTest::newRow("new bundle fails at 12 s: stopped") << fails << true << 12 << QStringList{u"4777"_s}
                                                           << QStringList{u"choose"_s} << 1 << "studio exited: status 1 reason 1\n";
        QTest::newRow("built-in fails at 1 s: never marked") << fails << false << 1 << QStringList{u"4777"_s}
                                                             << QStringList{u"choose"_s} << 1 << "studio exited: status 1 reason 1\n";
        QTest::newRow("status 0, no marker: no alert")
            << QJsonObject{{"exitCode", 0}} << false << 0 << QStringList{u"4777"_s} << QStringList{u"choose"_s} << 0
            << "studio exited: status 0 reason 1\n";
        QTest::newRow("ended by a signal: its number, reason 2")
            << QJsonObject{{"selfSignal", u"SIGKILL"_s}, {"exitAfterMs", 100}} << false << 0 << QStringList{u"4777"_s}
            << QStringList{u"choose"_s} << 1 << "studio exited: status 9 reason 2\n";
        // clang-format on
    }
    void exitStep()
    {
        QFETCH(QJsonObject, behaviour);
        QFETCH(bool, newBundle);
        QFETCH(int, secondsBeforeEnd);
        QFETCH(QStringList, launches);
        QFETCH(QStringList, verbs);
        QFETCH(int, alerts);
        QFETCH(QString, exitLine);
        if (newBundle) {
            const QString bundle = m_res->addBundle(u"bundle"_s);
            setEnv("FIXTURE_UPDATER_CHOOSE", uR"({"path":")" + bundle + uR"(","version":"2.0.0","builtin":false})");
        }
        setServerBehaviour(behaviour);
        QSignalSpy started(&studio(), &Studio::serverStarted);
        studio().start();
        m_fakes->clock.advance(std::chrono::seconds(secondsBeforeEnd));
        QTRY_COMPARE_WITH_TIMEOUT(studio().statusText(), u"Studio stopped."_s, 15'000);

        QStringList ports;
        for (const QList<QVariant> &launch : started)
            ports << QString::number(launch.at(0).toInt());
        QCOMPARE(ports, launches);
        QStringList ran;
        for (const QJsonObject &call : readRecords(updaterRecord()))
            ran << call[u"verb"].toString();
        QCOMPARE(ran, verbs);
        if (verbs.contains(u"bad"_s)) {
            const QJsonArray badArgs = readRecords(updaterRecord())[1][u"argv"].toArray();
            QCOMPARE(badArgs,
                     (QJsonArray{u"bad"_s, u"--dir"_s, m_res->locations().supportDir, u"--version"_s, u"2.0.0"_s}));
            QVERIFY(studio().homeIsBuiltin()); // the chain ends on the built-in bundle
        }
        QCOMPARE(m_fakes->dialogs.shown.size(), alerts);
        if (alerts) {
            QCOMPARE(m_fakes->dialogs.shown[0].title, u"Studio stopped"_s);
            QCOMPARE(m_fakes->dialogs.shown[0].buttons, QStringList{u"OK"_s});
        }
        QVERIFY(!studio().child());
        QVERIFY(!studio().url());
        QVERIFY2(logText().contains(exitLine), qPrintable(logText()));
    }

    void alertShowsTheLast600Characters()
    {
        QString output;
        for (int i = 0; output.size() < 5000; ++i)
            output += u"line " + QString::number(i) + u" é\n";
        setServerBehaviour({{"writes", QJsonArray{output.left(2500), output.mid(2500)}}, {"exitCode", 2}});
        studio().start();
        QTRY_COMPARE_WITH_TIMEOUT(m_fakes->dialogs.shown.size(), 1, 10'000);
        QCOMPARE(m_fakes->dialogs.shown[0].text, output.right(600));
    }

    void stoppedServerOnlyLogsItsEnd()
    {
        setServerBehaviour({{"listen", true}});
        studio().start();
        QTRY_VERIFY_WITH_TIMEOUT(studio().url().has_value(), 10'000);
        const QUrl page = *studio().url();
        studio().stop();
        QVERIFY(!studio().child());
        studio().stop(); // a second stop only logs
        QTest::qWait(300); // let the posted exit step run
        QCOMPARE(studio().url(), std::optional(page)); // stop leaves the address until the next start
        QCOMPARE(studio().statusText(), u"Starting…"_s);
        QVERIFY(m_fakes->dialogs.shown.isEmpty());
        const QString log = logText();
        QCOMPARE(log.count(u"stop() called by app\n"_s), 2);
        QVERIFY(log.contains(u"studio exited: status 0 reason 1\n"_s));
    }

    void stopEndsAServerThatIgnoresBothRequests()
    {
        const QString pidFile = m_res->path(u"pid"_s);
        setServerBehaviour({{"ignoreEnd", true}, {"pidFile", pidFile}});
        studio().start();
        QTRY_VERIFY(QFile::exists(pidFile));
        QTest::qWait(200); // let it install its handlers
        QFile file(pidFile);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const qint64 serverPid = file.readAll().toLongLong();
        QElapsedTimer timer;
        timer.start();
        studio().stop();
        QVERIFY(timer.elapsed() < 9000);
        QVERIFY(!processRuns(serverPid));
        QTRY_VERIFY(logText().contains(u"studio exited: status 9 reason 2\n"_s));
    }

    void launchFailure()
    {
        QFile::remove(m_res->res() + u"/node");
        studio().start();
        QVERIFY(!studio().child());
        QCOMPARE(studio().statusText(), u"Starting…"_s);
        QCOMPARE(m_fakes->dialogs.shown.size(), 1);
        QCOMPARE(m_fakes->dialogs.shown[0].title, u"Could not start Studio"_s);
        QVERIFY(m_fakes->dialogs.shown[0].text.contains(u"No such file"_s));
        QVERIFY(logText().contains(u"choose failed: "_s)); // and the built-in bundle was used
    }

    void activeRun_data()
    {
        // clang-format off
        QTest::addColumn<QJsonObject>("behaviour");
        QTest::addColumn<bool>("active");
        const auto status = [](const char *document) {
            return QJsonObject{{"listen", true}, {"status", QString::fromUtf8(document)}};
        };
        QTest::newRow("activeRun null") << status(R"({"activeRun":null})") << false;
        QTest::newRow("activeRun missing") << status(R"({})") << false;
        QTest::newRow("activeRun an object") << status(R"({"activeRun":{"id":1}})") << true;
        QTest::newRow("activeRun false") << status(R"({"activeRun":false})") << true;
        QTest::newRow("an array") << status(R"([{"activeRun":1}])") << false;
        QTest::newRow("never answers") << QJsonObject{{"listen", true}, {"hangStatus", true}} << false;
        // clang-format on
    }
    void activeRun()
    {
        QFETCH(QJsonObject, behaviour);
        QVERIFY(!studio().activeRun()); // no address: no request
        setServerBehaviour(behaviour);
        studio().start();
        QTRY_VERIFY_WITH_TIMEOUT(studio().url().has_value(), 10'000);
        QElapsedTimer timer;
        timer.start();
        QTEST(studio().activeRun(), "active");
        QVERIFY(timer.elapsed() < 7000);
    }

    void preflight_data()
    {
        // clang-format off
        QTest::addColumn<QString>("xcrun");
        QTest::addColumn<bool>("poolConfigured");
        QTest::addColumn<QString>("pool"); // script body, or empty for a missing tool
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("passes");
        QTest::addColumn<QString>("alertTitle");
        QTest::addColumn<QString>("alertText"); // "*" when it is not compared
        QTest::addColumn<bool>("storeOpened");
        QTest::newRow("no Xcode, Close") << "/bin/false" << true << "" << "Close" << false << "Xcode is needed" << "*" << false;
        QTest::newRow("no Xcode, Open App Store") << "/no/xcrun" << true << "" << "Open App Store" << false << "Xcode is needed" << "*" << true;
        QTest::newRow("pool configured: tool not run") << "/bin/true" << true << "" << "" << true << "" << "" << false;
        QTest::newRow("pool tool succeeds") << "/bin/true" << false << "exit 0" << "" << true << "" << "" << false;
        QTest::newRow("pool tool missing") << "/bin/true" << false << "" << "" << false << "Could not set up simulators" << "*" << false;
        QTest::newRow("pool tool fails silently") << "/bin/true" << false << "exit 4" << "" << false << "Could not set up simulators" << "" << false;
        QTest::newRow("pool tool's words reach the user")
            << "/bin/true" << false << "echo 'no runtime' >&2; exit 1" << "" << false << "Could not set up simulators" << "no runtime\n" << false;
        // clang-format on
    }
    void preflight()
    {
        QFETCH(QString, xcrun);
        QFETCH(bool, poolConfigured);
        QFETCH(QString, pool);
        QFETCH(QString, answer);
        QFETCH(QString, alertTitle);
        QFETCH(QString, alertText);
        QFETCH(bool, storeOpened);
        setEnv("TAVLO_XCRUN", xcrun);
        const QString config = QDir::homePath() + u"/.agent-sim-pool/config.json";
        QDir().mkpath(QFileInfo(config).path());
        QFile::remove(config);
        if (poolConfigured)
            QFile(config).open(QIODevice::WriteOnly);
        if (!pool.isEmpty()) {
            QFile tool(m_res->res() + u"/sim-pool");
            QVERIFY(tool.open(QIODevice::WriteOnly));
            tool.write("#!/bin/sh\n" + pool.toUtf8() + "\n");
            tool.close();
            tool.setPermissions(tool.permissions() | QFile::ExeOwner);
        }
        if (!answer.isEmpty())
            m_fakes->dialogs.answer(answer);

        QTEST(studio().preflight(), "passes");
        setEnv("TAVLO_XCRUN", QString());
        QCOMPARE(m_fakes->dialogs.shown.size(), alertTitle.isEmpty() ? 0 : 1);
        if (!alertTitle.isEmpty()) {
            QCOMPARE(m_fakes->dialogs.shown[0].title, alertTitle);
            if (alertText != u"*")
                QCOMPARE(m_fakes->dialogs.shown[0].text, alertText);
        }
        QCOMPARE(m_fakes->desktop.opened.size(), storeOpened ? 1 : 0);
        if (storeOpened)
            QCOMPARE(m_fakes->desktop.opened[0].scheme(), u"macappstore"_s);
        QVERIFY(!QFileInfo::exists(logFilePath())); // nothing is logged
    }
};

TAVLO_GUI_TEST_MAIN(TestServer)
#include "tst_server.moc"
