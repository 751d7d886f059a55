#pragma once

#include "base/hostprotocol.h"
#include "base/platform.h"

#include <QList>
#include <QString>

#include <chrono>
#include <optional>

// The connection to a host as one value and one pure step, as the studio's own life is: what
// a login, a first line, a silence, ssh's end and a retry mean is decided here; HostConnection
// runs ssh, the timers and the file watch, and carries out the effects.
namespace tavlo {

// Why a connection could not be made, as ssh's end tells it.
enum class HostProblem {
    None,
    UnknownName, // the host's name is not known
    Unreachable, // nothing answers there, or the link went
    KeyRefused, // the host took none of the user's keys
    HostKeyUnknown, // ssh does not know the host's key yet
    HostKeyChanged, // the host's key is not the one ssh knows
    NoHostProgram, // the command on the host was not found
    OtherProtocol, // the host program speaks another version of the lines
    ForwardRefused, // the studio's port could not be forwarded
    TimedOut, // no answer within the connection's time
    NoSsh, // no ssh on this computer's PATH
    LoginCancelled, // the user cancelled a prompt of ssh's
    Failed, // anything else ssh said
    HostProgramEnded, // the host program's supervisor ended without its ending line (killed)
    CommandEnded, // the command on the host ended before its first line (`exitStatus`)
    AnswerRefused, // the host did not take what the user typed at the window's prompt
    LineTooLong, // the command on the host sent a line too long to be a host program's
};

// Whether the host's shell says, in `errors`, that it did not find `command`'s program.
bool commandNotFound(const QString &command, QByteArrayView errors);

// What the user typed at the window's prompt, as the prompt named it.
enum class LoginAnswer { Password, Passphrase, Code };
LoginAnswer loginAnswer(const QString &prompt, LoginKind kind);

// What ssh's end says: its exit status (255: ssh's own, or killed) and its error output.
HostProblem sshProblem(int exitStatus, QByteArrayView errors);

// Whether a connection that was up and went is tried again after `problem` (the network or the
// host may come back), or it needs the user.
bool retriedAfterLoss(HostProblem problem);
// The pause before the `attempt`th try after a loss (from 1): doubling from `first`, at most `longest`.
std::chrono::milliseconds reconnectPause(int attempt, std::chrono::milliseconds first,
                                         std::chrono::milliseconds longest);

// Why a try after a loss did not get through: nothing answered (the link is dead, or the
// network away), or the host answered and refused.
enum class LossReason {
    NoAnswer, // no answer within the try's time
    NoNetwork, // no route, no network, no name service: this computer's side is away
    Refused, // the host's port refused the connection (its SSH server does not run)
    Closed, // the host closed the connection
    KeyRefused,
    NoHostProgram,
    Other,
};
LossReason lossReason(HostProblem problem, QByteArrayView errors);
// The host answered: tries that it refuses follow each other ever more slowly.
bool hostAnswered(LossReason reason);
// The pause before the next try after a loss: short while nothing answers, so that a link that
// comes back is found at once; doubling from `first` with each refusal in a row, at most `longest`.
std::chrono::milliseconds lossPause(LossReason reason, int refusals, std::chrono::milliseconds first,
                                    std::chrono::milliseconds longest);
// For the user: "buildmac does not answer", "connection refused".
QString lossReasonText(LossReason reason, const QString &host);

enum class ConnectionStage {
    Idle, // no host, or closed
    Connecting, // the first connection to this host since open
    Connected, // the first line came (or the studio is presumed where it ran): the host's state is known
    Lost, // it was connected and went: it is tried again
    Failed, // it could not be made: `problem` says why
};

struct ConnectionLife
{
    ConnectionStage stage = ConnectionStage::Idle;
    // Connected before the first line, from this stage: the studio is taken to run where it ran.
    std::optional<ConnectionStage> presumedFrom = {};
    // The pauses after a loss: doubling from `retryFirst` with each refusal, at most `retryLongest`.
    std::chrono::milliseconds retryFirst = std::chrono::milliseconds(500);
    std::chrono::milliseconds retryLongest = std::chrono::seconds(30);
    QString host = {}; // the destination, for the log and the user

    // The attempt: the one ssh that runs the attach.
    bool sshRuns = false;
    bool closing = false; // closed once that ssh has ended
    bool loggedIn = false;
    bool firstLine = false; // heard at this attempt
    bool timedOut = false; // this try was given up
    bool notFound = false; // the host's shell did not find the command
    bool promptWaits = false; // a prompt of this attempt's waits for the user
    std::optional<LoginAnswer> answered = {}; // what the user typed at this attempt
    bool everConnected = false; // since open: a later loss is retried
    bool promptedAfterLoss = false; // a reconnection asked the user: it is not tried again unasked
    int refusals = 0; // tries after the loss the host refused, in a row
    QString lossText = {};
    HostProblem problem = HostProblem::None;
    QString problemDetail = {};
    int exitStatus = 0; // for CommandEnded

    // The studio there.
    HostState state = {};
    QString hostVersion = {};
    int askedPort = 0; // the host's port whose forward is asked (0: none)
    int forwardedPort = 0; // ... and the one forwarded, once made
    int localPort = 0; // this computer's end of the forward, kept across reconnections
    int lastPort = 0; // the studio's port at the connection before: its forward is asked at login
    qint64 lastPid = 0; // the studio whose page was shown (at lastLocalPort)
    QString lastVersion = {};
    int lastLocalPort = 0;
    bool keepsPage = false;

    std::optional<QString> token = {};
    bool tokenSent = false; // at this connection
    bool tokenNow = false; // even while a run goes

    bool operator==(const ConnectionLife &) const = default;
};

struct ConnectionInput
{
    enum Kind {
        Open, // `localPort`; the studio of the last connection: `port`, `pid`, `text` (its version)
        LoggedIn, // ssh's control socket is there, and with it the connection's forwards
        ForwardMade, // `port` on the host to `localPort` here
        ForwardRefused, // `port`, `text`: ssh's words (a forward made may be refused at use)
        FirstLine, // `event`
        Line, // `event`: a later one
        Unfit, // `problem`, `text`: the command's output is not a host program's
        Beat, // something was heard
        Silence, // nothing heard for `status` seconds
        TimeUp, // the attempt's own time is up (`status` seconds); `text`: what ssh said last
        OutputEnded, // the attach's output closed
        SshEnded, // `status`, `problem` (as its errors say), `reason`, `text` (its last line)
        SupervisorEnded, // the attach said its supervisor went without a word
        CommandNotFound, // the host's shell said the command is not there
        PromptAsked, // `text` the prompt, `login` its kind
        PromptAnswered,
        PromptCancelled,
        RetryDue,
        RetryNow,
        Close,
        Token, // `token`; `flag`: the user agreed to end a run for it
    };
    Kind kind;
    HostEvent event = {};
    int port = 0;
    int localPort = 0;
    qint64 pid = 0;
    int status = 0;
    HostProblem problem = HostProblem::None;
    LossReason reason = LossReason::Other;
    LoginKind login = LoginKind::Secret;
    QString text = {};
    std::optional<QString> token = {};
    bool flag = false;
};

enum class ConnectionEffect {
    StartSsh, // the attach's ssh, with its limit (the short one while Lost)
    AskForward, // of the studio's `port`
    Send, // `command`
    EndSsh, // its input closed: the attach ends, and ssh with it (its end is heard while closing)
    KillSsh, // its end follows as SshEnded
    ScheduleRetry, // after `pause`
    KeepLastStudio, // where the studio runs, for the next connection, at a later launch too
    ForgetLastStudio,
    TellConnecting,
    TellState,
    TellEvent, // `event`
    TellLost,
    TellFailed,
    TellClosed,
};

struct ConnectionStep
{
    ConnectionLife state;
    QList<ConnectionEffect> effects;
    int port = 0;
    int oldPort = 0; // with AskForward: the forward it replaces
    HostCommand command = {};
    HostEvent event = {};
    std::chrono::milliseconds pause = {};
    QStringList log = {}; // lines for the log, without "host: " and the line end
};

// The one decision for a connection. Inputs that do not fit the state change nothing.
ConnectionStep connectionNext(const ConnectionLife &state, const ConnectionInput &input);

// The attempt's own time runs: ssh logs in, or a prompt was answered, and no line came yet.
bool connectionLimitRuns(const ConnectionLife &state);
// The host is expected to be heard: its beat keeps the connection.
bool connectionSilenceRuns(const ConnectionLife &state);

} // namespace tavlo
