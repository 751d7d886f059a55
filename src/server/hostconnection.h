#pragma once

#include "base/hostprotocol.h"
#include "base/limits.h"
#include "base/platform.h"

#include <QDeadlineTimer>
#include <QObject>
#include <QPointer>
#include <QProcessEnvironment>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QFileSystemWatcher;
class QProcess;
class QTemporaryDir;
class QTimer;

namespace tavlo {

class Command;
struct CommandResult;
class LoginPrompts;

// What is wrong with a destination, for the user; "" when ssh may be given it. It is one
// argument to ssh: nothing that ssh would take for an option, and no spaces or control characters.
QString destinationProblem(const QString &destination);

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
};
HostProblem sshProblem(int exitStatus, QByteArrayView errors);
// What ssh says of a host's key that changed: the name it looks the key up by, the file that
// holds the old one, and the new key's fingerprint ("" for what it did not say).
struct ChangedHostKey
{
    QString name;
    QString file;
    QString fingerprint;
    // The command that removes the old key, quoted for a shell: "ssh-keygen -R '[127.0.0.1]:2270'",
    // with -f when the file is not ~/.ssh/known_hosts.
    QString removeCommand() const;
};
ChangedHostKey changedHostKey(QByteArrayView errors);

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

// ssh's arguments: the connection that runs `attach` (and carries the forwards), and a forward
// asked of it.
// `alive`: how often ssh asks the host whether the link still carries; three unanswered end it.
// `knownHosts`: the file that holds the host's key when the configuration keeps none ("": the
// configuration's own).
// `prompts`: ssh's prompts reach the window; without, ssh asks nothing (BatchMode).
QStringList attachArguments(const HostTarget &target, const QString &controlPath, std::chrono::milliseconds connect,
                            std::chrono::milliseconds alive, const QString &knownHosts = {}, bool prompts = false);
QStringList forwardArguments(const HostTarget &target, const QString &controlPath, int localPort, int remotePort,
                             bool cancel = false);

// The studio on another machine, reached with the user's own ssh: one ssh runs the host
// program's `attach` there and carries its lines each way, and the studio's port on the host's
// loopback is forwarded to a port on this one's (through the same connection). A connection
// that was up and went is tried again at once, then after short pauses while nothing answers
// (each try given up within a few seconds), sooner when asked (the computer woke, the network
// came back, the user), until close(); one that could not be made is reported, and not tried
// again unasked. The forward of the studio's port known last is asked as soon as ssh has logged
// in, beside the attach's start, and moved when its first line names another port.
// Nothing waits: ssh runs beside the event loop, each step within its time.
class HostConnection : public QObject
{
    Q_OBJECT

public:
    enum class Stage {
        Idle, // no host, or closed
        Connecting, // the first connection to this host since open()
        Connected, // the first line came: the host's state is known
        Lost, // it was connected and went: it is tried again
        Failed, // it could not be made: problem() says why
    };

    // A connection that hears nothing for this long, not even the host program's beat, is
    // taken as lost, whatever ssh's own keep-alives say.
    static constexpr auto kSilence = std::chrono::seconds(10);

    explicit HostConnection(Limits limits, QObject *parent = nullptr);
    ~HostConnection() override;

    // `localPort`: this computer's end of the forward the host had before, taken again when
    // it is free (its page keeps its origin); 0 or a port taken: any free one.
    void open(const HostTarget &target, int localPort = 0);
    // Where ssh's prompts (a password, a passphrase, a code) go; without, ssh asks nothing.
    void useLoginPrompts(LoginPrompts *prompts);
    // Ends the connection; the host's studio goes on. `closed` follows once ssh has ended.
    void close();
    // Now, not after the pause: the computer woke, the network came back, or the user asked.
    void retryNow();
    // A command for the host; dropped while not connected.
    void send(const HostCommand &command);
    // The token for the host's studio ("" removes it there), sent at every connection, but not
    // while a run goes there (a changed token restarts the studio): then once it has ended.
    // `now`: the user agreed to end the run for it.
    void setToken(const std::optional<QString> &token, bool now = false);

    // The host's studio runs with an invite token other than the one given here (or has one
    // where none was given here).
    bool studioTokenDiffers() const
    {
        return m_stage == Stage::Connected && !m_state.studioToken.isEmpty()
            && (!m_token || tokenFingerprint(*m_token) != m_state.studioToken);
    }
    bool hasToken() const { return m_token && !m_token->isEmpty(); }

    Stage stage() const { return m_stage; }
    const HostTarget &target() const { return m_target; }
    const HostState &state() const { return m_state; }
    const QString &hostVersion() const { return m_hostVersion; }
    HostProblem problem() const { return m_problem; }
    // What ssh said last on its error output (one line), for the user and the log.
    const QString &problemDetail() const { return m_problemDetail; }
    // For HostKeyChanged: what ssh said of the key.
    ChangedHostKey changedKey() const { return changedHostKey(m_errors); }
    // The studio's page on this computer's end of the forward, while the studio runs there.
    std::optional<QUrl> address() const;
    bool isOpen() const { return m_stage != Stage::Idle; }
    // The studio that runs is the one whose page was shown before (the same process there, the
    // same address here): its page stays as it is.
    bool keepsPage() const { return m_keepsPage; }
    // The state is presumed, not yet said: logged in, the studio is taken to run where it ran
    // until the first line says (it says nothing of a run).
    bool presumed() const { return m_presumedFrom.has_value(); }
    // While lost: why the last try did not get through ("" before the first has ended), and
    // when the next one goes (none while one is under way).
    const QString &lossText() const { return m_lossText; }
    std::optional<QDeadlineTimer> nextTry() const;

    // The host's log, its last 200 lines, read through ssh ("" with what went wrong).
    void readHostLog(QObject *context, std::function<void(const QString &log, const QString &error)> done);

    // The host's key when ssh does not know it, read by ssh through its own road to the host
    // (a jump host's included): its fingerprints, and the lines ssh writes for it (under the
    // name it looks for, hashed when the configuration says so) for the known-hosts file it
    // reads for that host (as `ssh -G` names it).
    struct HostKey
    {
        QString fingerprints = {}; // "SHA256:... (ED25519)", a line each
        QByteArray knownHostsLines = {};
        QString knownHostsFile = {}; // "": the configuration keeps no host keys (/dev/null, none)
        QString error = {}; // why it could not be read
    };
    void readHostKey(QObject *context, std::function<void(const HostKey &)> done);
    // Adds the key the user agreed to; false with `error` when the file could not be written.
    // Folders made for it are the user's alone. Where the configuration keeps no keys, the key
    // is kept for this connection's tries until another host is opened.
    bool trustHostKey(const HostKey &key, QString *error);

Q_SIGNALS:
    void connecting();
    // Each state line of the host's, the first one included, once its forward is ready when
    // the studio runs there.
    void stateChanged();
    // The connection went, or a try after it did not get through: it is tried again
    // (lossText(), nextTry()).
    void lost();
    // The connection could not be made; problem() says why.
    void failed();
    // An event line other than a state (the update state, a check's outcome, an error).
    void hostEvent(const tavlo::HostEvent &event);
    // close() is done: ssh has ended.
    void closed();

private:
    void connectNow();
    void onOutput();
    // What ssh says on its error output: its end, up to a bound.
    void keepErrors(const QByteArray &chunk);
    void onLine(const QByteArray &line);
    void notUnderstood(const QString &what);
    void tellNotUnderstood();
    void onEnded();
    void forward(int remotePort);
    // ssh has logged in: its control socket is there, and with it the connection's forwards.
    void onControlDir();
    void stateReady();
    // Logged in, with the forward of the studio's last port: connected as if the studio still ran
    // there, until the first line says.
    void presume();
    // The studio known last is gone with its host program: nothing is presumed of it, at this
    // launch or a later one.
    void forgetLastStudio();
    void fail(HostProblem problem, const QString &detail = {});
    void scheduleRetry(std::chrono::milliseconds pause);
    void endProcess();
    void sendTokenIfDue();
    QString ssh() const;
    bool ensureControlDir();
    // ssh's environment for `attempt`: the window answers its prompts.
    std::optional<QProcessEnvironment> sshEnvironment(const QString &attempt) const;
    // A command other than the attach: its prompts are its own attempt's, ended with it.
    Command *oneOffCommand(const QString &program, const QStringList &arguments);
    void endAttempt();

    const Limits m_limits;
    HostTarget m_target;
    Stage m_stage = Stage::Idle;
    std::unique_ptr<QTemporaryDir> m_controlDir;
    QString m_sessionKnownHosts; // the key agreed to, when the configuration keeps none
    QPointer<LoginPrompts> m_prompts;
    QString m_attemptId; // the attach's ssh, for its prompts
    bool m_promptedAfterLoss = false; // a reconnection asked the user: it is not tried again unasked
    QProcess *m_process = nullptr;
    QTimer *m_connectLimit;
    QTimer *m_retry;
    QTimer *m_silence; // since the host was last heard
    QPointer<Command> m_forwardCommand;
    LineSplitter m_lines;
    QByteArray m_errors; // the end of ssh's error output
    bool m_firstLine = true;
    int m_linesBeforeFirst = 0; // the shell's, passed over
    int m_notUnderstood = 0; // lines after the first, at this connection
    bool m_everConnected = false; // since open(): a later loss is retried
    HostState m_state;
    QString m_hostVersion;
    HostProblem m_problem = HostProblem::None;
    QString m_problemDetail;
    int m_localPort = 0; // this computer's end of the forward, kept across reconnections
    int m_forwardedPort = 0; // the host's port it goes to, once made
    int m_lastPort = 0; // the host's studio port forwarded at the connection before: asked again at login
    qint64 m_lastPid = 0; // the studio whose page was shown (at m_lastLocalPort)
    QString m_lastVersion;
    std::optional<Stage> m_presumedFrom; // connected before the first line, from this stage
    int m_lastLocalPort = 0;
    bool m_keepsPage = false;
    bool m_loggedIn = false; // at this connection
    bool m_attemptTimedOut = false; // this try was given up
    int m_refusals = 0; // tries after the loss the host refused, in a row
    QString m_lossText;
    QFileSystemWatcher *m_loginWatch; // sees the control socket made
    std::optional<QString> m_token;
    bool m_tokenSent = false; // at this connection
    bool m_tokenNow = false; // even while a run goes
};

} // namespace tavlo
