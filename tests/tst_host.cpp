// The host program, as a window's ssh runs it: `tavlo-studio-host attach` with JSON lines on its
// standard input and output, with the fixture studio (and once the reference studio) behind it.
#include "base/hostforms.h"
#include "base/hostprotocol.h"
#include "base/platform.h"
#include "base/sessionmark.h"
#include "host/hostplaces.h"
#include "host/hostsupervisor.h"
#include "host/hosttokenstore.h"
#include "server/keepawake.h"
#include "server/studiolife.h"
#include "support/corefixture.h"
#include "support/fixtureresources.h"
#include "support/isolation.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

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
    qint64 pid() const { return m_process.processId(); }
    qint64 unsent() const { return m_process.bytesToWrite(); }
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

// A stand-in for caffeinate that writes its life to `life`: "<pid> <arguments>" when it starts,
// "<pid> ended" at TERM, "<pid> saw its process end" when the process its -w names has gone;
// `atOnce`: it ends at once, with status 3.
QString caffeinateStandIn(const QString &life, bool atOnce)
{
    const QString path = QFileInfo(life).path() + u"/caffeinate";
    QFile script(path);
    if (!script.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return {};
    script.write("#!/bin/sh\nlife='" + QFile::encodeName(life)
                 + "'\necho \"$$ $*\" >>\"$life\"\n"
                   "trap 'echo \"$$ ended\" >>\"$life\"; exit 0' TERM\n"
                 + (atOnce ? "exit 3\n" : "")
                 + "while kill -0 \"$3\" 2>/dev/null; do sleep 0.1; done\n"
                   "echo \"$$ saw its process end\" >>\"$life\"\n");
    script.close();
    script.setPermissions(script.permissions() | QFile::ExeOwner);
    return path;
}

QStringList readLife(const QString &life)
{
    QFile file(life);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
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
    void initTestCase()
    {
        requireThrowawayHome();
        // A Mac's form keeps its runtime folder under $TMPDIR: the throwaway one here, too.
        setEnv("TMPDIR", qEnvironmentVariable("XDG_RUNTIME_DIR"));
    }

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

    // What the window reads from the host's lines.
    void events_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QString>("error"); // empty: an event, as below
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("port");
        QTest::addColumn<int>("done"); // the run's progress, -1 for none
        QTest::addColumn<int>("total");
        // clang-format off
        QTest::newRow("running, on its port") << QByteArray(R"({"type":"state","state":"running","port":4777,"pid":9})") << QString() << int(HostEvent::State) << 4777 << -1 << -1;
        QTest::newRow("running without a port") << QByteArray(R"({"type":"state","state":"running","pid":9})") << "a running studio without a port" << 0 << 0 << 0 << 0;
        QTest::newRow("running on port 0") << QByteArray(R"({"type":"state","state":"running","port":0})") << "a running studio without a port" << 0 << 0 << 0 << 0;
        QTest::newRow("running past the last port") << QByteArray(R"({"type":"state","state":"running","port":65536})") << "a running studio without a port" << 0 << 0 << 0 << 0;
        QTest::newRow("running, the port a text") << QByteArray(R"({"type":"state","state":"running","port":"4777"})") << "a running studio without a port" << 0 << 0 << 0 << 0;
        QTest::newRow("starting needs no port") << QByteArray(R"({"type":"state","state":"starting"})") << QString() << int(HostEvent::State) << 0 << -1 << -1;
        QTest::newRow("an unknown state") << QByteArray(R"({"type":"state","state":"dreaming"})") << "an unknown studio state" << 0 << 0 << 0 << 0;
        QTest::newRow("not JSON") << QByteArray("running") << "not a JSON object" << 0 << 0 << 0 << 0;
        QTest::newRow("too long") << QByteArray(R"({"type":"error","error":")" + QByteArray(kMaxHostLine, 'x') + R"("})") << "the line is too long" << 0 << 0 << 0 << 0;
        QTest::newRow("a run at its last step") << QByteArray(R"({"type":"run","run":{"name":"n","done":40,"total":40}})") << QString() << int(HostEvent::Run) << 0 << 40 << 40;
        QTest::newRow("a run at its first step") << QByteArray(R"({"type":"run","run":{"name":"n","done":0,"total":40}})") << QString() << int(HostEvent::Run) << 0 << 0 << 40;
        QTest::newRow("a run past its end") << QByteArray(R"({"type":"run","run":{"name":"n","done":41,"total":40}})") << QString() << int(HostEvent::Run) << 0 << -1 << -1;
        QTest::newRow("a run without a total") << QByteArray(R"({"type":"run","run":{"name":"n","done":3,"total":0}})") << QString() << int(HostEvent::Run) << 0 << -1 << -1;
        QTest::newRow("a state with a run at its last step") << QByteArray(R"({"type":"state","state":"running","port":80,"run":{"name":"n","done":40,"total":40}})") << QString() << int(HostEvent::State) << 80 << 40 << 40;
        QTest::newRow("a newer host's line") << QByteArray(R"({"type":"hologram"})") << QString() << int(HostEvent::Unknown) << 0 << -1 << -1;
        // clang-format on
    }
    void events()
    {
        QFETCH(QByteArray, line);
        QFETCH(QString, error);
        QFETCH(int, kind);
        QFETCH(int, port);
        QFETCH(int, done);
        QFETCH(int, total);
        const auto parsed = parseHostEvent(line);
        if (!error.isEmpty()) {
            QVERIFY(std::holds_alternative<QString>(parsed));
            QCOMPARE(std::get<QString>(parsed), error);
            return;
        }
        QVERIFY(std::holds_alternative<HostEvent>(parsed));
        const HostEvent event = std::get<HostEvent>(parsed);
        QCOMPARE(int(event.kind), kind);
        QCOMPARE(event.state.port, port);
        const std::optional<RunStatus> run = kind == HostEvent::State ? event.state.run : event.run;
        const std::optional<RunProgress> progress = run ? run->progress : std::nullopt;
        QCOMPARE(progress ? progress->done : -1, done);
        QCOMPARE(progress ? progress->total : -1, total);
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

    // The command line: what it refuses says why and starts nothing.
    void theCommandLine_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("said"); // the first line of its output
        const QString hours = QStringLiteral("tavlo-studio-host: --idle-hours takes a number of hours above 0: ");
        QTest::newRow("no hours") << QStringList{"--idle-hours", "0", "attach"} << 2 << hours + "0";
        QTest::newRow("no hours, joined") << QStringList{"status", "--idle-hours=0"} << 2 << hours + "0";
        QTest::newRow("fewer than none") << QStringList{"--idle-hours", "-1", "status"} << 2 << hours + "-1";
        QTest::newRow("a word") << QStringList{"--idle-hours", "eight", "status"} << 2 << hours + "eight";
        QTest::newRow("not a number") << QStringList{"--idle-hours", "nan", "status"} << 2 << hours + "nan";
        QTest::newRow("without end") << QStringList{"--idle-hours", "inf", "status"} << 2 << hours + "inf";
        QTest::newRow("more than a year") << QStringList{"--idle-hours", "9000", "status"} << 2 << hours + "9000";
        // An hour's billionth is no time at all: a supervisor started with it would end at once.
        QTest::newRow("too little to count") << QStringList{"--idle-hours", "1e-9", "status"} << 2 << hours + "1e-9";
        QTest::newRow("the value missing") << QStringList{"status", "--idle-hours"} << 2 << hours + "nothing";
        QTest::newRow("an unknown argument")
            << QStringList{"attach", "--verbose"} << 2 << "tavlo-studio-host: unknown argument: --verbose";
        QTest::newRow("two commands") << QStringList{"attach", "stop"} << 2
                                      << "tavlo-studio-host: one command at a time: stop after another";
        QTest::newRow("no command") << QStringList{} << 2
                                    << "tavlo-studio-host: a command is needed: attach, status, stop or log";
        QTest::newRow("hours in a sound range")
            << QStringList{"--idle-hours", "0.5", "--version"} << 0 << "tavlo-studio-host " TAVLO_VERSION;
        QTest::newRow("help with another command") << QStringList{"attach", "--help"} << 0
                                                   << "Usage: tavlo-studio-host [--idle-hours N] attach | status | "
                                                      "stop | log";
    }
    void theCommandLine()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, status);
        QFETCH(QString, said);
        QProcess host;
        host.setProcessChannelMode(QProcess::MergedChannels);
        host.start(kHost, arguments);
        host.closeWriteChannel();
        QVERIFY(host.waitForFinished(20000));
        const QStringList lines = QString::fromLocal8Bit(host.readAll()).split(u'\n');
        QCOMPARE(lines.value(0), said);
        QCOMPARE(host.exitCode(), status);
        if (status == 2)
            QCOMPARE(lines.value(1), "Try 'tavlo-studio-host --help'.");
        QVERIFY(processesWith("supervise").isEmpty());
    }

    // `log` prints the log's last 200 lines, exactly, however long the log is.
    void logPrintsItsEnd_data()
    {
        QTest::addColumn<int>("lines");
        QTest::addColumn<bool>("lineEnd"); // the last line ends with one
        QTest::addColumn<int>("from"); // the first line printed
        QTest::newRow("a few") << 3 << true << 1;
        QTest::newRow("exactly 200") << 200 << true << 1;
        QTest::newRow("201") << 201 << true << 2;
        QTest::newRow("250") << 250 << true << 51;
        QTest::newRow("250, the last one unfinished") << 250 << false << 51;
        QTest::newRow("many more than fit in a read") << 60000 << true << 59801;
    }
    void logPrintsItsEnd()
    {
        QFETCH(int, lines);
        QFETCH(bool, lineEnd);
        QFETCH(int, from);
        const auto line = [](int n) -> QByteArray {
            return "line " + QByteArray::number(n) + ' ' + QByteArray(20, 'x');
        };
        QByteArray log;
        for (int n = 1; n <= lines; ++n)
            log += line(n) + QByteArray(n < lines || lineEnd ? "\n" : "");
        const QString path = QDir::homePath() + u"/.local/state/TavloStudio/TavloStudio-host.log";
        QDir().mkpath(QFileInfo(path).path());
        writeFile(path, log);
        QByteArray expected;
        for (int n = from; n <= lines; ++n)
            expected += line(n) + QByteArray(n < lines || lineEnd ? "\n" : "");
        const auto [printed, status] = hostCommand(QStringLiteral("log"));
        QCOMPARE(status, 0);
        QCOMPARE(printed.count('\n') + (lineEnd ? 0 : 1), lines - from + 1);
        QCOMPARE(printed, expected);
    }

    // The first line says where the studio stands, and a later change follows. A studio that
    // cannot start is told, and the attach stays to relay a later start.
    void firstLine_data()
    {
        QTest::addColumn<QJsonObject>("behaviour");
        QTest::addColumn<bool>("noNode");
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("why");
        // What kind of end it was, for a window to word, and what it said as its own.
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("detail");
        QTest::newRow("runs") << QJsonObject{{"listen", true}} << false << "running"
                              << ""
                              << ""
                              << "";
        QTest::newRow("ends with an error")
            << QJsonObject{{"writes", QJsonArray{"boom: no simulators\n"}}, {"exitCode", 3}} << false << "failed"
            << "boom: no simulators"
            << "endedWithError"
            << "boom: no simulators";
        QTest::newRow("the checks fail") << QJsonObject{{"listen", true}} << true << "failed"
                                         << "Node.js"
                                         << "nodeUnusable"
                                         << "";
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
        // Its system, which a window reads, and an older one passes over.
        QCOMPARE(first.value("system"), kHostSystem);
        const auto parsed = parseHostEvent(QJsonDocument(first).toJson(QJsonDocument::Compact));
        QCOMPARE(std::get<HostEvent>(parsed).state.system, kHostSystem);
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
        QFETCH(QString, failure);
        QFETCH(QString, detail);
        const QJsonObject told = then.value("failure").toObject();
        QCOMPARE(told.value("kind").toString(), failure);
        QVERIFY2(told.value("detail").toString().contains(detail), qPrintable(told.value("detail").toString()));
        QCOMPARE(std::get<HostEvent>(parseHostEvent(QJsonDocument(then).toJson(QJsonDocument::Compact))).state.failure,
                 (StudioFailure{failureKindOf(failure), told.value("detail").toString()}));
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

    // The token it runs with, sent again (a window that attaches anew), restarts nothing.
    void theSameTokenRestartsNothing()
    {
        Attach attach;
        attach.send(HostCommand{HostCommand::Token, "invite-same-5e1d"});
        QCOMPARE(attach.until("token").value("where"), "memory");
        // Whether it came before the first start or restarted it, the studio runs with it.
        const auto runningPid = [] {
            const QJsonObject state = QJsonDocument::fromJson(hostCommand(QStringLiteral("status")).first).object();
            return state.value("state") == "running" ? state.value("pid").toInteger() : 0;
        };
        QTRY_VERIFY_WITH_TIMEOUT(runningPid() > 0, 20000);
        const qint64 studio = runningPid();
        const qsizetype starts = hostLog().count("start port ");
        Attach again;
        QVERIFY(!again.until("state", "running").isEmpty());
        again.send(HostCommand{HostCommand::Token, "invite-same-5e1d"});
        attach.send(HostCommand{HostCommand::Token, "invite-same-5e1d"});
        // A check's answer follows what the token did.
        again.send(HostCommand{HostCommand::Check});
        for (QJsonObject line = again.next(); line.value("type") != "checked"; line = again.next()) {
            QVERIFY(!line.isEmpty());
            QVERIFY2(line.value("type") != "state" || line.value("state") == "running",
                     qPrintable(line.value("state").toString()));
        }
        QTest::qWait(500); // what a restart would say has had time to come
        QCOMPARE(hostLog().count("start port "), starts);
        QCOMPARE(runningPid(), studio);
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
        // ... with what the check that left it found, for a window to word it.
        QCOMPARE(state.value("update").toObject().value("found").toObject(),
                 (QJsonObject{{"kind", "staged"}, {"version", "2.0.0"}}));
        QCOMPARE(state.value("lastCheck").toObject().value("kind"), "staged");
        QCOMPARE(state.value("lastCheck").toObject().value("version"), "2.0.0");
        QCOMPARE(state.value("token").toObject().value("studio"), tokenFingerprint("invite-shown-0b7e"));
        QVERIFY(!QJsonDocument(state).toJson().contains("invite-shown"));
    }

    // A check the window asked for is answered whatever comes between: a start it waited for
    // that ends in a stop, or a new token that drops the check under way.
    void aCheckIsAlwaysAnswered_data()
    {
        QTest::addColumn<QString>("meanwhile");
        QTest::newRow("the start it waits for runs") << "";
        QTest::newRow("the start it waits for ends in a stop") << "stop";
        QTest::newRow("a new token drops the check under way") << "token";
    }
    void aCheckIsAlwaysAnswered()
    {
        QFETCH(QString, meanwhile);
        // The supervisor this attach starts keeps its environment: a slow choice, a slow check.
        setEnv("FIXTURE_UPDATER_CHOOSE_SLEEP_MS", "1500");
        Attach attach;
        QVERIFY(!attach.until("state", "running").isEmpty());
        if (meanwhile == "token") {
            attach.send(HostCommand{HostCommand::Check});
            attach.send(HostCommand{HostCommand::Token, "invite-new-77aa"});
        } else {
            // A new token restarts the studio, slowly: the check waits for that start.
            attach.send(HostCommand{HostCommand::Token, "invite-new-77aa"});
            attach.send(HostCommand{HostCommand::Check});
            if (meanwhile == "stop")
                attach.send(HostCommand{HostCommand::Stop});
        }
        const QJsonObject answer = attach.until("checked", {}, 30000);
        QVERIFY(!answer.isEmpty());
        // What it found, as a kind the window words.
        QVERIFY(!answer.value("found").toObject().value("kind").toString().isEmpty());
        if (meanwhile == "stop")
            QCOMPARE(QJsonDocument::fromJson(hostCommand(QStringLiteral("status")).first).object().value("state"),
                     "stopped");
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

    // A command the host refuses is told by its kind, for the window to word, beside the host's
    // English; a line it cannot take has no kind.
    void refusalsSayTheirKind()
    {
        Attach attach;
        attach.until("state", "running");
        attach.send(HostCommand{HostCommand::UsePrevious}); // the built-in version runs
        const QJsonObject refused = attach.until("error");
        QCOMPARE(refused.value("error"), "the built-in version runs: there is no earlier one to go back to");
        QCOMPARE(refused.value("kind"), "noEarlierVersion");
        const auto told = parseHostEvent(QJsonDocument(refused).toJson(QJsonDocument::Compact));
        QCOMPARE(std::get<HostEvent>(told).refusal, HostRefusal::NoEarlierVersion);
        attach.send("{\"cmd\":\"fly\"}\n");
        QCOMPARE(attach.until("error").value("kind"), QJsonValue(QJsonValue::Undefined));
    }

    // A supervisor that reads nothing (stopped here) holds the attach back: it stops reading
    // from the window once a little waits, and its memory stays bounded under a flood.
    void theAttachWaitsForASupervisorThatReadsNothing()
    {
        Attach attach;
        const QJsonObject running = attach.until("state", "running");
        const qint64 supervisor = running.value("supervisorPid").toInteger();
        QVERIFY(supervisor > 0);
        const qint64 before = residentKiB(attach.pid());
        QVERIFY(::kill(pid_t(supervisor), SIGSTOP) == 0);
        const auto goOn = qScopeGuard([&] { ::kill(pid_t(supervisor), SIGCONT); });
        const QByteArray flood(1024 * 1024, 'x'); // one line, far too long
        for (int i = 0; i < 32; ++i)
            attach.send(flood);
        QTest::qWait(1500); // what it would read by now, it has
        const qint64 grown = residentKiB(attach.pid()) - before;
        qInfo() << "the attach grew by" << grown << "KiB, with" << attach.unsent() / 1024 << "KiB not taken";
        // It holds a mebibyte for the supervisor, and the pipe a little more: the rest waits here.
        QVERIFY2(attach.unsent() > 28 * 1024 * 1024, qPrintable(QString::number(attach.unsent())));
#ifndef TAVLO_SANITIZE
        QVERIFY2(grown < 4 * 1024, qPrintable(QString::number(grown)));
#endif
        // Going on, the supervisor takes the rest, and the line's end is told.
        QVERIFY(::kill(pid_t(supervisor), SIGCONT) == 0);
        attach.send("\n");
        QCOMPARE(attach.until("error", {}, 60000).value("error"), "the line is longer than 64 KiB");
    }

    // After its idle time with nothing attached and no run, the supervisor ends with its studio;
    // a run going holds it, and its idle time counts from the run's end.
    void idleEnd_data()
    {
        QTest::addColumn<bool>("runGoing");
        QTest::newRow("nothing attached, no run") << false;
        QTest::newRow("nothing attached, a run going") << true;
    }
    void idleEnd()
    {
        QFETCH(bool, runGoing);
        const QString status = m_res->path("status.json");
        writeFile(status, runGoing ? activeStatus("nightly", 3, 40) : R"({"activeRun":null})");
        setServerBehaviour({{"listen", true}, {"pidFile", m_res->path("server.pid")}, {"statusFile", status}});
        Attach attach({QStringLiteral("--idle-hours"), QStringLiteral("0.0005")}); // 1.8 s
        const qint64 studio = attach.until("state", "running").value("pid").toInteger();
        QVERIFY(studio > 0);
        if (runGoing)
            QCOMPARE(attach.until("run").value("run").toObject().value("name"), "nightly");
        QTest::qWait(2500); // attached, it stays
        QVERIFY(processRuns(studio));
        attach.closeInput();
        QVERIFY(attach.ended());
        if (runGoing) {
            QTest::qWait(4000); // twice its idle time and more: the run holds it
            QVERIFY2(!processesWith("supervise").isEmpty(), qPrintable(hostLog()));
            QVERIFY(processRuns(studio));
            writeFile(status, R"({"activeRun":null,"lastRun":{"result":"passed","passed":40,"failed":0}})");
        }
        QTRY_VERIFY_WITH_TIMEOUT(processesWith("supervise").isEmpty(), 15000);
        QTRY_VERIFY(!processRuns(studio));
        QVERIFY(hostLog().contains("the host's supervisor ends: nothing attached and no run for 0.0005 hours"));
    }

    // The supervisor checks for updates at the studio's first start and then again on its
    // interval, whether or not a window is attached.
    void updateChecksRepeat()
    {
        const QString record = m_res->path("updater-record.jsonl");
        setEnv("FIXTURE_UPDATER_RECORD", record);
        const auto unset = qScopeGuard([] { setEnv("FIXTURE_UPDATER_RECORD", {}); });
        HostTokenStore tokens(nullptr);
        tokens.saveKey(QStringLiteral("tok-Host-3e81"), this, [](const TokenStore::Saved &) {});
        SystemClock clock;
        Limits limits = testLimits();
        limits.updateInterval = std::chrono::seconds(1);
        QTemporaryDir runtime;
        HostSupervisor supervisor(m_res->locations(), tokens, clock, limits, std::chrono::hours(1), LastSession{});
        QVERIFY(supervisor.listen(runtime.filePath(QStringLiteral("host.socket"))));
        supervisor.begin();
        // The first start's check and two on the interval.
        QTRY_VERIFY_WITH_TIMEOUT(verbsIn(record).count(u"check"_qs) >= 3, 20'000);
        const QList<QJsonObject> checks = readRecords(record);
        QVERIFY(std::all_of(checks.begin(), checks.end(), [](const QJsonObject &run) {
            return run.value("verb").toString() != u"check"
                || run.value("env").toObject().value("TAVLO_HUB_TOKEN").toString() == u"tok-Host-3e81";
        }));
        QSignalSpy finished(&supervisor, &HostSupervisor::finished);
        supervisor.quit(QStringLiteral("the test ends"));
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 15'000);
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
    // one and says the last one ended unexpectedly. Asked to end by SIGTERM (the host's session
    // ending), it tells each attach that it ends, and the next one has nothing to say of it.
    void supervisorEnds_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("killed") << int(SIGKILL);
        QTest::newRow("terminated") << int(SIGTERM);
    }
    void supervisorEnds()
    {
        QFETCH(int, signal);
        const bool killed = signal == SIGKILL;
        Attach attach, other;
        const QJsonObject running = attach.until("state", "running");
        QVERIFY(!other.until("state", "running").isEmpty());
        const qint64 studio = running.value("pid").toInteger();
        const qint64 supervisor = running.value("supervisorPid").toInteger();
        QVERIFY(!running.contains("lastSupervisor"));
        QVERIFY(::kill(pid_t(supervisor), signal) == 0);
        for (Attach *each : {&attach, &other}) {
            if (!killed)
                QCOMPARE(each->until("ending").value("why"), "ended by a signal");
            QVERIFY(each->ended());
            QCOMPARE(each->exitCode(), killed ? 1 : 0);
            QCOMPARE(each->errors().contains("The host's supervisor ended."), killed);
        }
        QTRY_VERIFY_WITH_TIMEOUT(!processRuns(studio), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!processRuns(supervisor), 10000);

        Attach next;
        const QJsonObject again = next.until("state", "running");
        QVERIFY(again.value("supervisorPid").toInteger() != supervisor);
        if (killed) {
            QCOMPARE(again.value("lastSupervisor"), "ended unexpectedly");
            QVERIFY(hostLog().contains("the last supervisor ended unexpectedly\n"));
        } else {
            QVERIFY(!again.contains("lastSupervisor"));
            QVERIFY(!hostLog().contains("the last supervisor ended unexpectedly"));
        }
    }

    // A runtime folder that cannot be used, or that another user holds, is told, and nothing
    // starts.
    void runtimeFolderUnusable_data()
    {
        QTest::addColumn<bool>("anotherUsers"); // else a file where the base folder would be
        QTest::addColumn<QString>("why");
        QTest::newRow("the base is a file") << false << " cannot be made";
        QTest::newRow("another user's folder") << true << " belongs to another user.";
    }
    void runtimeFolderUnusable()
    {
        QFETCH(bool, anotherUsers);
        QFETCH(QString, why);
        const QString base = m_res->path("runtime");
        if (anotherUsers) {
            if (::geteuid() != 0)
                QSKIP("only root can give a folder to another user");
            QVERIFY(QDir().mkpath(base + u"/tavlo-studio-host"));
            QCOMPARE(::chown(QFile::encodeName(base + u"/tavlo-studio-host").constData(), 65534, 65534), 0);
        } else {
            writeFile(base, "");
        }
        const char *variable = runtimeBaseVariable();
        const QString runtime = qEnvironmentVariable(variable);
        setEnv(variable, base);
        Attach attach;
        QVERIFY(attach.ended());
        setEnv(variable, runtime);
        QCOMPARE(attach.exitCode(), 1);
        const QByteArray said = attach.errors();
        QVERIFY2(said.contains(QByteArray("The runtime folder " + base.toUtf8() + "/tavlo-studio-host" + why.toUtf8())),
                 said);
        QVERIFY(said.contains("Nothing was started."));
        QVERIFY(processesWith("supervise").isEmpty());
    }

    // A process of another user that reaches the supervisor's socket is refused: it gets no
    // line at all.
    void anotherUsersProcessGetsNoLine()
    {
        if (::geteuid() != 0)
            QSKIP("only root can speak as another user");
        Attach attach;
        QVERIFY(!attach.until("state", "running").isEmpty());
        // The way in opened to everyone, as a careless setup might.
        const QString folder = qEnvironmentVariable(runtimeBaseVariable()) + u"/tavlo-studio-host";
        const QByteArray socketPath = QFile::encodeName(folder + u"/supervisor.sock");
        QList<std::pair<QByteArray, mode_t>> opened; // each folder on the way, with its mode
        for (QString path = folder; path != u"/"; path = QFileInfo(path).path()) {
            struct stat status = {};
            QCOMPARE(::stat(QFile::encodeName(path).constData(), &status), 0);
            if ((status.st_mode & S_IXOTH) == 0) {
                opened.append({QFile::encodeName(path), status.st_mode & 07777});
                QCOMPARE(::chmod(opened.last().first.constData(), opened.last().second | S_IXOTH), 0);
            }
        }
        const auto closeAgain = qScopeGuard([&] {
            for (const auto &[path, mode] : opened)
                ::chmod(path.constData(), mode);
        });
        QCOMPARE(::chmod(socketPath.constData(), 0777), 0);
        int heard[2];
        QCOMPARE(::pipe(heard), 0);
        const pid_t child = ::fork();
        if (child == 0) {
            // As nobody: connect, and pass on whatever comes within two seconds.
            ::close(heard[0]);
            if (::setgid(65534) != 0 || ::setuid(65534) != 0)
                ::_exit(3);
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            std::strncpy(address.sun_path, socketPath.constData(), sizeof address.sun_path - 1);
            if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0)
                ::_exit(4);
            [[maybe_unused]] auto asked = ::write(fd, "{\"cmd\":\"start\"}\n", 16);
            char buffer[256];
            pollfd wait{fd, POLLIN, 0};
            const ssize_t got = ::poll(&wait, 1, 2000) > 0 ? ::read(fd, buffer, sizeof buffer) : 0;
            if (got > 0) [[maybe_unused]]
                auto told = ::write(heard[1], buffer, size_t(got));
            ::_exit(0);
        }
        ::close(heard[1]);
        int status = 0;
        QCOMPARE(::waitpid(child, &status, 0), child);
        QByteArray got(256, '\0');
        const ssize_t read = ::read(heard[0], got.data(), size_t(got.size()));
        ::close(heard[0]);
        QCOMPARE(WEXITSTATUS(status), 0); // it reached the socket
        QCOMPARE(QByteArray(got.constData(), int(std::max<ssize_t>(read, 0))), QByteArray());
        // The user's own attach goes on.
        attach.send(HostCommand{HostCommand::Check});
        QVERIFY(!attach.until("checked").isEmpty());
    }

    // The runtime folder's base: Linux's $XDG_RUNTIME_DIR as it is (the folder's own checks
    // refuse another user's); a Mac's $TMPDIR only when it is the user's own, else the same
    // fallback as an unset one.
    void runtimeBases_data()
    {
        QTest::addColumn<bool>("mac");
        QTest::addColumn<QString>("variable");
        QTest::addColumn<int>("owner"); // -1: not there
        QTest::addColumn<QString>("base");
        const QString fallback = "/tmp/tavlo-studio-host-1000";
        QTest::newRow("linux: the runtime folder") << false << "/run/user/1000" << 1000 << "/run/user/1000";
        QTest::newRow("linux: unset") << false << "" << -1 << fallback;
        QTest::newRow("linux: another's, for its checks") << false << "/run/user/0" << 0 << "/run/user/0";
        QTest::newRow("mac: the user's own") << true << "/var/folders/x1/abc/T/" << 1000 << "/var/folders/x1/abc/T";
        QTest::newRow("mac: unset") << true << "" << -1 << fallback;
        QTest::newRow("mac: shared") << true << "/tmp" << 0 << fallback;
        QTest::newRow("mac: not made yet") << true << "/var/folders/x1/new" << -1 << "/var/folders/x1/new";
    }
    void runtimeBases()
    {
        QFETCH(bool, mac);
        QFETCH(QString, variable);
        QFETCH(int, owner);
        QFETCH(QString, base);
        const auto form = mac ? HostForms::RuntimeBase::TmpDir : HostForms::RuntimeBase::XdgRuntimeDir;
        QCOMPARE(runtimeBase(form, variable, owner < 0 ? std::nullopt : std::optional<uint>(uint(owner)), 1000), base);
    }

    // The host program finds its resources as an install lays them out: the build tree's beside
    // it, a Mac's application bundle's (Contents/MacOS beside Contents/Resources), and under the
    // install's prefix (bin beside share/tavlo-studio).
    void resourcesAsInstalled_data()
    {
        QTest::addColumn<QString>("program"); // its folder, from the layout's root
        QTest::addColumn<QString>("resources");
        QTest::addColumn<bool>("found");
        const bool mac = kHostForms.layout == HostForms::Layout::Mac;
        QTest::newRow("beside") << "bin"
                                << "bin/resources" << true;
        QTest::newRow("an application bundle") << "Tavlo Studio.app/Contents/MacOS"
                                               << "Tavlo Studio.app/Contents/Resources" << mac;
        QTest::newRow("under the prefix") << "bin"
                                          << "share/tavlo-studio" << true;
    }
    void resourcesAsInstalled()
    {
        QFETCH(QString, program);
        QFETCH(QString, resources);
        QFETCH(bool, found);
        QTemporaryDir root;
        QVERIFY(QDir(root.path()).mkpath(program));
        const QString bin = root.filePath(program);
        for (const QString &name : {kHost, QStringLiteral(TAVLO_GUARD)})
            QVERIFY(QFile::copy(name, bin + u'/' + QFileInfo(name).fileName()));
        QVERIFY(QDir(root.path()).mkpath(QFileInfo(root.filePath(resources)).path()));
        QVERIFY(QFile::link(m_res->res(), root.filePath(resources)));
        setEnv("TAVLO_RESOURCES", {});

        QProcess attach;
        attach.start(bin + u"/tavlo-studio-host", {"attach"});
        QVERIFY(attach.waitForStarted());
        const auto stop = qScopeGuard([&] {
            attach.kill();
            attach.waitForFinished();
            QProcess::execute(bin + u"/tavlo-studio-host", {"stop"});
        });
        const QString until = found ? "\"running\"" : "\"failed\"";
        QByteArray seen;
        QTRY_VERIFY_WITH_TIMEOUT((seen += attach.readAllStandardOutput()).contains(until.toUtf8()), 20000);
        if (!found)
            QVERIFY(seen.contains("The folder with Studio's code and Node was not found"));
    }

    // A Mac's host is held awake by caffeinate while it wants to be: started with `-i -w` and this
    // process (so that it also ends when this process ends, however it ends), ended when let go,
    // and killed with its holder.
    void caffeinateLife()
    {
        const QString life = m_res->path("caffeinate.life");
        const QString standIn = caffeinateStandIn(life, false);
        auto hold = std::make_unique<CaffeinateHold>(standIn);
        hold->hold();
        QTRY_VERIFY(readLife(life).size() == 1);
        const QStringList started = readLife(life).first().split(' ');
        QCOMPARE(started.mid(1), (QStringList{"-i", "-w", QString::number(QCoreApplication::applicationPid())}));
        const qint64 first = started.first().toLongLong();
        hold->hold(); // held already: nothing more
        hold->release();
        QTRY_COMPARE(readLife(life).value(1), QString::number(first) + " ended");
        QTRY_VERIFY(!processRuns(first));
        QCOMPARE(readLife(life).size(), 2);
        QVERIFY(logText().contains("keeping the computer awake (caffeinate): a test is running\n"));
        QVERIFY(logText().contains("no longer keeping the computer awake\n"));

        // Held again, then its holder goes: nothing is left behind.
        hold->hold();
        QTRY_VERIFY(readLife(life).size() == 3);
        const qint64 second = readLife(life).at(2).split(' ').first().toLongLong();
        QVERIFY(second != first && processRuns(second));
        hold.reset();
        QTRY_VERIFY(!processRuns(second));
        QVERIFY(!logText().contains("could not keep"));
    }

    // A caffeinate that is missing or ends at once is said once, and nothing else follows.
    void caffeinateThatCannotHold_data()
    {
        QTest::addColumn<bool>("missing"); // else it ends at once
        QTest::addColumn<QString>("said");
        QTest::newRow("missing") << true << "cannot be run";
        QTest::newRow("ends at once") << false << "ended with status 3";
    }
    void caffeinateThatCannotHold()
    {
        QFETCH(bool, missing);
        QFETCH(QString, said);
        const QString life = m_res->path("caffeinate.life");
        const QString program = missing ? m_res->path("no-caffeinate") : caffeinateStandIn(life, true);
        const qsizetype before = logText().count("could not keep the computer awake");
        CaffeinateHold hold(program);
        const QString line = "could not keep the computer awake: " + program + " " + said;
        for (int time = 1; time <= 2; ++time) {
            hold.hold();
            if (time == 1)
                QTRY_VERIFY(logText().contains(line));
            QTRY_COMPARE(readLife(life).size(), missing ? 0 : time);
            hold.release();
        }
        QCOMPARE(logText().count("could not keep the computer awake"), before + 1);
        QVERIFY(logText().contains("; the run goes on, but the host may sleep\n"));
    }

    // Through the host program: a Mac's form holds the host awake through caffeinate while a run
    // goes, and no longer once it has ended or the supervisor has gone; Linux's runs none.
    void aRunKeepsTheHostAwake()
    {
        const QString life = m_res->path("caffeinate.life");
        setEnv("TAVLO_CAFFEINATE", caffeinateStandIn(life, false));
        const auto unset = qScopeGuard([] { setEnv("TAVLO_CAFFEINATE", {}); });
        const QString status = m_res->path("status.json");
        writeFile(status, activeStatus("nightly", 3, 40));
        setServerBehaviour({{"listen", true}, {"pidFile", m_res->path("server.pid")}, {"statusFile", status}});
        Attach attach;
        const qint64 supervisor = attach.until("state", "running").value("supervisorPid").toInteger();
        QVERIFY(!attach.until("run").isEmpty());
        if (kHostForms.awake != HostForms::Awake::Caffeinate) {
            QTRY_VERIFY(hostLog().contains("could not keep the computer awake"));
            QVERIFY(readLife(life).isEmpty());
            return;
        }
        QTRY_VERIFY(readLife(life).size() == 1);
        QStringList started = readLife(life).first().split(' ');
        QCOMPARE(started.mid(1), (QStringList{"-i", "-w", QString::number(supervisor)}));
        writeFile(status, R"({"activeRun":null,"lastRun":{"result":"passed","passed":40,"failed":0}})");
        QTRY_VERIFY_WITH_TIMEOUT(readLife(life).value(1) == started.first() + " ended", 15000);

        // The next run holds it anew; a supervisor killed takes it along (its -w).
        writeFile(status, activeStatus("nightly", 1, 40));
        QTRY_VERIFY_WITH_TIMEOUT(readLife(life).size() == 3, 15000);
        started = readLife(life).at(2).split(' ');
        QVERIFY(::kill(pid_t(supervisor), SIGKILL) == 0);
        QTRY_VERIFY_WITH_TIMEOUT(readLife(life).value(3) == started.first() + " saw its process end", 15000);
        QTRY_VERIFY(!processRuns(started.first().toLongLong()));
    }

    // The guard's --child-of ends its program with TERM once its parent is gone, however it
    // went: the parent-death signal on Linux, a watch of its own in macOS's form.
    void theGuardsChildEndsWithItsParent()
    {
        QProcess parent;
        parent.start("/bin/sh", {"-c", "\"$0\" --child-of $$ /bin/sleep 1009 & echo $!; wait", TAVLO_GUARD});
        QVERIFY(parent.waitForStarted());
        QTRY_VERIFY(parent.canReadLine());
        const qint64 child = parent.readLine().trimmed().toLongLong();
        QTRY_VERIFY(processRuns(child) && QFile::symLinkTarget(QString("/proc/%1/exe").arg(child)).endsWith("sleep"));
        ::kill(pid_t(parent.processId()), SIGKILL);
        QVERIFY(parent.waitForFinished());
        QTRY_VERIFY(!processRuns(child));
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
