#include "connectionlife.h"

#include <QObject>

namespace tavlo {

namespace {

bool contains(QByteArrayView text, const char *what)
{
    return text.contains(QByteArrayView(what));
}

} // namespace

HostProblem sshProblem(int exitStatus, QByteArrayView errors)
{
    // The remote shell's own: the command is not there, or cannot run.
    if (exitStatus == 127 || exitStatus == 126)
        return HostProblem::NoHostProgram;
    // Any other status but ssh's own is the command's: it ran, and ended.
    if (exitStatus >= 0 && exitStatus < 255)
        return HostProblem::CommandEnded;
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
    // A host that refuses may be setting up again: tried ever more slowly.
    case HostProblem::KeyRefused:
    case HostProblem::NoHostProgram:
    case HostProblem::ForwardRefused:
    case HostProblem::CommandEnded:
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

bool commandNotFound(const QString &command, QByteArrayView errors)
{
    // "bash: line 1: tavlo-studio-host: command not found", "sh: 1: /opt/x/tavlo-studio-host: not found",
    // "bash: /opt/x/tavlo-studio-host: No such file or directory": the program is the command's last word.
    const QString program = command.trimmed().section(u' ', -1);
    if (program.isEmpty())
        return false;
    const QByteArray named = program.toUtf8() + ": ";
    for (const char *said : {"command not found", "not found", "No such file or directory"}) {
        if (errors.toByteArray().contains(QByteArray(named + said)))
            return true;
    }
    return false;
}

LoginAnswer loginAnswer(const QString &prompt, LoginKind kind)
{
    if (kind == LoginKind::Code)
        return LoginAnswer::Code;
    if (prompt.contains(u"passphrase", Qt::CaseInsensitive) || prompt.contains(u"PIN"))
        return LoginAnswer::Passphrase;
    return LoginAnswer::Password;
}

bool connectionLimitRuns(const ConnectionLife &s)
{
    return s.sshRuns && !s.promptWaits && (s.stage == ConnectionStage::Connecting || s.stage == ConnectionStage::Lost);
}

bool connectionSilenceRuns(const ConnectionLife &s)
{
    return s.sshRuns && s.stage == ConnectionStage::Connected;
}

namespace {

using E = ConnectionEffect;
using I = ConnectionInput;
using S = ConnectionStage;

struct Stepper
{
    ConnectionLife s;
    ConnectionStep step = {};

    void effect(ConnectionEffect e) { step.effects << e; }
    void log(const QString &line) { step.log << line; }

    void startSsh()
    {
        if (s.sshRuns || s.stage == S::Idle || s.stage == S::Failed)
            return;
        s.sshRuns = true;
        s.loggedIn = false;
        s.firstLine = false;
        s.timedOut = false;
        s.notFound = false;
        s.promptWaits = false;
        s.answered.reset();
        s.presumedFrom.reset();
        s.tokenSent = false;
        s.askedPort = 0;
        s.forwardedPort = 0;
        log(u"connecting to "_qs + s.host);
        effect(E::StartSsh);
        effect(s.stage == S::Lost ? E::TellLost : E::TellConnecting); // a try is under way
    }

    // ssh is no longer this connection's: its end is not heard.
    void dropSsh()
    {
        if (s.sshRuns)
            effect(E::EndSsh);
        sshGone();
    }

    // Its forwards went with it: the studio's port is asked at the next login.
    void sshGone()
    {
        s.sshRuns = false;
        s.promptWaits = false;
        s.askedPort = 0;
        if (s.forwardedPort != 0)
            s.lastPort = s.forwardedPort;
        s.forwardedPort = 0;
    }

    void fail(HostProblem problem, const QString &detail)
    {
        if (s.stage == S::Idle || s.stage == S::Failed)
            return;
        s.stage = S::Failed;
        s.presumedFrom.reset();
        s.problem = problem;
        s.problemDetail = detail;
        log(u"could not connect to "_qs + s.host + u": " + detail);
        dropSsh();
        effect(E::TellFailed);
    }

    void forgetLastStudio()
    {
        s.lastPort = 0;
        s.lastPid = 0;
        s.lastVersion.clear();
        effect(E::ForgetLastStudio);
    }

    void askForward(int port)
    {
        if (s.askedPort != 0)
            return; // the state that follows it is looked at once it is made
        s.askedPort = port;
        step.port = port;
        step.oldPort = std::exchange(s.forwardedPort, 0); // the studio moved: its old forward goes first
        effect(E::AskForward);
    }

    void sendTokenIfDue()
    {
        // A studio only presumed to run (before the first line) has not said which token it has.
        if (s.stage != S::Connected || s.presumedFrom || !s.token || s.tokenSent || (s.state.run && !s.tokenNow))
            return;
        // A studio that runs with another token (another computer's) keeps it until the user gives
        // this one; the bar says so. One that runs with this one needs nothing.
        const QString theirs = s.state.studioToken;
        if (!s.tokenNow && !theirs.isEmpty()) {
            s.tokenSent = theirs == tokenFingerprint(*s.token);
            return;
        }
        s.tokenSent = true;
        step.command = {.kind = HostCommand::Token, .token = *s.token, .now = std::exchange(s.tokenNow, false)};
        effect(E::Send);
    }

    void stateReady()
    {
        if (s.stage == S::Idle || s.stage == S::Failed)
            return;
        // The same studio at the same address here: what its page shows is still true.
        const bool running = s.state.state == StudioState::Running && s.forwardedPort != 0;
        s.keepsPage = running && s.state.pid != 0 && s.state.pid == s.lastPid && s.localPort == s.lastLocalPort;
        s.lastPid = running ? s.state.pid : 0;
        s.lastLocalPort = running ? s.localPort : 0;
        if (s.firstLine) {
            // Kept for the next connection, at a later launch too.
            s.presumedFrom.reset();
            s.lastVersion = running ? s.state.version : QString();
            effect(E::KeepLastStudio);
        }
        const bool becomes = s.stage != S::Connected;
        if (becomes) {
            s.stage = S::Connected;
            s.everConnected = true;
            s.promptedAfterLoss = false;
            s.refusals = 0;
            s.lossText.clear();
        }
        // What the host program is, once it said so (a presumed studio is looked for at login).
        if (s.firstLine && becomes)
            log(u"connected to "_qs + s.host + u" (host program " + s.hostVersion + u"), studio "
                + studioStateName(s.state.state));
        sendTokenIfDue();
        effect(E::TellState);
    }

    void presume()
    {
        if ((s.stage != S::Connecting && s.stage != S::Lost) || s.lastPid == 0 || s.forwardedPort != s.lastPort)
            return;
        // The studio most likely runs where it ran: its page loads while the attach starts, and the
        // first line confirms it (the page stays) or corrects it (moved, restarted, stopped).
        log(u"logged in to "_qs + s.host + u"; the studio is looked for where it ran");
        s.presumedFrom = s.stage;
        s.state = {.state = StudioState::Running, .version = s.lastVersion, .port = s.lastPort, .pid = s.lastPid};
        stateReady();
    }

    void onEvent(const HostEvent &event)
    {
        switch (event.kind) {
        case HostEvent::State:
            s.state = event.state;
            if (s.state.state == StudioState::Running && s.state.port != s.forwardedPort)
                return askForward(s.state.port);
            if (s.askedPort != 0)
                return; // the state is told once the forward is made
            return stateReady();
        case HostEvent::Run:
            s.state.run = event.run;
            sendTokenIfDue();
            break;
        case HostEvent::RunEnded:
            s.state.run.reset();
            s.state.lastRun = event.end;
            sendTokenIfDue();
            break;
        case HostEvent::Update:
            s.state.updateReady = event.ready;
            s.state.updateNote = event.text;
            break;
        case HostEvent::Ending:
            log(u"the host program on "_qs + s.host + u" ends: " + event.text);
            s.state = {.state = StudioState::Stopped, .version = s.state.version};
            forgetLastStudio(); // its studio ended with it: the next connection looks for none
            s.stage = S::Failed; // its end is the studio's, not a loss
            s.presumedFrom.reset();
            s.problem = HostProblem::None;
            s.problemDetail.clear();
            // Its ssh is ended too, whatever forwards it still holds: Start Studio connects anew.
            dropSsh();
            effect(E::TellState);
            return;
        default:
            break;
        }
        if (s.stage == S::Connected) {
            step.event = event;
            effect(E::TellEvent);
        }
    }

    void sshEnded(const ConnectionInput &input)
    {
        sshGone();
        if (s.stage == S::Idle) {
            if (std::exchange(s.closing, false))
                effect(E::TellClosed);
            return;
        }
        if (s.stage == S::Failed)
            return; // told already
        if (s.presumedFrom)
            s.stage = *std::exchange(s.presumedFrom, std::nullopt); // it never was connected
        HostProblem problem = s.notFound ? HostProblem::NoHostProgram
            : s.timedOut                 ? HostProblem::TimedOut
            : !s.firstLine               ? input.problem
                                         : HostProblem::Unreachable;
        // The user typed something at this attempt, and the host refused it: that, not the keys.
        if (problem == HostProblem::KeyRefused && s.answered)
            problem = HostProblem::AnswerRefused;
        if (problem == HostProblem::CommandEnded)
            s.exitStatus = input.status;
        if (s.stage == S::Connected) {
            log(u"the connection to "_qs + s.host + u" went (ssh ended with " + QString::number(input.status)
                + u"); trying again");
            s.stage = S::Lost;
            s.refusals = 0;
            // Why it went, when it is known, told until a try says more.
            const LossReason reason = s.timedOut ? LossReason::NoAnswer : input.reason;
            s.lossText = reason == LossReason::Other ? QString() : lossReasonText(reason, s.host);
            step.pause = std::chrono::milliseconds(0); // at once: most drops are gone by then
            effect(E::ScheduleRetry);
            effect(E::TellLost);
            return;
        }
        // A reconnection that asked the user is not tried again unasked: the user is asked once.
        if (s.stage == S::Lost && retriedAfterLoss(problem) && !s.promptedAfterLoss) {
            const LossReason reason = s.timedOut ? LossReason::NoAnswer : input.reason;
            if (hostAnswered(reason))
                ++s.refusals;
            s.lossText = lossReasonText(reason, s.host);
            step.pause = lossPause(reason, s.refusals, s.retryFirst, s.retryLongest);
            log(s.host + u": " + (input.text.isEmpty() ? s.lossText : input.text) + u"; the next try in "
                + QString::number(step.pause.count()) + u" ms");
            effect(E::ScheduleRetry);
            effect(E::TellLost);
            return;
        }
        fail(problem, input.text);
    }
};

} // namespace

ConnectionStep connectionNext(const ConnectionLife &state, const ConnectionInput &input)
{
    Stepper m{state};
    ConnectionLife &s = m.s;
    switch (input.kind) {
    case I::Open:
        m.dropSsh();
        s.closing = false;
        s.stage = S::Connecting;
        s.presumedFrom.reset();
        s.everConnected = false;
        s.promptedAfterLoss = false;
        s.state = {};
        s.hostVersion = QString();
        s.problem = HostProblem::None;
        s.problemDetail.clear();
        s.exitStatus = 0;
        s.localPort = input.localPort;
        s.lastPort = input.port;
        s.lastPid = input.pid;
        s.lastVersion = input.text;
        s.keepsPage = false;
        s.refusals = 0;
        s.lossText.clear();
        m.startSsh();
        break;
    case I::LoggedIn:
        if (s.loggedIn || !s.sshRuns)
            break;
        s.loggedIn = true;
        // The studio is most likely where it was: its forward is made while the attach starts.
        if (!s.firstLine && s.lastPort != 0 && s.forwardedPort == 0)
            m.askForward(s.lastPort);
        break;
    case I::ForwardMade:
        if (!s.sshRuns || s.askedPort != input.port)
            break;
        s.askedPort = 0;
        s.forwardedPort = input.port;
        s.localPort = input.localPort;
        m.log(u"the studio's port "_qs + QString::number(input.port) + u" on " + s.host + u" is forwarded to 127.0.0.1:"
              + QString::number(input.localPort));
        if (!s.firstLine) {
            m.presume(); // asked at login: the first line says whether the studio is still there
            break;
        }
        // A state that came meanwhile may name another port.
        if (s.state.state == StudioState::Running && s.state.port != s.forwardedPort)
            m.askForward(s.state.port);
        else
            m.stateReady();
        break;
    case I::ForwardRefused:
        if (!s.sshRuns)
            break;
        if (input.port == s.askedPort) {
            s.askedPort = 0;
            if (!s.firstLine) { // the one asked at login: asked again once the port is known
                m.log(u"the forward asked at login was refused: "_qs + input.text);
                break;
            }
        } else if (input.port == 0 || input.port != s.forwardedPort) {
            break;
        }
        // Asked for the studio that runs, or made and refused at its use (the host's SSH server
        // forwards nothing): the page cannot be shown.
        m.log(u"the forward to the studio's port "_qs + QString::number(input.port) + u" was refused: " + input.text);
        m.fail(HostProblem::ForwardRefused, input.text);
        break;
    case I::FirstLine:
        if (!s.sshRuns || s.firstLine)
            break;
        if (input.event.kind != HostEvent::State || input.event.protocol != kHostProtocol) {
            m.fail(HostProblem::OtherProtocol,
                   input.event.kind == HostEvent::State ? QString::number(input.event.protocol) : QString());
            break;
        }
        s.firstLine = true;
        s.hostVersion = input.event.hostVersion;
        // The studio presumed at login is now said: connected, whatever the line says of it.
        if (std::exchange(s.presumedFrom, std::nullopt))
            m.log(u"connected to "_qs + s.host + u" (host program " + s.hostVersion + u"), studio "
                  + studioStateName(input.event.state.state));
        m.onEvent(input.event);
        break;
    case I::Line:
        if (s.sshRuns && s.firstLine)
            m.onEvent(input.event);
        break;
    case I::Unfit:
        if (s.sshRuns && !s.firstLine)
            m.fail(input.problem, input.text);
        break;
    case I::Beat:
        break;
    case I::Silence:
        if (!connectionSilenceRuns(s))
            break;
        m.log(u"nothing heard from "_qs + s.host + u" for " + QString::number(input.status)
              + u" s: the connection is taken as lost");
        s.timedOut = true;
        m.effect(E::KillSsh); // its end is the loss
        break;
    case I::TimeUp:
        if (!connectionLimitRuns(s))
            break;
        m.log(s.host + u" did not answer within " + QString::number(input.status) + u" s");
        if (s.stage == S::Lost) {
            s.timedOut = true;
            m.effect(E::KillSsh); // its end tries again
            break;
        }
        m.fail(HostProblem::TimedOut, input.text);
        break;
    case I::OutputEnded:
        // The attach ended (its supervisor went, or the command on the host was not there): ssh
        // may stay for the page's forwarded connections, so it is ended, and its end tells why.
        if (s.sshRuns && !s.closing)
            m.effect(E::KillSsh);
        break;
    case I::SupervisorEnded:
        // The studio went with it, and nothing comes back by trying again.
        if (!s.sshRuns || s.stage == S::Idle)
            break;
        m.log(u"the host program on "_qs + s.host + u" ended");
        m.forgetLastStudio();
        m.fail(HostProblem::HostProgramEnded, QStringLiteral("The host's supervisor ended."));
        break;
    case I::CommandNotFound:
        // Whatever was presumed of the studio, the host program is not there: ssh's end says so.
        if (!s.sshRuns || s.firstLine || s.closing)
            break;
        s.notFound = true;
        m.effect(E::KillSsh);
        break;
    case I::SshEnded:
        m.sshEnded(input);
        break;
    case I::PromptAsked:
        if (!s.sshRuns)
            break;
        s.promptWaits = true;
        s.answered = loginAnswer(input.text, input.login);
        if (s.stage == S::Lost)
            s.promptedAfterLoss = true;
        if (input.login == LoginKind::Presence)
            s.answered.reset(); // nothing typed
        break;
    case I::PromptAnswered:
        s.promptWaits = false;
        break;
    case I::PromptCancelled:
        if (!s.sshRuns)
            break;
        m.log(u"the login to "_qs + s.host + u" was cancelled");
        m.fail(HostProblem::LoginCancelled, QStringLiteral("cancelled"));
        break;
    case I::RetryDue:
        if (s.stage == S::Lost)
            m.startSsh();
        break;
    case I::RetryNow: {
        const bool lostAndRetried = s.stage == S::Lost
            || (s.stage == S::Failed && s.everConnected && retriedAfterLoss(s.problem) && !s.promptedAfterLoss);
        if (!lostAndRetried || s.sshRuns)
            break;
        s.stage = S::Lost;
        m.startSsh();
        break;
    }
    case I::Close:
        if (s.stage == S::Idle && !s.sshRuns) {
            m.effect(E::TellClosed);
            break;
        }
        if (s.stage != S::Idle)
            m.log(u"leaving "_qs + s.host + u"; its studio goes on");
        s.stage = S::Idle;
        s.presumedFrom.reset();
        s.promptWaits = false;
        s.askedPort = 0;
        if (s.sshRuns) {
            s.closing = true;
            m.effect(E::EndSsh);
        } else {
            m.effect(E::TellClosed);
        }
        break;
    case I::Token:
        if (input.token == s.token && s.tokenSent && !input.flag)
            break;
        s.token = input.token;
        s.tokenSent = false;
        s.tokenNow = input.flag;
        m.sendTokenIfDue();
        break;
    }
    m.step.state = s;
    return m.step;
}

} // namespace tavlo
