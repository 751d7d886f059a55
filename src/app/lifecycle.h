#pragma once

#include "base/platform.h"
#include "server/statusdocument.h"
#include "ui/chrome.h"
#include "ui/mainmenu.h"

#include <QList>

#include <chrono>
#include <optional>

namespace tavlo {

// Where the application is in its life. The studio server may exist from Starting on, and
// has printed its address from Running on; Stopped means it ended and nothing follows.
enum class Phase {
    Preflight, // the checks before the first start run; no server yet
    PreflightFailed, // they failed: no server until they pass
    Starting, // a start is under way: choosing, marking a bundle bad, or launched without an address
    Running, // the server printed its address: the page is asked for
    PageShown, // the page has loaded
    PageFailed, // nothing came for the page; the server may still run, and a run with it
    PageStopped, // the page's process died twice; the server runs on
    Stopped, // the server ended, and nothing follows
    Ending, // quitting: nothing new starts, nothing more is asked
};

// The first automatic update check waits for the page (or its end), after the checks passed.
enum class FirstCheck { NotDue, Due, Done };

// Where the studio runs, and whether it can be reached: this computer, or a host through its
// connection's stages.
enum class Reach {
    Here, // this computer
    Connecting, // a host, its first connection under way: nothing of its studio is known yet
    Connected, // a host, connected: its state is known
    Lost, // a host, the connection went and is tried again: its studio is out of reach
    Failed, // a host, the connection could not be made: Start Studio makes it again
};

// A token that came while a question before ending a run was open, and waits for its answer
// (or while the host was out of reach, and waits for it to be back).
enum class PendingToken {
    None,
    Saved, // the user saved one: the server restarts with it, and it is checked
    Late, // the keyring gave one late and the server said no run: it restarts with it
};

// Everything that changes the state: the user's commands and what the components report.
struct Input
{
    enum Kind {
        // The user's commands.
        SetToken, // the token dialog; its save comes back as TokenSaved
        CheckNow,
        RestartForUpdate,
        RestartStudio,
        // The user chose another place for the studio (`flag`: a host): what runs here ends
        // first, with its question while a run may go here; leaving a host ends nothing there.
        Move,
        UsePreviousVersion,
        StartStudio, // the overlay's button
        TryAgain, // the overlay's button after the checks failed
        // The studio moved here from a host before this computer's checks passed (nothing of
        // it runs here): they run now, and the start follows them.
        CheckHere,
        ReloadPage,
        Quit,
        Relaunch, // the application was launched again, or activated
        // Answers to what the application asked.
        Confirmed, // the question before ending a run was answered "go on" for `command`
        Cancelled, // ... or cancelled
        TokenSaved, // the token dialog's save was kept
        WakeStatus, // the status read after a wake said `run`
        LateTokenStatus, // the status read after a late token said `run`
        // Events.
        PreflightPassed,
        PreflightFailed,
        Launching, // the supervisor began a start (also a retry on a free port, or after a bad bundle)
        Launched, // the server process runs; `flag`: it runs the built-in bundle; `takesUpdate`: the staged one
        AddressFound,
        PageLoaded,
        PageFailed,
        PageStopped,
        ServerEnded, // the current server ended, and nothing follows
        Woke,
        TokenRead, // the token store said `token`
        // Where the studio runs: `flag` a host (its connection follows), else this computer;
        // `updateReady`: that place's own update is staged (one of the place left counts no more).
        PlaceChosen,
        // The connection to the host's stages: its first connection began, it went (it is tried
        // again), it is back (the host's state came), or it could not be made.
        HostConnecting,
        HostLost,
        HostBack,
        HostFailed,
        LateToken, // the keyring answered a launch that went on without it; `flag`: it gave one
        UpdateState, // a check ended; `flag`: an update is ready
        FirstCheckLatest, // the first check waited as long as it may
        Terminate, // a request from outside: end without asking
        AllStopped, // every server has ended, after the end began
        // The session's end. The session manager waits for the answer to LogoutRequested, so
        // its steps are answered before the handler returns: nothing else runs between them
        // but what the session manager's own wait and the question's dialog let run.
        LogoutRequested, // the user logs out: may the session end?
        LogoutStatus, // the status read for it at once said `run`
        LogoutInteraction, // the session manager lets us ask the user (`flag`), or not
        LogoutAnswered, // the user answered the logout question at `at`; `flag`: log out
        SessionQuit, // the session asks the application to quit, at `at`
    };
    Kind kind;
    Kind command = Quit; // with Confirmed
    bool flag = false;
    bool takesUpdate = false; // with Launched (launchTakesUpdate, as the host's studio decides it)
    bool updateReady = false; // with PlaceChosen
    RunState run = RunState::None;
    TokenState token = TokenState::Unread;
    std::chrono::steady_clock::time_point at = {}; // the clock's reading, where it matters
};

// The application's state, as one value: the phase and the facts beside it that commands
// depend on.
struct Lifecycle
{
    Phase phase = Phase::Preflight;
    FirstCheck firstCheck = FirstCheck::NotDue;
    bool firstCheckLate = false; // its latest moment passed before it was due: it runs once due
    bool asking = false; // a question before ending a run is open: one at a time
    Input::Kind question = Input::Quit; // the command it was asked for
    PendingToken pendingToken = PendingToken::None;
    TokenState token = TokenState::Unread;
    bool builtinBundle = true; // the latest launch ran the built-in bundle
    bool updateReady = false; // a staged update waits for "Restart to Update"
    // Where the studio runs. While the host is out of reach nothing that needs its studio runs,
    // and nothing is told of its run but what was seen last.
    Reach reach = Reach::Here;
    RunState logoutRun = RunState::None; // what the logout question is about
    // When the user agreed to end a run by logging out: the session's end, if it follows
    // within a minute, asks nothing more.
    std::optional<std::chrono::steady_clock::time_point> logoutAgreedAt;
    bool operator==(const Lifecycle &) const = default;
};

// What the shell does for a step, in order.
enum class Effect {
    RunPreflight,
    Start, // a start on the first port: no server runs
    Restart, // stop whatever runs, then start
    SetAside, // stop, mark the running bundle bad, start again
    Move, // the studio moves to the place chosen: this computer's server stops, a host's goes on
    Ask, // the question before ending a run, for the state's `question`
    AskToken, // the token dialog
    RereadToken, // the token read for the first start is read again: it changed meanwhile
    ReadStatusAfterWake,
    ReadStatusForToken,
    LoadPage, // at the running server's address
    Check, // an automatic update check
    DropCheck, // a check under way with an old token reports nothing
    CheckManually, // a check the user waits for
    StartTimer, // the 6-hour checks
    ClearReady, // the staged update is being put into use
    BringForward,
    EndApplication, // stop everything; AllStopped follows
    Finish, // the event loop may end
    // The logout, answered at once: LogoutStatus, LogoutInteraction and LogoutAnswered follow.
    ReadStatusNow, // the status, read within its bound without running the event loop
    AskInteraction, // may the user be asked? (the session manager says)
    AskLogout, // the logout question, for the state's `logoutRun`
    CancelLogout, // the session manager is told not to end the session
};

struct Step
{
    Lifecycle state;
    QList<Effect> effects;
};

// The one decision: the next state and what to do, for any state and any input. Inputs that
// do not fit the state (a late event of a server that is gone, a command whose moment passed)
// change nothing.
Step next(const Lifecycle &state, const Input &input);

// Whether a menu command may run now; the menu shows it, and the handler asks again.
bool commandEnabled(const Lifecycle &state, MenuCommand command);

// What the window shows: the page (while it loads or is shown), and the overlay's button.
bool pageVisible(Phase phase);
OverlayAction overlayAction(Phase phase);

// The studio's host is out of reach: the connection went and is tried again.
inline bool outOfReach(const Lifecycle &state)
{
    return state.reach == Reach::Lost;
}
// The studio runs on a host: quitting, or moving away, leaves its studio and its run going.
inline bool onHost(const Lifecycle &state)
{
    return state.reach != Reach::Here;
}

// The server may exist, and a test run with it.
bool serverMayRun(Phase phase);
// The server has printed its address (the page may be asked for).
bool addressKnown(Phase phase);

} // namespace tavlo
