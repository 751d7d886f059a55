#include "hostcommands.h"

#include "base/config.h"
#include "base/hostforms.h"
#include "base/hostprotocol.h"
#include "base/localpeer.h"
#include "base/log.h"
#include "base/sessionmark.h"
#include "base/termination.h"
#include "host/hostplaces.h"
#include "host/hostsupervisor.h"
#include "host/hosttokenstore.h"
#ifndef TAVLO_MAC_FORMS
#include "update/secretstore.h"
#endif

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalSocket>
#include <QLockFile>
#include <QProcess>
#include <QSocketNotifier>
#include <QTimer>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace tavlo {

namespace {

// How long an attach waits for the supervisor it started to listen.
constexpr auto kSupervisorStartWait = std::chrono::seconds(10);
constexpr auto kRetryConnect = std::chrono::milliseconds(50);
// For `status` and `stop` to reach a supervisor that runs, and for its answer.
constexpr int kConnectWaitMs = 2000;
constexpr int kAnswerWaitMs = 5000;
// What the attach takes from its input at a time, and lets wait for the supervisor.
constexpr qsizetype kInputChunk = 64 * 1024;
constexpr qsizetype kMaxUnsent = 1024 * 1024;

void say(FILE *stream, const QString &text)
{
    std::fputs(text.toLocal8Bit().constData(), stream);
    std::fflush(stream);
}

bool writeAll(int fd, QByteArrayView bytes)
{
    while (!bytes.isEmpty()) {
        const ssize_t written = ::write(fd, bytes.data(), size_t(bytes.size()));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        bytes = bytes.sliced(written);
    }
    return true;
}

std::optional<QString> socketPathOrSay()
{
    const RuntimeFolder folder = hostRuntimeFolder();
    if (folder.path.isEmpty()) {
        say(stderr, folder.error + u"\nNothing was started.\n");
        return std::nullopt;
    }
    return hostSocketPath(folder.path);
}

// A supervisor's socket, connected and the user's own; nothing when none answers.
std::unique_ptr<QLocalSocket> connectToSupervisor(const QString &socketPath)
{
    auto socket = std::make_unique<QLocalSocket>();
    socket->setReadBufferSize(kMaxHostLine); // a line at most is held
    socket->connectToServer(socketPath);
    if (!socket->waitForConnected(kConnectWaitMs))
        return nullptr;
    if (!localPeerIsOurs(socket->socketDescriptor())) {
        say(stderr, u"The socket "_qs + socketPath + u" is held by another user's process.\n");
        return nullptr;
    }
    return socket;
}

// The first line a supervisor sends, within the answer's wait; empty when none came.
QByteArray firstLine(QLocalSocket &socket)
{
    QByteArray line;
    QElapsedTimer waited;
    waited.start();
    while (!line.contains('\n') && line.size() <= kMaxHostLine && waited.elapsed() < kAnswerWaitMs) {
        if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(int(kAnswerWaitMs - waited.elapsed())))
            break;
        line += socket.read(kMaxHostLine + 1 - line.size());
    }
    const qsizetype end = line.indexOf('\n');
    return end < 0 ? QByteArray() : line.first(end + 1);
}

// Relays between the supervisor and this process's standard input and output until the input
// closes, starting the supervisor first when none runs.
class AttachRelay : public QObject
{
public:
    AttachRelay(QString socketPath, std::chrono::milliseconds idle)
        : m_socketPath(std::move(socketPath))
        , m_idle(idle)
    {
        // What the supervisor says is passed on as it comes, a line's worth at a time at most.
        m_socket.setReadBufferSize(kMaxHostLine);
        connect(&m_socket, &QLocalSocket::connected, this, &AttachRelay::onConnected);
        connect(&m_socket, &QLocalSocket::errorOccurred, this, &AttachRelay::onError);
        connect(&m_socket, &QLocalSocket::readyRead, this, &AttachRelay::toOutput);
        connect(&m_socket, &QLocalSocket::disconnected, this, &AttachRelay::onDisconnected);
        connect(&m_socket, &QLocalSocket::bytesWritten, this, [this] {
            if (m_input && m_socket.bytesToWrite() < kMaxUnsent / 2)
                m_input->setEnabled(true);
        });
        m_waited.start();
    }

    void begin() { m_socket.connectToServer(m_socketPath); }

private:
    void onConnected()
    {
        if (!localPeerIsOurs(m_socket.socketDescriptor()))
            return fail(u"The socket "_qs + m_socketPath + u" is held by another user's process.");
        m_input = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, this);
        connect(m_input, &QSocketNotifier::activated, this, &AttachRelay::fromInput);
    }

    void onError(QLocalSocket::LocalSocketError error)
    {
        if (m_socket.state() == QLocalSocket::ConnectedState || m_connectedOnce)
            return; // the end of a connection made: `disconnected` says it
        if (error != QLocalSocket::ServerNotFoundError && error != QLocalSocket::ConnectionRefusedError)
            return fail(u"Cannot reach the supervisor at "_qs + m_socketPath + u": " + m_socket.errorString());
        if (!m_started) {
            m_started = true;
            if (!startSupervisor())
                return fail(QStringLiteral("Cannot start the host's supervisor."));
        }
        if (m_waited.elapsed() > std::chrono::milliseconds(kSupervisorStartWait).count())
            return fail(u"The host's supervisor did not start within "_qs
                        + QString::number(std::chrono::seconds(kSupervisorStartWait).count()) + u" seconds: see "
                        + xdgFolder("XDG_STATE_HOME", QStringLiteral(".local/state")) + u"/TavloStudio/"
                        + QString::fromLatin1(kHostLogFileName) + u'.');
        QTimer::singleShot(kRetryConnect, this, [this] { m_socket.connectToServer(m_socketPath); });
    }

    // A daemon of its own: its own session, nothing of this process's input or output, so
    // that the end of the connection that started it ends nothing of it.
    bool startSupervisor()
    {
        QProcess daemon;
        daemon.setProgram(QCoreApplication::applicationFilePath());
        daemon.setArguments({QStringLiteral("supervise"), QStringLiteral("--idle-hours"),
                             QString::number(double(m_idle.count()) / 3'600'000.0, 'g', 12)});
        daemon.setStandardInputFile(QProcess::nullDevice());
        daemon.setStandardOutputFile(QProcess::nullDevice());
        daemon.setStandardErrorFile(QProcess::nullDevice());
        daemon.setWorkingDirectory(QDir::homePath());
        return daemon.startDetached();
    }

    void fromInput()
    {
        char buffer[kInputChunk];
        const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (got < 0 && (errno == EINTR || errno == EAGAIN))
            return;
        if (got <= 0) { // the input closed: the attach ends, and nothing else does
            m_leaving = true;
            m_input->setEnabled(false);
            m_socket.flush();
            m_socket.disconnectFromServer();
            return QCoreApplication::exit(0);
        }
        m_socket.write(buffer, got);
        // A window that sends faster than the supervisor reads waits; nothing grows here.
        if (m_socket.bytesToWrite() > kMaxUnsent)
            m_input->setEnabled(false);
    }

    void toOutput()
    {
        m_connectedOnce = true;
        while (m_socket.bytesAvailable() > 0) {
            const QByteArray bytes = m_socket.read(kMaxHostLine);
            if (bytes.contains("\"type\":\"ending\""))
                m_ending = true;
            if (!writeAll(STDOUT_FILENO, bytes))
                return QCoreApplication::exit(0); // nobody reads any more
        }
    }

    void onDisconnected()
    {
        if (!m_connectedOnce || m_leaving)
            return;
        toOutput();
        if (!m_ending)
            say(stderr, QStringLiteral("The host's supervisor ended.\n"));
        QCoreApplication::exit(m_ending ? 0 : 1);
    }

    void fail(const QString &message)
    {
        say(stderr, message + u'\n');
        QCoreApplication::exit(1);
    }

    const QString m_socketPath;
    const std::chrono::milliseconds m_idle;
    QLocalSocket m_socket;
    QSocketNotifier *m_input = nullptr;
    QElapsedTimer m_waited;
    bool m_started = false;
    bool m_connectedOnce = false;
    bool m_ending = false;
    bool m_leaving = false; // the input closed: this attach ends by its own choice
};

std::optional<std::chrono::milliseconds> idleOf(const QString &text)
{
    bool ok = false;
    const double hours = text.toDouble(&ok);
    if (!ok || !(hours > 0) || hours > 24 * 365)
        return std::nullopt;
    // A value too small to be a millisecond is none at all.
    const qint64 milliseconds = std::llround(hours * 3'600'000.0);
    if (milliseconds < 1)
        return std::nullopt;
    return std::chrono::milliseconds(milliseconds);
}

} // namespace

std::optional<HostCommandLine> readHostCommandLine(const QStringList &arguments, QString *error)
{
    HostCommandLine line;
    std::optional<HostCommandLine::Verb> verb;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        std::optional<HostCommandLine::Verb> named;
        if (argument == u"--help" || argument == u"-h")
            named = HostCommandLine::Help;
        else if (argument == u"--version")
            named = HostCommandLine::Version;
        else if (argument == u"attach")
            named = HostCommandLine::Attach;
        else if (argument == u"status")
            named = HostCommandLine::Status;
        else if (argument == u"stop")
            named = HostCommandLine::Stop;
        else if (argument == u"log")
            named = HostCommandLine::Log;
        else if (argument == u"supervise")
            named = HostCommandLine::Supervise;
        if (named) {
            if (verb && *verb != *named && *named != HostCommandLine::Help && *verb != HostCommandLine::Help) {
                *error = u"one command at a time: "_qs + argument + u" after another";
                return std::nullopt;
            }
            if (!verb || *named == HostCommandLine::Help)
                verb = named;
            continue;
        }
        if (argument == u"--idle-hours" || argument.startsWith(u"--idle-hours=")) {
            const QString value = argument.contains(u'=') ? argument.section(u'=', 1) : arguments.value(++i);
            const auto idle = idleOf(value);
            if (!idle) {
                *error =
                    u"--idle-hours takes a number of hours above 0: "_qs + (value.isEmpty() ? u"nothing"_qs : value);
                return std::nullopt;
            }
            line.idle = *idle;
            continue;
        }
        *error = u"unknown argument: "_qs + argument;
        return std::nullopt;
    }
    if (!verb) {
        *error = QStringLiteral("a command is needed: attach, status, stop or log");
        return std::nullopt;
    }
    line.verb = *verb;
    return line;
}

QString hostHelpText()
{
    return QStringLiteral("Usage: tavlo-studio-host [--idle-hours N] attach | status | stop | log\n"
                          "\n"
                          "Keeps Tavlo Studio's studio running on this machine without a window, for windows that\n"
                          "reach it through SSH.\n"
                          "\n"
                          "  attach            starts this user's supervisor when none runs, then relays JSON lines\n"
                          "                    between it and standard input and output until the input closes;\n"
                          "                    the studio goes on afterwards\n"
                          "  status            prints the supervisor's first line (the studio's state) and ends\n"
                          "  stop              ends the supervisor, the studio and everything it started\n"
                          "  log               prints the last 200 lines of this program's log\n"
                          "  --idle-hours N    a supervisor this starts ends after N hours with nothing attached\n"
                          "                    and no test run going (default 8)\n"
                          "  --help, --version\n"
                          "\n"
                          "The log: ${XDG_STATE_HOME:-~/.local/state}/TavloStudio/TavloStudio-host.log\n"
                          "The resources: TAVLO_RESOURCES when set, else those installed with the program.\n");
}

int runAttach(const HostCommandLine &line)
{
    const std::optional<QString> socketPath = socketPathOrSay();
    if (!socketPath)
        return 1;
    // A reader or a connection that went away is an end to handle, not a signal that ends it
    // (the supervisor, a process of its own, does not inherit this).
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGHUP, SIG_IGN);
    AttachRelay relay(*socketPath, line.idle);
    relay.begin();
    return QCoreApplication::exec();
}

int runStatus()
{
    const std::optional<QString> socketPath = socketPathOrSay();
    if (!socketPath)
        return 1;
    const std::unique_ptr<QLocalSocket> socket = connectToSupervisor(*socketPath);
    QByteArray line = socket ? firstLine(*socket) : QByteArray();
    if (line.isEmpty()) {
        HostState none;
        none.state = StudioState::Stopped;
        none.why = socket ? QStringLiteral("The host's supervisor did not answer.")
                          : QStringLiteral("No supervisor runs on this host.");
        line = stateLine(none);
    }
    return writeAll(STDOUT_FILENO, line) ? 0 : 1;
}

int runStop()
{
    const std::optional<QString> socketPath = socketPathOrSay();
    if (!socketPath)
        return 1;
    const std::unique_ptr<QLocalSocket> socket = connectToSupervisor(*socketPath);
    if (!socket) {
        say(stdout, QStringLiteral("No supervisor runs on this host.\n"));
        return 0;
    }
    socket->write(commandLine({HostCommand::Quit}));
    socket->flush();
    // It ends the studio's tree within the stop's grace, then itself.
    const int wait = int(std::chrono::milliseconds(Limits{}.stopGrace).count()) + kAnswerWaitMs;
    QElapsedTimer waited;
    waited.start();
    while (socket->state() != QLocalSocket::UnconnectedState && waited.elapsed() < wait) {
        socket->waitForReadyRead(int(wait - waited.elapsed()));
        while (socket->bytesAvailable() > 0)
            socket->read(kMaxHostLine); // its lines are not needed, only its end
    }
    if (socket->state() != QLocalSocket::UnconnectedState) {
        say(stderr, u"The host's supervisor did not end within "_qs + QString::number(wait / 1000) + u" seconds.\n");
        return 1;
    }
    say(stdout, QStringLiteral("Stopped the host's supervisor and its studio.\n"));
    return 0;
}

int runSupervisor(const HostCommandLine &line)
{
    // A daemon: a session of its own, so that the end of the connection or terminal that
    // started it is not its end.
    ::setsid();
    const RuntimeFolder folder = hostRuntimeFolder();
    if (folder.path.isEmpty()) {
        log(folder.error + u"\n");
        return 1;
    }
    // One supervisor a user: one that finds another leaves it alone.
    QLockFile lock(hostLockPath(folder.path));
    lock.setStaleLockTime(0); // only a holder that has gone leaves it stale
    if (!lock.tryLock(0)) {
        log(QStringLiteral("another supervisor runs for this user: this one leaves it alone\n"));
        return 0;
    }

    SessionMark mark(hostMarkPath());
    const LastSession last = mark.begin();
    reportFatalSignals(logFilePath(), hostMarkPath());

    const QString bin = executableDir();
    const Locations where{
        .res = findResourceDir(bin),
        .home = QDir::homePath(),
        .supportDir = defaultSupportDir(),
        .serverGuard = findServerGuard(bin),
    };
    // The host's keyring is reached only where its session has a bus; a Mac keeps the token in
    // memory alone (base/hostforms.h).
    std::unique_ptr<TokenStore> keyring;
#ifndef TAVLO_MAC_FORMS
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        keyring = makeTokenStore(QStringLiteral(TAVLO_APP_ID));
#endif
    HostTokenStore tokens(std::move(keyring));
    SystemClock clock;
    HostSupervisor supervisor(where, tokens, clock, Limits{}, line.idle, last);
    if (!supervisor.listen(hostSocketPath(folder.path)))
        return 1;
    QObject::connect(&supervisor, &HostSupervisor::finished, &supervisor, [] { QCoreApplication::exit(0); });
    onTerminationSignals(&supervisor, [&supervisor] { supervisor.quit(QStringLiteral("ended by a signal")); },
                         {SIGTERM, SIGINT});
    supervisor.begin();
    const int status = QCoreApplication::exec();
    mark.end();
    return status;
}

} // namespace tavlo

namespace tavlo {

int runLog(int lines)
{
    QFile file(logFilePath());
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "tavlo-studio-host: no log to read at %s\n", qPrintable(file.fileName()));
        return 1;
    }
    // From the end: a log that grew large is not read whole.
    constexpr qint64 kMostRead = 1024 * 1024;
    if (file.size() > kMostRead)
        file.seek(file.size() - kMostRead);
    QByteArray text = file.read(kMostRead);
    // The start of the last `lines` lines: back from the final line's end, a line's end at a time.
    qsizetype from = text.endsWith('\n') ? text.size() - 1 : text.size();
    for (int seen = 0; from > 0;) {
        const qsizetype end = text.lastIndexOf('\n', from - 1);
        if (end < 0 || ++seen == lines) {
            from = end + 1;
            break;
        }
        from = end;
    }
    std::fwrite(text.constData() + from, 1, size_t(text.size() - from), stdout);
    return 0;
}

} // namespace tavlo
