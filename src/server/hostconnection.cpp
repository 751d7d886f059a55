#include "hostconnection.h"

#include "base/commandrunner.h"
#include "base/log.h"
#include "server/loginprompts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QHostAddress>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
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
// What a shell's start-up files may print before the host program's first line (a banner, a
// greeting from ~/.bashrc): passed over, up to this many lines.
constexpr int kMostLinesBeforeFirst = 200;

// For the commands other than the attach: nothing handed to the host, and no connection of
// theirs left behind (a ControlPersist master would outlive the application, unreachable).
QStringList oneOffOptions()
{
    return {QStringLiteral("-o"), QStringLiteral("ForwardAgent=no"),
            QStringLiteral("-o"), QStringLiteral("ForwardX11=no"),
            QStringLiteral("-o"), QStringLiteral("ControlMaster=no"),
            QStringLiteral("-o"), QStringLiteral("ControlPersist=no")};
}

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
        if (line.isEmpty() || line.startsWith('@'))
            continue;
        // ssh's own lines begin "ssh: ", which the user's message names already.
        const QByteArray said = line.startsWith("ssh: ") ? line.mid(5) : line;
        return QString::fromUtf8(said).left(300);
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

// Where the studio on a host ran at the last connection (its port, process and version), kept
// across launches: the page is asked for there as soon as ssh has logged in.
QString lastStudioKey(const HostTarget &target)
{
    return u"hostLastStudio/"_qs
        + QString::fromLatin1(QUrl::toPercentEncoding(target.destination + u' ' + target.command));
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

namespace {

QString shellQuoted(const QString &text)
{
    QString quoted = text;
    return u'\'' + quoted.replace(u'\'', u"'\\''"_qs) + u'\'';
}

// "a" or 'a' at the start of `text`, unquoted; the text up to a space when it is not quoted.
QString unquoted(QStringView text)
{
    if (!text.isEmpty() && (text.front() == u'"' || text.front() == u'\'')) {
        const qsizetype end = text.indexOf(text.front(), 1);
        return (end < 0 ? text.mid(1) : text.mid(1, end - 1)).toString();
    }
    return text.left(text.indexOf(u' ') < 0 ? text.size() : text.indexOf(u' ')).toString();
}

} // namespace

ChangedHostKey changedHostKey(QByteArrayView errors)
{
    ChangedHostKey key;
    const QStringList lines = QString::fromUtf8(errors).split(u'\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString line = lines[i].trimmed();
        if (line.endsWith(u"sent by the remote host is") && i + 1 < lines.size()) {
            key.fingerprint = lines[i + 1].trimmed();
            if (key.fingerprint.endsWith(u'.'))
                key.fingerprint.chop(1);
        } else if (line.startsWith(u"ssh-keygen ")) {
            if (const qsizetype r = line.indexOf(u" -R "); r >= 0)
                key.name = unquoted(QStringView(line).mid(r + 4));
            if (const qsizetype f = line.indexOf(u" -f "); f >= 0)
                key.file = unquoted(QStringView(line).mid(f + 4));
        } else if (key.name.isEmpty() && line.startsWith(u"Host key for ") && line.contains(u" has changed")) {
            key.name = line.mid(13, line.indexOf(u" has changed") - 13);
        }
    }
    return key;
}

QString ChangedHostKey::removeCommand() const
{
    QString command = QStringLiteral("ssh-keygen");
    if (!file.isEmpty() && QFileInfo(file).absoluteFilePath() != QDir::homePath() + u"/.ssh/known_hosts")
        command += u" -f " + shellQuoted(file);
    return command + u" -R " + shellQuoted(name);
}

bool retriedAfterLoss(HostProblem problem)
{
    switch (problem) {
    case HostProblem::UnknownName: // no name service while the network is away
    case HostProblem::Unreachable:
    case HostProblem::TimedOut:
    case HostProblem::Failed:
    // A host that refuses may be setting up again: tried ever more slowly.
    case HostProblem::KeyRefused:
    case HostProblem::NoHostProgram:
    case HostProblem::ForwardRefused:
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

LossReason lossReason(HostProblem problem, QByteArrayView errors)
{
    switch (problem) {
    case HostProblem::TimedOut:
        return LossReason::NoAnswer;
    case HostProblem::UnknownName:
        return LossReason::NoNetwork;
    case HostProblem::KeyRefused:
        return LossReason::KeyRefused;
    case HostProblem::NoHostProgram:
        return LossReason::NoHostProgram;
    case HostProblem::Unreachable:
        if (contains(errors, "Connection refused"))
            return LossReason::Refused;
        if (contains(errors, "No route to host") || contains(errors, "Network is unreachable"))
            return LossReason::NoNetwork;
        return LossReason::Closed;
    default:
        return LossReason::Other;
    }
}

bool hostAnswered(LossReason reason)
{
    return reason != LossReason::NoAnswer && reason != LossReason::NoNetwork;
}

std::chrono::milliseconds lossPause(LossReason reason, int refusals, std::chrono::milliseconds first,
                                    std::chrono::milliseconds longest)
{
    return hostAnswered(reason) ? reconnectPause(std::max(1, refusals), first, longest) : first;
}

QString lossReasonText(LossReason reason, const QString &host)
{
    switch (reason) {
    case LossReason::NoAnswer:
        return QObject::tr("%1 does not answer").arg(host);
    case LossReason::NoNetwork:
        return QObject::tr("%1 cannot be reached from this network").arg(host);
    case LossReason::Refused:
        return QObject::tr("connection refused");
    case LossReason::Closed:
        return QObject::tr("%1 closed the connection").arg(host);
    case LossReason::KeyRefused:
        return QObject::tr("%1 refused your SSH keys").arg(host);
    case LossReason::NoHostProgram:
        return QObject::tr("the host program was not found on %1").arg(host);
    case LossReason::Other:
        break;
    }
    return QObject::tr("ssh could not connect");
}

QStringList attachArguments(const HostTarget &target, const QString &controlPath, std::chrono::milliseconds connect,
                            std::chrono::milliseconds alive, const QString &knownHosts, bool prompts)
{
    QStringList known;
    if (!knownHosts.isEmpty())
        known << QStringLiteral("-o") << u"UserKnownHostsFile="_qs + knownHosts;
    // An option and its value a line.
    // clang-format off
    // Without a terminal, ssh's prompts (a password, a passphrase, a code) are asked in the
    // window (SSH_ASKPASS); without the window's program, nobody sees one, and a login that
    // needs one fails instead.
    if (!prompts)
        known << QStringLiteral("-o") << QStringLiteral("BatchMode=yes");
    return known + QStringList{
        QStringLiteral("-T"),
        // A host's key that ssh does not know is asked about in the window; a changed one is refused.
        QStringLiteral("-o"), QStringLiteral("StrictHostKeyChecking=yes"),
        QStringLiteral("-o"), u"ConnectTimeout="_qs + QString::number(std::max<long long>(1, wholeSeconds(connect))),
        // A link that died is noticed within three of these.
        QStringLiteral("-o"), u"ServerAliveInterval="_qs + QString::number(std::max<long long>(1, wholeSeconds(alive))),
        // Nothing of this computer's is handed to the host: its agent and display stay here.
        QStringLiteral("-o"), QStringLiteral("ForwardAgent=no"),
        QStringLiteral("-o"), QStringLiteral("ForwardX11=no"),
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
        QStringLiteral("-o"),
        QStringLiteral("ForwardAgent=no"),
        QStringLiteral("-o"),
        QStringLiteral("ForwardX11=no"),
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
    , m_loginWatch(new QFileSystemWatcher(this))
{
    m_connectLimit->setSingleShot(true);
    connect(m_connectLimit, &QTimer::timeout, this, [this] {
        log(u"host: "_qs + m_target.destination + u" did not answer within "
            + QString::number(wholeSeconds(m_connectLimit->intervalAsDuration())) + u" s\n");
        if ((m_stage == Stage::Lost || m_presumedFrom) && m_process) {
            m_attemptTimedOut = true;
            return m_process->kill(); // its end tries again
        }
        fail(HostProblem::TimedOut);
    });
    m_retry->setSingleShot(true);
    connect(m_retry, &QTimer::timeout, this, &HostConnection::connectNow);
    connect(m_loginWatch, &QFileSystemWatcher::directoryChanged, this, &HostConnection::onControlDir);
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

void HostConnection::open(const HostTarget &target, int localPort)
{
    if (m_process && m_stage != Stage::Idle && target == m_target)
        return; // already on its way
    endProcess();
    if (target != m_target)
        m_sessionKnownHosts.clear();
    m_promptedAfterLoss = false;
    m_target = target;
    m_localPort = localPort;
    m_stage = Stage::Connecting;
    m_everConnected = false;
    m_state = {};
    m_hostVersion.clear();
    m_problem = HostProblem::None;
    m_problemDetail.clear();
    m_forwardedPort = 0;
    m_lastPort = 0;
    m_lastPid = 0;
    m_lastVersion.clear();
    m_keepsPage = false;
    // The studio as it was at this host's last connection, before this launch.
    const QStringList last = QSettings().value(lastStudioKey(target)).toStringList();
    if (last.size() == 3) {
        m_lastPort = last.at(0).toInt();
        m_lastPid = last.at(1).toLongLong();
        m_lastVersion = last.at(2);
    }
    m_refusals = 0;
    m_lossText.clear();
    connectNow();
}

bool HostConnection::ensureControlDir()
{
    if (!m_controlDir || !m_controlDir->isValid()) {
        // A short path: a socket's name has little room, and ssh reads "%" in it as its own.
        m_controlDir = std::make_unique<QTemporaryDir>(QDir::tempPath() + u"/tavlo-ssh-XXXXXX");
    }
    return m_controlDir->isValid();
}

void HostConnection::useLoginPrompts(LoginPrompts *prompts)
{
    m_prompts = prompts;
    connect(prompts, &LoginPrompts::cancelled, this, [this](const QString &attempt) {
        if (attempt != m_attemptId || !m_process)
            return;
        log(u"host: the login to "_qs + m_target.destination + u" was cancelled\n");
        fail(HostProblem::LoginCancelled, QStringLiteral("cancelled"));
    });
    // The time to connect does not run while the user is asked.
    connect(prompts, &LoginPrompts::waiting, this, [this](const QString &attempt, bool waits) {
        if (attempt != m_attemptId || !m_process)
            return;
        if (m_stage == Stage::Lost)
            m_promptedAfterLoss = true;
        if (waits)
            m_connectLimit->stop();
        else if (m_stage == Stage::Connecting || m_stage == Stage::Lost)
            m_connectLimit->start(m_limits.hostConnect);
    });
}

std::optional<QProcessEnvironment> HostConnection::sshEnvironment(const QString &attempt) const
{
    if (!m_prompts || attempt.isEmpty())
        return std::nullopt;
    return m_prompts->environment(attempt);
}

Command *HostConnection::oneOffCommand(const QString &program, const QStringList &arguments)
{
    const QString attempt = m_prompts && m_prompts->usable() ? m_prompts->beginAttempt() : QString();
    auto *command = new ProcessCommand(program, arguments, sshEnvironment(attempt), m_limits.hostConnect, this);
    if (!attempt.isEmpty()) {
        connect(command, &Command::finished, this, [prompts = m_prompts, attempt] {
            if (prompts)
                prompts->endAttempt(attempt);
        });
    }
    return command;
}

void HostConnection::endAttempt()
{
    if (m_prompts && !m_attemptId.isEmpty())
        m_prompts->endAttempt(m_attemptId);
    m_attemptId.clear();
}

void HostConnection::connectNow()
{
    m_retry->stop();
    if (m_stage == Stage::Idle || (m_process && m_process->state() != QProcess::NotRunning))
        return;
    const QString program = ssh();
    if (program.isEmpty())
        return fail(HostProblem::NoSsh);
    ensureControlDir();
    // A connection that was killed leaves its socket behind; ssh would not take the name again.
    QFile::remove(m_controlDir->filePath(QStringLiteral("c")));
    m_firstLine = true;
    m_linesBeforeFirst = 0;
    tellNotUnderstood();
    m_forwardedPort = 0;
    m_loggedIn = false;
    m_attemptTimedOut = false;
    m_presumedFrom.reset();
    m_tokenSent = false;
    m_errors.clear();
    m_lines.reset();
    delete m_forwardCommand;
    if (m_process)
        m_process->deleteLater();
    m_process = new QProcess(this);
    m_process->setProgram(program);
    endAttempt();
    const bool prompts = m_prompts && m_prompts->usable();
    if (prompts) {
        m_attemptId = m_prompts->beginAttempt();
        m_process->setProcessEnvironment(*sshEnvironment(m_attemptId));
    }
    // A try after a loss is given up soon: the next one, a moment later, finds a link that came back.
    const std::chrono::milliseconds limit = m_stage == Stage::Lost ? m_limits.hostLostTry : m_limits.hostConnect;
    m_process->setArguments(attachArguments(m_target, m_controlDir->filePath(QStringLiteral("c")), limit,
                                            m_limits.hostAlive, m_sessionKnownHosts, prompts));
    if (m_lastPort != 0 && m_loginWatch->directories().isEmpty())
        m_loginWatch->addPath(m_controlDir->path());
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
    if (m_stage == Stage::Lost)
        Q_EMIT lost(); // a try is under way
    m_connectLimit->start(limit);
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
            notUnderstood(QStringLiteral("a line too long"));
            continue;
        }
        onLine(line.text);
        if (!m_process)
            return;
    }
}

void HostConnection::onLine(const QByteArray &line)
{
    // The host's shell may print before the host program starts; none of the program's lines,
    // whatever its version, is anything but a JSON object.
    if (m_firstLine && !line.trimmed().startsWith('{')) {
        if (++m_linesBeforeFirst > kMostLinesBeforeFirst)
            return fail(HostProblem::OtherProtocol, QString::fromUtf8(line.left(200)));
        if (m_linesBeforeFirst == 1)
            log(u"host: what the shell on "_qs + m_target.destination
                + u" printed before the host program's first line is passed over: " + QString::fromUtf8(line.left(200))
                + u"\n");
        return;
    }
    const auto parsed = parseHostEvent(line);
    if (std::holds_alternative<QString>(parsed)) {
        if (m_firstLine)
            return fail(HostProblem::OtherProtocol, std::get<QString>(parsed));
        return notUnderstood(std::get<QString>(parsed));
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
        forgetLastStudio(); // its studio ended with it: the next connection looks for none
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

void HostConnection::notUnderstood(const QString &what)
{
    // The first is told; the others are counted, and told once with the connection's end, so
    // that a host program gone wrong costs a line of the log, not a line for each of its own.
    if (m_notUnderstood++ == 0)
        log(u"host: a line not understood: "_qs + what.left(300) + u"\n");
}

void HostConnection::tellNotUnderstood()
{
    if (m_notUnderstood > 1)
        log(u"host: "_qs + QString::number(m_notUnderstood - 1) + u" more lines from " + m_target.destination
            + u" were not understood\n");
    m_notUnderstood = 0;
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
                        if (m_firstLine) { // the one asked at login: asked again once the port is known
                            log(u"host: the forward asked at login was refused: "_qs + lastLine(said) + u"\n");
                            return;
                        }
                        log(u"host: the forward to the studio's port "_qs + QString::number(remotePort)
                            + u" was refused: " + lastLine(said) + u"\n");
                        return fail(HostProblem::ForwardRefused, lastLine(said));
                    }
                    m_forwardedPort = remotePort;
                    log(u"host: the studio's port "_qs + QString::number(remotePort) + u" on " + m_target.destination
                        + u" is forwarded to 127.0.0.1:" + QString::number(m_localPort) + u"\n");
                    if (m_firstLine)
                        return presume(); // asked at login: the first line says whether the studio is still there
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

void HostConnection::onControlDir()
{
    if (m_loggedIn || !m_process || !m_controlDir || !QFileInfo::exists(m_controlDir->filePath(QStringLiteral("c"))))
        return;
    m_loggedIn = true;
    m_loginWatch->removePath(m_controlDir->path());
    // The studio is most likely where it was: its forward is made while the attach starts.
    if (m_firstLine && m_lastPort != 0 && m_forwardedPort == 0 && !m_forwardCommand)
        forward(m_lastPort);
}

void HostConnection::presume()
{
    if ((m_stage != Stage::Connecting && m_stage != Stage::Lost) || m_lastPid == 0 || m_forwardedPort != m_lastPort)
        return;
    // The studio most likely runs where it ran: its page loads while the attach starts, and the
    // first line confirms it (the page stays) or corrects it (moved, restarted, stopped).
    log(u"host: logged in to "_qs + m_target.destination + u"; the studio is looked for where it ran\n");
    m_presumedFrom = m_stage;
    m_state = {.state = StudioState::Running, .version = m_lastVersion, .port = m_lastPort, .pid = m_lastPid};
    stateReady();
}

void HostConnection::forgetLastStudio()
{
    m_lastPort = 0;
    m_lastPid = 0;
    m_lastVersion.clear();
    QSettings settings;
    if (settings.contains(lastStudioKey(m_target)))
        settings.remove(lastStudioKey(m_target));
}

void HostConnection::stateReady()
{
    if (m_stage == Stage::Idle || m_stage == Stage::Failed)
        return;
    // The same studio at the same address here: what its page shows is still true.
    const bool running = m_state.state == StudioState::Running && m_forwardedPort != 0;
    m_keepsPage = running && m_state.pid != 0 && m_state.pid == m_lastPid && m_localPort == m_lastLocalPort;
    m_lastPid = running ? m_state.pid : 0;
    m_lastLocalPort = running ? m_localPort : 0;
    if (!m_firstLine) {
        // Kept for the next connection, at a later launch too.
        m_presumedFrom.reset();
        m_lastVersion = running ? m_state.version : QString();
        const QStringList last = running
            ? QStringList{QString::number(m_forwardedPort), QString::number(m_state.pid), m_state.version}
            : QStringList();
        QSettings settings;
        if (settings.value(lastStudioKey(m_target)).toStringList() != last)
            settings.setValue(lastStudioKey(m_target), last);
    }
    if (!m_firstLine)
        m_connectLimit->stop(); // the attach has answered
    m_silence->start();
    if (m_stage != Stage::Connected) {
        m_stage = Stage::Connected;
        m_everConnected = true;
        m_promptedAfterLoss = false;
        m_connectLimit->stop();
        m_refusals = 0;
        m_lossText.clear();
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
    tellNotUnderstood();
    delete m_forwardCommand;
    if (m_forwardedPort != 0)
        m_lastPort = m_forwardedPort;
    m_forwardedPort = 0;
    m_connectLimit->stop();
    if (m_controlDir && !m_loginWatch->directories().isEmpty())
        m_loginWatch->removePaths(m_loginWatch->directories());
    m_silence->stop();
    if (m_stage == Stage::Idle) {
        Q_EMIT closed();
        return;
    }
    if (m_stage == Stage::Failed)
        return; // told already
    if (m_presumedFrom)
        m_stage = *std::exchange(m_presumedFrom, std::nullopt); // it never was connected
    // The attach says when its supervisor went without a word (killed, or out of memory): the
    // studio went with it, and nothing comes back by trying again.
    if (m_errors.contains("The host's supervisor ended.")) {
        log(u"host: the host program on "_qs + m_target.destination + u" ended\n");
        forgetLastStudio();
        return fail(HostProblem::HostProgramEnded, QStringLiteral("The host's supervisor ended."));
    }
    const HostProblem problem = m_attemptTimedOut ? HostProblem::TimedOut
        : m_firstLine                             ? sshProblem(status, m_errors)
                                                  : HostProblem::Unreachable;
    if (m_stage == Stage::Connected) {
        log(u"host: the connection to "_qs + m_target.destination + u" went (ssh ended with " + QString::number(status)
            + u"); trying again\n");
        m_stage = Stage::Lost;
        m_refusals = 0;
        m_lossText.clear();
        scheduleRetry(std::chrono::milliseconds(0)); // at once: most drops are gone by then
        Q_EMIT lost();
        return;
    }
    // A reconnection that asked the user is not tried again unasked: the user is asked once.
    if (m_stage == Stage::Lost && retriedAfterLoss(problem) && !m_promptedAfterLoss) {
        const LossReason reason = lossReason(problem, m_errors);
        if (hostAnswered(reason))
            ++m_refusals;
        m_lossText = lossReasonText(reason, m_target.destination);
        const std::chrono::milliseconds pause =
            lossPause(reason, m_refusals, m_limits.hostRetryFirst, m_limits.hostRetryLongest);
        log(u"host: "_qs + m_target.destination + u": " + lastLine(m_errors) + u"; the next try in "
            + QString::number(pause.count()) + u" ms\n");
        scheduleRetry(pause);
        Q_EMIT lost();
        return;
    }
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

void HostConnection::scheduleRetry(std::chrono::milliseconds pause)
{
    m_retry->start(pause);
}

std::optional<QDeadlineTimer> HostConnection::nextTry() const
{
    if (m_stage != Stage::Lost || !m_retry->isActive())
        return std::nullopt;
    return QDeadlineTimer(m_retry->remainingTimeAsDuration());
}

void HostConnection::retryNow()
{
    const bool lostAndRetried = m_stage == Stage::Lost
        || (m_stage == Stage::Failed && m_everConnected && retriedAfterLoss(m_problem) && !m_promptedAfterLoss);
    if (!lostAndRetried || m_process)
        return;
    m_stage = Stage::Lost;
    connectNow();
}

void HostConnection::endProcess()
{
    m_retry->stop();
    m_connectLimit->stop();
    m_silence->stop();
    delete m_forwardCommand;
    endAttempt(); // a prompt of its ssh's closes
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
    endAttempt();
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
    // A studio only presumed to run (before the first line) has not said which token it has.
    if (m_stage != Stage::Connected || m_presumedFrom || !m_token || m_tokenSent || (m_state.run && !m_tokenNow))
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
    arguments << oneOffOptions();
    if (!m_sessionKnownHosts.isEmpty())
        arguments << QStringLiteral("-o") << u"UserKnownHostsFile="_qs + m_sessionKnownHosts;
    // Through the connection that is up, when one is.
    if (m_controlDir && m_controlDir->isValid())
        arguments << QStringLiteral("-o") << u"ControlPath="_qs + m_controlDir->filePath(QStringLiteral("c"));
    arguments << QStringLiteral("--") << m_target.destination << m_target.command + kLogArgument;
    Command *command = oneOffCommand(program, arguments);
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
    const QString keygen = QStandardPaths::findExecutable(QStringLiteral("ssh-keygen"));
    auto answer = [context, done](HostKey key) {
        QMetaObject::invokeMethod(
            context, [done, key] { done(key); }, Qt::QueuedConnection);
    };
    if (sshProgram.isEmpty() || keygen.isEmpty())
        return answer({.error = QStringLiteral("ssh or ssh-keygen is missing")});
    // Where ssh itself keeps this host's key (its known-hosts file, as `ssh -G` names it).
    auto *settings = new ProcessCommand(sshProgram,
                                        QStringList{QStringLiteral("-G")} << oneOffOptions() << QStringLiteral("--")
                                                                          << m_target.destination,
                                        std::nullopt, m_limits.hostConnect, this);
    connect(settings, &Command::finished, this, [=, this](const CommandResult &result) {
        settings->deleteLater();
        if (result.status != 0)
            return answer({.error = lastLine(result.out.toUtf8())});
        QString knownHosts;
        for (const QString &line : result.out.split(u'\n')) {
            if (line.section(u' ', 0, 0) == u"userknownhostsfile")
                knownHosts = line.section(u' ', 1).trimmed().section(u' ', 0, 0);
        }
        if (knownHosts.isEmpty())
            return answer({.error = QStringLiteral("ssh -G named no known-hosts file")});
        // The key is read by ssh itself, through the road it takes to the host (its ProxyJump
        // or ProxyCommand), into a file of its own: ssh writes the line under the name it looks
        // the host up by (HostKeyAlias, [name]:port), hashed when HashKnownHosts says so. It
        // logs in with nothing, so the host is told nothing but that a connection came.
        auto folder = std::make_shared<QTemporaryDir>();
        if (!folder->isValid())
            return answer({.error = QStringLiteral("could not make a temporary folder")});
        const QString scratch = folder->filePath(QStringLiteral("known_hosts"));
        // clang-format off
        const QStringList arguments = QStringList{
            QStringLiteral("-T"),
            QStringLiteral("-o"), QStringLiteral("BatchMode=yes"),
            QStringLiteral("-o"), QStringLiteral("StrictHostKeyChecking=accept-new"),
            QStringLiteral("-o"), u"UserKnownHostsFile="_qs + scratch,
            QStringLiteral("-o"), QStringLiteral("GlobalKnownHostsFile=/dev/null"),
            QStringLiteral("-o"), QStringLiteral("KnownHostsCommand=none"),
            QStringLiteral("-o"), QStringLiteral("CheckHostIP=no"),
            QStringLiteral("-o"), QStringLiteral("UpdateHostKeys=no"),
            QStringLiteral("-o"), QStringLiteral("PubkeyAuthentication=no"),
            QStringLiteral("-o"), QStringLiteral("PasswordAuthentication=no"),
            QStringLiteral("-o"), QStringLiteral("KbdInteractiveAuthentication=no"),
            QStringLiteral("-o"), QStringLiteral("HostbasedAuthentication=no"),
            QStringLiteral("-o"), QStringLiteral("GSSAPIAuthentication=no"),
            QStringLiteral("-o"), QStringLiteral("ClearAllForwardings=yes"),
            QStringLiteral("-o"), u"ConnectTimeout="_qs + QString::number(std::max<long long>(1, wholeSeconds(m_limits.hostConnect))),
        } << oneOffOptions() << QStringLiteral("--") << m_target.destination << QStringLiteral("true");
        // clang-format on
        Command *scan = oneOffCommand(sshProgram, arguments);
        connect(scan, &Command::finished, this, [=, this](const CommandResult &scanned) {
            scan->deleteLater();
            const bool keepsNone = knownHosts == u"/dev/null" || knownHosts.compare(u"none", Qt::CaseInsensitive) == 0;
            HostKey key{.knownHostsFile = keepsNone ? QString() : expandHome(knownHosts)};
            QFile file(scratch);
            if (file.open(QIODevice::ReadOnly))
                key.knownHostsLines = file.read(kKeptErrors);
            if (key.knownHostsLines.trimmed().isEmpty()) {
                const QString said = lastLine(scanned.out.toUtf8());
                return answer({.error = said.isEmpty() ? QStringLiteral("the host gave no key") : said});
            }
            if (!key.knownHostsLines.endsWith('\n'))
                key.knownHostsLines += '\n';
            auto *print = new ProcessCommand(keygen, {QStringLiteral("-l"), QStringLiteral("-f"), scratch},
                                             std::nullopt, m_limits.hostConnect, this);
            connect(print, &Command::finished, this, [=](const CommandResult &printed) mutable {
                print->deleteLater();
                folder.reset();
                if (printed.status != 0)
                    return answer({.error = lastLine(printed.out.toUtf8())});
                // "256 SHA256:… name (ED25519)": the name, hashed or not, is the host's own.
                QStringList prints;
                for (const QString &line : printed.out.split(u'\n', Qt::SkipEmptyParts)) {
                    const QStringList fields = line.split(u' ', Qt::SkipEmptyParts);
                    prints << (fields.size() >= 3 ? fields.at(1) + u' ' + fields.constLast() : line.trimmed());
                }
                key.fingerprints = prints.join(u'\n');
                answer(key);
            });
            print->start();
        });
        scan->start();
    });
    settings->start();
}

namespace {

// Makes `path`'s missing folders, each for the user alone.
bool makePrivateFolders(const QString &path)
{
    QStringList missing;
    for (QFileInfo folder(path); !folder.exists(); folder = QFileInfo(folder.absolutePath())) {
        missing.prepend(folder.absoluteFilePath());
        if (folder.absoluteFilePath() == u"/")
            return false;
    }
    for (const QString &folder : std::as_const(missing)) {
        if (!QDir().mkdir(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
            return false;
    }
    return true;
}

} // namespace

bool HostConnection::trustHostKey(const HostKey &key, QString *error)
{
    // A configuration that keeps no keys: this one is trusted for the connections until close().
    const bool session = key.knownHostsFile.isEmpty();
    if (session && !ensureControlDir()) {
        *error = QObject::tr("A temporary folder could not be made.");
        return false;
    }
    const QString path = session ? m_controlDir->filePath(QStringLiteral("known_hosts")) : key.knownHostsFile;
    const QFileInfo info(path);
    if (!makePrivateFolders(info.absolutePath())) {
        *error = QObject::tr("The folder %1 could not be made.").arg(info.absolutePath());
        return false;
    }
    QFile file(path);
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
    if (session)
        m_sessionKnownHosts = path;
    log(u"host: the key of "_qs + m_target.destination + u" was added to "
        + (session ? u"this session's known hosts (the configuration keeps none)"_qs : path) + u"\n");
    return true;
}

} // namespace tavlo
