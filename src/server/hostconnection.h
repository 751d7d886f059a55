#pragma once

#include "base/hostprotocol.h"
#include "base/limits.h"
#include "base/platform.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QProcess;
class QTemporaryDir;
class QTimer;

namespace tavlo {

class Command;
struct CommandResult;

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
    Failed, // anything else ssh said
    HostProgramEnded, // the host program's supervisor ended without its ending line (killed)
};
HostProblem sshProblem(int exitStatus, QByteArrayView errors);
// Whether a connection that was up and went is tried again after `problem` (the network or the
// host may come back), or it needs the user.
bool retriedAfterLoss(HostProblem problem);
// The pause before the `attempt`th try after a loss (from 1): doubling from `first`, at most `longest`.
std::chrono::milliseconds reconnectPause(int attempt, std::chrono::milliseconds first,
                                         std::chrono::milliseconds longest);

// ssh's arguments: the connection that runs `attach` (and carries the forwards), and a forward
// asked of it.
QStringList attachArguments(const HostTarget &target, const QString &controlPath, std::chrono::milliseconds connect);
QStringList forwardArguments(const HostTarget &target, const QString &controlPath, int localPort, int remotePort,
                             bool cancel = false);

// The studio on another machine, reached with the user's own ssh: one ssh runs the host
// program's `attach` there and carries its lines each way, and the studio's port on the host's
// loopback is forwarded to a port on this one's (through the same connection). A connection
// that was up and went is tried again, sooner when asked (the computer woke, the network came
// back), until close(); one that could not be made is reported, and not tried again unasked.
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

    void open(const HostTarget &target);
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
    // The studio's page on this computer's end of the forward, while the studio runs there.
    std::optional<QUrl> address() const;
    bool isOpen() const { return m_stage != Stage::Idle; }

    // The host's log, its last 200 lines, read through ssh ("" with what went wrong).
    void readHostLog(QObject *context, std::function<void(const QString &log, const QString &error)> done);

    // The host's key when ssh does not know it: its fingerprints, and the lines to add to the
    // known-hosts file ssh reads for that host (as `ssh -G` names it).
    struct HostKey
    {
        QString fingerprints = {}; // "256 SHA256:... [127.0.0.1]:2222 (ED25519)", a line each
        QByteArray knownHostsLines = {};
        QString knownHostsFile = {};
        QString error = {}; // why it could not be read
    };
    void readHostKey(QObject *context, std::function<void(const HostKey &)> done);
    // Adds the key the user agreed to; false with `error` when the file could not be written.
    static bool trustHostKey(const HostKey &key, QString *error);

Q_SIGNALS:
    void connecting();
    // Each state line of the host's, the first one included, once its forward is ready when
    // the studio runs there.
    void stateChanged();
    // The connection went; it is tried again.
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
    void onEnded();
    void forward(int remotePort);
    void stateReady();
    void fail(HostProblem problem, const QString &detail = {});
    void scheduleRetry();
    void endProcess();
    void sendTokenIfDue();
    QString ssh() const;

    const Limits m_limits;
    HostTarget m_target;
    Stage m_stage = Stage::Idle;
    std::unique_ptr<QTemporaryDir> m_controlDir;
    QProcess *m_process = nullptr;
    QTimer *m_connectLimit;
    QTimer *m_retry;
    QTimer *m_silence; // since the host was last heard
    QPointer<Command> m_forwardCommand;
    LineSplitter m_lines;
    QByteArray m_errors; // the end of ssh's error output
    bool m_firstLine = true;
    bool m_everConnected = false; // since open(): a later loss is retried
    int m_attempt = 0;
    HostState m_state;
    QString m_hostVersion;
    HostProblem m_problem = HostProblem::None;
    QString m_problemDetail;
    int m_localPort = 0; // this computer's end of the forward, kept across reconnections
    int m_forwardedPort = 0; // the host's port it goes to, once made
    std::optional<QString> m_token;
    bool m_tokenSent = false; // at this connection
    bool m_tokenNow = false; // even while a run goes
};

} // namespace tavlo
