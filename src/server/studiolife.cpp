#include "studiolife.h"

namespace tavlo {

bool launchTakesUpdate(bool updateReady, const QString &stagedVersion, const QString &launchedVersion)
{
    return updateReady && !stagedVersion.isEmpty() && stagedVersion == launchedVersion;
}

bool studioServerMayRun(StudioPhase phase)
{
    return phase == StudioPhase::Starting || phase == StudioPhase::Running;
}

namespace {

using E = StudioEffect;
using I = StudioInput;

// The start follows once the checks passed, the first line came and a start is wanted, where
// none runs or is under way.
void startIfDue(StudioLife &s, QList<StudioEffect> &effects)
{
    if (!s.checksPassed || s.holding || !s.startWanted || s.phase == StudioPhase::Ending || studioServerMayRun(s.phase))
        return;
    s.phase = StudioPhase::Starting;
    s.launched = false;
    s.why.clear();
    s.failure = {};
    effects << E::StartServer;
}

// Start Studio, or Restart with nothing to restart: the checks first when they have not passed.
void startStudio(StudioLife &s, QList<StudioEffect> &effects)
{
    s.startWanted = true;
    if (s.checksPassed)
        return startIfDue(s, effects);
    if (s.phase == StudioPhase::Checking)
        return; // they run; the start follows them
    s.phase = StudioPhase::Checking;
    s.why.clear();
    s.failure = {};
    effects << E::RunChecks;
}

} // namespace

StudioStep studioNext(const StudioLife &state, const StudioInput &input)
{
    StudioLife s = state;
    QList<StudioEffect> effects;
    int peer = 0;
    if (s.phase == StudioPhase::Ending) {
        if (input.kind == I::AllStopped)
            return {s, {E::Finish}};
        return {s, {}};
    }
    switch (input.kind) {
    case I::FirstLine:
        if (std::exchange(s.holding, false))
            startIfDue(s, effects);
        break;
    case I::Token: {
        effects << E::RecheckToken;
        const QString before = std::exchange(s.token, input.token);
        if (before != input.token) {
            // A check under way with the old token reports nothing; the window that waited for
            // it is answered by one with this token.
            effects << E::AbandonCheck;
            if (s.checkAsker) {
                peer = std::exchange(s.checkAsker, 0);
                effects << E::CheckAfterStart;
            }
        }
        // No server launched yet: the launch to come reads it (a read made ahead is made again).
        if (!s.launched || !studioServerMayRun(s.phase)) {
            if (before != input.token)
                effects << E::RereadToken;
            break;
        }
        // A studio launched with another token starts again with this one, but never while a
        // run goes unless the user agreed to end it: then the next start takes it.
        if (!studioServerMayRun(s.phase) || s.runningToken == input.token)
            break;
        if (s.runGoing && !input.flag)
            break;
        s.startWanted = true;
        effects << E::RestartServer;
        break;
    }
    case I::Restart:
        if (s.updateReady) {
            s.updateReady = false;
            s.updateNote.clear();
            s.updateFound = {};
            effects << E::ClearReady; // the restart puts the staged update into use
        }
        if (!studioServerMayRun(s.phase)) {
            startStudio(s, effects);
            break;
        }
        s.startWanted = true;
        effects << E::RestartServer;
        break;
    case I::UsePrevious:
        if (input.flag || !studioServerMayRun(s.phase)) {
            peer = input.peer;
            effects << E::RefuseUsePrevious;
            break;
        }
        s.startWanted = true;
        effects << E::SetAside;
        break;
    case I::Check:
        peer = input.peer;
        effects << E::CheckAfterStart;
        break;
    case I::CheckDue:
        s.checkAsker = input.peer;
        effects << E::CheckManually;
        break;
    case I::Start:
        if (studioServerMayRun(s.phase) || (s.phase == StudioPhase::Checking && s.startWanted)) {
            peer = input.peer;
            effects << E::TellState; // it runs, or is starting, already
            break;
        }
        startStudio(s, effects);
        break;
    case I::Stop:
        s.startWanted = false;
        if (s.phase == StudioPhase::Checking) {
            s.phase = StudioPhase::Stopped;
            effects << E::CancelChecks;
            break;
        }
        effects << E::StopServer; // AllStopped follows
        break;
    case I::Quit:
        s.phase = StudioPhase::Ending;
        effects << E::ShutDown;
        break;
    case I::PeerGone:
        if (s.checkAsker == input.peer)
            s.checkAsker = 0;
        break;
    case I::ChecksPassed:
        if (s.phase != StudioPhase::Checking)
            break;
        s.checksPassed = true;
        startIfDue(s, effects);
        break;
    case I::ChecksFailed:
        if (s.phase != StudioPhase::Checking)
            break;
        s.phase = StudioPhase::Failed;
        s.why = input.text;
        s.failure = input.failure;
        effects << E::DropPrepared;
        break;
    case I::Launching:
        s.phase = StudioPhase::Starting;
        s.launched = false;
        s.why.clear();
        s.failure = {};
        break;
    case I::Launched:
        if (s.phase != StudioPhase::Starting)
            break;
        s.launched = true;
        s.version = input.version;
        // What it read is what the store holds now: one given since is that one.
        s.runningToken = s.token = input.token;
        // A start that took the staged version has put it into use.
        if (launchTakesUpdate(s.updateReady, s.stagedVersion, input.version)) {
            s.updateReady = false;
            s.updateNote.clear();
            s.updateFound = {};
            effects << E::ClearReady;
        }
        break;
    case I::AddressFound:
        if (s.phase != StudioPhase::Starting)
            break;
        s.phase = StudioPhase::Running;
        if (!std::exchange(s.firstCheckDone, true))
            effects << E::CheckAutomatically << E::StartTimer;
        break;
    case I::ServerEnded:
        if (!studioServerMayRun(s.phase))
            break;
        s.phase = input.flag ? StudioPhase::Failed : StudioPhase::Stopped;
        s.why = input.flag ? input.text : QString();
        s.failure = input.flag ? input.failure : StudioFailure();
        s.launched = false;
        break;
    case I::AllStopped:
        if (!s.startWanted && s.phase != StudioPhase::Failed) {
            s.phase = StudioPhase::Stopped;
            s.launched = false;
        }
        break;
    case I::RunGoes:
        s.runGoing = input.flag;
        break;
    case I::RunEnded:
        s.runGoing = false;
        s.lastRun = input.end;
        break;
    case I::UpdateChanged:
        s.updateReady = input.flag;
        s.updateNote = input.text;
        s.updateFound = input.found;
        if (input.flag && !input.version.isEmpty())
            s.stagedVersion = input.version;
        break;
    case I::Checked:
        if (!s.checkAsker)
            break; // an automatic check's: nobody waits for it
        peer = std::exchange(s.checkAsker, 0);
        s.lastCheck = input.found;
        effects << E::AnswerCheck;
        break;
    case I::NoResources:
        s.phase = StudioPhase::Failed;
        s.why = input.text;
        s.failure = input.failure;
        s.startWanted = false;
        break;
    }
    return {s, effects, peer};
}

} // namespace tavlo
