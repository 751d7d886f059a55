#include "hostconnection.h"

#include "base/commandrunner.h"
#include "base/log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTimer>

namespace tavlo {

namespace {

// What of ssh's error output is kept: its end, where ssh says why it gave up.
constexpr qsizetype kKeptErrors = 16 * 1024;
// A local port taken between its choice and the forward is chosen again, this many times.
constexpr int kForwardTries = 3;
const auto kLogArgument = QStringLiteral(" log");

bool contains(QByteArrayView text, const char *what)
{
    return text.contains(QByteArrayView(what));
}

// The last line ssh wrote that says something, without its line end.
QString lastLine(QByteArrayView errors)
{
    const QList<QByteArray> lines = errors.toByteArray().split('\n');
    for (auto it = lines.crbegin(); it != lines.crend(); ++it) {
        const QByteArray line = it->trimmed();
        if (!line.isEmpty() && !line.startsWith('@'))
            return QString::fromUtf8(line).left(300);
    }
    return {};
}

int freeLoopbackPort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    return probe.serverPort();
}

bool loopbackPortFree(int port)
{
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, quint16(port));
}

QString expandHome(const QString &path)
{
    if (path == u"~" || path.startsWith(u"~/"))
        return QDir::homePath() + path.mid(1);
    return path;
}

} // namespace

QString destinationProblem(const QString &destination)
{
    if (destination.isEmpty())
        return QObject::tr("Type the host as you would give it to ssh.");
    if (destination.startsWith(u'-'))
        return QObject::tr("A host cannot begin with “-”.");
    for (QChar c : destination) {
        if (c.isSpace() || c.category() == QChar::Other_Control || c.category() == QChar::Other_Format)
            return QObject::tr("A host has no spaces or control characters.");
    }
    return {};
}

HostProblem sshProblem(int exitStatus, QByteArrayView errors)
{
    // The remote shell's own: the command is not there, or cannot run.
    if (exitStatus == 127 || exitStatus == 126)
        return HostProblem::NoHostProgram;
    if (contains(errors, "REMOTE HOST IDENTIFICATION HAS CHANGED") || contains(errors, "has changed and you have"))
        return HostProblem::HostKeyChanged;
    if (contains(errors, "host key is known for") || contains(errors, "Host key verification failed"))
        return HostProblem::HostKeyUnknown;
    if (contains(errors, "Permission denied") || contains(errors, "Too many authentication failures"))
        return HostProblem::KeyRefused;
    if (contains(errors, "Could not resolve hostname") || contains(errors, "Name or service not known")
        || contains(errors, "Temporary failure in name resolution"))
        return HostProblem::UnknownName;
    if (contains(errors, "forwarding failed") || contains(errors, "Could not request local forwarding")
        || contains(errors, "cannot listen to port") || contains(errors, "Address already in use"))
        return HostProblem::ForwardRefused;
    if (contains(errors, "timed out") || contains(errors, "Timeout"))
        return HostProblem::TimedOut;
    if (contains(errors, "Connection refused") || contains(errors, "No route to host")
        || contains(errors, "Network is unreachable") || contains(errors, "Connection closed")
        || contains(errors, "Connection reset") || contains(errors, "kex_exchange_identification")
        || contains(errors, "Broken pipe"))
        return HostProblem::Unreachable;
    return HostProblem::Failed;
}

bool retriedAfterLoss(HostProblem problem)
{
    switch (problem) {
    case HostProblem::UnknownName: // no name service while the network is away
    case HostProblem::Unreachable:
    case HostProblem::TimedOut:
    case HostProblem::Failed:
        return true;
    default:
        return false;
    }
}

std::chrono::milliseconds reconnectPause(int attempt, std::chrono::milliseconds first,
                                         std::chrono::milliseconds longest)
{
    std::chrono::milliseconds pause = first;
    for (int i = 1; i < attempt && pause < longest; ++i)
        pause *= 2;
    return std::min(pause, longest);
}

QStringList attachArguments(const HostTarget &target, const QString &controlPath, std::chrono::milliseconds connect)
{
    // An option and its value a line.
    // clang-format off
    return {
        QStringLiteral("-T"),
        // Nobody sees a prompt: a password or a passphrase asked for fails instead.
        QStringLiteral("-o"), QStringLiteral("BatchMode=yes"),
        // A host's key that ssh does not know is asked about in the window; a changed one is refused.
        QStringLiteral("-o"), QStringLiteral("StrictHostKeyChecking=yes"),
        QStringLiteral("-o"), u"ConnectTimeout="_qs + QString::number(std::max<long long>(1, wholeSeconds(connect))),
        // A link that died is noticed within 45 s.
        QStringLiteral("-o"), QStringLiteral("ServerAliveInterval=15"),
        QStringLiteral("-o"), QStringLiteral("ServerAliveCountMax=3"),
        // The forwards are asked of this connection later; the configuration's own would be in the way.
        QStringLiteral("-o"), QStringLiteral("ClearAllForwardings=yes"),
        QStringLiteral("-o"), QStringLiteral("ExitOnForwardFailure=yes"),
        QStringLiteral("-o"), QStringLiteral("ControlMaster=yes"),
        QStringLiteral("-o"), QStringLiteral("ControlPersist=no"),
        QStringLiteral("-o"), u"ControlPath="_qs + controlPath,
        QStringLiteral("--"), target.destination,
        target.command + u" attach",
    };
    // clang-format on
}

QStringList forwardArguments(const HostTarget &target, const QString &controlPath, int localPort, int remotePort,
                             bool cancel)
{
    return {
        QStringLiteral("-o"),
        u"ControlPath="_qs + controlPath,
        QStringLiteral("-O"),
        cancel ? QStringLiteral("cancel") : QStringLiteral("forward"),
        QStringLiteral("-L"),
        u"127.0.0.1:"_qs + QString::number(localPort) + u":127.0.0.1:" + QString::number(remotePort),
        QStringLiteral("--"),
        target.destination,
    };
}

HostConnection::HostConnection(Limits limits, QObject *parent)
    : QObject(parent)
    , m_limits(limits)
    , m_connectLimit(new QTimer(this))
    , m_retry(new QTimer(this))
{
    m_connectLimit->setSingleShot(true);
    connect(m_connectLimit, &QTimer::timeout, this, [this] {
        log(u"host: "_qs + m_target.destination + u" did not answer within "
            + QString::number(wholeSeconds(m_limits.hostConnect)) + u" s\n");
        if (m_stage == Stage::Lost && m_process)
            return m_process->kill(); // its end tries again
        fail(HostProblem::TimedOut);
    });
    m_retry->setSingleShot(true);
    connect(m_retry, &QTimer::timeout, this, &HostConnection::connectNow);
    m_silence = new QTimer(this);
    m_silence->setSingleShot(true);
    m_silence->setInterval(kSilence);
    connect(m_silence, &QTimer::timeout, this, [this] {
        if (m_stage != Stage::Connected || !m_process)
            return;
        log(u"host: nothing heard from "_qs + m_target.destination + u" for "
            + QString::number(std::chrono::seconds(kSilence).count()) + u" s: the connection is taken as lost\n");
        m_process->kill(); // its end is the loss
    });
}

// An ssh still running (the application ends without close()) is killed by its QProcess, a child.
HostConnection::~HostConnection() = default;

QString HostConnection::ssh() const
{
    return QStandardPaths::findExecutable(QStringLiteral("ssh"));
}

void HostConnection::open(const HostTarget &target)
{
    if (m_process && m_stage != Stage::Idle && target == m_target)
        return; // already on its way
    endProcess();
    m_target = target;
    m_stage = Stage::Connecting;
    m_everConnected = false;
    m_attempt = 0;
    m_state = {};
    m_hostVersion.clear();
    m_problem = HostProblem::None;
    m_problemDetail.clear();
    m_forwardedPort = 0;
    connectNow();
}

void HostConnection::connectNow()
{
    m_retry->stop();
    if (m_stage == Stage::Idle || (m_process && m_process->state() != QProcess::NotRunning))
        return;
    const QString program = ssh();
    if (program.isEmpty())
        return fail(HostProblem::NoSsh);
    if (!m_controlDir || !m_controlDir->isValid()) {
        // A short path: a socket's name has little room, and ssh reads "%" in it as its own.
        m_controlDir = std::make_unique<QTemporaryDir>(QDir::tempPath() + u"/tavlo-ssh-XXXXXX");
    }
    // A connection that was killed leaves its socket behind; ssh would not take the name again.
    QFile::remove(m_controlDir->filePath(QStringLiteral("c")));
    m_firstLine = true;
    m_forwardedPort = 0;
    m_tokenSent = false;
    m_errors.clear();
    m_lines.reset();
    delete m_forwardCommand;
    if (m_process)
        m_process->deleteLater();
    m_process = new QProcess(this);
    m_process->setProgram(program);
    m_process->setArguments(
        attachArguments(m_target, m_controlDir->filePath(QStringLiteral("c")), m_limits.hostConnect));
    connect(m_process, &QProcess::readyReadStandardOutput, this, &HostConnection::onOutput);
    connect(m_process, &QProcess::readyReadStandardError, this,
            [this, process = m_process] { keepErrors(process->readAllStandardError()); });
    connect(m_process, &QProcess::finished, this, [this, process = m_process] {
        if (process == m_process)
            onEnded();
    });
    // The attach ended (its supervisor went): ssh may stay for the page's forwarded connections,
    // half-open as they are, so it is ended, and its end tells why.
    connect(m_process, &QProcess::readChannelFinished, this, [this, process = m_process] {
        // Only once the attach spoke: before that, ssh's own end says why it could not start it.
        if (process == m_process && !m_firstLine && m_stage == Stage::Connected)
            QTimer::singleShot(std::chrono::seconds(1), process, [this, process] {
                if (process == m_process && process->state() != QProcess::NotRunning)
                    process->kill();
            });
    });
    connect(m_process, &QProcess::errorOccurred, this, [this, process = m_process](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart && process == m_process) {
            m_process->deleteLater();
            m_process = nullptr;
            fail(HostProblem::NoSsh);
        }
    });
    log(u"host: connecting to "_qs + m_target.destination + u"\n");
    if (m_stage == Stage::Connecting)
        Q_EMIT connecting();
    m_connectLimit->start(m_limits.hostConnect);
    m_process->start();
}

void HostConnection::keepErrors(const QByteArray &chunk)
{
    m_errors += chunk;
    if (m_errors.size() > kKeptErrors)
        m_errors.remove(0, m_errors.size() - kKeptErrors);
}

void HostConnection::onOutput()
{
    if (!m_process)
        return;
    // Read as it comes; a line is held up to its bound, and a longer one dropped.
    const QByteArray bytes = m_process->readAllStandardOutput();
    if (m_stage == Stage::Connected)
        m_silence->start();
    for (const LineSplitter::Line &line : m_lines.feed(bytes)) {
        if (line.tooLong) {
            log(QStringLiteral("host: a line too long was left out\n"));
            continue;
        }
        onLine(line.text);
        if (!m_process)
            return;
    }
}

void HostConnection::onLine(const QByteArray &line)
{
    const auto parsed = parseHostEvent(line);
    if (std::holds_alternative<QString>(parsed)) {
        if (m_firstLine)
            return fail(HostProblem::OtherProtocol, std::get<QString>(parsed));
        log(u"host: a line not understood: "_qs + std::get<QString>(parsed) + u"\n");
        return;
    }
    const HostEvent &event = std::get<HostEvent>(parsed);
    if (std::exchange(m_firstLine, false)) {
        if (event.kind != HostEvent::State || event.protocol != kHostProtocol) {
            return fail(HostProblem::OtherProtocol,
                        event.kind == HostEvent::State ? QString::number(event.protocol) : QString());
        }
        m_hostVersion = event.hostVersion;
    }
    switch (event.kind) {
    case HostEvent::State:
        m_state = event.state;
        if (m_state.state == StudioState::Running && m_state.port != m_forwardedPort)
            return forward(m_state.port);
        if (m_forwardCommand)
            return; // the state is told once the forward is made
        return stateReady();
    case HostEvent::Run:
        m_state.run = event.run;
        sendTokenIfDue();
        break;
    case HostEvent::RunEnded:
        m_state.run.reset();
        m_state.lastRun = event.end;
        sendTokenIfDue();
        break;
    case HostEvent::Update:
        m_state.updateReady = event.ready;
        m_state.updateNote = event.text;
        break;
    case HostEvent::Ending:
        log(u"host: the host program on "_qs + m_target.destination + u" ends: " + event.text + u"\n");
        m_state = {.state = StudioState::Stopped, .version = m_state.version};
        m_stage = Stage::Failed; // its end is the studio's, not a loss
        m_problem = HostProblem::None;
        m_silence->stop();
        // Its ssh is ended too, whatever forwards it still holds: Start Studio connects anew.
        endProcess();
        Q_EMIT stateChanged();
        return;
    default:
        break;
    }
    if (m_stage == Stage::Connected)
        Q_EMIT hostEvent(event);
}

void HostConnection::forward(int remotePort)
{
    if (m_forwardCommand)
        return; // the state that follows it is looked at once it is made
    const QString program = ssh();
    const QString control = m_controlDir->filePath(QStringLiteral("c"));
    auto run = [this, program, control](QStringList arguments) {
        auto *command = new ProcessCommand(program, arguments, std::nullopt, m_limits.hostConnect, this);
        m_forwardCommand = command;
        return command;
    };
    // The local end stays where it was, so that a page shown before is shown again as it was.
    if (m_localPort == 0 || (m_forwardedPort == 0 && !loopbackPortFree(m_localPort)))
        m_localPort = freeLoopbackPort();
    const int oldPort = std::exchange(m_forwardedPort, 0);
    const auto make = [this, run, remotePort](auto &&self, int tries) -> void {
        Command *command =
            run(forwardArguments(m_target, m_controlDir->filePath(QStringLiteral("c")), m_localPort, remotePort));
        connect(command, &Command::finished, this,
                [this, command, remotePort, tries, self](const CommandResult &result) {
                    command->deleteLater();
                    m_forwardCommand = nullptr;
                    if (result.status != 0) {
                        const QByteArray said = result.out.toUtf8();
                        if (tries < kForwardTries && contains(said, "Address already in use")) {
                            m_localPort = freeLoopbackPort();
                            return self(self, tries + 1);
                        }
                        log(u"host: the forward to the studio's port "_qs + QString::number(remotePort)
                            + u" was refused: " + lastLine(said) + u"\n");
                        return fail(HostProblem::ForwardRefused, lastLine(said));
                    }
                    m_forwardedPort = remotePort;
                    log(u"host: the studio's port "_qs + QString::number(remotePort) + u" on " + m_target.destination
                        + u" is forwarded to 127.0.0.1:" + QString::number(m_localPort) + u"\n");
                    // A state that came meanwhile may name another port.
                    if (m_state.state == StudioState::Running && m_state.port != m_forwardedPort)
                        return forward(m_state.port);
                    stateReady();
                });
        command->start();
    };
    if (oldPort == 0)
        return make(make, 1);
    // The studio moved: the old forward goes first, so that the local end is free for the new one.
    Command *cancel = run(forwardArguments(m_target, control, m_localPort, oldPort, true));
    connect(cancel, &Command::finished, this, [this, cancel, make](const CommandResult &) {
        cancel->deleteLater();
        m_forwardCommand = nullptr;
        make(make, 1);
    });
    cancel->start();
}

void HostConnection::stateReady()
{
    if (m_stage == Stage::Idle || m_stage == Stage::Failed)
        return;
    m_silence->start();
    if (m_stage != Stage::Connected) {
        m_stage = Stage::Connected;
        m_everConnected = true;
        m_attempt = 0;
        m_connectLimit->stop();
        log(u"host: connected to "_qs + m_target.destination + u" (host program " + m_hostVersion + u"), studio "
            + studioStateName(m_state.state) + u"\n");
    }
    sendTokenIfDue();
    Q_EMIT stateChanged();
}

void HostConnection::onEnded()
{
    const int status = m_process->exitStatus() == QProcess::NormalExit ? m_process->exitCode() : 255;
    keepErrors(m_process->readAllStandardError());
    m_process->deleteLater();
    m_process = nullptr;
    delete m_forwardCommand;
    m_forwardedPort = 0;
    m_connectLimit->stop();
    m_silence->stop();
    if (m_stage == Stage::Idle) {
        Q_EMIT closed();
        return;
    }
    if (m_stage == Stage::Failed)
        return; // told already
    // The attach says when its supervisor went without a word (killed, or out of memory): the
    // studio went with it, and nothing comes back by trying again.
    if (m_errors.contains("The host's supervisor ended.")) {
        log(u"host: the host program on "_qs + m_target.destination + u" ended\n");
        return fail(HostProblem::HostProgramEnded, QStringLiteral("The host's supervisor ended."));
    }
    const HostProblem problem = m_firstLine ? sshProblem(status, m_errors) : HostProblem::Unreachable;
    if (m_stage == Stage::Connected) {
        log(u"host: the connection to "_qs + m_target.destination + u" went (ssh ended with " + QString::number(status)
            + u"); trying again\n");
        m_stage = Stage::Lost;
        Q_EMIT lost();
        return scheduleRetry();
    }
    if (m_stage == Stage::Lost && retriedAfterLoss(problem))
        return scheduleRetry();
    fail(problem, lastLine(m_errors));
}

void HostConnection::fail(HostProblem problem, const QString &detail)
{
    if (m_stage == Stage::Idle)
        return;
    m_stage = Stage::Failed;
    m_problem = problem;
    m_problemDetail = detail.isEmpty() ? lastLine(m_errors) : detail;
    m_connectLimit->stop();
    m_retry->stop();
    log(u"host: could not connect to "_qs + m_target.destination + u": " + m_problemDetail + u"\n");
    endProcess();
    Q_EMIT failed();
}

void HostConnection::scheduleRetry()
{
    m_retry->start(reconnectPause(++m_attempt, m_limits.hostRetryFirst, m_limits.hostRetryLongest));
}

void HostConnection::retryNow()
{
    const bool lostAndRetried =
        m_stage == Stage::Lost || (m_stage == Stage::Failed && m_everConnected && retriedAfterLoss(m_problem));
    if (!lostAndRetried || m_process)
        return;
    m_stage = Stage::Lost;
    m_attempt = 0;
    connectNow();
}

void HostConnection::endProcess()
{
    m_retry->stop();
    m_connectLimit->stop();
    m_silence->stop();
    delete m_forwardCommand;
    if (!m_process)
        return;
    QProcess *process = std::exchange(m_process, nullptr);
    process->disconnect(this);
    // The attach ends when its input closes; ssh then ends with it. One that does not is ended.
    process->closeWriteChannel();
    process->terminate();
    QTimer::singleShot(std::chrono::seconds(2), process, &QProcess::kill);
    connect(process, &QProcess::finished, process, &QObject::deleteLater);
}

void HostConnection::close()
{
    if (m_stage == Stage::Idle && !m_process) {
        QMetaObject::invokeMethod(this, &HostConnection::closed, Qt::QueuedConnection);
        return;
    }
    log(u"host: leaving "_qs + m_target.destination + u"; its studio goes on\n");
    m_stage = Stage::Idle;
    m_retry->stop();
    m_connectLimit->stop();
    m_silence->stop();
    delete m_forwardCommand;
    if (!m_process) {
        QMetaObject::invokeMethod(this, &HostConnection::closed, Qt::QueuedConnection);
        return;
    }
    // The attach ends when its input closes, and ssh with it; one that does not is ended.
    m_process->closeWriteChannel();
    QTimer::singleShot(std::chrono::seconds(2), m_process, &QProcess::terminate);
    QTimer::singleShot(std::chrono::seconds(4), m_process, &QProcess::kill);
}

void HostConnection::send(const HostCommand &command)
{
    if (m_stage != Stage::Connected || !m_process)
        return;
    m_process->write(commandLine(command));
}

void HostConnection::setToken(const std::optional<QString> &token, bool now)
{
    if (token == m_token && m_tokenSent && !now)
        return;
    m_token = token;
    m_tokenSent = false;
    m_tokenNow = now;
    sendTokenIfDue();
}

void HostConnection::sendTokenIfDue()
{
    if (m_stage != Stage::Connected || !m_token || m_tokenSent || (m_state.run && !m_tokenNow))
        return;
    // A studio that runs with another token (another computer's) keeps it until the user gives
    // this one; the bar says so. One that runs with this one needs nothing.
    const QString theirs = m_state.studioToken;
    if (!m_tokenNow && !theirs.isEmpty()) {
        m_tokenSent = theirs == tokenFingerprint(*m_token);
        return;
    }
    m_tokenSent = true;
    send({.kind = HostCommand::Token, .token = *m_token, .now = std::exchange(m_tokenNow, false)});
}

std::optional<QUrl> HostConnection::address() const
{
    if (m_stage == Stage::Idle || m_forwardedPort == 0 || m_state.state != StudioState::Running)
        return std::nullopt;
    return QUrl(u"http://127.0.0.1:"_qs + QString::number(m_localPort) + u"/");
}

void HostConnection::readHostLog(QObject *context, std::function<void(const QString &, const QString &)> done)
{
    const QString program = ssh();
    if (program.isEmpty() || m_target.destination.isEmpty()) {
        QMetaObject::invokeMethod(
            context, [done] { done({}, QStringLiteral("no ssh")); }, Qt::QueuedConnection);
        return;
    }
    QStringList arguments{QStringLiteral("-T"),
                          QStringLiteral("-o"),
                          QStringLiteral("BatchMode=yes"),
                          QStringLiteral("-o"),
                          QStringLiteral("StrictHostKeyChecking=yes"),
                          QStringLiteral("-o"),
                          QStringLiteral("ClearAllForwardings=yes")};
    // Through the connection that is up, when one is.
    if (m_controlDir && m_controlDir->isValid())
        arguments << QStringLiteral("-o") << u"ControlPath="_qs + m_controlDir->filePath(QStringLiteral("c"));
    arguments << QStringLiteral("--") << m_target.destination << m_target.command + kLogArgument;
    auto *command = new ProcessCommand(program, arguments, std::nullopt, m_limits.hostConnect, this);
    connect(command, &Command::finished, context, [command, done](const CommandResult &result) {
        command->deleteLater();
        if (result.status != 0)
            return done({}, result.timedOut ? QStringLiteral("no answer in time") : lastLine(result.out.toUtf8()));
        done(result.out, {});
    });
    command->start();
}

void HostConnection::readHostKey(QObject *context, std::function<void(const HostKey &)> done)
{
    const QString sshProgram = ssh();
    const QString keyscan = QStandardPaths::findExecutable(QStringLiteral("ssh-keyscan"));
    const QString keygen = QStandardPaths::findExecutable(QStringLiteral("ssh-keygen"));
    auto answer = [context, done](HostKey key) {
        QMetaObject::invokeMethod(
            context, [done, key] { done(key); }, Qt::QueuedConnection);
    };
    if (sshProgram.isEmpty() || keyscan.isEmpty() || keygen.isEmpty())
        return answer({.error = QStringLiteral("ssh-keyscan or ssh-keygen is missing")});
    // Where ssh itself looks for this host: its name, port and known-hosts file as ssh sees them.
    auto *settings = new ProcessCommand(sshProgram, {QStringLiteral("-G"), QStringLiteral("--"), m_target.destination},
                                        std::nullopt, m_limits.hostConnect, this);
    connect(settings, &Command::finished, this, [=, this](const CommandResult &result) {
        settings->deleteLater();
        if (result.status != 0)
            return answer({.error = lastLine(result.out.toUtf8())});
        QString hostName, port = QStringLiteral("22"), knownHosts, alias;
        for (const QString &line : result.out.split(u'\n')) {
            const QString key = line.section(u' ', 0, 0), value = line.section(u' ', 1).trimmed();
            if (key == u"hostname")
                hostName = value;
            else if (key == u"port")
                port = value;
            else if (key == u"userknownhostsfile")
                knownHosts = expandHome(value.section(u' ', 0, 0));
            else if (key == u"hostkeyalias")
                alias = value;
        }
        if (hostName.isEmpty() || knownHosts.isEmpty())
            return answer({.error = QStringLiteral("ssh -G named no host or known-hosts file")});
        auto *scan = new ProcessCommand(
            keyscan,
            {QStringLiteral("-T"), QStringLiteral("10"), QStringLiteral("-p"), port, QStringLiteral("--"), hostName},
            std::nullopt, m_limits.hostConnect, this);
        connect(scan, &Command::finished, this, [=, this](const CommandResult &scanned) {
            scan->deleteLater();
            HostKey key{.knownHostsFile = knownHosts};
            for (const QString &line : scanned.out.split(u'\n')) {
                const QStringList fields = line.trimmed().split(u' ', Qt::SkipEmptyParts);
                if (fields.size() < 3 || fields.first().startsWith(u'#'))
                    continue;
                const QString name = alias.isEmpty() ? fields.at(0) : alias;
                key.knownHostsLines += (name + u' ' + fields.at(1) + u' ' + fields.at(2) + u'\n').toUtf8();
            }
            if (key.knownHostsLines.isEmpty())
                return answer({.error = QStringLiteral("the host gave no key")});
            auto file = std::make_shared<QTemporaryFile>();
            if (!file->open() || file->write(key.knownHostsLines) != key.knownHostsLines.size() || !file->flush())
                return answer({.error = QStringLiteral("could not write a temporary file")});
            auto *print = new ProcessCommand(keygen, {QStringLiteral("-l"), QStringLiteral("-f"), file->fileName()},
                                             std::nullopt, m_limits.hostConnect, this);
            connect(print, &Command::finished, this, [=](const CommandResult &printed) mutable {
                print->deleteLater();
                file.reset();
                if (printed.status != 0)
                    return answer({.error = lastLine(printed.out.toUtf8())});
                key.fingerprints = printed.out.trimmed();
                answer(key);
            });
            print->start();
        });
        scan->start();
    });
    settings->start();
}

bool HostConnection::trustHostKey(const HostKey &key, QString *error)
{
    const QFileInfo info(key.knownHostsFile);
    if (!QDir().mkpath(info.absolutePath())) {
        *error = QObject::tr("The folder %1 could not be made.").arg(info.absolutePath());
        return false;
    }
    QFile file(key.knownHostsFile);
    const bool existed = file.exists();
    if (!file.open(QIODevice::Append)) {
        *error = file.errorString();
        return false;
    }
    if (!existed)
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    if (file.write(key.knownHostsLines) != key.knownHostsLines.size() || !file.flush()) {
        *error = file.errorString();
        return false;
    }
    log(u"host: the key of "_qs + QString::fromUtf8(key.knownHostsLines.left(key.knownHostsLines.indexOf(' ')))
        + u" was added to " + key.knownHostsFile + u"\n");
    return true;
}

} // namespace tavlo
