// The host program, as a window's ssh runs it: `tavlo-studio-host attach` with JSON lines on its
// standard input and output, with the fixture studio (and once the reference studio) behind it.
#include "base/hostprotocol.h"
#include "server/studiolife.h"
#include "support/fixtureresources.h"
#include "support/isolation.h"
#include "support/studiofixture.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpSocket>
#include <QTest>

#include <csignal>

using namespace tavlo;
using namespace tavlo::test;

Q_DECLARE_METATYPE(HostCommand)

namespace {

const QString kHost = QStringLiteral(TAVLO_HOST_BINARY);

QString hostLog()
{
    QFile file(QDir::homePath() + u"/.local/state/TavloStudio/TavloStudio-host.log");
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Every running process of this test (its home, not another test's; any with `anyHome`) whose
// command line holds `text`, and not `without`.
QList<qint64> processesWith(const QByteArray &text, const QByteArray &without = {}, bool anyHome = false)
{
    const QByteArray home = "HOME=" + QFile::encodeName(QDir::homePath()) + '\0';
    QList<qint64> found;
    QDirIterator proc(QStringLiteral("/proc"), QDir::Dirs | QDir::NoDotAndDotDot);
    while (proc.hasNext()) {
        const QString path = proc.next();
        const qint64 pid = QFileInfo(path).fileName().toLongLong();
        QFile cmdline(path + u"/cmdline");
        QFile environment(path + u"/environ");
        if (pid <= 0 || pid == QCoreApplication::applicationPid() || !cmdline.open(QIODevice::ReadOnly)
            || !environment.open(QIODevice::ReadOnly))
            continue;
        const QByteArray command = cmdline.readAll();
        if (command.contains(text) && (without.isEmpty() || !command.contains(without))
            && (anyHome || environment.readAll().contains(home)) && processRuns(pid))
            found << pid;
    }
    return found;
}

// One `attach`, as a window's ssh runs it.
class Attach
{
public:
    explicit Attach(const QStringList &extra = {})
    {
        m_process.setProgram(kHost);
        m_process.setArguments(QStringList{QStringLiteral("attach")} + extra);
        m_process.start();
    }
    ~Attach()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    void send(const QByteArray &line) { m_process.write(line); }
    void send(const HostCommand &command) { send(commandLine(command)); }
    void closeInput() { m_process.closeWriteChannel(); }

    // The next line it prints, within `ms`; an empty object when none came.
    QJsonObject next(int ms = 15000)
    {
        QElapsedTimer waited;
        waited.start();
        while (!m_process.canReadLine() && waited.elapsed() < ms && m_process.state() != QProcess::NotRunning)
            m_process.waitForReadyRead(50);
        if (!m_process.canReadLine())
            return {};
        const QByteArray line = m_process.readLine();
        m_seen << line;
        return QJsonDocument::fromJson(line).object();
    }
    // Lines until one of `type` (and, for "state", the state named), within `ms`.
    QJsonObject until(const QString &type, const QString &state = {}, int ms = 20000)
    {
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < ms) {
            const QJsonObject line = next(int(ms - waited.elapsed()));
            if (line.isEmpty())
                break;
            if (line.value(u"type") == type && (state.isEmpty() || line.value(u"state") == state))
                return line;
        }
        qWarning().noquote() << "not seen:" << type << state << "; seen:" << m_seen.join("")
                             << m_process.readAllStandardError() << "\nthe host's log:\n"
                             << hostLog();
        return {};
    }
    bool ended(int ms = 10000) { return m_process.state() == QProcess::NotRunning || m_process.waitForFinished(ms); }
    int exitCode() const { return m_process.exitCode(); }
    QByteArray errors() { return m_process.readAllStandardError(); }

private:
    QProcess m_process;
    QByteArrayList m_seen;
};

// `tavlo-studio-host status` or `stop`: its output and exit status.
std::pair<QByteArray, int> hostCommand(const QString &verb)
{
    QProcess process;
    process.start(kHost, {verb});
    if (!process.waitForFinished(20000))
        return {"did not end", -1};
    return {process.readAllStandardOutput() + process.readAllStandardError(), process.exitCode()};
}

QByteArray activeStatus(const QString &name, int done, int total)
{
    return QJsonDocument(QJsonObject{{"activeRun", QJsonObject{{"name", name}, {"done", done}, {"total", total}}}})
        .toJson(QJsonDocument::Compact);
}

void writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

qint64 residentKiB(qint64 pid)
{
    QFile status(QString("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
}

} // namespace

class TestHost : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { requireThrowawayHome(); }

    void init()
    {
        m_res = std::make_unique<FixtureResources>();
        setEnv("TAVLO_RESOURCES", m_res->res());
        setEnv("FIXTURE_SERVER_FILE", m_res->path("behaviour.json"));
        setServerBehaviour({{"listen", true}, {"pidFile", m_res->path("server.pid")}});
        configurePool();
    }

    void cleanup()
    {
        // The supervisor is a daemon of its own, out of the test's session: it is ended here.
        hostCommand(QStringLiteral("stop"));
        for (qint64 pid : processesWith("supervise"))
            ::kill(pid_t(pid), SIGKILL);
        QTRY_VERIFY(processesWith("studio.mjs").isEmpty());
        QFile::remove(QDir::homePath() + u"/.local/state/TavloStudio/TavloStudio-host.log");
        QFile::remove(QDir::homePath() + u"/.local/state/TavloStudio/host.running");
        setEnv("TAVLO_RESOURCES", {});
        setEnv("FIXTURE_UPDATER_CHOOSE_SLEEP_MS", {});
        setEnv("FIXTURE_UPDATER_CHECK", {});
        m_res.reset();
    }

    // The protocol, both ways.
    void commands_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QString>("error"); // empty: the command below
        QTest::addColumn<HostCommand>("command");
        QTest::newRow("token") << QByteArray(R"({"cmd":"token","token":" abc-123 "})") << QString()
                               << HostCommand{HostCommand::Token, "abc-123"};
        QTest::newRow("token removed") << QByteArray(R"({"cmd":"token","token":""})") << QString()
                                       << HostCommand{HostCommand::Token, ""};
        QTest::newRow("restart") << QByteArray(R"({"cmd":"restart"})") << QString()
                                 << HostCommand{HostCommand::Restart};
        QTest::newRow("use previous") << QByteArray(R"({"cmd":"usePrevious","extra":1})") << QString()
                                      << HostCommand{HostCommand::UsePrevious};
        QTest::newRow("quit") << QByteArray(R"({"cmd":"quit"})") << QString() << HostCommand{HostCommand::Quit};
        QTest::newRow("not JSON") << QByteArray("hello") << "not a JSON object" << HostCommand{};
        QTest::newRow("an array") << QByteArray(R"(["start"])") << "not a JSON object" << HostCommand{};
        QTest::newRow("no cmd") << QByteArray(R"({"command":"start"})") << R"(no "cmd")" << HostCommand{};
        // The unknown name is not echoed back: a mistyped line may hold a secret.
        QTest::newRow("unknown") << QByteArray(R"({"cmd":"secret-value"})") << "unknown command" << HostCommand{};
        QTest::newRow("token without one")
            << QByteArray(R"({"cmd":"token","token":5})") << R"("token" needs a "token" text)" << HostCommand{};
        QTest::newRow("token with a line end") << QByteArray(R"({"cmd":"token","token":"a\nORVANE_BASE_URL=x"})")
                                               << "the token holds a control character" << HostCommand{};
    }
    void commands()
    {
        QFETCH(QByteArray, line);
        QFETCH(QString, error);
        QFETCH(HostCommand, command);
        const auto parsed = parseHostCommand(line);
        if (!error.isEmpty()) {
            QCOMPARE(std::get<QString>(parsed), error);
            return;
        }
        QCOMPARE(std::get<HostCommand>(parsed), command);
        QCOMPARE(std::get<HostCommand>(parseHostCommand(commandLine(command).trimmed())), command);
    }

    void lines_data()
    {
        QTest::addColumn<QByteArrayList>("pieces");
        QTest::addColumn<QByteArrayList>("lines"); // "!" for a line refused as too long
        QTest::addColumn<qsizetype>("held");
        QTest::newRow("split across reads")
            << QByteArrayList{"ab", "c\nde", "f\n"} << QByteArrayList{"abc", "def"} << qsizetype(0);
        QTest::newRow("a partial line held") << QByteArrayList{"a\nbc"} << QByteArrayList{"a"} << qsizetype(2);
        QTest::newRow("exactly the limit")
            << QByteArrayList{QByteArray(8, 'x') + '\n'} << QByteArrayList{QByteArray(8, 'x')} << qsizetype(0);
        QTest::newRow("one over, in pieces, then a good line")
            << QByteArrayList{QByteArray(5, 'x'), QByteArray(4, 'x'), QByteArray(100, 'y'), "\nok\n"}
            << QByteArrayList{"!", "ok"} << qsizetype(0);
        QTest::newRow("a flood holds nothing")
            << QByteArrayList{QByteArray(9, 'x'), QByteArray(1000, 'x')} << QByteArrayList{} << qsizetype(0);
    }
    void lines()
    {
        QFETCH(QByteArrayList, pieces);
        QFETCH(QByteArrayList, lines);
        QFETCH(qsizetype, held);
        LineSplitter splitter(8);
        QByteArrayList got;
        for (const QByteArray &piece : pieces) {
            for (const LineSplitter::Line &line : splitter.feed(piece))
                got << (line.tooLong ? QByteArray("!") : line.text);
        }
        QCOMPARE(got, lines);
        QCOMPARE(splitter.held(), held);
    }

    // The first line says where the studio stands, and a later change follows. A studio that
    // cannot start is told, and the attach stays to relay a later start.
    void firstLine_data()
    {
        QTest::addColumn<QJsonObject>("behaviour");
        QTest::addColumn<bool>("noNode");
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("why");
        QTest::newRow("runs") << QJsonObject{{"listen", true}} << false << "running"
                              << "";
        QTest::newRow("ends with an error")
            << QJsonObject{{"writes", QJsonArray{"boom: no simulators\n"}}, {"exitCode", 3}} << false << "failed"
            << "boom: no simulators";
        QTest::newRow("the checks fail") << QJsonObject{{"listen", true}} << true << "failed"
                                         << "Node.js";
    }
    void firstLine()
    {
        QFETCH(QJsonObject, behaviour);
        QFETCH(bool, noNode);
        QFETCH(QString, state);
        QFETCH(QString, why);
        behaviour.insert("pidFile", m_res->path("server.pid"));
        writeFile(m_res->path("behaviour.json"), QJsonDocument(behaviour).toJson());
        if (noNode)
            QVERIFY(QFile::remove(m_res->res() + u"/node"));

        Attach attach;
        const QJsonObject first = attach.next();
        QCOMPARE(first.value("type"), "state");
        QCOMPARE(first.value("protocol").toInt(), kHostProtocol);
        QCOMPARE(first.value("hostVersion"), TAVLO_VERSION);
        // The checks may have ended before the attach came.
        QVERIFY2(first.value("state") == "starting" || first.value("state") == state,
                 qPrintable(first.value("state").toString()));
        const QJsonObject then = first.value("state") == state ? first : attach.until("state", state);
        QVERIFY(!then.isEmpty());
        if (state == "running") {
            QCOMPARE(then.value("version"), "1.0.0");
            QCOMPARE(then.value("pid").toInteger(), readPid(m_res->path("server.pid")));
            // The port it listens on, on the host's loopback.
            QTcpSocket probe;
            probe.connectToHost(QHostAddress::LocalHost, quint16(then.value("port").toInt()));
            QVERIFY(probe.waitForConnected(5000));
            // A check asked for says its outcome to the one who asked.
            attach.send(HostCommand{HostCommand::Check});
            QCOMPARE(attach.until("checked").value("found").toObject().value("kind"), "noToken");
            return;
        }
        QVERIFY2(then.value("why").toString().contains(why), qPrintable(then.value("why").toString()));
        // Mended, the next start runs.
        QFile::link(QStringLiteral(TAVLO_NODE), m_res->res() + u"/node");
        writeFile(m_res->path("behaviour.json"), QJsonDocument(QJsonObject{{"listen", true}}).toJson());
        attach.send(HostCommand{HostCommand::Start});
        QVERIFY(!attach.until("state", "running").isEmpty());
    }

    // Two attaches at once meet one supervisor and one studio.
    void twoAttachesOneStudio()
    {
        Attach one, two;
        const QJsonObject first = one.until("state", "running");
        const QJsonObject second = two.until("state", "running");
        QVERIFY(!first.isEmpty() && !second.isEmpty());
        QCOMPARE(first.value("supervisorPid"), second.value("supervisorPid"));
        QCOMPARE(first.value("pid"), second.value("pid"));
        QCOMPARE(processesWith("supervise").size(), 1);
        QCOMPARE(processesWith("studio.mjs", "tavlo-server-guard").size(), 1); // not the guard's watcher
    }

    // The attach ends (the window gone, the connection dropped) while a run goes: the studio
    // and its run go on, and later attaches learn the run, then how it ended.
    void runOutlivesTheAttach()
    {
        const QString status = m_res->path("status.json");
        writeFile(status, activeStatus("nightly", 3, 40));
        setServerBehaviour({{"listen", true}, {"pidFile", m_res->path("server.pid")}, {"statusFile", status}});
        auto first = std::make_unique<Attach>();
        const qint64 studio = first->until("state", "running").value("pid").toInteger();
        QVERIFY(studio > 0);
        const QJsonObject run = first->until("run").value("run").toObject();
        QCOMPARE(run.value("name"), "nightly");
        QCOMPARE(run.value("done").toInt(), 3);
        // Without logind the host cannot be held awake, and its log says so.
        QTRY_VERIFY(hostLog().contains("could not keep the computer awake"));
        first->closeInput();
        QVERIFY(first->ended());
        QCOMPARE(first->exitCode(), 0);
        first.reset();

        writeFile(status, activeStatus("nightly", 17, 40));
        Attach second;
        const QJsonObject again = second.until("state");
        QCOMPARE(again.value("pid").toInteger(), studio);
        QCOMPARE(again.value("run").toObject().value("name"), "nightly");
        second.closeInput();
        QVERIFY(second.ended());

        writeFile(status, R"({"activeRun":null,"lastRun":{"result":"failed","passed":37,"failed":3}})");
        QTRY_VERIFY_WITH_TIMEOUT(hostLog().contains("test run failed"), 10000);
        Attach third;
        const QJsonObject later = third.until("state");
        QCOMPARE(later.value("pid").toInteger(), studio);
        QVERIFY(processRuns(studio));
        QVERIFY(!later.contains("run"));
        const QJsonObject end = later.value("lastRun").toObject();
        QCOMPARE(end.value("result"), "failed");
        QCOMPARE(end.value("name"), "nightly");
        QCOMPARE(end.value("failed").toInt(), 3);
    }

    // The token sent at once reaches the first start; a different one restarts the studio with
    // it. It is on no command line.
    void tokenReachesTheStudio()
    {
        const QString record = m_res->path("server.json");
        setServerBehaviour({{"listen", true}, {"pidFile", m_res->path("server.pid")}, {"record", record}});
        // The supervisor this attach starts keeps its environment: a slow choice, a staging check.
        setEnv("FIXTURE_UPDATER_CHOOSE_SLEEP_MS", "800");
        setEnv("FIXTURE_UPDATER_CHECK", R"({"status":"staged","version":"2.0.0"})");
        Attach attach;
        attach.send(HostCommand{HostCommand::Token, "invite-first-7f3a"});
        QCOMPARE(attach.until("token").value("where"), "memory"); // no keyring on this host
        const QJsonObject running = attach.until("state", "running");
        QVERIFY(!running.isEmpty());
        const auto envOf = [&] { return readRecords(record).value(0).value("env").toObject(); };
        QCOMPARE(envOf().value("ORVANE_API_KEY"), "invite-first-7f3a");
        QVERIFY(processesWith("invite-first", {}, true).isEmpty());

        // The same token again changes nothing; another restarts the studio with it. The check
        // the window asks for then looks once that restart chose its bundle, slow as the choice
        // is: what it stages is news to the studio that runs.
        attach.send(HostCommand{HostCommand::Token, "invite-first-7f3a"});
        attach.send(HostCommand{HostCommand::Token, "invite-second-91c2"});
        attach.send(HostCommand{HostCommand::Check});
        QJsonObject again; // the restarted studio, and the check's answer, in either order
        for (bool checked = false; again.isEmpty() || !checked;) {
            const QJsonObject line = attach.next();
            QVERIFY(!line.isEmpty());
            if (line.value("type") == "state" && line.value("state") == "running")
                again = line;
            checked = checked || line.value("type") == "checked";
        }
        QVERIFY(again.value("pid") != running.value("pid"));
        QCOMPARE(envOf().value("ORVANE_API_KEY"), "invite-second-91c2");
        QVERIFY(processesWith("invite-second", {}, true).isEmpty());
        const QString log = hostLog();
        QVERIFY2(log.lastIndexOf("start port ") < log.lastIndexOf(R"(update check: {"status":"staged")"),
                 qPrintable(log.mid(log.lastIndexOf("the invite token changed"))));
        QVERIFY(!log.contains("invite-"));
    }

    // A token that comes once the start under way has launched its server, before its address,
    // reaches the studio: it starts again with it.
    void tokenDuringALaunchReachesTheStudio()
    {
        const QString record = m_res->path("server.json");
        setServerBehaviour({{"listen", true},
                            {"pidFile", m_res->path("server.pid")},
                            {"record", record},
                            {"writes", QJsonArray{"warming up\n"}},
                            {"pauseMs", 2500}});
        Attach attach;
        attach.send(HostCommand{HostCommand::Start}); // the first line: the start goes on without a token
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(m_res->path("server.pid")), 15000);
        attach.send(HostCommand{HostCommand::Token, "invite-late-55d1"});
        QVERIFY(!attach.until("state", "running").isEmpty());
        QCOMPARE(readRecords(record).value(0).value("env").toObject().value("ORVANE_API_KEY"), "invite-late-55d1");
    }

    // A token is never a reason to end a run: while one goes the studio keeps its own token,
    // and says so; the user's agreement (`now`) restarts it.
    void tokenWaitsForTheRun()
    {
        const QString status = m_res->path("status.json");
        writeFile(status, activeStatus("nightly", 3, 40));
        setServerBehaviour({{"listen", true}, {"pidFile", m_res->path("server.pid")}, {"statusFile", status}});
        Attach attach;
        const qint64 studio = attach.until("state", "running").value("pid").toInteger();
        QVERIFY(!attach.until("run").isEmpty());
        attach.send(HostCommand{HostCommand::Token, "invite-other-computer"});
        QVERIFY(!attach.until("token").isEmpty());
        QElapsedTimer watched; // what follows within a few seconds: beats, and no restart
        watched.start();
        while (watched.elapsed() < 4000) {
            const QJsonObject line = attach.next(int(4000 - watched.elapsed()));
            QVERIFY2(line.value("state") != "starting", "the studio was restarted for a token while a run went");
        }
        QVERIFY(processRuns(studio));

        HostCommand now{HostCommand::Token, "invite-other-computer"};
        now.now = true;
        attach.send(now);
        const QJsonObject again = attach.until("state", "running");
        QVERIFY(again.value("pid").toInteger() != studio);
        QCOMPARE(again.value("token").toObject().value("studio"), tokenFingerprint("invite-other-computer"));
    }

    // A later attach (the window launched again) is told at once all that the last one showed:
    // the update staged and its note, the last manual check's outcome as a kind with its
    // version, and the token the studio runs with as a fingerprint, never the token. The
    // supervisor's beat follows every few seconds.
    void aLaterAttachIsToldWhatTheLastOneShowed()
    {
        setEnv("FIXTURE_UPDATER_CHECK", R"({"status":"staged","version":"2.0.0"})");
        auto first = std::make_unique<Attach>();
        first->send(HostCommand{HostCommand::Token, "invite-shown-0b7e"});
        QVERIFY(!first->until("state", "running").isEmpty());
        first->send(HostCommand{HostCommand::Check});
        const QJsonObject found = first->until("checked").value("found").toObject();
        QCOMPARE(found.value("kind"), "staged");
        QCOMPARE(found.value("version"), "2.0.0");
        QVERIFY(!first->until("beat").isEmpty());
        first->closeInput();
        QVERIFY(first->ended());
        first.reset();

        Attach again;
        const QJsonObject state = again.next();
        QCOMPARE(state.value("type"), "state");
        QCOMPARE(state.value("update").toObject().value("ready"), true);
        QCOMPARE(state.value("update").toObject().value("note"), "Update 2.0.0 is ready.");
        QCOMPARE(state.value("lastCheck").toObject().value("kind"), "staged");
        QCOMPARE(state.value("lastCheck").toObject().value("version"), "2.0.0");
        QCOMPARE(state.value("token").toObject().value("studio"), tokenFingerprint("invite-shown-0b7e"));
        QVERIFY(!QJsonDocument(state).toJson().contains("invite-shown"));
    }

    // Lines that are not commands get an error line and change nothing; a flood without a line
    // end grows nothing.
    void badLines()
    {
        Attach attach;
        const qint64 studio = attach.until("state", "running").value("pid").toInteger();
        const qint64 supervisor = processesWith("supervise").value(0);
        const qint64 before = residentKiB(supervisor);
        for (const QByteArray &line : {QByteArray("garbage\n"), QByteArray("{\"cmd\":\"fly\"}\n"),
                                       QByteArray(QByteArray(96 * 1024, 'x') + "\n")})
            attach.send(line);
        QCOMPARE(attach.until("error").value("error"), "not a JSON object");
        QCOMPARE(attach.until("error").value("error"), "unknown command");
        QCOMPARE(attach.until("error").value("error"), "the line is longer than 64 KiB");

        const QByteArray flood(1024 * 1024, '{');
        for (int i = 0; i < 64; ++i)
            attach.send(flood);
        attach.send("\n");
        QCOMPARE(attach.until("error", {}, 60000).value("error"), "the line is longer than 64 KiB");
        const qint64 grown = residentKiB(supervisor) - before;
        qInfo() << "the supervisor grew by" << grown << "KiB during a 64 MiB line";
#ifndef TAVLO_SANITIZE
        QVERIFY2(grown < 16 * 1024, qPrintable(QString::number(grown)));
#endif
        attach.send(HostCommand{HostCommand::Start});
        QCOMPARE(attach.until("state").value("pid").toInteger(), studio);
    }

    // After its idle time with nothing attached and no run, the supervisor ends with its studio.
    void idleEnd()
    {
        Attach attach({QStringLiteral("--idle-hours"), QStringLiteral("0.0005")}); // 1.8 s
        const qint64 studio = attach.until("state", "running").value("pid").toInteger();
        QVERIFY(studio > 0);
        QTest::qWait(2500); // attached, it stays
        QVERIFY(processRuns(studio));
        attach.closeInput();
        QVERIFY(attach.ended());
        QTRY_VERIFY_WITH_TIMEOUT(processesWith("supervise").isEmpty(), 15000);
        QTRY_VERIFY(!processRuns(studio));
        QVERIFY(hostLog().contains("the host's supervisor ends: nothing attached and no run for 0.0005 hours"));
    }

    // `stop` ends the supervisor and the studio, and says so; an attach is told and ends.
    void stop()
    {
        Attach attach;
        const qint64 studio = attach.until("state", "running").value("pid").toInteger();
        const auto [said, status] = hostCommand(QStringLiteral("stop"));
        QCOMPARE(status, 0);
        QCOMPARE(said, "Stopped the host's supervisor and its studio.\n");
        QCOMPARE(attach.until("ending").value("why"), "asked to stop");
        QVERIFY(attach.ended());
        QCOMPARE(attach.exitCode(), 0);
        QVERIFY(!processRuns(studio));
        QTRY_VERIFY(processesWith("supervise").isEmpty());
        const QJsonObject none = QJsonDocument::fromJson(hostCommand(QStringLiteral("status")).first).object();
        QCOMPARE(none.value("state"), "stopped");
        QCOMPARE(none.value("why"), "No supervisor runs on this host.");
        QCOMPARE(hostCommand(QStringLiteral("stop")).first, "No supervisor runs on this host.\n");
    }

    // A supervisor killed outright takes its studio's tree with it; the next attach starts a new
    // one and says the last one ended unexpectedly.
    void supervisorKilled()
    {
        Attach attach;
        const QJsonObject running = attach.until("state", "running");
        const qint64 studio = running.value("pid").toInteger();
        const qint64 supervisor = running.value("supervisorPid").toInteger();
        QVERIFY(!running.contains("lastSupervisor"));
        QVERIFY(::kill(pid_t(supervisor), SIGKILL) == 0);
        QVERIFY(attach.ended());
        QCOMPARE(attach.exitCode(), 1);
        QVERIFY(attach.errors().contains("The host's supervisor ended."));
        QTRY_VERIFY_WITH_TIMEOUT(!processRuns(studio), 10000);

        Attach next;
        const QJsonObject again = next.until("state", "running");
        QVERIFY(again.value("supervisorPid").toInteger() != supervisor);
        QCOMPARE(again.value("lastSupervisor"), "ended unexpectedly");
        QVERIFY(hostLog().contains("the last supervisor ended unexpectedly\n"));
    }

    // A runtime folder that cannot be used is told, and nothing starts.
    void runtimeFolderUnusable()
    {
        const QString notAFolder = m_res->path("runtime-file");
        writeFile(notAFolder, "");
        const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
        setEnv("XDG_RUNTIME_DIR", notAFolder);
        Attach attach;
        QVERIFY(attach.ended());
        setEnv("XDG_RUNTIME_DIR", runtime);
        QCOMPARE(attach.exitCode(), 1);
        const QByteArray said = attach.errors();
        QVERIFY2(said.contains(
                     QByteArray("The runtime folder " + notAFolder.toUtf8() + "/tavlo-studio-host cannot be made")),
                 said);
        QVERIFY(said.contains("Nothing was started."));
        QVERIFY(processesWith("supervise").isEmpty());
    }

    // The reference studio on this machine without a display: a run started in it goes on
    // after the attach ends, and a second attach finds it.
    void referenceStudioRunOutlivesTheAttach()
    {
        setEnv("TAVLO_RESOURCES", QStringLiteral(TAVLO_BUILD_RESOURCES));
        auto first = std::make_unique<Attach>();
        const QJsonObject running = first->until("state", "running");
        const int port = running.value("port").toInt();
        QVERIFY(port > 0);
        QTcpSocket http;
        http.connectToHost(QHostAddress::LocalHost, quint16(port));
        QVERIFY(http.waitForConnected(5000));
        const QByteArray body = R"({"seconds":60,"name":"smoke on iPhone 15"})";
        http.write("POST /api/runs HTTP/1.0\r\nContent-Type: application/json\r\nContent-Length: "
                   + QByteArray::number(body.size()) + "\r\n\r\n" + body);
        QTRY_VERIFY(http.state() == QAbstractSocket::UnconnectedState || http.bytesAvailable() > 0);
        QCOMPARE(first->until("run").value("run").toObject().value("name"), "smoke on iPhone 15");
        first->closeInput();
        QVERIFY(first->ended());
        first.reset();

        Attach second;
        const QJsonObject again = second.until("state", "running");
        QCOMPARE(again.value("pid"), running.value("pid"));
        QCOMPARE(again.value("run").toObject().value("name"), "smoke on iPhone 15");
        QVERIFY(again.value("run").toObject().value("total").toInt() > 0);
    }

private:
    std::unique_ptr<FixtureResources> m_res;
};

QTEST_GUILESS_MAIN(TestHost)
#include "tst_host.moc"
