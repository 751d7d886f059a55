#pragma once

#include "base/hostprotocol.h"
#include "base/limits.h"
#include "base/platform.h"
#include "server/connectionlife.h"
#include "server/hostkey.h"
#include "server/oneoffssh.h"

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
    using Stage = ConnectionStage;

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
        return m_life.stage == Stage::Connected && !m_life.state.studioToken.isEmpty()
            && (!m_life.token || tokenFingerprint(*m_life.token) != m_life.state.studioToken);
    }
    bool hasToken() const { return m_life.token && !m_life.token->isEmpty(); }

    Stage stage() const { return m_life.stage; }
    const HostTarget &target() const { return m_target; }
    const HostState &state() const { return m_life.state; }
    const QString &hostVersion() const { return m_life.hostVersion; }
    HostProblem problem() const { return m_life.problem; }
    // What ssh said last on its error output (one line), for the user and the log.
    const QString &problemDetail() const { return m_life.problemDetail; }
    // For CommandEnded: the command's exit status; for AnswerRefused: what the user typed.
    int exitStatus() const { return m_life.exitStatus; }
    LoginAnswer refusedAnswer() const { return m_life.answered.value_or(LoginAnswer::Password); }
    // For HostKeyChanged: what ssh said of the key.
    ChangedHostKey changedKey() const { return changedHostKey(m_errors); }
    // The studio's page on this computer's end of the forward, while the studio runs there.
    std::optional<QUrl> address() const;
    bool isOpen() const { return m_life.stage != Stage::Idle; }
    // The studio that runs is the one whose page was shown before (the same process there, the
    // same address here): its page stays as it is.
    bool keepsPage() const { return m_life.keepsPage; }
    // The state is presumed, not yet said: logged in, the studio is taken to run where it ran
    // until the first line says (it says nothing of a run).
    bool presumed() const { return m_life.presumedFrom.has_value(); }
    // While lost: why the last try did not get through ("" before the first has ended), and
    // when the next one goes (none while one is under way).
    const QString &lossText() const { return m_life.lossText; }
    std::optional<QDeadlineTimer> nextTry() const;

    // The host's log, its last 200 lines, read through ssh ("" with what went wrong).
    void readHostLog(QObject *context, std::function<void(const QString &log, const QString &error)> done);
    // The host's key when ssh does not know it (see HostKey).
    using HostKey = tavlo::HostKey;
    void readHostKey(QObject *context, std::function<void(const HostKey &)> done);
    // Adds the key the user agreed to; false with `error` when the file could not be written.
    // Where the configuration keeps no keys, the key is kept for this connection's tries until
    // another host is opened.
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
    // The one decision, and its effects carried out; inputs that come while they are are taken after.
    void handle(const ConnectionInput &input);
    void carryOut(const ConnectionStep &step, ConnectionEffect effect);
    // The timers the life's state asks for.
    void followTimers();
    void startSsh();
    void onOutput();
    // What ssh says on its error output: its end, up to a bound.
    void keepErrors(const QByteArray &chunk);
    void onLine(const QByteArray &line);
    void notUnderstood(const QString &what);
    void tellNotUnderstood();
    void onEnded();
    void forward(int remotePort, int oldPort);
    // ssh has logged in: its control socket is there, and with it the connection's forwards.
    void onControlDir();
    void keepLastStudio();
    void forgetLastStudio();
    // ssh is no longer this connection's; `closing`: its end is waited for (its input closed).
    void endProcess(bool closing);
    QString ssh() const;
    bool ensureControlDir();
    // ssh's environment for `attempt`: the window answers its prompts.
    std::optional<QProcessEnvironment> sshEnvironment(const QString &attempt) const;
    // A command other than the attach: its prompts are its own attempt's, ended with it.
    Command *oneOffCommand(const QString &program, const QStringList &arguments);
    OneOffSsh oneOff() const;
    void endAttempt();

    const Limits m_limits;
    HostTarget m_target;
    ConnectionLife m_life;
    QList<ConnectionInput> m_pending; // inputs that came while effects were carried out
    bool m_handling = false;
    std::unique_ptr<QTemporaryDir> m_controlDir;
    QString m_sessionKnownHosts; // the key agreed to, when the configuration keeps none
    QPointer<LoginPrompts> m_prompts;
    QString m_attemptId; // the attach's ssh, for its prompts
    QProcess *m_process = nullptr;
    QTimer *m_connectLimit;
    QTimer *m_retry;
    QTimer *m_silence; // since the host was last heard
    QPointer<Command> m_forwardCommand;
    LineSplitter m_lines;
    qsizetype m_sinceLineEnd = 0; // bytes since the last line end
    QByteArray m_errors; // the end of ssh's error output
    QString m_lastOutput; // the last line before the first one that the host program would send
    int m_linesBeforeFirst = 0; // the shell's, passed over
    int m_notUnderstood = 0; // lines after the first, at this connection
    QFileSystemWatcher *m_loginWatch; // sees the control socket made
};

} // namespace tavlo
