// The application's one decision: what each command and event does in each state, as a table,
// and long seeded random sequences of both that must always keep the rules.
#include "app/lifecycle.h"
#include "server/studiolife.h"

#include <QRandomGenerator>

#include <QTest>
#include <functional>

using namespace tavlo;

Q_DECLARE_METATYPE(tavlo::Lifecycle)
Q_DECLARE_METATYPE(tavlo::Input)
Q_DECLARE_METATYPE(tavlo::Phase)
Q_DECLARE_METATYPE(tavlo::Reach)
Q_DECLARE_METATYPE(tavlo::MenuCommand)
Q_DECLARE_METATYPE(tavlo::PendingToken)
Q_DECLARE_METATYPE(tavlo::Input::Kind)
Q_DECLARE_METATYPE(tavlo::StudioLife)
Q_DECLARE_METATYPE(tavlo::StudioInput)
Q_DECLARE_METATYPE(tavlo::StudioPhase)

namespace {

using E = Effect;
using K = Input::Kind;

// Builds the state a row starts from, with the defaults the rows mostly want: the built-in bundle
// and no update ready. Whatever else a row needs is set by wrapping the result in asking, waiting
// or loggingOut.
Lifecycle in(Phase phase, bool builtin = true, bool ready = false)
{
    Lifecycle s;
    s.phase = phase;
    s.builtinBundle = builtin;
    s.updateReady = ready;
    // Past the checks the first update check counts as done, or rows about other things could get
    // an extra Check effect. The rows that are about that check set FirstCheck::Due themselves.
    if (phase != Phase::Preflight && phase != Phase::PreflightFailed)
        s.firstCheck = FirstCheck::Done;
    return s;
}

// Opens a question on top of a state. The default of Quit is only a filler where a row does not
// care which question is open; rows that depend on it name their own.
Lifecycle asking(Lifecycle s, K question = K::Quit)
{
    s.asking = true;
    s.question = question;
    return s;
}

// Puts a token in wait. Outside the end this belongs on a state that is already asking, as in
// waiting(asking(...), PendingToken::Saved), because the random test holds that a token waits only
// while a question is open.
Lifecycle waiting(Lifecycle s, PendingToken token)
{
    s.pendingToken = token;
    return s;
}

// The user's "go on" carries the command it was given for. The rows rely on this: a state built
// with the default Quit question and answered with confirmed(K::TokenSaved) is expected to do what
// the token asks, not to quit.
Input confirmed(K command)
{
    return {.kind = K::Confirmed, .command = command};
}

// The logout question is open about `run`, and the user agreed at `agreedAt`, if ever.
Lifecycle loggingOut(Lifecycle s, RunState run = RunState::Active,
                     std::optional<std::chrono::steady_clock::time_point> agreedAt = std::nullopt)
{
    s.logoutRun = run;
    // Left empty, this means that no logout was agreed to, and a session's end that meets a server
    // is then asked about like a quit.
    s.logoutAgreedAt = agreedAt;
    return s;
}

// A made-up moment that the rows count from. The step takes its time from Input::at, so 59 or 61
// seconds later is plain addition and the result does not depend on how fast the test runs.
const auto kNoon = std::chrono::steady_clock::time_point(std::chrono::hours(12));

// The order is tied to the letters "PFsRSfxoE" in enabled(), which pairs the two by index. A phase
// added or moved here has to be added or moved there too, along with the loop's count of nine.
const Phase kPhases[] = {Phase::Preflight,  Phase::PreflightFailed, Phase::Starting, Phase::Running, Phase::PageShown,
                         Phase::PageFailed, Phase::PageStopped,     Phase::Stopped,  Phase::Ending};

// A plain model of what the shell's components do with the effects: whether a server runs.
struct World
{
    // Follows the inputs and not the state under test, so a server started too early is caught
    // even if the state itself claims that the checks passed.
    bool preflightPassed = false;
    bool server = false; // a server process exists (starting or running)
    bool ended = false; // EndApplication was carried out
    bool finished = false;
    bool runQuestionAnswered = false; // the latest input answered the question with "go on"
};

// The host's studio in `phase`, its checks passed and its first line come.
StudioLife host(StudioPhase phase)
{
    StudioLife s;
    s.phase = phase;
    s.checksPassed = phase != StudioPhase::Checking && phase != StudioPhase::Failed;
    s.holding = false;
    s.launched = phase == StudioPhase::Running;
    s.firstCheckDone = phase == StudioPhase::Running;
    return s;
}

Lifecycle at(Lifecycle s, Reach reach)
{
    s.reach = reach;
    return s;
}

StudioLife with(StudioLife s, const std::function<void(StudioLife &)> &change)
{
    change(s);
    return s;
}

StudioInput token(const QString &fingerprint, bool now = false)
{
    return {.kind = StudioInput::Token, .flag = now, .peer = 1, .token = fingerprint};
}

} // namespace

class TestLifecycle : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void step_data()
    {
        QTest::addColumn<Lifecycle>("state");
        QTest::addColumn<Input>("input");
        QTest::addColumn<Phase>("phase"); // after the step
        QTest::addColumn<QList<Effect>>("effects");
        QTest::addColumn<PendingToken>("pending"); // the token that waits afterwards
        QTest::addColumn<K>("question"); // what a question open afterwards is for
        // clang-format off
        // The launch.
        QTest::newRow("checks pass: the first start and the timer") << in(Phase::Preflight) << Input{K::PreflightPassed} << Phase::Starting << QList{E::Start, E::StartTimer} << PendingToken::None << K::Quit;
        QTest::newRow("checks pass after the first check's latest moment: it runs at once")
            << [] { Lifecycle s; s.firstCheckLate = true; return s; }() << Input{K::PreflightPassed} << Phase::Starting << QList{E::Start, E::StartTimer, E::Check} << PendingToken::None << K::Quit;
        QTest::newRow("checks pass again: never a second server") << in(Phase::PageShown) << Input{K::PreflightPassed} << Phase::PageShown << QList<Effect>{} << PendingToken::None << K::Quit;
        QTest::newRow("checks fail") << in(Phase::Preflight) << Input{K::PreflightFailed} << Phase::PreflightFailed << QList<Effect>{} << PendingToken::None << K::Quit;
        QTest::newRow("Try Again runs them again") << in(Phase::PreflightFailed) << Input{K::TryAgain} << Phase::Preflight << QList{E::RunPreflight} << PendingToken::None << K::Quit;
        QTest::newRow("Try Again only after they failed") << in(Phase::Preflight) << Input{K::TryAgain} << Phase::Preflight << QList<Effect>{} << PendingToken::None << K::Quit;
        QTest::newRow("moved here from a host: the checks here first") << in(Phase::PageShown) << Input{K::CheckHere} << Phase::Preflight << QList{E::RunPreflight} << PendingToken::None << K::Quit;
        QTest::newRow("moved here while ending: nothing") << in(Phase::Ending) << Input{K::CheckHere} << Phase::Ending << QList<Effect>{} << PendingToken::None << K::Quit;
        QTest::newRow("the address: the page is asked for") << in(Phase::Starting) << Input{K::AddressFound} << Phase::Running << QList{E::LoadPage, E::BringForward} << PendingToken::None << K::Quit;
        QTest::newRow("an address while stopped is stale") << in(Phase::Stopped) << Input{K::AddressFound} << Phase::Stopped << QList<Effect>{} << PendingToken::None << K::Quit;
        QTest::newRow("the first check waits for the page")
            << [] { Lifecycle s = in(Phase::Running); s.firstCheck = FirstCheck::Due; return s; }() << Input{K::PageLoaded} << Phase::PageShown << QList{E::Check} << PendingToken::None << K::Quit;
        QTest::newRow("the server ends: stopped") << in(Phase::PageShown) << Input{K::ServerEnded} << Phase::Stopped << QList<Effect>{} << PendingToken::None << K::Quit;
        QTest::newRow("a start begins") << in(Phase::Stopped) << Input{K::Launching} << Phase::Starting << QList<Effect>{} << PendingToken::None << K::Quit;
        QTest::newRow("a start never begins before the checks") << in(Phase::Preflight) << Input{K::Launching} << Phase::Preflight << QList<Effect>{} << PendingToken::None << K::Quit;

        // The token, update and restart commands wait for the checks.
        QTest::newRow("a token saved after the checks failed starts nothing") << in(Phase::PreflightFailed) << Input{K::TokenSaved} << Phase::PreflightFailed << QList<Effect>{} << PendingToken::None << K::Quit;
        QTest::newRow("a token saved while a server runs asks first") << in(Phase::PageShown) << Input{K::TokenSaved} << Phase::PageShown << QList{E::Ask} << PendingToken::None << K::TokenSaved;
        QTest::newRow("a token, answered: restart and check") << asking(in(Phase::PageShown)) << confirmed(K::TokenSaved) << Phase::PageShown << QList{E::Restart, E::DropCheck, E::CheckManually} << PendingToken::None << K::Quit;
        QTest::newRow("a token after the studio stopped: no question") << in(Phase::Stopped) << Input{K::TokenSaved} << Phase::Stopped << QList{E::Restart, E::DropCheck, E::CheckManually} << PendingToken::None << K::Quit;
        QTest::newRow("Restart to Update during the checks is held") << in(Phase::Preflight, true, true) << Input{K::RestartForUpdate} << Phase::Preflight << QList{E::ClearReady} << PendingToken::None << K::Quit;
        QTest::newRow("Restart to Update after failed checks: nothing") << in(Phase::PreflightFailed, true, true) << Input{K::RestartForUpdate} << Phase::PreflightFailed << QList<Effect>{} << PendingToken::None << K::Quit;
        QTest::newRow("a start that took the staged update: no longer ready") << in(Phase::Starting, false, true) << Input{.kind = K::Launched, .takesUpdate = true} << Phase::Starting << QList{E::ClearReady} << PendingToken::None << K::Quit;
        QTest::newRow("the host out of reach: Restart Studio does nothing") << [] { Lifecycle s = in(Phase::PageShown); s.reach = Reach::Lost; return s; }() << Input{K::RestartStudio} << Phase::PageShown << QList<Effect>{} << PendingToken::None << K::Quit;
        QTest::newRow("the host went while the question was open: the answer restarts nothing") << [] { Lifecycle s = asking(in(Phase::PageShown), K::RestartStudio); s.reach = Reach::Lost; return s; }() << confirmed(K::RestartStudio) << Phase::PageShown << QList<Effect>{} << PendingToken::None << K::Quit;
        QTest::newRow("a token saved while the host is out of reach waits for it") << [] { Lifecycle s = in(Phase::PageShown); s.reach = Reach::Lost; return s; }() << Input{K::TokenSaved} << Phase::PageShown << QList<Effect>{} << PendingToken::Saved << K::Quit;
        QTest::newRow("the host back: the saved token is asked about") << [] { Lifecycle s = waiting(in(Phase::PageShown), PendingToken::Saved); s.reach = Reach::Lost; return s; }() << Input{K::HostBack} << Phase::PageShown << QList{E::Ask} << PendingToken::None << K::TokenSaved;
        QTest::newRow("the host out of reach: a wake waits for it") << [] { Lifecycle s = in(Phase::PageShown); s.reach = Reach::Lost; return s; }() << Input{K::Woke} << Phase::PageShown << QList<Effect>{} << PendingToken::None << K::Quit;
        QTest::newRow("the host out of reach: Quit ends nothing there, and goes on") << [] { Lifecycle s = in(Phase::Stopped); s.reach = Reach::Lost; return s; }() << Input{K::Quit} << Phase::Ending << QList{E::EndApplication} << PendingToken::None << K::Quit;
        QTest::newRow("Restart to Update with nothing ready: nothing") << in(Phase::PageShown) << Input{K::RestartForUpdate} << Phase::PageShown << QList<Effect>{} << PendingToken::None << K::Quit;
        QTest::newRow("Restart to Update, answered") << asking(in(Phase::PageShown, true, true)) << confirmed(K::RestartForUpdate) << Phase::PageShown << QList{E::ClearReady, E::Restart} << PendingToken::None << K::Quit;
        QTest::newRow("Restart Studio during the checks: nothing") << in(Phase::Preflight) << Input{K::RestartStudio} << Phase::Preflight << QList<Effect>{} << PendingToken::None << K::Quit;
        QTest::newRow("Restart Studio asks while a server may run") << in(Phase::PageFailed) << Input{K::RestartStudio} << Phase::PageFailed << QList{E::Ask} << PendingToken::None << K::RestartStudio;
        QTest::newRow("Restart Studio when stopped: at once") << in(Phase::Stopped) << Input{K::RestartStudio} << Phase::Stopped << QList{E::Restart} << PendingToken::None << K::Quit;
        QTest::newRow("Use Previous Version, answered") << asking(in(Phase::PageShown, false)) << confirmed(K::UsePreviousVersion) << Phase::PageShown << QList{E::SetAside} << PendingToken::None << K::Quit;
        QTest::newRow("Use Previous Version on the built-in one: nothing") << in(Phase::PageShown) << Input{K::UsePreviousVersion} << Phase::PageShown << QList<Effect>{} << PendingToken::None << K::Quit;
        QTest::newRow("Start Studio after it stopped") << in(Phase::Stopped) << Input{K::StartStudio} << Phase::Stopped << QList{E::Start} << PendingToken::None << K::Quit;
        QTest::newRow("Start Studio after a page failure asks") << in(Phase::PageFailed) << Input{K::StartStudio} << Phase::PageFailed << QList{E::Ask} << PendingToken::None << K::StartStudio;

        // The question: one at a time, and judged again when answered.
        QTest::newRow("Quit while a server may run asks") << in(Phase::PageShown) << Input{K::Quit} << Phase::PageShown << QList{E::Ask} << PendingToken::None << K::Quit;
        QTest::newRow("Quit again while asking: no second question") << asking(in(Phase::PageShown)) << Input{K::Quit} << Phase::PageShown << QList<Effect>{} << PendingToken::None << K::Quit;
        QTest::newRow("Quit, answered: the end") << asking(in(Phase::PageShown)) << confirmed(K::Quit) << Phase::Ending << QList{E::EndApplication} << PendingToken::None << K::Quit;
        QTest::newRow("Quit with no server: the end at once") << in(Phase::PreflightFailed) << Input{K::Quit} << Phase::Ending << QList{E::EndApplication} << PendingToken::None << K::Quit;
        QTest::newRow("a restart answered after the server stopped on its own: it starts")
            << asking(in(Phase::Stopped)) << confirmed(K::RestartStudio) << Phase::Stopped << QList{E::Restart} << PendingToken::None << K::Quit;
        QTest::newRow("an answer that comes once ending does nothing") << asking(in(Phase::Ending)) << confirmed(K::RestartStudio) << Phase::Ending << QList<Effect>{} << PendingToken::None << K::Quit;
        QTest::newRow("cancelled: nothing") << asking(in(Phase::PageShown)) << Input{K::Cancelled} << Phase::PageShown << QList<Effect>{} << PendingToken::None << K::Quit;

        // The end.
        QTest::newRow("terminate: the end without asking") << in(Phase::PageShown) << Input{K::Terminate} << Phase::Ending << QList{E::EndApplication} << PendingToken::None << K::Quit;
        QTest::newRow("terminate while asking") << asking(in(Phase::PageShown)) << Input{K::Terminate} << Phase::Ending << QList{E::EndApplication} << PendingToken::None << K::Quit;
        QTest::newRow("all stopped while ending: finished") << in(Phase::Ending) << Input{K::AllStopped} << Phase::Ending << QList{E::Finish} << PendingToken::None << K::Quit;
        QTest::newRow("all stopped after a restart's stop: nothing") << in(Phase::Starting) << Input{K::AllStopped} << Phase::Starting << QList<Effect>{} << PendingToken::None << K::Quit;
        QTest::newRow("the checks pass while ending: nothing starts") << in(Phase::Ending) << Input{K::PreflightPassed} << Phase::Ending << QList<Effect>{} << PendingToken::None << K::Quit;
        QTest::newRow("a relaunch while ending still brings the window") << in(Phase::Ending) << Input{K::Relaunch} << Phase::Ending << QList{E::BringForward} << PendingToken::None << K::Quit;

        // Waking, the page, and a token that comes late.
        QTest::newRow("woke, the studio gone: started") << in(Phase::Stopped) << Input{K::Woke} << Phase::Stopped << QList{E::Start} << PendingToken::None << K::Quit;
        QTest::newRow("woke during a start: nothing") << in(Phase::Starting) << Input{K::Woke} << Phase::Starting << QList<Effect>{} << PendingToken::None << K::Quit;
        QTest::newRow("woke after failed checks: nothing") << in(Phase::PreflightFailed) << Input{K::Woke} << Phase::PreflightFailed << QList<Effect>{} << PendingToken::None << K::Quit;
        QTest::newRow("woke with a page: the server is asked") << in(Phase::PageShown) << Input{K::Woke} << Phase::PageShown << QList{E::ReadStatusAfterWake} << PendingToken::None << K::Quit;
        QTest::newRow("after a wake, a failed page comes back") << in(Phase::PageFailed) << Input{.kind = K::WakeStatus, .run = RunState::None} << Phase::Running << QList{E::LoadPage} << PendingToken::None << K::Quit;
        QTest::newRow("after a wake, a silent server's page is loaded again") << in(Phase::PageShown) << Input{.kind = K::WakeStatus, .run = RunState::Unknown} << Phase::Running << QList{E::LoadPage} << PendingToken::None << K::Quit;
        QTest::newRow("after a wake, a page that is fine stays") << in(Phase::PageShown) << Input{.kind = K::WakeStatus, .run = RunState::Active} << Phase::PageShown << QList<Effect>{} << PendingToken::None << K::Quit;
        QTest::newRow("the page that stopped shows again on Reload") << in(Phase::PageStopped) << Input{K::ReloadPage} << Phase::PageShown << QList<Effect>{} << PendingToken::None << K::Quit;
        QTest::newRow("a late token with a server: its status is read") << in(Phase::PageShown) << Input{.kind = K::LateToken, .flag = true} << Phase::PageShown << QList{E::ReadStatusForToken} << PendingToken::None << K::Quit;
        QTest::newRow("a late token, no run: restarted with it") << in(Phase::PageShown) << Input{.kind = K::LateTokenStatus, .run = RunState::None} << Phase::PageShown << QList{E::Restart} << PendingToken::None << K::Quit;
        QTest::newRow("a late token, a run: it waits") << in(Phase::PageShown) << Input{.kind = K::LateTokenStatus, .run = RunState::Active} << Phase::PageShown << QList<Effect>{} << PendingToken::None << K::Quit;
        QTest::newRow("a late token, the server did not say: it waits") << in(Phase::PageShown) << Input{.kind = K::LateTokenStatus, .run = RunState::Unknown} << Phase::PageShown << QList<Effect>{} << PendingToken::None << K::Quit;
        QTest::newRow("a late token without a server: the next start reads it") << in(Phase::Preflight) << Input{.kind = K::LateToken, .flag = true} << Phase::Preflight << QList<Effect>{} << PendingToken::None << K::Quit;

        // A token that comes while a question is open waits for its answer; the question's
        // moment may pass, and the first start takes a token saved while the checks run.
        QTest::newRow("a token saved while the checks run: read again for the first start") << in(Phase::Preflight) << Input{K::TokenSaved} << Phase::Preflight << QList{E::RereadToken} << PendingToken::None << K::Quit;
        QTest::newRow("a token saved while a question is open waits") << asking(in(Phase::PageShown)) << Input{K::TokenSaved} << Phase::PageShown << QList<Effect>{} << PendingToken::Saved << K::Quit;
        QTest::newRow("the question cancelled: the saved token is asked about")
            << waiting(asking(in(Phase::PageShown)), PendingToken::Saved) << Input{K::Cancelled} << Phase::PageShown << QList{E::Ask} << PendingToken::None << K::TokenSaved;
        QTest::newRow("cancelled after the server stopped: the saved token restarts it")
            << waiting(asking(in(Phase::Stopped)), PendingToken::Saved) << Input{K::Cancelled} << Phase::Stopped << QList{E::Restart, E::DropCheck, E::CheckManually} << PendingToken::None << K::Quit;
        QTest::newRow("a restart answered takes the saved token, and checks it")
            << waiting(asking(in(Phase::PageShown), K::RestartStudio), PendingToken::Saved) << confirmed(K::RestartStudio) << Phase::PageShown << QList{E::Restart, E::DropCheck, E::CheckManually} << PendingToken::None << K::RestartStudio;
        QTest::newRow("a quit answered: the token is moot") << waiting(asking(in(Phase::PageShown)), PendingToken::Saved) << confirmed(K::Quit) << Phase::Ending << QList{E::EndApplication} << PendingToken::Saved << K::Quit;
        QTest::newRow("a late token, no run, while asking: no restart with the question on screen")
            << asking(in(Phase::PageShown)) << Input{.kind = K::LateTokenStatus, .run = RunState::None} << Phase::PageShown << QList<Effect>{} << PendingToken::Late << K::Quit;
        QTest::newRow("the question cancelled: the late token's status is asked again")
            << waiting(asking(in(Phase::PageShown)), PendingToken::Late) << Input{K::Cancelled} << Phase::PageShown << QList{E::ReadStatusForToken} << PendingToken::None << K::Quit;
        QTest::newRow("Restart to Update answered after the update was cleared: nothing")
            << asking(in(Phase::PageShown), K::RestartForUpdate) << confirmed(K::RestartForUpdate) << Phase::PageShown << QList<Effect>{} << PendingToken::None << K::RestartForUpdate;
        QTest::newRow("the server ends after a page failure: stopped") << in(Phase::PageFailed) << Input{K::ServerEnded} << Phase::Stopped << QList<Effect>{} << PendingToken::None << K::Quit;

        // The logout: the status read at once, the session manager's leave, the question, and
        // the phase looked at again after each, as an end may have begun meanwhile.
        QTest::newRow("logout with no server: the session may end") << in(Phase::Stopped) << Input{K::LogoutRequested} << Phase::Stopped << QList<Effect>{} << PendingToken::None << K::Quit;
        QTest::newRow("logout with a server: its status is read now") << in(Phase::PageFailed) << Input{K::LogoutRequested} << Phase::PageFailed << QList{E::ReadStatusNow} << PendingToken::None << K::Quit;
        QTest::newRow("logout while ending: the session may end") << in(Phase::Ending) << Input{K::LogoutRequested} << Phase::Ending << QList<Effect>{} << PendingToken::None << K::Quit;
        QTest::newRow("logout, no run: the session may end") << in(Phase::PageShown) << Input{.kind = K::LogoutStatus, .run = RunState::None} << Phase::PageShown << QList<Effect>{} << PendingToken::None << K::Quit;
        QTest::newRow("logout, a run: may the user be asked?") << in(Phase::PageShown) << Input{.kind = K::LogoutStatus, .run = RunState::Active} << Phase::PageShown << QList{E::AskInteraction} << PendingToken::None << K::Quit;
        QTest::newRow("logout, the server did not say: may the user be asked?") << in(Phase::PageShown) << Input{.kind = K::LogoutStatus, .run = RunState::Unknown} << Phase::PageShown << QList{E::AskInteraction} << PendingToken::None << K::Quit;
        QTest::newRow("logout, the studio stopped during the read: the session may end") << in(Phase::Stopped) << Input{.kind = K::LogoutStatus, .run = RunState::Active} << Phase::Stopped << QList<Effect>{} << PendingToken::None << K::Quit;
        QTest::newRow("logout, the end began during the read: nothing asked") << in(Phase::Ending) << Input{.kind = K::LogoutStatus, .run = RunState::Active} << Phase::Ending << QList<Effect>{} << PendingToken::None << K::Quit;
        QTest::newRow("logout, leave to ask: the question") << loggingOut(in(Phase::PageShown)) << Input{.kind = K::LogoutInteraction, .flag = true} << Phase::PageShown << QList{E::AskLogout} << PendingToken::None << K::Quit;
        QTest::newRow("logout, no leave to ask: the session ends") << loggingOut(in(Phase::PageShown)) << Input{.kind = K::LogoutInteraction, .flag = false} << Phase::PageShown << QList<Effect>{} << PendingToken::None << K::Quit;
        QTest::newRow("logout, the server went while waiting for leave: nothing asked") << loggingOut(in(Phase::Stopped)) << Input{.kind = K::LogoutInteraction, .flag = true} << Phase::Stopped << QList<Effect>{} << PendingToken::None << K::Quit;
        QTest::newRow("logout, the end began while waiting for leave: nothing asked") << loggingOut(in(Phase::Ending)) << Input{.kind = K::LogoutInteraction, .flag = true} << Phase::Ending << QList<Effect>{} << PendingToken::None << K::Quit;
        QTest::newRow("logout cancelled: the session manager is told") << loggingOut(in(Phase::PageShown)) << Input{.kind = K::LogoutAnswered, .flag = false} << Phase::PageShown << QList{E::CancelLogout} << PendingToken::None << K::Quit;
        QTest::newRow("logout cancelled after the end began: the session ends") << loggingOut(in(Phase::Ending)) << Input{.kind = K::LogoutAnswered, .flag = false} << Phase::Ending << QList<Effect>{} << PendingToken::None << K::Quit;
        QTest::newRow("an answer with no logout question: nothing") << in(Phase::PageShown) << Input{.kind = K::LogoutAnswered, .flag = false} << Phase::PageShown << QList<Effect>{} << PendingToken::None << K::Quit;
        QTest::newRow("the session's end within a minute of the agreement: no question")
            << loggingOut(in(Phase::PageShown), RunState::None, kNoon) << Input{.kind = K::SessionQuit, .at = kNoon + std::chrono::seconds(59)} << Phase::Ending << QList{E::EndApplication} << PendingToken::None << K::Quit;
        QTest::newRow("the session's end after a minute: asked, as a quit")
            << loggingOut(in(Phase::PageShown), RunState::None, kNoon) << Input{.kind = K::SessionQuit, .at = kNoon + std::chrono::seconds(61)} << Phase::PageShown << QList{E::Ask} << PendingToken::None << K::Quit;
        QTest::newRow("the session's end with no agreement: asked, as a quit") << in(Phase::PageShown) << Input{.kind = K::SessionQuit, .at = kNoon} << Phase::PageShown << QList{E::Ask} << PendingToken::None << K::Quit;
        QTest::newRow("a page failure starts the due first check")
            << [] { Lifecycle s = in(Phase::Running); s.firstCheck = FirstCheck::Due; return s; }() << Input{K::PageFailed} << Phase::PageFailed << QList{E::Check} << PendingToken::None << K::Quit;
        // clang-format on
    }
    void step()
    {
        QFETCH(Lifecycle, state);
        QFETCH(Input, input);
        const Step step = next(state, input);
        QTEST(step.state.phase, "phase");
        QTEST(step.effects, "effects");
        QTEST(step.state.pendingToken, "pending");
        if (step.state.asking)
            QTEST(step.state.question, "question");
    }

    // A new logout asks afresh: the agreement to an earlier one, within its minute, does not
    // let this one's session end go without a question.
    void aNewLogoutForgetsTheLastAgreement()
    {
        // The agreement is given at noon. By itself it would cover a session's end up to a minute
        // later, as the row with 59 seconds shows.
        const Lifecycle agreed = loggingOut(in(Phase::PageShown), RunState::None, kNoon);
        const Step request = next(agreed, {K::LogoutRequested});
        QCOMPARE(request.effects, QList{E::ReadStatusNow});
        // Ten seconds is well inside that minute, so Ask can only come out if the new request
        // wiped the agreement. Passing request.state on, and not agreed, is what makes this a
        // sequence.
        const Step end = next(request.state, {.kind = K::SessionQuit, .at = kNoon + std::chrono::seconds(10)});
        QCOMPARE(end.effects, QList{E::Ask});
        QCOMPARE(end.state.phase, Phase::PageShown);
    }

    // Where the studio runs, and the stages of the connection to a host: while the host is out of
    // reach nothing that needs its studio runs, and nothing is seen of its end.
    void reach_data()
    {
        QTest::addColumn<Lifecycle>("state");
        QTest::addColumn<Input>("input");
        QTest::addColumn<Reach>("reach"); // after the step
        QTest::addColumn<Phase>("phase");
        QTest::addColumn<QList<Effect>>("effects");
        const Lifecycle shown = in(Phase::PageShown);
        using R = Reach;
        // clang-format off
        QTest::newRow("a host chosen: its first connection is waited for") << shown << Input{.kind = K::PlaceChosen, .flag = true} << R::Connecting << Phase::PageShown << QList<Effect>{};
        QTest::newRow("this computer chosen") << at(shown, R::Connected) << Input{.kind = K::PlaceChosen, .flag = false} << R::Here << Phase::PageShown << QList<Effect>{};
        QTest::newRow("the connection goes") << at(shown, R::Connected) << Input{K::HostLost} << R::Lost << Phase::PageShown << QList<Effect>{};
        QTest::newRow("it is back") << at(shown, R::Lost) << Input{K::HostBack} << R::Connected << Phase::PageShown << QList<Effect>{};
        QTest::newRow("a connection made again") << at(in(Phase::Stopped), R::Failed) << Input{K::HostConnecting} << R::Connecting << Phase::Stopped << QList<Effect>{};
        QTest::newRow("it fails after a loss: the token saved meanwhile is asked about") << waiting(at(shown, R::Lost), PendingToken::Saved) << Input{K::HostFailed} << R::Failed << Phase::PageShown << QList{E::Ask};
        QTest::newRow("a connection's late word once here changes nothing") << shown << Input{K::HostLost} << R::Here << Phase::PageShown << QList<Effect>{};
        QTest::newRow("out of reach, the studio is not seen to end") << at(shown, R::Lost) << Input{K::ServerEnded} << R::Lost << Phase::PageShown << QList<Effect>{};
        QTest::newRow("out of reach, the studio is not seen to start") << at(shown, R::Lost) << Input{K::Launching} << R::Lost << Phase::PageShown << QList<Effect>{};
        QTest::newRow("failed: the studio's end is told") << at(shown, R::Failed) << Input{K::ServerEnded} << R::Failed << Phase::Stopped << QList<Effect>{};
        QTest::newRow("Quit on a host ends nothing there: no question") << at(shown, R::Connected) << Input{K::Quit} << R::Connected << Phase::Ending << QList{E::EndApplication};
        QTest::newRow("the first connection under way: Restart Studio does nothing") << at(shown, R::Connecting) << Input{K::RestartStudio} << R::Connecting << Phase::PageShown << QList<Effect>{};
        QTest::newRow("out of reach: Check for Updates does nothing") << at(shown, R::Lost) << Input{K::CheckNow} << R::Lost << Phase::PageShown << QList<Effect>{};
        QTest::newRow("out of reach: Start Studio does nothing") << at(in(Phase::Stopped), R::Lost) << Input{K::StartStudio} << R::Lost << Phase::Stopped << QList<Effect>{};
        QTest::newRow("failed: Start Studio connects again") << at(in(Phase::Stopped), R::Failed) << Input{K::StartStudio} << R::Failed << Phase::Stopped << QList{E::Start};
        QTest::newRow("on a host, this computer's checks are not run") << at(shown, R::Connected) << Input{K::CheckHere} << R::Connected << Phase::PageShown << QList<Effect>{};
        QTest::newRow("a move from here asks first: a run may go here") << shown << Input{.kind = K::Move, .flag = true} << R::Here << Phase::PageShown << QList{E::Ask};
        QTest::newRow("a move agreed to moves") << asking(shown, K::Move) << confirmed(K::Move) << R::Here << Phase::PageShown << QList{E::Move};
        QTest::newRow("a move cancelled stays") << asking(shown, K::Move) << Input{.kind = K::Cancelled, .command = K::Move} << R::Here << Phase::PageShown << QList<Effect>{};
        QTest::newRow("a move agreed to takes the token that waited") << waiting(asking(shown, K::Move), PendingToken::Saved) << confirmed(K::Move) << R::Here << Phase::PageShown << QList{E::Move};
        QTest::newRow("a move while the checks run moves at once") << in(Phase::Preflight) << Input{.kind = K::Move, .flag = true} << R::Here << Phase::Preflight << QList{E::Move};
        QTest::newRow("a move away from a host asks nothing: its run goes on there") << at(shown, R::Connected) << Input{K::Move} << R::Connected << Phase::PageShown << QList{E::Move};
        QTest::newRow("a move away from a host out of reach") << at(shown, R::Lost) << Input{K::Move} << R::Lost << Phase::PageShown << QList{E::Move};
        QTest::newRow("a move while another question is open waits for nothing") << asking(shown, K::RestartStudio) << Input{.kind = K::Move, .flag = true} << R::Here << Phase::PageShown << QList<Effect>{};
        // clang-format on
    }
    void reach()
    {
        QFETCH(Lifecycle, state);
        QFETCH(Input, input);
        const Step step = next(state, input);
        QTEST(step.state.reach, "reach");
        QTEST(step.state.phase, "phase");
        QTEST(step.effects, "effects");
    }

    // What the commands that need the host's studio may do at each stage of its connection,
    // with the page shown: H this computer, c connecting, C connected, L lost, F failed.
    void enabledByReach_data()
    {
        QTest::addColumn<MenuCommand>("command");
        QTest::addColumn<QString>("reaches"); // where it is enabled
        using C = MenuCommand;
        QTest::newRow("Stop Studio on Host only while connected") << C::StopStudioOnHost << "C";
        QTest::newRow("Restart Studio waits for the host") << C::RestartStudio << "HCF";
        QTest::newRow("Check for Updates waits for the host") << C::CheckNow << "HCF";
        QTest::newRow("Use Previous Version waits for the host") << C::UsePreviousVersion << "HCF";
        QTest::newRow("Restart to Update waits for the host") << C::RestartForUpdate << "HCF";
        QTest::newRow("Invite Token… whatever the host") << C::SetToken << "HcCLF";
        QTest::newRow("This Computer whatever the host") << C::ThisComputer << "HcCLF";
    }
    void enabledByReach()
    {
        QFETCH(MenuCommand, command);
        QFETCH(QString, reaches);
        const Reach all[] = {Reach::Here, Reach::Connecting, Reach::Connected, Reach::Lost, Reach::Failed};
        const QString letters = QStringLiteral("HcCLF");
        QString enabledIn;
        for (int i = 0; i < 5; ++i) {
            if (commandEnabled(at(in(Phase::PageShown, false, true), all[i]), command))
                enabledIn += letters[i];
        }
        QCOMPARE(enabledIn, reaches);
    }

    // "Restart to Update" follows the place the studio runs in now: a move takes that place's
    // own staged update, and the one of the place left counts no more.
    void restartToUpdateFollowsThePlace_data()
    {
        QTest::addColumn<Lifecycle>("state");
        QTest::addColumn<Input>("move");
        QTest::addColumn<bool>("enabled");
        const Lifecycle hostReady = at(in(Phase::PageShown, true, true), Reach::Connected);
        // clang-format off
        QTest::newRow("back here from a host whose update was ready, nothing staged here") << hostReady << Input{.kind = K::PlaceChosen, .flag = false} << false;
        QTest::newRow("back here from a host, an update staged here") << hostReady << Input{.kind = K::PlaceChosen, .flag = false, .updateReady = true} << true;
        QTest::newRow("to a host from here with an update staged here") << in(Phase::PageShown, true, true) << Input{.kind = K::PlaceChosen, .flag = true} << false;
        // clang-format on
    }
    void restartToUpdateFollowsThePlace()
    {
        QFETCH(Lifecycle, state);
        QFETCH(Input, move);
        const Lifecycle moved = next(state, move).state;
        QTEST(commandEnabled(moved, MenuCommand::RestartForUpdate), "enabled");
        // Once the new place's connection is made, a restart there is as enabled as its update is ready.
        if (move.flag)
            QVERIFY(!commandEnabled(next(moved, {K::HostBack}).state, MenuCommand::RestartForUpdate));
    }

    // What each menu command may do in each phase; the handler asks the same function.
    void enabled_data()
    {
        // A row gives one string for all nine phases, so a phase too many fails as plainly as one
        // missing. The letters are case-sensitive: s is Starting and S is PageShown, f is
        // PageFailed and F is PreflightFailed.
        QTest::addColumn<MenuCommand>("command");
        QTest::addColumn<bool>("builtin");
        QTest::addColumn<bool>("ready");
        QTest::addColumn<QString>("phases"); // the phases it is enabled in, by their first letters
        using C = MenuCommand;
        // P Preflight, F PreflightFailed, s Starting, R Running, S PageShown, f PageFailed,
        // x PageStopped, o Stopped, E Ending
        QTest::newRow("Invite Token… until the end") << C::SetToken << true << false << "PFsRSfxo";
        QTest::newRow("Check for Updates until the end") << C::CheckNow << true << false << "PFsRSfxo";
        // P is in and F is not, in line with step_data: during the checks the request is kept for
        // the first start, while after failed checks it does nothing.
        QTest::newRow("Restart to Update once ready, held before the start")
            << C::RestartForUpdate << true << true << "PsRSfxo";
        QTest::newRow("Restart to Update with nothing ready: never") << C::RestartForUpdate << true << false << "";
        QTest::newRow("Restart Studio once the checks passed") << C::RestartStudio << true << false << "sRSfxo";
        QTest::newRow("Use Previous Version on an update") << C::UsePreviousVersion << false << false << "sRSfxo";
        QTest::newRow("Use Previous Version never on the built-in one") << C::UsePreviousVersion << true << false << "";
        QTest::newRow("Reload Page with an address") << C::ReloadPage << true << false << "RSfx";
        QTest::newRow("Find with a page") << C::Find << true << false << "RSx";
        QTest::newRow("Open in Browser with an address") << C::OpenInBrowser << true << false << "RSfx";
        QTest::newRow("Quit until the end") << C::Quit << true << false << "PFsRSfxo";
        QTest::newRow("Close quits, until the end") << C::Close << true << false << "PFsRSfxo";
        QTest::newRow("Copy Diagnostics always") << C::CopyDiagnostics << true << false << "PFsRSfxoE";
    }
    void enabled()
    {
        QFETCH(MenuCommand, command);
        QFETCH(bool, builtin);
        QFETCH(bool, ready);
        QFETCH(QString, phases);
        const QString letters = QStringLiteral("PFsRSfxoE");
        QString enabledIn;
        for (int i = 0; i < 9; ++i) {
            // For Reload Page this adds R, S, f and x at indexes 3 to 6, which gives "RSfx". As
            // the letters are added in the order of kPhases, the strings in the rows have to keep
            // that order too.
            if (commandEnabled(in(kPhases[i], builtin, ready), command))
                enabledIn += letters[i];
        }
        QCOMPARE(enabledIn, phases);
    }

    // The host's studio: what each command of the windows and each event of its components does.
    void hostStep_data()
    {
        using HE = StudioEffect;
        using HI = StudioInput;
        using P = StudioPhase;
        QTest::addColumn<StudioLife>("state");
        QTest::addColumn<StudioInput>("input");
        QTest::addColumn<StudioPhase>("phase");
        QTest::addColumn<QList<StudioEffect>>("effects");
        QTest::addColumn<bool>("ready"); // an update is ready afterwards
        QTest::addColumn<int>("peer"); // the attach the effects name
        const auto running = [](const QString &token, bool run) {
            return with(host(P::Running), [&](StudioLife &s) {
                s.token = s.runningToken = token;
                s.runGoing = run;
            });
        };
        const auto launchedWithout = with(host(P::Starting), [](StudioLife &s) { s.launched = true; });
        const auto staged = [](StudioLife s) {
            s.updateReady = true;
            s.stagedVersion = u"1.1.0"_qs;
            s.updateNote = u"Update 1.1.0 is ready."_qs;
            return s;
        };
        // clang-format off
        QTest::newRow("the first start waits for the first line") << with(host(P::Checking), [](StudioLife &s) { s.holding = true; }) << HI{HI::ChecksPassed} << P::Checking << QList<StudioEffect>{} << false << 0;
        QTest::newRow("the first line: the start follows the checks") << with(host(P::Checking), [](StudioLife &s) { s.holding = true; s.checksPassed = true; }) << HI{HI::FirstLine} << P::Starting << QList{HE::StartServer} << false << 0;
        QTest::newRow("the checks fail: told, the prepared choice dropped") << with(host(P::Checking), [](StudioLife &) {}) << HI{.kind = HI::ChecksFailed, .text = u"no node"_qs} << P::Failed << QList{HE::DropPrepared} << false << 0;
        QTest::newRow("the first address: the first check and the timer") << with(host(P::Starting), [](StudioLife &s) { s.firstCheckDone = false; }) << HI{HI::AddressFound} << P::Running << QList{HE::CheckAutomatically, HE::StartTimer} << false << 0;
        // A token given at any moment reaches the studio that runs next.
        QTest::newRow("a token while the checks run: the launch to come reads it") << host(P::Checking) << token(u"b"_qs) << P::Checking << QList{HE::RecheckToken, HE::AbandonCheck, HE::RereadToken} << false << 0;
        QTest::newRow("a token once the start launched its server: it starts again with it") << launchedWithout << token(u"b"_qs) << P::Starting << QList{HE::RecheckToken, HE::AbandonCheck, HE::RestartServer} << false << 0;
        QTest::newRow("a token with no run: restarted with it") << running(u"a"_qs, false) << token(u"b"_qs) << P::Running << QList{HE::RecheckToken, HE::AbandonCheck, HE::RestartServer} << false << 0;
        QTest::newRow("a token while a run goes: the studio keeps its own") << running(u"a"_qs, true) << token(u"b"_qs) << P::Running << QList{HE::RecheckToken, HE::AbandonCheck} << false << 0;
        QTest::newRow("a token while a run goes, the user agreed: restarted") << running(u"a"_qs, true) << token(u"b"_qs, true) << P::Running << QList{HE::RecheckToken, HE::AbandonCheck, HE::RestartServer} << false << 0;
        QTest::newRow("the token it runs with: nothing more") << running(u"a"_qs, false) << token(u"a"_qs) << P::Running << QList{HE::RecheckToken} << false << 0;
        QTest::newRow("a token kept while the run went, agreed to later: restarted") << with(running(u"a"_qs, true), [](StudioLife &s) { s.token = u"b"_qs; }) << token(u"b"_qs, true) << P::Running << QList{HE::RecheckToken, HE::RestartServer} << false << 0;
        QTest::newRow("a new token: the check that waited asks again with it") << with(running(u"a"_qs, false), [](StudioLife &s) { s.checkAsker = 3; }) << token(u"b"_qs) << P::Running << QList{HE::RecheckToken, HE::AbandonCheck, HE::CheckAfterStart, HE::RestartServer} << false << 3;
        // Update readiness.
        QTest::newRow("a start that took the staged version: no longer ready") << staged(host(P::Starting)) << HI{.kind = HI::Launched, .version = u"1.1.0"_qs} << P::Starting << QList{HE::ClearReady} << false << 0;
        QTest::newRow("a start that took another version: still ready") << staged(host(P::Starting)) << HI{.kind = HI::Launched, .version = u"1.0.0"_qs} << P::Starting << QList<StudioEffect>{} << true << 0;
        QTest::newRow("Restart puts the staged update into use") << staged(running({}, false)) << HI{HI::Restart} << P::Running << QList{HE::ClearReady, HE::RestartServer} << false << 0;
        QTest::newRow("an update staged") << host(P::Running) << HI{.kind = HI::UpdateChanged, .flag = true, .version = u"1.1.0"_qs, .text = u"Update 1.1.0 is ready."_qs} << P::Running << QList<StudioEffect>{} << true << 0;
        // The manual check: after the start under way, for the one who asked.
        QTest::newRow("a check waits for the start under way") << host(P::Starting) << HI{.kind = HI::Check, .peer = 2} << P::Starting << QList{HE::CheckAfterStart} << false << 2;
        QTest::newRow("its moment: the check runs for the one who asked") << host(P::Running) << HI{.kind = HI::CheckDue, .peer = 2} << P::Running << QList{HE::CheckManually} << false << 0;
        QTest::newRow("what it found goes to the one who asked") << with(host(P::Running), [](StudioLife &s) { s.checkAsker = 2; }) << HI{.kind = HI::Checked, .found = {CheckFound::UpToDate, u"1.0.0"_qs}} << P::Running << QList{HE::AnswerCheck} << false << 2;
        QTest::newRow("an automatic check's: nobody is answered") << host(P::Running) << HI{.kind = HI::Checked, .found = {CheckFound::UpToDate}} << P::Running << QList<StudioEffect>{} << false << 0;
        // Start, Stop, Use Previous Version, the end.
        QTest::newRow("Start while it runs: told where it stands") << host(P::Running) << HI{.kind = HI::Start, .peer = 4} << P::Running << QList{HE::TellState} << false << 4;
        QTest::newRow("Start after the checks failed: they run again") << host(P::Failed) << HI{HI::Start} << P::Checking << QList{HE::RunChecks} << false << 0;
        QTest::newRow("Start after a stop: the studio starts") << host(P::Stopped) << HI{HI::Start} << P::Starting << QList{HE::StartServer} << false << 0;
        QTest::newRow("Stop during the checks: they are cancelled") << host(P::Checking) << HI{HI::Stop} << P::Stopped << QList{HE::CancelChecks} << false << 0;
        QTest::newRow("Stop: the studio stops, and nothing starts it") << with(host(P::Running), [](StudioLife &s) { s.startWanted = false; }) << HI{HI::AllStopped} << P::Stopped << QList<StudioEffect>{} << false << 0;
        QTest::newRow("Use Previous Version on the built-in one: refused") << host(P::Running) << HI{.kind = HI::UsePrevious, .flag = true, .peer = 5} << P::Running << QList{HE::RefuseUsePrevious} << false << 5;
        QTest::newRow("Quit: everything stops") << host(P::Running) << HI{HI::Quit} << P::Ending << QList{HE::ShutDown} << false << 0;
        QTest::newRow("all stopped once ending: finished") << host(P::Ending) << HI{HI::AllStopped} << P::Ending << QList{HE::Finish} << false << 0;
        QTest::newRow("a token once ending: nothing") << host(P::Ending) << token(u"b"_qs) << P::Ending << QList<StudioEffect>{} << false << 0;
        // clang-format on
    }
    void hostStep()
    {
        QFETCH(StudioLife, state);
        QFETCH(StudioInput, input);
        const StudioStep step = studioNext(state, input);
        QTEST(step.state.phase, "phase");
        QTEST(step.effects, "effects");
        QTEST(step.state.updateReady, "ready");
        QTEST(step.peer, "peer");
    }

    // What a later attach is told: the last manual check's outcome, and the token the studio
    // runs with once launched.
    void hostKeepsWhatAWindowShows()
    {
        StudioLife s = with(host(StudioPhase::Starting), [](StudioLife &life) { life.checkAsker = 2; });
        s = studioNext(s, {.kind = StudioInput::Checked, .found = {CheckFound::Staged, u"1.1.0"_qs}}).state;
        QCOMPARE(s.lastCheck, (CheckFound{CheckFound::Staged, u"1.1.0"_qs}));
        s = studioNext(s, {.kind = StudioInput::Launched, .token = u"f00d"_qs, .version = u"1.0.0"_qs}).state;
        QCOMPARE(s.runningToken, u"f00d"_qs);
        QVERIFY(tokenFingerprint(u"tok-a"_qs) != tokenFingerprint(u"tok-b"_qs));
        QVERIFY(!tokenFingerprint(u"tok-Remote-7f3a"_qs).contains(u"7f3a"));
        QCOMPARE(tokenFingerprint({}), QString());
    }

    // The host's studio under random commands and events: after each step, nothing starts
    // beside a studio that runs, nothing ends a run for a token unasked, and a token given is
    // the one the next studio runs with.
    void hostRandomSequencesKeepTheRules()
    {
        const quint32 seed = qEnvironmentVariableIsSet("TAVLO_SEED") ? qEnvironmentVariable("TAVLO_SEED").toUInt()
                                                                     : QRandomGenerator::global()->generate();
        qInfo("seed %u", seed);
        QRandomGenerator random(seed);
        using HI = StudioInput;
        const HI::Kind kinds[] = {HI::FirstLine,    HI::Token,        HI::Restart,   HI::UsePrevious, HI::Check,
                                  HI::CheckDue,     HI::Start,        HI::Stop,      HI::Quit,        HI::PeerGone,
                                  HI::ChecksPassed, HI::ChecksFailed, HI::Launching, HI::Launched,    HI::AddressFound,
                                  HI::ServerEnded,  HI::AllStopped,   HI::RunGoes,   HI::RunEnded,    HI::UpdateChanged,
                                  HI::Checked};
        const QString tokens[] = {{}, u"a"_qs, u"b"_qs};
        for (int sequence = 0; sequence < 300; ++sequence) {
            StudioLife state;
            // The world: one studio's process or none, what the store holds, what the studio read.
            bool server = false, checksRunning = true, ended = false;
            QString held, studioRead;
            for (int i = 0; i < 60; ++i) {
                HI input{kinds[random.bounded(int(std::size(kinds)))]};
                input.flag = random.bounded(2) == 1;
                input.peer = random.bounded(3);
                input.token = tokens[random.bounded(3)];
                input.version = random.bounded(2) ? u"1.1.0"_qs : u"1.0.0"_qs;
                // The components report only what they can.
                if ((input.kind == HI::Launched || input.kind == HI::AddressFound || input.kind == HI::ServerEnded)
                    && !server)
                    continue;
                if ((input.kind == HI::ChecksPassed || input.kind == HI::ChecksFailed) && !checksRunning)
                    continue;
                if (input.kind == HI::AllStopped && server)
                    continue;
                if (input.kind == HI::RunGoes && input.flag && state.phase != StudioPhase::Running)
                    continue;
                if (input.kind == HI::Launched && (state.phase != StudioPhase::Starting || state.launched))
                    continue;
                if (input.kind == HI::Launched)
                    input.token = studioRead = held; // a launch reads what the store holds
                if (input.kind == HI::Token)
                    held = input.token;
                const StudioLife before = state;
                const StudioStep step = studioNext(state, input);
                state = step.state;
                const QString where = QStringLiteral("seed %1, sequence %2, step %3").arg(seed).arg(sequence).arg(i);
                for (StudioEffect effect : step.effects) {
                    switch (effect) {
                    case StudioEffect::StartServer:
                        // At most one studio, never before its checks and the first line, never once ending.
                        QVERIFY2(!server && state.checksPassed && !state.holding, qPrintable(where));
                        QVERIFY2(state.phase != StudioPhase::Ending, qPrintable(where));
                        server = true;
                        break;
                    case StudioEffect::RestartServer:
                    case StudioEffect::SetAside:
                        QVERIFY2(state.phase != StudioPhase::Ending, qPrintable(where));
                        // A token alone never ends a run.
                        if (input.kind == HI::Token && before.runGoing)
                            QVERIFY2(input.flag, qPrintable(where));
                        server = true;
                        break;
                    case StudioEffect::StopServer:
                        server = false; // AllStopped follows
                        break;
                    case StudioEffect::RunChecks:
                        checksRunning = true;
                        break;
                    case StudioEffect::CancelChecks:
                        checksRunning = false;
                        break;
                    case StudioEffect::ShutDown:
                        QVERIFY2(!ended, qPrintable(where));
                        ended = true;
                        server = false;
                        break;
                    case StudioEffect::Finish:
                        QVERIFY2(ended, qPrintable(where));
                        break;
                    case StudioEffect::AnswerCheck:
                        QVERIFY2(step.peer != 0, qPrintable(where));
                        break;
                    default:
                        break;
                    }
                }
                if (input.kind == HI::ChecksPassed || input.kind == HI::ChecksFailed)
                    checksRunning = false;
                if (input.kind == HI::ServerEnded)
                    server = false;
                // A token given reaches the next studio: one launched with another starts again,
                // unless a run goes, where it waits for the next start.
                if (input.kind == HI::Token && state.phase != StudioPhase::Ending && input.token != before.token) {
                    const bool launched = before.launched && studioServerMayRun(before.phase);
                    if (!launched)
                        QVERIFY2(step.effects.contains(StudioEffect::RereadToken), qPrintable(where));
                    else if (input.token != before.runningToken && (!before.runGoing || input.flag))
                        QVERIFY2(step.effects.contains(StudioEffect::RestartServer), qPrintable(where));
                }
                if (state.launched && studioServerMayRun(state.phase))
                    QCOMPARE(state.runningToken, studioRead);
                QCOMPARE(state.phase == StudioPhase::Ending, ended);
            }
        }
    }

    // Random commands and events in any order, thousands of steps a run: after each step the
    // rules hold. The seed is printed; TAVLO_SEED replays one.
    void randomSequencesKeepTheRules()
    {
        const quint32 seed = qEnvironmentVariableIsSet("TAVLO_SEED")
            ? qEnvironmentVariable("TAVLO_SEED").toUInt() // seeds above INT_MAX too
            : QRandomGenerator::global()->generate();
        qInfo("seed %u", seed);
        QRandomGenerator random(seed);
        // clang-format off
        const K kinds[] = {K::SetToken,
                           K::CheckNow,
                           K::RestartForUpdate,
                           K::RestartStudio,
                           K::UsePreviousVersion,
                           K::StartStudio,
                           K::TryAgain,
                           K::ReloadPage,
                           K::Quit,
                           K::Relaunch,
                           K::Confirmed,
                           K::Cancelled,
                           K::TokenSaved,
                           K::WakeStatus,
                           K::LateTokenStatus,
                           K::PreflightPassed,
                           K::PreflightFailed,
                           K::Launching,
                           K::Launched,
                           K::AddressFound,
                           K::PageLoaded,
                           K::PageFailed,
                           K::PageStopped,
                           K::ServerEnded,
                           K::Woke,
                           K::TokenRead,
                           K::Move,
                           K::PlaceChosen,
                           K::HostConnecting,
                           K::HostLost,
                           K::HostBack,
                           K::HostFailed,
                           K::LateToken,
                           K::UpdateState,
                           K::FirstCheckLatest,
                           K::Terminate,
                           K::AllStopped,
                           K::LogoutRequested,
                           K::LogoutStatus,
                           K::LogoutInteraction,
                           K::LogoutAnswered,
                           K::SessionQuit};
        // clang-format on
        const K commands[] = {K::RestartForUpdate, K::RestartStudio, K::UsePreviousVersion, K::StartStudio, K::Quit,
                              K::TokenSaved,       K::Move};
        const RunState runs[] = {RunState::None, RunState::Active, RunState::Unknown};

        for (int sequence = 0; sequence < 200; ++sequence) {
            Lifecycle state;
            World world;
            for (int i = 0; i < 50; ++i) {
                Input input{kinds[random.bounded(int(std::size(kinds)))]};
                input.command = commands[random.bounded(int(std::size(commands)))];
                input.flag = random.bounded(2) == 1;
                input.run = runs[random.bounded(3)];
                input.token = TokenState(random.bounded(5));
                input.at = kNoon + std::chrono::seconds(random.bounded(120));
                // The world's own events follow what it is: a server reports only while one runs.
                const bool serverEvent =
                    input.kind == K::Launched || input.kind == K::AddressFound || input.kind == K::ServerEnded;
                if (serverEvent && !world.server)
                    continue;
                if (input.kind == K::AllStopped && world.server)
                    continue;

                const Lifecycle before = state;
                if (qEnvironmentVariableIsSet("TAVLO_TRACE_STEPS"))
                    qInfo("%d/%d: phase %d asking %d input %d command %d flag %d run %d", sequence, i, int(state.phase),
                          state.asking, int(input.kind), int(input.command), input.flag, int(input.run));
                const Step step = next(state, input);
                state = step.state;
                const QString where = QStringLiteral("seed %1, sequence %2, step %3").arg(seed).arg(sequence).arg(i);
                const bool goOnAnswer = input.kind == K::Confirmed || input.kind == K::LateTokenStatus;

                if (input.kind == K::PreflightPassed && before.phase == Phase::Preflight)
                    world.preflightPassed = true;
                if (input.kind == K::TryAgain && before.phase == Phase::PreflightFailed)
                    world.preflightPassed = false;
                // Nothing is restarted, set aside, checked or asked about while the host is out of
                // reach, and nothing of this computer's ending runs for it but the user's own quit.
                if (outOfReach(before) && outOfReach(state)) {
                    for (Effect effect : {Effect::Restart, Effect::SetAside, Effect::CheckManually, Effect::Ask})
                        QVERIFY2(!step.effects.contains(effect), qPrintable(where));
                    if (input.kind != K::PreflightPassed)
                        QVERIFY2(!step.effects.contains(Effect::Start), qPrintable(where));
                    if (step.effects.contains(Effect::EndApplication))
                        QVERIFY2(input.kind == K::Quit || input.kind == K::Terminate || input.kind == K::SessionQuit
                                     || input.kind == K::Confirmed,
                                 qPrintable(where));
                    for (MenuCommand command :
                         {MenuCommand::RestartStudio, MenuCommand::RestartForUpdate, MenuCommand::UsePreviousVersion,
                          MenuCommand::CheckNow, MenuCommand::StopStudioOnHost})
                        QVERIFY2(!commandEnabled(state, command), qPrintable(where));
                    // No run is told as ended: the studio seen with its address stays so, but
                    // for the user's quit.
                    if (addressKnown(before.phase))
                        QVERIFY2(addressKnown(state.phase) || state.phase == Phase::Ending, qPrintable(where));
                }
                // A quit or a move away on a host asks nothing: its studio and its run go on there.
                if (onHost(before) && (input.kind == K::Quit || input.kind == K::SessionQuit || input.kind == K::Move))
                    QVERIFY2(!step.effects.contains(Effect::Ask), qPrintable(where));
                for (Effect effect : step.effects) {
                    switch (effect) {
                    case Effect::Start:
                    case Effect::Restart:
                    case Effect::SetAside:
                        // No server starts before the checks passed, and none once ending.
                        QVERIFY2(world.preflightPassed, qPrintable(where));
                        QVERIFY2(before.phase != Phase::Ending && state.phase != Phase::Ending, qPrintable(where));
                        // At most one server: a plain start only where none runs.
                        if (effect == Effect::Start)
                            QVERIFY2(!serverMayRun(before.phase), qPrintable(where));
                        // No server ends while a run may go on unless a question was answered.
                        if (effect != Effect::Start && serverMayRun(before.phase)) {
                            QVERIFY2(goOnAnswer, qPrintable(where));
                            if (input.kind == K::LateTokenStatus)
                                QVERIFY2(input.run == RunState::None, qPrintable(where));
                        }
                        world.server = true;
                        break;
                    case Effect::Move:
                        // Never once ending; a server here that may have a run moves only as agreed.
                        QVERIFY2(before.phase != Phase::Ending && state.phase != Phase::Ending, qPrintable(where));
                        if (serverMayRun(before.phase) && !onHost(before))
                            QVERIFY2(input.kind == K::Confirmed && input.command == K::Move, qPrintable(where));
                        break;
                    case Effect::EndApplication:
                        QVERIFY2(!world.ended, qPrintable(where)); // once
                        // A server here that may have a run ends only as agreed; on a host, the
                        // end is this window's alone and the studio there goes on.
                        if (serverMayRun(before.phase) && !onHost(before))
                            QVERIFY2(input.kind == K::Terminate || input.kind == K::Confirmed
                                         || (input.kind == K::SessionQuit && before.logoutAgreedAt),
                                     qPrintable(where));
                        world.ended = true;
                        world.server = false; // it is being stopped; AllStopped follows
                        break;
                    case Effect::LoadPage:
                        // Only at a running server's address.
                        QVERIFY2(world.server, qPrintable(where));
                        QVERIFY2(addressKnown(state.phase), qPrintable(where));
                        break;
                    case Effect::Ask:
                        // One question at a time: a new one only once the last is answered.
                        QVERIFY2(!before.asking || input.kind == K::Cancelled || input.kind == K::Confirmed,
                                 qPrintable(where));
                        break;
                    case Effect::Finish:
                        QVERIFY2(world.ended, qPrintable(where));
                        world.finished = true;
                        break;
                    case Effect::ReadStatusNow:
                    case Effect::AskInteraction:
                    case Effect::AskLogout:
                        // The logout asks only while a server may have a run, and never once ending.
                        QVERIFY2(addressKnown(state.phase), qPrintable(where));
                        break;
                    case Effect::CancelLogout:
                        // Only the user's own answer cancels a logout, and never once ending.
                        QVERIFY2(input.kind == K::LogoutAnswered && !input.flag, qPrintable(where));
                        QVERIFY2(state.phase != Phase::Ending, qPrintable(where));
                        break;
                    default:
                        break;
                    }
                }
                // A host out of reach is not seen to end (the decision takes no word of it).
                if (input.kind == K::ServerEnded && !step.effects.contains(Effect::Start) && !outOfReach(before))
                    world.server = false;
                // A token waits only while a question is open, and is applied once it is
                // answered: never dropped without a word.
                if (state.pendingToken != PendingToken::None)
                    QVERIFY2(state.asking || state.phase == Phase::Ending || outOfReach(state), qPrintable(where));
                if ((input.kind == K::Cancelled || input.kind == K::Confirmed) && before.asking
                    && state.phase != Phase::Ending && !outOfReach(state))
                    QVERIFY2(state.pendingToken == PendingToken::None, qPrintable(where));
                if (before.pendingToken != PendingToken::None && state.pendingToken == PendingToken::None
                    && state.phase != Phase::Ending) {
                    const bool applied = step.effects.contains(Effect::Ask) || step.effects.contains(Effect::Restart)
                        || step.effects.contains(Effect::Start) || step.effects.contains(Effect::SetAside)
                        || step.effects.contains(Effect::ReadStatusForToken) || step.effects.contains(Effect::Move);
                    QVERIFY2(applied || !addressKnown(state.phase), qPrintable(where));
                    if (step.effects.contains(Effect::Ask))
                        QVERIFY2(state.question == K::TokenSaved, qPrintable(where));
                }
                // Once ending, always ending.
                if (before.phase == Phase::Ending)
                    QVERIFY2(state.phase == Phase::Ending, qPrintable(where));
                QCOMPARE(state.phase == Phase::Ending, world.ended);
            }
            // Every quit ends: a quit answered (or a termination) and the servers' end finish.
            if (!world.ended) {
                Step step = next(state, {K::Quit});
                if (step.effects == QList{Effect::Ask} || state.asking)
                    step = next(step.state, confirmed(K::Quit));
                QVERIFY2(step.state.phase == Phase::Ending, qPrintable(QString::number(seed)));
                state = step.state;
            }
            QCOMPARE(next(state, {K::AllStopped}).effects, QList{Effect::Finish});
        }
    }
};

// No application object is created, as next and commandEnabled are called directly and need no
// event loop, display or bus.
QTEST_APPLESS_MAIN(TestLifecycle)
#include "tst_lifecycle.moc"
