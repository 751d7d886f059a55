#include "hostconnection.h"

#include "base/commandrunner.h"
#include "base/log.h"
#include "server/hostkey.h"
#include "server/hostlog.h"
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
// What a shell's start-up files may print before the host program's first line (a banner, a
// greeting from ~/.bashrc): passed over, up to this many lines.
constexpr int kMostLinesBeforeFirst = 200;

bool contains(QByteArrayView text, const char *what)
{
    return text.contains(QByteArrayView(what));
}

QString lastLine(QByteArrayView errors)
{
    return sshLastLine(errors);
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
        // The attach is the command, on no terminal, whatever the configuration runs at a login (tmux).
        QStringLiteral("-o"), QStringLiteral("RemoteCommand=none"),
        QStringLiteral("-o"), QStringLiteral("RequestTTY=no"),
        // What ssh says of a link that stopped answering and of a forward the host refused is
        // what the window tells: said whatever the configuration keeps quiet.
        QStringLiteral("-o"), QStringLiteral("LogLevel=INFO"),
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
    , m_silence(new QTimer(this))
    , m_loginWatch(new QFileSystemWatcher(this))
{
    m_life.retryFirst = limits.hostRetryFirst;
    m_life.retryLongest = limits.hostRetryLongest;
    m_connectLimit->setSingleShot(true);
    connect(m_connectLimit, &QTimer::timeout, this, [this] {
        handle({.kind = ConnectionInput::TimeUp,
                .status = int(wholeSeconds(m_connectLimit->intervalAsDuration())),
                .text = lastLine(m_errors)});
    });
    m_retry->setSingleShot(true);
    connect(m_retry, &QTimer::timeout, this, [this] { handle({ConnectionInput::RetryDue}); });
    connect(m_loginWatch, &QFileSystemWatcher::directoryChanged, this, &HostConnection::onControlDir);
    m_silence->setSingleShot(true);
    m_silence->setInterval(kSilence);
    connect(m_silence, &QTimer::timeout, this, [this] {
        handle({.kind = ConnectionInput::Silence, .status = int(std::chrono::seconds(kSilence).count())});
    });
}

// An ssh still running (the application ends without close()) is killed by its QProcess, a child.
HostConnection::~HostConnection() = default;

QString HostConnection::ssh() const
{
    return QStandardPaths::findExecutable(QStringLiteral("ssh"));
}

void HostConnection::handle(const ConnectionInput &input)
{
    m_pending << input;
    if (m_handling)
        return;
    m_handling = true;
    while (!m_pending.isEmpty()) {
        const ConnectionStep step = connectionNext(m_life, m_pending.takeFirst());
        m_life = step.state;
        for (const QString &line : step.log)
            log(u"host: "_qs + line + u"\n");
        for (ConnectionEffect effect : step.effects)
            carryOut(step, effect);
        followTimers();
    }
    m_handling = false;
}

void HostConnection::followTimers()
{
    if (!connectionLimitRuns(m_life))
        m_connectLimit->stop();
    else if (!m_connectLimit->isActive())
        // A try after a loss is given up soon: the next one, a moment later, finds a link that came
        // back. One that asked the user has the whole time once answered.
        m_connectLimit->start(m_life.stage == Stage::Lost && !m_life.promptedAfterLoss ? m_limits.hostLostTry
                                                                                       : m_limits.hostConnect);
    if (!connectionSilenceRuns(m_life))
        m_silence->stop();
    else if (!m_silence->isActive())
        m_silence->start();
    if (m_life.stage != Stage::Lost || m_life.sshRuns)
        m_retry->stop();
    if (m_life.askedPort == 0 && m_forwardCommand)
        delete m_forwardCommand;
}

void HostConnection::carryOut(const ConnectionStep &step, ConnectionEffect effect)
{
    switch (effect) {
    case ConnectionEffect::StartSsh:
        return startSsh();
    case ConnectionEffect::AskForward:
        return forward(step.port, step.oldPort);
    case ConnectionEffect::Send:
        if (m_process)
            m_process->write(commandLine(step.command));
        return;
    case ConnectionEffect::EndSsh:
        return endProcess(m_life.closing);
    case ConnectionEffect::KillSsh:
        if (m_process)
            m_process->kill();
        return;
    case ConnectionEffect::ScheduleRetry:
        return m_retry->start(step.pause);
    case ConnectionEffect::KeepLastStudio:
        return keepLastStudio();
    case ConnectionEffect::ForgetLastStudio:
        return forgetLastStudio();
    case ConnectionEffect::TellConnecting:
        return Q_EMIT connecting();
    case ConnectionEffect::TellState:
        return Q_EMIT stateChanged();
    case ConnectionEffect::TellEvent:
        return Q_EMIT hostEvent(step.event);
    case ConnectionEffect::TellLost:
        return Q_EMIT lost();
    case ConnectionEffect::TellFailed:
        return Q_EMIT failed();
    case ConnectionEffect::TellClosed:
        // Never from within close(): its caller is told once it has returned.
        QMetaObject::invokeMethod(this, &HostConnection::closed, Qt::QueuedConnection);
        return;
    }
}

void HostConnection::open(const HostTarget &target, int localPort)
{
    if (m_process && m_life.stage != Stage::Idle && target == m_target)
        return; // already on its way
    if (target != m_target)
        m_sessionKnownHosts.clear();
    m_target = target;
    m_life.host = target.destination;
    // The studio as it was at this host's last connection, before this launch.
    const QStringList last = QSettings().value(lastStudioKey(target)).toStringList();
    ConnectionInput input{.kind = ConnectionInput::Open, .localPort = localPort};
    if (last.size() == 3) {
        input.port = last.at(0).toInt();
        input.pid = last.at(1).toLongLong();
        input.text = last.at(2);
    }
    handle(input);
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
    const auto ours = [this](const QString &attempt) { return attempt == m_attemptId && m_process; };
    connect(prompts, &LoginPrompts::cancelled, this, [this, ours](const QString &attempt) {
        if (ours(attempt))
            handle({ConnectionInput::PromptCancelled});
    });
    // The time to connect does not run while the user is asked.
    connect(prompts, &LoginPrompts::waiting, this, [this, ours](const QString &attempt, bool waits) {
        if (ours(attempt))
            handle({.kind = waits ? ConnectionInput::PromptAsked : ConnectionInput::PromptAnswered,
                    .login = LoginKind::Presence});
    });
    connect(prompts, &LoginPrompts::asked, this, [this, ours](LoginRequest *request) {
        if (ours(request->attempt()))
            handle({.kind = ConnectionInput::PromptAsked, .login = request->kind(), .text = request->prompt()});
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

void HostConnection::startSsh()
{
    const QString program = ssh();
    if (program.isEmpty())
        return handle({.kind = ConnectionInput::SshEnded, .status = 255, .problem = HostProblem::NoSsh});
    ensureControlDir();
    // A connection that was killed leaves its socket behind; ssh would not take the name again.
    QFile::remove(m_controlDir->filePath(QStringLiteral("c")));
    m_linesBeforeFirst = 0;
    m_sinceLineEnd = 0;
    m_lastOutput.clear();
    tellNotUnderstood();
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
    const std::chrono::milliseconds limit = m_life.stage == Stage::Lost ? m_limits.hostLostTry : m_limits.hostConnect;
    m_process->setArguments(attachArguments(m_target, m_controlDir->filePath(QStringLiteral("c")), limit,
                                            m_limits.hostAlive, m_sessionKnownHosts, prompts));
    if (m_life.lastPort != 0 && m_loginWatch->directories().isEmpty())
        m_loginWatch->addPath(m_controlDir->path());
    connect(m_process, &QProcess::readyReadStandardOutput, this, &HostConnection::onOutput);
    connect(m_process, &QProcess::readyReadStandardError, this,
            [this, process = m_process] { keepErrors(process->readAllStandardError()); });
    connect(m_process, &QProcess::finished, this, [this, process = m_process] {
        if (process == m_process)
            onEnded();
    });
    // The attach ended: ssh may stay for the page's forwarded connections, half-open as they are.
    // A moment is left for ssh's own end, which says more.
    connect(m_process, &QProcess::readChannelFinished, this, [this, process = m_process] {
        QTimer::singleShot(std::chrono::seconds(1), process, [this, process] {
            if (process == m_process && process->state() != QProcess::NotRunning)
                handle({ConnectionInput::OutputEnded});
        });
    });
    connect(m_process, &QProcess::errorOccurred, this, [this, process = m_process](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart && process == m_process) {
            m_process->deleteLater();
            m_process = nullptr;
            handle({.kind = ConnectionInput::SshEnded, .status = 255, .problem = HostProblem::NoSsh});
        }
    });
    m_process->start();
}

void HostConnection::keepErrors(const QByteArray &chunk)
{
    m_errors += chunk;
    if (m_errors.size() > kKeptErrors)
        m_errors.remove(0, m_errors.size() - kKeptErrors);
    // The attach says when its supervisor went without a word (killed, or out of memory): told at
    // once, whatever forwards keep ssh.
    if (chunk.contains("The host's supervisor ended."))
        return handle({ConnectionInput::SupervisorEnded});
    // The host's shell did not find the command: ssh may stay for the forward made at login.
    if (!m_life.firstLine && commandNotFound(m_target.command, chunk))
        return handle({ConnectionInput::CommandNotFound});
    // A forward the host's SSH server does not allow (AllowTcpForwarding) is refused only when
    // it is used: the master says so.
    if (const qsizetype at = chunk.indexOf("administratively prohibited"); at >= 0) {
        const qsizetype start = chunk.lastIndexOf('\n', at) + 1;
        const qsizetype end = chunk.indexOf('\n', at);
        handle({.kind = ConnectionInput::ForwardRefused,
                .port = m_life.forwardedPort,
                .text = QString::fromUtf8(chunk.mid(start, end < 0 ? -1 : end - start)).trimmed().left(300)});
    }
}

void HostConnection::onOutput()
{
    if (!m_process)
        return;
    // Read as it comes; a line is held up to its bound, and a longer one dropped.
    const QByteArray bytes = m_process->readAllStandardOutput();
    if (m_silence->isActive())
        m_silence->start();
    const qsizetype end = bytes.lastIndexOf('\n');
    m_sinceLineEnd = end < 0 ? m_sinceLineEnd + bytes.size() : bytes.size() - end - 1;
    bool tooLong = false;
    for (const LineSplitter::Line &line : m_lines.feed(bytes)) {
        if (line.tooLong) {
            if (!m_life.firstLine) {
                tooLong = true;
                break;
            }
            notUnderstood(QStringLiteral("a line too long"));
            continue;
        }
        onLine(line.text);
        if (!m_process || m_life.stage == Stage::Failed)
            return;
    }
    // A line longer than any of the host program's (dropped as it comes), before its first: not
    // a host program.
    const bool dropping = m_lines.held() == 0 && m_sinceLineEnd > 0;
    if (!m_life.firstLine && (tooLong || dropping))
        return handle({.kind = ConnectionInput::Unfit,
                       .problem = HostProblem::LineTooLong,
                       .text = QString::number(kMaxHostLine) + u" bytes without a line end"});
    handle({ConnectionInput::Beat});
}

void HostConnection::onLine(const QByteArray &line)
{
    // The host's shell may print before the host program starts; none of the program's lines,
    // whatever its version, is anything but a JSON object.
    if (!m_life.firstLine && !line.trimmed().startsWith('{')) {
        m_lastOutput = QString::fromUtf8(line.left(300)).trimmed();
        if (++m_linesBeforeFirst > kMostLinesBeforeFirst)
            return handle({.kind = ConnectionInput::Unfit,
                           .problem = HostProblem::OtherProtocol,
                           .text = QString::fromUtf8(line.left(200))});
        if (m_linesBeforeFirst == 1)
            log(u"host: what the shell on "_qs + m_target.destination
                + u" printed before the host program's first line is passed over: " + QString::fromUtf8(line.left(200))
                + u"\n");
        return;
    }
    const auto parsed = parseHostEvent(line);
    if (std::holds_alternative<QString>(parsed)) {
        if (!m_life.firstLine)
            return handle({.kind = ConnectionInput::Unfit,
                           .problem = HostProblem::OtherProtocol,
                           .text = std::get<QString>(parsed)});
        return notUnderstood(std::get<QString>(parsed));
    }
    handle({.kind = m_life.firstLine ? ConnectionInput::Line : ConnectionInput::FirstLine,
            .event = std::get<HostEvent>(parsed)});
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

void HostConnection::forward(int remotePort, int oldPort)
{
    delete m_forwardCommand;
    const QString program = ssh();
    const QString control = m_controlDir->filePath(QStringLiteral("c"));
    auto run = [this, program](QStringList arguments) {
        auto *command = new ProcessCommand(program, arguments, std::nullopt, m_limits.hostConnect, this);
        m_forwardCommand = command;
        return command;
    };
    // The local end stays where it was, so that a page shown before is shown again as it was.
    int localPort = m_life.localPort;
    if (localPort == 0 || (oldPort == 0 && !loopbackPortFree(localPort)))
        localPort = freeLoopbackPort();
    const auto make = [this, run, control, remotePort](auto &&self, int localPort, int tries) -> void {
        Command *command = run(forwardArguments(m_target, control, localPort, remotePort));
        connect(command, &Command::finished, this,
                [this, command, remotePort, localPort, tries, self](const CommandResult &result) {
                    command->deleteLater();
                    m_forwardCommand = nullptr;
                    if (result.status != 0) {
                        const QByteArray said = result.out.toUtf8();
                        if (tries < kForwardTries && contains(said, "Address already in use"))
                            return self(self, freeLoopbackPort(), tries + 1);
                        return handle(
                            {.kind = ConnectionInput::ForwardRefused, .port = remotePort, .text = lastLine(said)});
                    }
                    handle({.kind = ConnectionInput::ForwardMade, .port = remotePort, .localPort = localPort});
                });
        command->start();
    };
    if (oldPort == 0)
        return make(make, localPort, 1);
    // The studio moved: the old forward goes first, so that the local end is free for the new one.
    Command *cancel = run(forwardArguments(m_target, control, localPort, oldPort, true));
    connect(cancel, &Command::finished, this, [this, cancel, make, localPort](const CommandResult &) {
        cancel->deleteLater();
        m_forwardCommand = nullptr;
        make(make, localPort, 1);
    });
    cancel->start();
}

void HostConnection::onControlDir()
{
    if (!m_process || !m_controlDir || !QFileInfo::exists(m_controlDir->filePath(QStringLiteral("c"))))
        return;
    m_loginWatch->removePath(m_controlDir->path());
    handle({ConnectionInput::LoggedIn});
}

void HostConnection::keepLastStudio()
{
    const bool running = m_life.state.state == StudioState::Running && m_life.forwardedPort != 0;
    const QStringList last = running
        ? QStringList{QString::number(m_life.forwardedPort), QString::number(m_life.state.pid), m_life.state.version}
        : QStringList();
    QSettings settings;
    if (settings.value(lastStudioKey(m_target)).toStringList() != last)
        settings.setValue(lastStudioKey(m_target), last);
}

void HostConnection::forgetLastStudio()
{
    QSettings settings;
    if (settings.contains(lastStudioKey(m_target)))
        settings.remove(lastStudioKey(m_target));
}

void HostConnection::onEnded()
{
    const int status = m_process->exitStatus() == QProcess::NormalExit ? m_process->exitCode() : 255;
    keepErrors(m_process->readAllStandardError());
    if (!m_process)
        return; // its errors said what ended it
    m_process->deleteLater();
    m_process = nullptr;
    tellNotUnderstood();
    delete m_forwardCommand;
    if (m_controlDir && !m_loginWatch->directories().isEmpty())
        m_loginWatch->removePaths(m_loginWatch->directories());
    endAttempt();
    HostProblem problem = sshProblem(status, m_errors);
    // What the command printed last: its own error output, or what it printed before it ended.
    QString said = lastLine(m_errors);
    if (problem == HostProblem::CommandEnded && said.isEmpty())
        said = m_lastOutput;
    handle({.kind = ConnectionInput::SshEnded,
            .status = status,
            .problem = problem,
            .reason = lossReason(problem, m_errors),
            .text = said});
}

void HostConnection::endProcess(bool closing)
{
    delete m_forwardCommand;
    if (!m_process)
        return;
    if (closing) {
        // The attach ends when its input closes, and ssh with it; one that does not is ended.
        endAttempt();
        m_process->closeWriteChannel();
        QTimer::singleShot(std::chrono::seconds(2), m_process, &QProcess::terminate);
        QTimer::singleShot(std::chrono::seconds(4), m_process, &QProcess::kill);
        return;
    }
    endAttempt(); // a prompt of its ssh's closes
    QProcess *process = std::exchange(m_process, nullptr);
    process->disconnect(this);
    tellNotUnderstood();
    // The attach ends when its input closes; ssh then ends with it. One that does not is ended.
    process->closeWriteChannel();
    process->terminate();
    QTimer::singleShot(std::chrono::seconds(2), process, &QProcess::kill);
    if (process->state() == QProcess::NotRunning) // it ended, and its end said why
        process->deleteLater();
    else
        connect(process, &QProcess::finished, process, &QObject::deleteLater);
}

void HostConnection::close()
{
    handle({ConnectionInput::Close});
}

std::optional<QDeadlineTimer> HostConnection::nextTry() const
{
    if (m_life.stage != Stage::Lost || !m_retry->isActive())
        return std::nullopt;
    return QDeadlineTimer(m_retry->remainingTimeAsDuration());
}

void HostConnection::retryNow()
{
    handle({ConnectionInput::RetryNow});
}

void HostConnection::send(const HostCommand &command)
{
    if (m_life.stage != Stage::Connected || !m_process)
        return;
    m_process->write(commandLine(command));
}

void HostConnection::setToken(const std::optional<QString> &token, bool now)
{
    handle({.kind = ConnectionInput::Token, .token = token, .flag = now});
}

std::optional<QUrl> HostConnection::address() const
{
    if (m_life.stage == Stage::Idle || m_life.forwardedPort == 0 || m_life.state.state != StudioState::Running)
        return std::nullopt;
    return QUrl(u"http://127.0.0.1:"_qs + QString::number(m_life.localPort) + u"/");
}

OneOffSsh HostConnection::oneOff() const
{
    return {
        .ssh = ssh(),
        .target = m_target,
        .limit = m_limits.hostConnect,
        .knownHosts = m_sessionKnownHosts,
        .controlPath =
            m_controlDir && m_controlDir->isValid() ? m_controlDir->filePath(QStringLiteral("c")) : QString(),
        .command = [self = const_cast<HostConnection *>(this)](const QString &program, const QStringList &arguments) {
            return self->oneOffCommand(program, arguments);
        }};
}

void HostConnection::readHostLog(QObject *context, std::function<void(const QString &, const QString &)> done)
{
    tavlo::readHostLog(oneOff(), context, std::move(done));
}

void HostConnection::readHostKey(QObject *context, std::function<void(const HostKey &)> done)
{
    tavlo::readHostKey(oneOff(), this, context, std::move(done));
}

bool HostConnection::trustHostKey(const HostKey &key, QString *error)
{
    // A configuration that keeps no keys: this one is trusted for the connections until close().
    const bool session = key.knownHostsFile.isEmpty();
    if (session && !ensureControlDir()) {
        *error = QObject::tr("A temporary folder could not be made.");
        return false;
    }
    const QString path = session ? m_controlDir->filePath(QStringLiteral("known_hosts")) : key.knownHostsFile;
    if (!addHostKey(key, path, error))
        return false;
    if (session)
        m_sessionKnownHosts = path;
    log(u"host: the key of "_qs + m_target.destination + u" was added to "
        + (session ? u"this session's known hosts (the configuration keeps none)"_qs : path) + u"\n");
    return true;
}

} // namespace tavlo
