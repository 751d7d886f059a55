#pragma once

#include "base/runstatus.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <chrono>
#include <optional>
#include <variant>

// What the host program and a window say to each other over `tavlo-studio-host attach`: one
// JSON object a line, each way. The supervisor's first line to every attach says where the
// studio stands; later lines are events. The window's lines are commands.
namespace tavlo {

// Raised when a line's meaning changes; a window refuses a host that speaks another.
inline constexpr int kHostProtocol = 2; // 2: the beat, and what the first line says
// The longest line either side takes; a longer one is refused whole.
inline constexpr qsizetype kMaxHostLine = 64 * 1024;

// A short fingerprint of a token: two tokens are told apart by it, and the token cannot be
// read back from it ("" for none).
QString tokenFingerprint(const QString &token);

// What a manual check found, as a kind with its version: each window words it in its own
// language.
struct CheckFound
{
    enum Kind { None, Staged, UpToDate, Unauthorized, NeedsNewApp, Rejected, Error, NoToken };
    Kind kind = None;
    QString version = {}; // the staged one, or the one that runs for UpToDate
    QString reason = {}; // the updater's own, for the kinds that have one
    QString cause = {}; // for Rejected: the updater's name of why ("failed-to-start", "integrity")
    QString needs = {}; // for NeedsNewApp: the application's version the update needs
    bool operator==(const CheckFound &) const = default;
};
QString checkKindName(CheckFound::Kind kind);
CheckFound::Kind checkKindOf(const QString &name);

// Why the studio on the host does not run, as a kind each window words in its own language;
// `detail` is what an outside program said as its own (the studio's output, a tool's), shown
// as it came.
struct StudioFailure
{
    enum Kind {
        None,
        EndedWithError, // the studio ended with an error; `detail`: the end of its output
        CouldNotStart, // it could not be launched; `detail`: why, as the system said it
        NodeUnusable, // the host's Node.js does not run or is too old; `detail`: its version, if any
        NoSimulatorTools, // Xcode's simulator tools do not answer there
        PoolNotSetUp, // the simulator pool tool failed; `detail`: its output ("" when it timed out)
        NoResources, // the host program's resources were not found
    };
    Kind kind = None;
    QString detail = {};
    bool operator==(const StudioFailure &) const = default;
};
QString failureKindName(StudioFailure::Kind kind);
// None for a name this window does not know (a newer host's): its `why` is told as it is.
StudioFailure::Kind failureKindOf(const QString &name);

// Where the studio stands on the host.
enum class StudioState {
    Starting, // the checks, the bundle's choice or the launch are under way
    Running, // it listens on `port`
    Failed, // it could not start, or ended with an error; `why` says what happened
    Stopped, // it ended, or was stopped, and nothing starts it until asked
};
QString studioStateName(StudioState state);

// The first line, and every later change of the studio's state.
struct HostState
{
    StudioState state = StudioState::Starting;
    QString version = {}; // the bundle that runs or starts ("" before the first choice)
    bool builtin = false; // that bundle is the host's built-in one (a host that does not say: false)
    int port = 0; // on the host's loopback, while running
    qint64 pid = 0; // the studio server's process, while it runs
    QString why = {}; // for Failed: what went wrong, in plain English (for the host's own status, older windows)
    StudioFailure failure = {}; // for Failed: ... as its kind, for a window to word
    std::optional<RunStatus> run = {}; // the run going
    std::optional<RunEnd> lastRun = {}; // the latest run the supervisor saw end
    QString lastSupervisor = {}; // "ended unexpectedly[, by SIGKILL]" when the one before crashed
    qint64 supervisorPid = 0;
    // What the bar shows: a staged update ready to use, and the note.
    bool updateReady = false;
    QString updateNote = {};
    CheckFound updateFound = {}; // what the check that left the note found, for a window to word it
    CheckFound lastCheck = {}; // the latest manual check's (None: none yet)
    QString studioToken = {}; // the fingerprint of the token the studio runs with ("" none)
    QString system = {}; // the host's system ("macos", "linux"; "" from a host program that does not say)
    bool operator==(const HostState &) const = default;
};

QByteArray stateLine(const HostState &state);
// A run going, its details changed (`run` absent: none goes any more).
QByteArray runLine(const std::optional<RunStatus> &run);
// A run seen going has ended.
QByteArray runEndedLine(const RunEnd &end);
// The update state: a staged update ready to use, and the note for the bar with what the check
// that left it found.
QByteArray updateLine(bool ready, const QString &note, const CheckFound &found);
// A check the window asked for ended: what it found.
QByteArray checkedLine(const CheckFound &found);
// The supervisor is there: every few seconds on each attach, so that a window hears a host
// program that went, whatever its connection's own keep-alives say.
QByteArray beatLine();
inline constexpr auto kHostBeat = std::chrono::seconds(3);
// The token's save: kept, and where (in the keyring, or in the supervisor's memory only).
QByteArray tokenLine(bool kept, const QString &where);
// What the host refused a window's command for, as a kind each window words in its own
// language (None: a line it did not take, told only in the host's words).
enum class HostRefusal {
    None,
    NoEarlierVersion, // Use Previous Version while the built-in version runs
    Ending, // the supervisor is ending: it takes no command
};
QString refusalName(HostRefusal refusal);
// None for a name this window does not know (a newer host's): its text is told as it is.
HostRefusal refusalOf(const QString &name);
// `message` in English, for the host's own log and older windows; `refusal` for a window to word.
QByteArray errorLine(const QString &message, HostRefusal refusal = HostRefusal::None);
// The supervisor is ending (a stop, the idle time): nothing follows.
QByteArray endingLine(const QString &why);

// A window's command.
struct HostCommand
{
    enum Kind {
        Token, // `token`: the invite token, or "" to remove it
        Restart, // restart the studio (also to put a staged update into use)
        UsePrevious, // set the latest bundle aside
        Check, // check for updates now, and say the outcome
        Start, // start a studio that is stopped or failed
        Stop, // stop the studio; the supervisor stays
        Quit, // end the supervisor and the studio
    };
    Kind kind = Start;
    QString token = {};
    // With Token: the user agreed to end a run for it (a token alone never ends one).
    bool now = false;
    bool operator==(const HostCommand &) const = default;
};

// The command a line says, or what is wrong with it, for the error line.
std::variant<HostCommand, QString> parseHostCommand(QByteArrayView line);

QByteArray commandLine(const HostCommand &command);

// A line from the host, as a window reads it.
struct HostEvent
{
    enum Kind {
        State, // `state` (and, on the first line, `protocol` and `hostVersion`)
        Run, // `run`: the run going, if any
        RunEnded, // `end`
        Update, // `ready`, `text` (the bar's note), `found` (what the check that left it found)
        Checked, // `found`: what a check the window asked for found
        Token, // `ready` (kept), `text` (where, or why not)
        Error, // `text` (the host's English), `refusal` (what kind, if it says)
        Ending, // `text`: why the supervisor ends
        Beat, // the supervisor is there
        Unknown, // a type this window does not know: a newer host's, left alone
    };
    Kind kind = Unknown;
    int protocol = 0; // with the first State line
    QString hostVersion;
    HostState state;
    std::optional<RunStatus> run;
    RunEnd end;
    bool ready = false;
    CheckFound found;
    QString text;
    HostRefusal refusal = HostRefusal::None;
};
// The event a host's line says, or what is wrong with it.
std::variant<HostEvent, QString> parseHostEvent(QByteArrayView line);

// Splits a stream into lines of at most kMaxHostLine bytes without growing past it: a longer
// line is dropped as it comes, and reported once as too long when its end arrives.
class LineSplitter
{
public:
    struct Line
    {
        QByteArray text; // without its end
        bool tooLong = false;
    };
    explicit LineSplitter(qsizetype maxLine = kMaxHostLine)
        : m_max(maxLine)
    { }
    QList<Line> feed(QByteArrayView bytes);
    qsizetype held() const { return m_partial.size(); }
    void reset()
    {
        m_partial.clear();
        m_discarding = false;
    }

private:
    const qsizetype m_max;
    QByteArray m_partial;
    bool m_discarding = false;
};

} // namespace tavlo
