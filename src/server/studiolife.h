#pragma once

#include "base/hostprotocol.h"
#include "base/runstatus.h"

#include <QList>
#include <QString>

#include <optional>

// The studio's own life where no window decides for it: the host program's supervisor keeps
// it as one value and changes it by one pure step, as the window's lifecycle does for the
// studio on its desktop. What both need (whether a start put the staged update into use) is
// here too.
namespace tavlo {

// Whether a launch put the staged update into use: it runs the version that was staged.
bool launchTakesUpdate(bool updateReady, const QString &stagedVersion, const QString &launchedVersion);

// Where the host's studio is.
enum class StudioPhase {
    Checking, // the checks run, or the first start waits for the first attach's first line
    Starting, // a start is under way: choosing, or launched without an address yet
    Running, // it printed its address
    Stopped, // stopped, and nothing starts it until asked
    Failed, // the checks failed, or it could not start, or it ended with an error (`why`)
    Ending, // the supervisor ends: nothing starts any more
};

struct StudioLife
{
    StudioPhase phase = StudioPhase::Checking;
    QString why = {}; // for Failed
    StudioFailure failure = {}; // ... and its kind
    bool checksPassed = false;
    bool holding = true; // the first start waits for the first attach's first line
    bool startWanted = true; // the checks' end starts the studio
    bool launched = false; // the start under way has launched its server, which read its token
    bool firstCheckDone = false; // the first automatic check follows the first address
    bool runGoing = false;
    std::optional<RunEnd> lastRun = {};
    bool updateReady = false;
    QString updateNote = {};
    CheckFound updateFound = {}; // what the check that left the note found
    QString stagedVersion = {};
    QString version = {}; // of the latest launch
    QString token = {}; // the fingerprint of the token the next launch reads
    QString runningToken = {}; // ... and of the one the studio that runs read
    int checkAsker = 0; // the attach whose check runs (0: none)
    CheckFound lastCheck = {}; // the latest manual check's
    bool operator==(const StudioLife &) const = default;
};

// What the windows ask, and what the supervisor's components report. `peer` names an attach.
struct StudioInput
{
    enum Kind {
        // The windows' commands.
        FirstLine, // the first attach's first line came, or it was waited for as long as it may be
        Token, // `token` (its fingerprint) was given; `flag`: the user agreed to end a run for it
        Restart,
        UsePrevious, // `flag`: the bundle that runs is the built-in one
        Check, // `peer` asks for a check; it runs once no start waits for its bundle (CheckDue)
        CheckDue, // ... now
        Start,
        Stop,
        Quit, // `text`: why
        PeerGone,
        // The components.
        ChecksPassed,
        ChecksFailed, // `text`, `failure`
        Launching,
        Launched, // `version`, `token`: what the launch read
        AddressFound,
        ServerEnded, // `flag`: with an error, told in `text` and `failure`
        AllStopped,
        RunGoes, // `flag`
        RunEnded, // `end`
        UpdateChanged, // `flag` ready, `text` the note, `version` staged, `found` what left the note
        Checked, // `found`: what the check asked for found
        NoResources, // `text`, `failure`: nothing can start
    };
    Kind kind;
    bool flag = false;
    int peer = 0;
    QString token = {};
    QString version = {};
    QString text = {};
    RunEnd end = {};
    CheckFound found = {};
    StudioFailure failure = {};
};

enum class StudioEffect {
    RunChecks, // the bundle's choice prepared, and the checks
    CancelChecks, // and the prepared choice dropped
    DropPrepared,
    StartServer,
    RestartServer,
    SetAside,
    StopServer,
    ShutDown, // the end: everything stops, the attaches are told; AllStopped follows
    Finish, // the event loop may end
    RereadToken, // the start under way reads the token again
    AbandonCheck, // a check under way with the old token reports nothing
    CheckAfterStart, // the check `peer` asked for runs once no start waits for its bundle
    CheckManually, // for the state's `checkAsker`
    CheckAutomatically,
    StartTimer, // the 6-hour checks
    ClearReady, // the staged update is in use
    RecheckToken,
    AnswerCheck, // `peer` is told what its check found
    TellState, // `peer` is told where the studio stands
    RefuseUsePrevious, // `peer` is told there is no earlier version
};

struct StudioStep
{
    StudioLife state;
    QList<StudioEffect> effects;
    int peer = 0; // for the effects that name one
};

// The one decision for the host's studio. Inputs that do not fit the state change nothing.
StudioStep studioNext(const StudioLife &state, const StudioInput &input);

// What a window is told of the phase: a server may exist, and its address is known.
bool studioServerMayRun(StudioPhase phase);

} // namespace tavlo
