#include "lifecycle.h"

namespace tavlo {

bool serverMayRun(Phase phase)
{
    switch (phase) {
    case Phase::Starting:
    case Phase::Running:
    case Phase::PageShown:
    case Phase::PageFailed:
    case Phase::PageStopped:
        return true;
    case Phase::Preflight:
    case Phase::PreflightFailed:
    case Phase::Stopped:
    case Phase::Ending:
        return false;
    }
    return false;
}

bool addressKnown(Phase phase)
{
    return serverMayRun(phase) && phase != Phase::Starting;
}

bool pageVisible(Phase phase)
{
    return phase == Phase::Running || phase == Phase::PageShown;
}

OverlayAction overlayAction(Phase phase)
{
    switch (phase) {
    case Phase::PreflightFailed:
        return OverlayAction::TryAgain;
    case Phase::Stopped:
    case Phase::PageFailed:
        return OverlayAction::StartStudio;
    case Phase::PageStopped:
        return OverlayAction::PageStopped;
    default:
        return OverlayAction::None;
    }
}

namespace {

// The session's end follows the user's agreement to log out within this, or it was cancelled.
constexpr auto kLogoutFollows = std::chrono::minutes(1);

// The checks passed and the application goes on: the commands that start servers may run.
bool started(Phase phase)
{
    return phase != Phase::Preflight && phase != Phase::PreflightFailed && phase != Phase::Ending;
}

// The input's command may run in this state (the same rule as the menu's).
bool mayRun(const Lifecycle &s, Input::Kind command)
{
    // A host out of reach, or not reached yet, restarts, sets aside and checks nothing until it
    // is back: its answer would be this computer's guess, and a restart would end nothing there.
    if (s.reach == Reach::Lost || s.reach == Reach::Connecting) {
        switch (command) {
        case Input::RestartStudio:
        case Input::UsePreviousVersion:
        case Input::RestartForUpdate:
        case Input::CheckNow:
            return false;
        case Input::StartStudio:
            if (s.reach == Reach::Lost)
                return false;
            break;
        default:
            break;
        }
    }
    switch (command) {
    case Input::RestartStudio:
        return started(s.phase);
    case Input::UsePreviousVersion:
        return started(s.phase) && !s.builtinBundle;
    case Input::RestartForUpdate:
        // Before the first start it is held: that start chooses the staged bundle anyway.
        return s.updateReady && s.phase != Phase::PreflightFailed && s.phase != Phase::Ending;
    case Input::StartStudio:
        return s.phase == Phase::Stopped || s.phase == Phase::PageFailed;
    case Input::Move:
        return s.phase != Phase::Ending;
    case Input::TryAgain:
        return s.phase == Phase::PreflightFailed;
    case Input::ReloadPage:
        return addressKnown(s.phase);
    case Input::SetToken:
    case Input::TokenSaved:
    case Input::CheckNow:
    case Input::Quit:
        return s.phase != Phase::Ending;
    default:
        return true;
    }
}

// What a command that ends the server does once it may (asked, or nothing to ask about).
QList<Effect> goOn(Lifecycle &s, Input::Kind command)
{
    switch (command) {
    case Input::Quit:
        s.phase = Phase::Ending;
        return {Effect::EndApplication};
    case Input::RestartStudio:
    case Input::StartStudio:
        return {Effect::Restart};
    case Input::UsePreviousVersion:
        return {Effect::SetAside};
    case Input::RestartForUpdate:
        s.updateReady = false;
        return {Effect::ClearReady, Effect::Restart};
    case Input::TokenSaved:
        return {Effect::Restart, Effect::DropCheck, Effect::CheckManually};
    case Input::Move:
        // The new place's start reads the token: one that waited goes with it.
        s.pendingToken = PendingToken::None;
        return {Effect::Move};
    default:
        return {};
    }
}

// A command that ends the server asks first while one may run; one question at a time. A token
// saved while another question is open waits for its answer.
Step askOrGoOn(Lifecycle s, Input::Kind command)
{
    if (serverMayRun(s.phase)) {
        if (s.asking) {
            if (command == Input::TokenSaved)
                s.pendingToken = PendingToken::Saved;
            return {s, {}};
        }
        // Quitting, or moving away from a host, leaves its studio and its run going: nothing to
        // ask about.
        if (!((command == Input::Quit || command == Input::Move) && onHost(s))) {
            s.asking = true;
            s.question = command;
            return {s, {Effect::Ask}};
        }
    }
    QList<Effect> effects = goOn(s, command);
    return {s, effects};
}

// The question was answered and the application goes on: a token that came meanwhile is
// applied now, asking again while a run may go on.
Step applyPendingToken(Lifecycle s)
{
    if (outOfReach(s) && s.phase != Phase::Ending)
        return {s, {}}; // it waits for the host to be back
    const PendingToken pending = std::exchange(s.pendingToken, PendingToken::None);
    if (s.phase == Phase::Ending)
        return {s, {}};
    switch (pending) {
    case PendingToken::None:
        return {s, {}};
    case PendingToken::Saved:
        if (!mayRun(s, Input::TokenSaved) || s.phase == Phase::Preflight || s.phase == Phase::PreflightFailed)
            return {s, {}};
        return askOrGoOn(s, Input::TokenSaved);
    case PendingToken::Late:
        // Its status is asked again: the run the question was about may have begun meanwhile.
        if (addressKnown(s.phase))
            return {s, {Effect::ReadStatusForToken}};
        return {s, {}};
    }
    return {s, {}};
}

bool restarts(const QList<Effect> &effects)
{
    return effects.contains(Effect::Start) || effects.contains(Effect::Restart) || effects.contains(Effect::SetAside);
}

// The first automatic check, once it is due and its moment came.
void firstCheckMayStart(Lifecycle &s, QList<Effect> &effects)
{
    if (s.firstCheck != FirstCheck::Due)
        return;
    s.firstCheck = FirstCheck::Done;
    effects << Effect::Check;
}

// The one decision, but for what a start does to a token that waits (next).
Step decide(const Lifecycle &state, const Input &input)
{
    Lifecycle s = state;
    const Phase phase = s.phase;
    // Once ending, only the end itself goes on; the session may end without a question.
    if (phase == Phase::Ending) {
        if (input.kind == Input::AllStopped)
            return {s, {Effect::Finish}};
        if (input.kind == Input::Relaunch)
            return {s, {Effect::BringForward}};
        if (input.kind == Input::Cancelled || input.kind == Input::Confirmed)
            s.asking = false;
        if (input.kind == Input::TokenRead)
            s.token = input.token;
        if (input.kind == Input::LogoutAnswered || input.kind == Input::LogoutRequested)
            s.logoutRun = RunState::None; // what was asked is moot: the session may end
        return {s, {}};
    }

    switch (input.kind) {
    // The user's commands.
    case Input::SetToken:
    case Input::CheckNow:
    case Input::RestartForUpdate:
    case Input::RestartStudio:
    case Input::UsePreviousVersion:
    case Input::StartStudio:
    case Input::TryAgain:
    case Input::ReloadPage:
    case Input::Quit:
    case Input::TokenSaved:
    case Input::Move:
        if (!mayRun(s, input.kind))
            return {s, {}};
        break;
    default:
        break;
    }

    switch (input.kind) {
    case Input::SetToken:
        return {s, {Effect::AskToken}};
    case Input::CheckNow:
        return {s, {Effect::CheckManually}};
    case Input::TokenSaved:
        // Before the first start the token waits for it, read again; after failed checks, the
        // checks' next run reads it.
        if (phase == Phase::Preflight)
            return {s, {Effect::RereadToken}};
        if (phase == Phase::PreflightFailed)
            return {s, {}};
        // The host out of reach: the token waits for it to be back, and is applied then.
        if (outOfReach(s)) {
            s.pendingToken = PendingToken::Saved;
            return {s, {}};
        }
        return askOrGoOn(s, input.kind);
    case Input::RestartForUpdate:
        if (phase == Phase::Preflight) {
            s.updateReady = false;
            return {s, {Effect::ClearReady}};
        }
        return askOrGoOn(s, input.kind);
    case Input::RestartStudio:
    case Input::UsePreviousVersion:
    case Input::Quit:
    case Input::Move:
        return askOrGoOn(s, input.kind);
    case Input::StartStudio:
        if (phase == Phase::Stopped)
            return {s, {Effect::Start}};
        return askOrGoOn(s, input.kind); // after a page failure the server, and a run, may be there
    case Input::TryAgain:
        s.phase = Phase::Preflight;
        return {s, {Effect::RunPreflight}};
    case Input::CheckHere:
        if (phase == Phase::Ending || s.asking || onHost(s))
            return {s, {}};
        s.phase = Phase::Preflight;
        return {s, {Effect::RunPreflight}};
    case Input::ReloadPage:
        // The window reloads the page; one that had stopped shows again.
        if (phase == Phase::PageStopped)
            s.phase = Phase::PageShown;
        return {s, {}};
    case Input::Relaunch:
        return {s, {Effect::BringForward}};

    case Input::Confirmed: {
        if (!s.asking)
            return {s, {}}; // no question was open: nothing to go on with
        s.asking = false;
        // The host went while the question was open: a token agreed to waits for it.
        if (outOfReach(s) && input.command == Input::TokenSaved) {
            s.pendingToken = PendingToken::Saved;
            return {s, {}};
        }
        // The moment may have passed while the question was open.
        if (!mayRun(s, input.command))
            return applyPendingToken(s);
        if (input.command == Input::StartStudio && phase == Phase::Stopped)
            return {s, {Effect::Start}};
        if (input.command == Input::TokenSaved && (phase == Phase::Preflight || phase == Phase::PreflightFailed))
            return applyPendingToken(s);
        QList<Effect> effects = goOn(s, input.command);
        if (restarts(effects) || effects.contains(Effect::Move) || s.phase == Phase::Ending)
            return {s, effects};
        return applyPendingToken(s);
    }
    case Input::Cancelled:
        if (!std::exchange(s.asking, false))
            return {s, {}};
        return applyPendingToken(s);

    case Input::PreflightPassed: {
        if (phase != Phase::Preflight)
            return {s, {}}; // never a second start beside one that runs
        s.phase = Phase::Starting;
        if (s.firstCheck == FirstCheck::NotDue)
            s.firstCheck = FirstCheck::Due;
        QList<Effect> effects{Effect::Start, Effect::StartTimer};
        // It waits for the page, so the updater's start does not slow it, but not for long.
        if (s.firstCheckLate)
            firstCheckMayStart(s, effects);
        return {s, effects};
    }
    case Input::PreflightFailed:
        if (phase == Phase::Preflight)
            s.phase = Phase::PreflightFailed;
        return {s, {}};
    case Input::Launching:
        // Out of reach, the host's studio is not seen to start again: it is known once it is back.
        if (started(phase) && !outOfReach(s))
            s.phase = Phase::Starting;
        return {s, {}};
    case Input::Launched:
        if (phase != Phase::Starting)
            return {s, {}};
        s.builtinBundle = input.flag;
        // A start that took the staged version has put it into use (Start Studio, a wake, a
        // token's restart): Restart to Update would restart into the same one.
        if (s.updateReady && input.takesUpdate) {
            s.updateReady = false;
            return {s, {Effect::ClearReady}};
        }
        return {s, {}};
    case Input::AddressFound:
        if (phase != Phase::Starting)
            return {s, {}};
        s.phase = Phase::Running;
        return {s, {Effect::LoadPage, Effect::BringForward}};
    case Input::PageLoaded: {
        QList<Effect> effects;
        if (phase == Phase::Running)
            s.phase = Phase::PageShown;
        if (s.phase == Phase::PageShown)
            firstCheckMayStart(s, effects);
        return {s, effects};
    }
    case Input::PageFailed: {
        QList<Effect> effects;
        if (phase == Phase::Running || phase == Phase::PageShown) {
            s.phase = Phase::PageFailed;
            firstCheckMayStart(s, effects);
        }
        return {s, effects};
    }
    case Input::PageStopped:
        if (phase == Phase::Running || phase == Phase::PageShown)
            s.phase = Phase::PageStopped;
        return {s, {}};
    case Input::ServerEnded: {
        QList<Effect> effects;
        // Out of reach, the host's studio cannot be seen to end: it is known once it is back.
        if (serverMayRun(phase) && !outOfReach(s)) {
            s.phase = Phase::Stopped;
            firstCheckMayStart(s, effects);
        }
        return {s, effects};
    }
    case Input::FirstCheckLatest: {
        QList<Effect> effects;
        s.firstCheckLate = true;
        firstCheckMayStart(s, effects);
        return {s, effects};
    }
    case Input::Woke:
        // A start under way, failed checks or a quit go on as they were; a host out of reach is
        // tried again, and its page loads once it is back.
        if (outOfReach(s))
            return {s, {}};
        if (phase == Phase::Stopped)
            return {s, {Effect::Start}};
        if (addressKnown(phase))
            return {s, {Effect::ReadStatusAfterWake}};
        return {s, {}};
    case Input::WakeStatus:
        // A page that failed while the machine slept comes back; one whose server could not
        // say is loaded again, the server left as it is.
        if (!addressKnown(phase))
            return {s, {}};
        if (phase == Phase::PageFailed || phase == Phase::PageStopped || input.run == RunState::Unknown) {
            s.phase = Phase::Running;
            return {s, {Effect::LoadPage}};
        }
        return {s, {}};
    case Input::TokenRead:
        s.token = input.token;
        return {s, {}};
    case Input::PlaceChosen:
    case Input::HostConnecting:
    case Input::HostLost:
    case Input::HostBack:
    case Input::HostFailed: {
        const bool wasOutOfReach = outOfReach(s);
        if (input.kind == Input::PlaceChosen) {
            s.reach = input.flag ? Reach::Connecting : Reach::Here;
            // "Restart to Update" follows the place the studio runs in now.
            s.updateReady = input.updateReady;
        } else if (!onHost(s))
            return {s, {}}; // a connection's late word: the studio runs here now
        else if (input.kind == Input::HostConnecting)
            s.reach = Reach::Connecting;
        else if (input.kind == Input::HostLost)
            s.reach = Reach::Lost;
        else if (input.kind == Input::HostBack)
            s.reach = Reach::Connected;
        else
            s.reach = Reach::Failed;
        // Settled: a token saved meanwhile is applied now, with its question while a run may go.
        if (wasOutOfReach && !outOfReach(s) && !s.asking && s.pendingToken != PendingToken::None)
            return applyPendingToken(s);
        return {s, {}};
    }
    case Input::LateToken:
        // The server started without it: it gets it only where no run can be lost.
        if (input.flag && addressKnown(phase))
            return {s, {Effect::ReadStatusForToken}};
        return {s, {}};
    case Input::LateTokenStatus:
        if (input.run != RunState::None || !addressKnown(phase) || outOfReach(s))
            return {s, {}};
        // Never while a question is on screen: the token waits for its answer.
        if (s.asking) {
            if (s.pendingToken == PendingToken::None)
                s.pendingToken = PendingToken::Late;
            return {s, {}};
        }
        return {s, {Effect::Restart}};
    case Input::UpdateState:
        s.updateReady = input.flag;
        return {s, {}};
    case Input::Terminate:
        s.phase = Phase::Ending;
        return {s, {Effect::EndApplication}};
    case Input::AllStopped:
        return {s, {}};

    // The logout: every step looks at the phase again, as the one before may have let the end
    // begin; a session that may end is answered with no effect at all.
    case Input::LogoutRequested:
        s.logoutAgreedAt.reset();
        s.logoutRun = RunState::None;
        if (!addressKnown(phase))
            return {s, {}};
        return {s, {Effect::ReadStatusNow}};
    case Input::LogoutStatus:
        if (!addressKnown(phase) || input.run == RunState::None)
            return {s, {}};
        s.logoutRun = input.run;
        return {s, {Effect::AskInteraction}};
    case Input::LogoutInteraction:
        // Without leave to ask, the session ends as the user chose; a server that is gone
        // meanwhile has no run to ask about.
        if (!addressKnown(phase))
            s.logoutRun = RunState::None;
        if (!input.flag || s.logoutRun == RunState::None)
            return {s, {}};
        return {s, {Effect::AskLogout}};
    case Input::LogoutAnswered:
        if (s.logoutRun == RunState::None)
            return {s, {}}; // no question was open
        s.logoutRun = RunState::None;
        if (!input.flag)
            return {s, {Effect::CancelLogout}};
        s.logoutAgreedAt = input.at;
        return {s, {}};
    case Input::SessionQuit: {
        // After the user agreed to end the run by logging out, the session's end asks nothing
        // more; a logout that did not follow soon after was cancelled, and the agreement with it.
        const bool agreed = s.logoutAgreedAt && input.at - *s.logoutAgreedAt <= kLogoutFollows;
        s.logoutAgreedAt.reset();
        return decide(s, {agreed ? Input::Terminate : Input::Quit});
    }
    }
    return {s, {}};
}

} // namespace

Step next(const Lifecycle &state, const Input &input)
{
    Step step = decide(state, input);
    // A start reads the token afresh: one that waited for a question's answer is in use now,
    // and one the user saved is checked too.
    if (step.state.pendingToken != PendingToken::None && restarts(step.effects)) {
        if (std::exchange(step.state.pendingToken, PendingToken::None) == PendingToken::Saved
            && !step.effects.contains(Effect::CheckManually))
            step.effects << Effect::DropCheck << Effect::CheckManually;
    }
    return step;
}

bool commandEnabled(const Lifecycle &state, MenuCommand command)
{
    switch (command) {
    case MenuCommand::SetToken:
        return mayRun(state, Input::SetToken);
    case MenuCommand::CheckNow:
        return mayRun(state, Input::CheckNow);
    case MenuCommand::RestartForUpdate:
        return mayRun(state, Input::RestartForUpdate);
    case MenuCommand::RestartStudio:
        return mayRun(state, Input::RestartStudio);
    case MenuCommand::UsePreviousVersion:
        return mayRun(state, Input::UsePreviousVersion);
    case MenuCommand::ReloadPage:
        return mayRun(state, Input::ReloadPage);
    case MenuCommand::Quit:
    case MenuCommand::Close: // closing the window quits here
        return mayRun(state, Input::Quit);
    case MenuCommand::OpenInBrowser:
    case MenuCommand::StudioHome:
        return addressKnown(state.phase);
    case MenuCommand::ConnectToHost: // a question before ending the run here may come
    case MenuCommand::ThisComputer:
    case MenuCommand::ForgetHost: // the studio comes here
        return !state.asking && state.phase != Phase::Ending;
    case MenuCommand::StopStudioOnHost: // and only while the studio runs on a host
        return !state.asking && serverMayRun(state.phase) && state.reach == Reach::Connected;
    case MenuCommand::Find:
    case MenuCommand::ZoomIn:
    case MenuCommand::ZoomOut:
    case MenuCommand::ActualSize:
    case MenuCommand::Print:
    case MenuCommand::SaveAsPdf:
        return pageVisible(state.phase) || state.phase == Phase::PageStopped;
    case MenuCommand::KeepAwake: // the settings: they end nothing
    case MenuCommand::NotifyRunEnds:
    case MenuCommand::ShowTests:
    case MenuCommand::Hide:
    case MenuCommand::Minimize:
    case MenuCommand::Undo:
    case MenuCommand::Redo:
    case MenuCommand::Cut:
    case MenuCommand::Copy:
    case MenuCommand::Paste:
    case MenuCommand::SelectAll:
    case MenuCommand::FullScreen:
    case MenuCommand::ShowLog:
    case MenuCommand::CopyDiagnostics:
    case MenuCommand::About:
        return true; // the window's, the desktop's and the help's: they end nothing
    }
    return false;
}

} // namespace tavlo
