#include "studio.h"

#include "app/diagnostics.h"
#include "app/studioplace.h"
#include "app/systemwakes.h"
#include "base/log.h"
#include "base/trace.h"
#include "server/hostconnection.h"
#include "server/hostsystem.h"
#include "server/keepawake.h"
#include "server/loginprompts.h"
#include "server/preflight.h"
#include "server/runwatch.h"
#include "server/serversupervisor.h"
#include "ui/chrome.h"
#include "ui/colorscheme.h"
#include "ui/hostlist.h"
#include "ui/mainmenu.h"
#include "ui/studiowindow.h"
#include "update/updatechecker.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QNetworkInformation>
#include <QSettings>
#include <QTimer>
#include <QtWebEngineCore/qtwebenginecoreglobal.h>

namespace tavlo {

namespace {

const auto kKeepAwakeSetting = QStringLiteral("keepAwakeDuringTests");
const auto kNotifySetting = QStringLiteral("notifyWhenRunEnds");
// Where the studio runs: a host's ssh destination ("" or none: this computer) and its command
// there (the recent hosts are knownhosts').
const auto kHostSetting = QStringLiteral("studioHost");
const auto kHostCommandSetting = QStringLiteral("studioHostCommand");

} // namespace

Studio::Studio(Platform platform, Locations where, Limits limits, EarlyCommands *early, QObject *parent)
    : QObject(parent)
    , m_platform(platform)
    , m_where(std::move(where))
    , m_limits(limits)
    , m_here(new LocalPlace(m_where, platform, limits, early, this))
    , m_updates(new UpdateChecker(
          m_where, platform.tokens, limits, [this] { return m_here->version(); }, this))
    , m_firstCheckLatest(new QTimer(this))
    , m_wakes(new SystemWakes(this))
    , m_runWatch(new RunWatch(
          limits.runPoll, limits.runPollWhileRunning,
          [this](std::function<void(const RunStatus &)> answer) { m_place->readStatus(this, std::move(answer)); },
          this))
    , m_keepAwake(new KeepAwake(limits.portalAnswer, this))
    , m_colors(new DesktopColorScheme(this))
    , m_platformPalette(QGuiApplication::palette())
    , m_away(new HostPlace(limits, platform.tokens, this))
{
    m_here->useUpdates(m_updates);
    auto *prompts = new LoginPrompts(m_where.askpass, this);
    m_away->connection().useLoginPrompts(prompts);
    connect(prompts, &LoginPrompts::asked, this, &Studio::askLogin);
    readTarget();
    m_away->setTarget(m_target);
    usePlace(m_target ? static_cast<StudioPlace *>(m_away) : m_here);
    m_state.reach = m_target ? Reach::Connecting : Reach::Here;
    m_updates->setObjectName(QStringLiteral("updateChecker"));

    // What each place reports becomes the decision's inputs; a report from the place the studio
    // does not run in (late, or from before a move) is not heard, here and only here.
    for (StudioPlace *place : {static_cast<StudioPlace *>(m_here), static_cast<StudioPlace *>(m_away)}) {
        const auto current = [this, place](auto handler) {
            return [this, place, handler](auto &&...arguments) {
                if (place == m_place)
                    handler(std::forward<decltype(arguments)>(arguments)...);
            };
        };
        connect(place, &StudioPlace::checksPassed, this, current([this] {
                    TAVLO_TRACE("preflight done");
                    handle({Input::PreflightPassed});
                }));
        connect(place, &StudioPlace::checksFailed, this,
                current([this](const PreflightFailure &failure) { onPreflightFailed(failure); }));
        connect(place, &StudioPlace::connecting, this, current([this] { onConnecting(); }));
        connect(place, &StudioPlace::launching, this, current([this] { onLaunching(); }));
        connect(place, &StudioPlace::launched, this,
                current([this](bool builtin, bool takesUpdate) { onLaunched(builtin, takesUpdate); }));
        connect(place, &StudioPlace::addressFound, this, current([this] { handle({Input::AddressFound}); }));
        connect(place, &StudioPlace::back, this, current([this] { onBack(); }));
        connect(place, &StudioPlace::ended, this,
                current([this](ExitAction action, const QString &detail) { onServerEnded(action, detail); }));
        connect(place, &StudioPlace::lost, this, current([this] { onHostLost(); }));
        connect(place, &StudioPlace::failed, this, current([this] { onHostFailed(); }));
        connect(place, &StudioPlace::stateChanged, this, current([this] { onHostState(); }));
        connect(place, &StudioPlace::updateChanged, this, current([this] {
                    handle({.kind = Input::UpdateState, .flag = m_place->updateReady()});
                    refreshStatus();
                }));
        connect(place, &StudioPlace::checkFound, this,
                current([this](const CheckFound &found) { tellHostCheck(found); }));
        connect(place, &StudioPlace::runEnded, this,
                current([this](const RunEnd &end) { m_runWatch->endedThere(end); }));
        connect(place, &StudioPlace::runHeard, this, current([this](const RunStatus &run) { m_runWatch->heard(run); }));
        connect(place, &StudioPlace::lateToken, this,
                current([this](bool token) { handle({.kind = Input::LateToken, .flag = token}); }));
        connect(place, &StudioPlace::tokenNotSaved, this, current([this](const QString &reason) {
                    tell(tr("Could not save the invite token on %1").arg(m_place->host()), reason);
                }));
        connect(place, &StudioPlace::error, this, current([this](const QString &text) {
                    if (m_window)
                        m_window->showNotice(text);
                }));
        // The end waits for both places, whichever the studio runs in.
        connect(place, &StudioPlace::stopped, this, [this] {
            if (m_state.phase == Phase::Ending)
                endedPart();
        });
    }

    connect(m_updates, &UpdateChecker::changed, this, [this] {
        m_place->tokenRead(m_updates->token());
        handle({.kind = Input::TokenRead, .token = m_updates->token()});
        handle({.kind = Input::UpdateState, .flag = m_place->updateReady()});
        refreshStatus();
    });
    connect(m_updates, &UpdateChecker::checked, this, [this](const UpdateOutcome &outcome) {
        if (!outcome.alertTitle.isEmpty())
            tell(outcome.alertTitle, outcome.alertMessage);
    });
    connect(m_updates, &UpdateChecker::noToken, this, &Studio::onNoToken);

    // A run on a host keeps the host awake, not this computer.
    connect(m_runWatch, &RunWatch::runState, this,
            [this](RunState run) { m_keepAwake->follow(m_place->runsHere() ? run : RunState::None); });
    connect(m_runWatch, &RunWatch::changed, this, &Studio::showRun);
    connect(m_runWatch, &RunWatch::ended, this, &Studio::onRunEnded);
    connect(m_colors, &DesktopColorScheme::changed, this, &Studio::followColorScheme);

    m_firstCheckLatest->setSingleShot(true);
    m_firstCheckLatest->setInterval(m_limits.firstCheckLatest);
    connect(m_firstCheckLatest, &QTimer::timeout, this, [this] { handle({Input::FirstCheckLatest}); });
    connect(m_wakes, &SystemWakes::woke, this, [this] {
        // A connection that went while the computer slept is tried again at once.
        m_place->retryNow();
        handle({Input::Woke});
    });
    connect(m_away, &HostPlace::recentHostsChanged, this, &Studio::showHostInWindow);
    // The network came back: a connection that went is tried again at once.
    if (QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability)) {
        connect(QNetworkInformation::instance(), &QNetworkInformation::reachabilityChanged, this,
                [this](QNetworkInformation::Reachability reachability) {
                    if (reachability == QNetworkInformation::Reachability::Online)
                        m_place->retryNow();
                });
    }
}

void Studio::usePlace(StudioPlace *place)
{
    if (m_place)
        m_place->setCurrent(false);
    m_place = place;
    m_place->setCurrent(true);
    // A run on a host ends only on the host's word: losing sight of its studio ends nothing there.
    m_runWatch->setEndsWithServer(m_place->runsHere());
}

void Studio::onConnecting()
{
    if (m_window) {
        m_window->forgetPage();
        // A new attempt: the note of the one before (what went wrong, its buttons) goes, and
        // "Connecting to …" is told beneath ssh's questions.
        m_window->hideHostNote();
        // The web engine starts while ssh connects, as it does while a server starts here.
        m_colors->whenSettled(m_window, [window = m_window] { window->prepareWebView(); });
    }
    setStatus(tr("Connecting to %1…").arg(m_place->host()));
    handle({Input::HostConnecting});
    handle({Input::Launching});
}

void Studio::onLaunching()
{
    if (m_window)
        m_window->forgetPage();
    setStatus(m_place->host().isEmpty() ? tr("Starting…") : tr("Starting on %1…").arg(m_place->host()));
    handle({Input::Launching});
}

// The web engine starts while the server does: both take a while, and neither needs the
// other until the page is loaded.
void Studio::onLaunched(bool builtin, bool takesUpdate)
{
    // A host's studio that another window (or the host itself) started.
    if (m_state.phase == Phase::Stopped || m_state.phase == Phase::PreflightFailed)
        handle({Input::Launching});
    // Once the desktop said its colour scheme (the page takes it as the engine starts),
    // which it does at once where it has a portal running, and where it has none.
    if (m_window)
        m_colors->whenSettled(m_window, [window = m_window] { window->prepareWebView(); });
    handle({.kind = Input::Launched, .flag = builtin, .takesUpdate = takesUpdate});
    refreshStatus(); // the bundle it runs decides the bar's version
}

void Studio::onBack()
{
    if (m_state.phase == Phase::Stopped || m_state.phase == Phase::PreflightFailed
        || m_state.phase == Phase::Starting) {
        // "Use Previous Version" follows the bundle the host runs, as the bar's version does.
        onLaunched(m_place->builtin(), false);
        handle({Input::AddressFound});
        return;
    }
    // Back after a loss, or the studio moved: the page again, at the same place, and the run as
    // it is now (one that ended meanwhile is told).
    if (addressKnown(m_state.phase)) {
        if (!m_away->connection().keepsPage() || !m_window || !m_window->showsPage())
            loadPage();
        m_runWatch->askNow();
    }
}

void Studio::onHostLost()
{
    if (m_window)
        m_window->showHostLoss(m_place->host(), m_away->connection().lossText(), m_away->connection().nextTry(),
                               m_window->showsPage());
    handle({Input::HostLost}); // nothing can be asked of the host meanwhile
    showRun(); // the run is what was seen last
}

// The window and the menu are created without this object as parent, so they are deleted here. The
// window goes first because it adopted the menu. Both may still be null if the launch never came.
Studio::~Studio()
{
    delete m_window;
    delete m_menu;
}

void Studio::applicationDidFinishLaunching()
{
    TAVLO_TRACE("launching");
    if (m_where.res.isEmpty()) {
        buildMenu();
        buildWindow();
        bringForward();
        tell(tr("Tavlo Studio cannot find its resources"),
             tr("The folder with Studio's code and Node was not found next to the application. Set "
                "TAVLO_RESOURCES to that folder, or install Tavlo Studio again."));
        setStatus(tr("Cannot start: see the message."));
        return;
    }
    // Their answers are waiting by the time the window and the web engine are built. A studio
    // on a host needs neither here: its host program runs its own checks.
    m_place->runChecks();
    m_firstCheckLatest->start();
    m_updates->recheckToken();
    buildMenu();
    buildWindow();
    bringForward();
    TAVLO_TRACE("window shown");
}

// A request, not yet the end: next() may first ask about a run, which brings confirmEndingRun()
// with Quit as its command.
void Studio::quit()
{
    handle({Input::Quit});
}

// The time travels inside the input because next() is given just the state and the input, with no
// clock.
void Studio::quitForSession()
{
    handle({.kind = Input::SessionQuit, .at = m_platform.clock.now()});
}

// Returns true when the logout may go on. The answer comes out of nested handle() calls: the
// status read, the permission to interact and the question each feed the next input, and the
// CancelLogout effect sets m_logoutCancelled on the way.
bool Studio::confirmLogout(const std::function<bool()> &allowsInteraction)
{
    // The session manager waits: every step is answered here, and what else wants a dialog
    // meanwhile waits for the answer.
    ++m_holdingDialogs;
    // Points at the caller's function, which is sure to live only as long as this call; it is
    // cleared below so that no later effect can reach it.
    m_allowsInteraction = &allowsInteraction;
    m_logoutCancelled = false;
    handle({Input::LogoutRequested});
    m_allowsInteraction = nullptr;
    // The count, rather than a flag, keeps dialogs held until the outermost wait is over. The
    // timer puts them off to the event loop, so the session manager gets its answer before another
    // dialog opens.
    if (--m_holdingDialogs == 0 && !m_heldDialogs.isEmpty())
        QTimer::singleShot(0, this, &Studio::showHeldDialogs);
    return !std::exchange(m_logoutCancelled, false);
}

void Studio::askLogout()
{
    const QString question = tr("Log out anyway?");
    const bool logOut = m_state.logoutRun == RunState::Active
        ? m_platform.dialogs.alert(tr("A test is running"), tr("Logging out ends the run.") + u' ' + question,
                                   {tr("Log Out"), tr("Cancel")}, Dialogs::Default::Last)
        : m_platform.dialogs.alert(tr("A test may be running"),
                                   tr("The studio did not say whether a test is running.") + u' ' + question,
                                   {tr("Log Out"), tr("Cancel")}, Dialogs::Default::Last);
    handle({.kind = Input::LogoutAnswered, .flag = logOut, .at = m_platform.clock.now()});
}

// Kept apart from quit() because carryOut() looks at the input's kind: with Terminate the run
// watch is not silenced, so a run that this ends is still told.
void Studio::terminate()
{
    handle({Input::Terminate});
}

// Works before and after the window exists: the record is kept, and buildWindow() shows the note
// if there was no window yet. copyDiagnostics() reads it too, also after a clean end.
void Studio::tellLastSession(const LastSession &last)
{
    m_lastSession = last;
    if (!last.endedBadly)
        return;
    log(last.signal.isEmpty() ? u"the last session ended unexpectedly\n"_qs
                              : u"the last session ended unexpectedly, by " + last.signal + u"\n");
    if (m_window)
        m_window->showCrashNote(last.signal);
}

// The token waits in a member because the BringForward effect, reached through handle(), takes it
// from there. If the step brings nothing forward, the token is dropped here and cannot be spent on
// a later, unrelated activation.
void Studio::reopen(const QByteArray &activationToken)
{
    m_activationToken = activationToken;
    handle({Input::Relaunch});
    m_activationToken.clear(); // used once, if at all
}

// The one place where m_state changes. Effects may call this again before they return: the inner
// input then runs to its end, and the outer loop goes on with its own remaining effects and its
// own input, although m_state has moved on.
void Studio::handle(const Input &input)
{
    const Step step = next(m_state, input);
    // Stored before the effects run, since they and their nested inputs read m_state. Storing it
    // afterwards would overwrite what a nested step had decided.
    m_state = step.state;
    for (Effect effect : step.effects)
        carryOut(effect, input);
    updateChrome();
}

void Studio::carryOut(Effect effect, const Input &input)
{
    switch (effect) {
    case Effect::RunPreflight:
        return runPreflight();
    case Effect::Start:
        if (input.kind == Input::Woke)
            log(QStringLiteral("woke: the studio was not running; starting it\n"));
        return start();
    case Effect::Restart:
        if (input.kind == Input::TokenSaved || input.command == Input::TokenSaved)
            return m_place->restart(RestartFor::TokenSaved);
        return m_place->restart(input.kind == Input::LateTokenStatus ? RestartFor::LateToken : RestartFor::Command);
    case Effect::SetAside:
        return m_place->setAside();
    case Effect::Move:
        return carryOutSwitch();
    case Effect::Ask:
        return confirmEndingRun(m_state.question);
    case Effect::AskToken:
        return setToken();
    case Effect::RereadToken:
        return m_place->rereadToken();
    case Effect::ReadStatusAfterWake:
        // The server is asked whatever the page did: a page that failed never hides a run.
        return activeRun([this](RunState run) { handle({.kind = Input::WakeStatus, .run = run}); });
    case Effect::ReadStatusForToken:
        return activeRun([this](RunState run) {
            if (run != RunState::None)
                log(QStringLiteral("the invite token arrived; it is used at the studio's next start\n"));
            handle({.kind = Input::LateTokenStatus, .run = run});
        });
    case Effect::LoadPage:
        if (input.kind == Input::WakeStatus)
            log(QStringLiteral("woke: reloading the page\n"));
        return loadPage();
    case Effect::Check:
        return m_place->check(false); // the host program checks on its own
    case Effect::DropCheck:
        return m_updates->abandonCheck();
    case Effect::CheckManually:
        return m_place->check(true);
    case Effect::StartTimer:
        return m_place->startTimer();
    case Effect::ClearReady:
        return m_place->clearReady(); // on a host, its restart puts its update into use
    case Effect::BringForward:
        return bringForward();
    case Effect::EndApplication:
        // A run that the user's own quit ends is not told; one a termination ends is.
        if (input.kind != Input::Terminate)
            m_runWatch->endingQuietly();
        return endApplication();
    case Effect::Finish:
        if (m_window)
            m_window->leaveDesktop();
        Q_EMIT finished();
        return;
    case Effect::ReadStatusNow:
        // A run on a host goes on whatever this session does.
        return handle({.kind = Input::LogoutStatus, .run = m_place->readActiveRunNow()});
    case Effect::AskInteraction:
        return handle({.kind = Input::LogoutInteraction, .flag = m_allowsInteraction && (*m_allowsInteraction)()});
    case Effect::AskLogout:
        return askLogout();
    case Effect::CancelLogout:
        m_logoutCancelled = true;
        return;
    }
}

void Studio::buildMenu()
{
    m_menu = new MainMenu;
    const bool keepAwake = QSettings().value(kKeepAwakeSetting, true).toBool();
    m_menu->action(MenuCommand::KeepAwake)->setChecked(keepAwake);
    m_keepAwake->setEnabled(keepAwake);
    m_menu->action(MenuCommand::NotifyRunEnds)->setChecked(QSettings().value(kNotifySetting, true).toBool());
    connect(m_menu, &MainMenu::triggered, this, &Studio::onMenuCommand);
    connect(m_menu, &MainMenu::hostChosen, this, [this](const QString &destination) {
        switchTo(m_target && m_target->destination == destination ? *m_target : knownhosts::target(destination));
    });
    showHostInWindow();
}

void Studio::buildWindow()
{
    m_window = new StudioWindow(m_platform.dialogs, m_platform.desktop, m_limits.pageLoad);
    m_window->adoptMenu(*m_menu);
    m_window->restoreFrame();
    // At the latest a moment after the window shows, whatever the server does, once the desktop
    // said its colour scheme; the page's load does not wait for that.
    QTimer::singleShot(std::chrono::seconds(1), m_window,
                       [this] { m_colors->whenSettled(m_window, [window = m_window] { window->prepareWebView(); }); });
    connect(m_window, &StudioWindow::tokenButtonClicked, this, [this] {
        if (m_place->offersOwnToken())
            return giveOwnToken();
        handle({Input::SetToken});
    });
    connect(m_window, &StudioWindow::updateButtonClicked, this, &Studio::restartForUpdate);
    connect(m_window, &StudioWindow::overlayButtonClicked, this, &Studio::onOverlayButton);
    connect(m_window, &StudioWindow::pageLoaded, this, [this] {
        handle({Input::PageLoaded});
        m_wakes->watch(); // once the page is shown, not on the launch's path
    });
    connect(m_window, &StudioWindow::pageFailed, this, [this](const QString &description, const QString &inEnglish) {
        log(u"page failed to load: " + inEnglish + u"\n");
        setStatus(pageFailedStatus(description));
        handle({Input::PageFailed});
    });
    connect(m_window, &StudioWindow::closeRequested, this, &Studio::quit);
    connect(m_window, &StudioWindow::pageStopped, this, [this](bool killed) {
        setStatus(pageStoppedStatus(killed));
        handle({Input::PageStopped});
    });
    // `secret-tool` and the desktop's keyring manager change the token outside the application.
    connect(m_window, &StudioWindow::activated, m_updates, &UpdateChecker::recheckToken);
    connect(m_window, &StudioWindow::hostTryAgainClicked, this, [this] {
        if (m_state.reach == Reach::Failed)
            handle({Input::StartStudio});
    });
    connect(m_window, &StudioWindow::thisComputerClicked, this, [this] { switchTo(std::nullopt); });
    connect(m_window, &StudioWindow::hostTryNowClicked, m_away, &HostPlace::retryNow);
    connect(m_window, &StudioWindow::pageTouched, m_runWatch, &RunWatch::askSoon);
    showHostInWindow();
    if (m_lastSession.endedBadly)
        m_window->showCrashNote(m_lastSession.signal);
    if (m_colors->known())
        m_window->useDarkScheme(m_colors->scheme() == ColorScheme::Dark);
    refreshStatus();
}

void Studio::onPreflightFailed(const PreflightFailure &failure)
{
    TAVLO_TRACE("preflight done");
    if (m_state.phase != Phase::Preflight)
        return;
    handle({Input::PreflightFailed});
    setStatus(tr("Cannot start: see the message."));
    switch (failure.kind) {
    case PreflightFailure::NodeUnusable:
        return tell(tr("Node.js is needed"), checksText(failure));
    case PreflightFailure::NoSimulatorTools:
        return ask(tr("Xcode is needed"), checksText(failure), {tr("Open App Store"), tr("Close")},
                   [this](bool openStore) {
                       if (!openStore)
                           return;
#ifdef Q_OS_MACOS
                       m_platform.desktop.openUrl(QUrl(QString::fromLatin1(kXcodeStoreApp)));
#else
            // No desktop here handles the store's own scheme; its web page says the same.
            m_platform.desktop.openUrl(QUrl(QString::fromLatin1(kXcodeStorePage)));
#endif
                   });
    case PreflightFailure::PoolNotSetUp:
        return tell(tr("Could not set up simulators"), checksText(failure));
    }
}

QString Studio::checksText(const PreflightFailure &failure)
{
    switch (failure.kind) {
    case PreflightFailure::NodeUnusable:
        return failure.detail.isEmpty()
            ? tr("Tavlo Studio runs Studio with Node.js %1 or newer at %2, which does not run. Install Node.js %1 or "
                 "newer (the nodejs package), then open Tavlo Studio again.")
                  .arg(Preflight::kMinimumNodeMajor)
                  .arg(failure.node)
            : tr("Tavlo Studio runs Studio with Node.js %1 or newer at %2, which is version %3. Install Node.js %1 "
                 "or newer (the nodejs package), then open Tavlo Studio again.")
                  .arg(Preflight::kMinimumNodeMajor)
                  .arg(failure.node, failure.detail);
    case PreflightFailure::NoSimulatorTools: {
        const QString needsXcode = tr("Tavlo Studio runs tests on the iOS Simulator, which comes with Xcode. Install "
                                      "Xcode from the App Store, open it once to finish setup, then open Tavlo "
                                      "Studio again.");
        return failure.waited > 0
            ? tr("The simulator list did not answer within %1 seconds.").arg(failure.waited) + u' ' + needsXcode
            : needsXcode;
    }
    case PreflightFailure::PoolNotSetUp:
        if (failure.waited > 0)
            return tr("The simulator pool tool did not finish within %1 seconds.").arg(failure.waited) + u'\n'
                + failure.detail;
        // What the tool said is all there is to say; a tool that said nothing is told so.
        return failure.detail.trimmed().isEmpty() ? tr("The simulator pool tool failed without saying why.")
                                                  : failure.detail;
    }
    return failure.text;
}

void Studio::runPreflight()
{
    if (m_place->host().isEmpty())
        setStatus(tr("Starting…"));
    m_place->runChecks();
}

void Studio::endApplication()
{
    Q_EMIT ending();
    m_platform.dialogs.dismissAll(); // nothing more is asked
    for (const HeldDialog &held : std::exchange(m_heldDialogs, {})) {
        if (held.answer)
            held.answer(false);
    }
    m_here->cancelChecks();
    m_updates->cancelAll();
    m_firstCheckLatest->stop();
    if (m_here->hasServer()) {
        if (m_window)
            m_window->forgetPage();
        setStatus(tr("Stopping…"));
    }
    // Both places end: the server here and the connection to a host; the host's studio, and
    // its run, go on.
    m_partsEnding = 2;
    if (!m_place->host().isEmpty())
        log(u"quitting: the studio on "_qs + m_place->host() + u" goes on\n");
    m_away->shutDown();
    m_here->shutDown();
}

void Studio::endedPart()
{
    if (m_partsEnding > 0 && --m_partsEnding == 0)
        handle({Input::AllStopped});
}

void Studio::start()
{
    m_place->start();
}

void Studio::activeRun(std::function<void(RunState)> answer)
{
    readStatus([answer = std::move(answer)](const RunStatus &status) { answer(status.state); });
}

void Studio::readStatus(std::function<void(const RunStatus &)> answer)
{
    m_place->readStatus(this, std::move(answer));
}

void Studio::confirmEndingRun(Input::Kind command)
{
    QString ends = tr("Restarting now ends the run."), question = tr("Restart anyway?"), goOn = tr("Restart");
    if (command == Input::Quit) {
        ends = tr("Quitting now ends the run.");
        question = tr("Quit anyway?");
        goOn = tr("Quit");
    } else if (command == Input::RestartForUpdate) {
        ends = tr("Updating restarts Studio and ends the run.");
        question = tr("Continue?");
    } else if (command == Input::TokenSaved) {
        ends = tr("Applying the token restarts Studio and ends the run.");
        question = tr("Continue?");
    }
    if (command == Input::Move && m_switchTo && *m_switchTo) {
        ends = tr("Connecting to %1 ends the run here.").arg((*m_switchTo)->destination);
        question = tr("Connect anyway?");
        goOn = tr("Connect");
    }
    activeRun([this, command, ends, question, goOn](RunState run) {
        const auto answer = [this, command](bool goesOn) {
            if (!goesOn && command == Input::Move)
                m_switchTo.reset(); // the move waited for this
            handle({.kind = goesOn ? Input::Confirmed : Input::Cancelled, .command = command});
        };
        // A server too busy to answer may be busy with a run: that is asked about too.
        if (run == RunState::Active)
            return ask(tr("A test is running"), ends + u' ' + question, {goOn, tr("Cancel")}, answer);
        if (run == RunState::Unknown)
            return ask(tr("A test may be running"),
                       tr("The studio did not say whether a test is running.") + u' ' + question, {goOn, tr("Cancel")},
                       answer);
        answer(true);
    });
}

void Studio::loadPage()
{
    const std::optional<QUrl> address = studioAddress();
    if (!address || !m_window)
        return;
    m_window->loadPage(*address);
    refreshStatus();
    TAVLO_TRACE("page requested");
}

void Studio::onServerEnded(ExitAction action, const QString &detail)
{
    if (m_window)
        m_window->forgetPage();
    const QString host = m_place->host();
    setStatus(host.isEmpty()         ? tr("Studio stopped.")
                  : detail.isEmpty() ? tr("Studio stopped on %1.").arg(host)
                                     : tr("Studio stopped on %1: %2").arg(host, detail));
    handle({Input::ServerEnded});
    if (action == ExitAction::StoppedWithAlert)
        tell(tr("Studio stopped"), detail);
    else if (action == ExitAction::CouldNotStart)
        tell(tr("Could not start Studio"), detail);
}

// The log gets each ended run, even with no window. The checkbox is read at this moment, so a
// change made during the run counts.
void Studio::onRunEnded(const RunEnd &end)
{
    log(u"test run " + runEndForLog(end) + u"\n");
    if (m_window && m_menu)
        m_window->tellRunEnded(end, m_menu->action(MenuCommand::NotifyRunEnds)->isChecked());
}

// The palette is built from the one saved at construction, not from the current one; otherwise
// switching to dark and back would build on colours already altered.
void Studio::followColorScheme()
{
    QApplication::setPalette(paletteFor(m_colors->scheme(), m_platformPalette));
    if (m_window)
        m_window->useDarkScheme(m_colors->scheme() == ColorScheme::Dark);
}

void Studio::checkNow()
{
    handle({Input::CheckNow});
}

void Studio::restartForUpdate()
{
    if (!commandEnabled(m_state, MenuCommand::RestartForUpdate))
        return;
    handle({Input::RestartForUpdate});
}

// The dialog gives nothing when it is cancelled, but an empty text is an answer: it removes the
// token. The phase is checked again because the application may have begun to end while the dialog
// was open.
void Studio::setToken()
{
    const std::optional<QString> typed = m_platform.dialogs.askToken();
    if (!typed || m_state.phase == Phase::Ending)
        return;
    // Spaces around a pasted token are cut: " abc " is saved as "abc", and a text of spaces alone
    // becomes empty and so removes the token.
    const QString token = typed->trimmed();
    m_updates->saveToken(token, [this, token](const TokenStore::Saved &saved) {
        // A restart is not decided here: next() hears that the token was saved and may ask first
        // if a run would end.
        if (saved.ok)
            return handle({Input::TokenSaved});
        if (m_state.phase == Phase::Ending)
            return;
        // Nothing changed: the server keeps running with what it had.
        log(u"invite token not " + (token.isEmpty() ? u"removed"_qs : u"saved"_qs) + u": " + saved.reasonInEnglish
            + u"\n");
        tell(token.isEmpty() ? tr("Could not remove the invite token") : tr("Could not save the invite token"),
             saved.reason);
    });
}

// An absent token gets the instructions below. Another state gets its own note, translated in the
// context the note was declared in, and falls back to the instructions if tokenNote() has none.
void Studio::onNoToken(TokenState token)
{
    if (const char *note = token == TokenState::Absent ? nullptr : tokenNote(token))
        tell(tr("No invite token"), QCoreApplication::translate("tavlo::Chrome", note));
    else
        tell(tr("No invite token"),
             tr("Choose Invite Token… and paste the token you were sent. It is needed to get updates."));
}

void Studio::setStatus(const QString &text)
{
    m_statusText = text;
    updateChrome();
}

void Studio::refreshStatus()
{
    if (m_window) {
        QString note = m_place->updateNote();
        if (m_place->tokenDiffers()) {
            const QString theirs = m_place->offersOwnToken()
                ? tr("The studio on %1 runs with another invite token.").arg(m_place->host())
                : tr("The studio on %1 has an invite token of its own.").arg(m_place->host());
            note = note.isEmpty() ? theirs : theirs + u" \u00B7 " + note;
        }
        m_window->setBarText(barText(m_place->version(), m_updates->token(), note, m_place->host()));
    }
    updateChrome();
}

void Studio::updateChrome()
{
    // A host out of reach, or not reached yet, offers no restart into its update.
    const bool updateReady = m_place->updateReady() && !outOfReach(m_state) && m_state.reach != Reach::Connecting;
    if (m_window) {
        // A host's studio that runs with another token is offered this one.
        const bool tokenWanted = tokenNote(m_updates->token()) || m_place->offersOwnToken();
        // The host's note over the page tells what went wrong and offers its own buttons: the
        // overlay beneath it says nothing of its own.
        const bool hostNote = m_state.reach == Reach::Failed && m_away->tellsProblem();
        m_window->showFace(chromeFace(pageVisible(m_state.phase), updateReady, tokenWanted),
                           hostNote ? QString() : m_statusText,
                           hostNote ? OverlayAction::None : overlayAction(m_state.phase));
    }
    if (m_menu) {
        m_menu->applyState([this](MenuCommand command) { return commandEnabled(m_state, command); });
    }
    // A host out of reach is out of sight: its run is kept as last seen until the host says how it went.
    const bool inSight = addressKnown(m_state.phase) && !outOfReach(m_state);
    m_runWatch->follow(inSight, inSight && m_state.phase == Phase::PageShown);
}

void Studio::onMenuCommand(MenuCommand command)
{
    if (!commandEnabled(m_state, command))
        return;
    switch (command) {
    case MenuCommand::SetToken:
        return handle({Input::SetToken});
    case MenuCommand::CheckNow:
        return checkNow();
    case MenuCommand::RestartForUpdate:
        return restartForUpdate();
    case MenuCommand::RestartStudio:
        return handle({Input::RestartStudio});
    case MenuCommand::UsePreviousVersion:
        return handle({Input::UsePreviousVersion});
    case MenuCommand::ReloadPage:
        return handle({Input::ReloadPage}); // the window reloads the page itself
    case MenuCommand::Quit:
        return quit();
    case MenuCommand::KeepAwake: {
        const bool on = m_menu->action(MenuCommand::KeepAwake)->isChecked();
        QSettings().setValue(kKeepAwakeSetting, on);
        return m_keepAwake->setEnabled(on);
    }
    case MenuCommand::NotifyRunEnds:
        QSettings().setValue(kNotifySetting, m_menu->action(MenuCommand::NotifyRunEnds)->isChecked());
        return;
    case MenuCommand::ShowTests:
        return showTests();
    case MenuCommand::ShowLog:
        return showLog();
    case MenuCommand::CopyDiagnostics:
        return copyDiagnostics();
    case MenuCommand::About:
        return about();
    case MenuCommand::ConnectToHost:
        return connectToHost();
    case MenuCommand::ThisComputer:
        m_menu->action(MenuCommand::ThisComputer)->setChecked(!onHost(m_state)); // checked by the move itself
        return switchTo(std::nullopt);
    case MenuCommand::StopStudioOnHost:
        return stopStudioOnHost();
    case MenuCommand::ForgetHost:
        if (!m_target)
            return;
        log(u"forgot the host "_qs + m_target->destination + u"\n");
        knownhosts::forget(m_target->destination);
        return switchTo(std::nullopt);
    default:
        return; // the window's own commands
    }
}

// The action is worked out from the phase, just as updateChrome() does when it draws the button,
// so the two cannot drift apart.
void Studio::onOverlayButton()
{
    switch (overlayAction(m_state.phase)) {
    case OverlayAction::StartStudio:
        return handle({Input::StartStudio});
    case OverlayAction::TryAgain:
        return handle({Input::TryAgain});
    case OverlayAction::PageStopped: // its buttons are the menu's own commands
    case OverlayAction::None:
        return;
    }
}

// Takes the token out as it uses it: a second call passes an empty one.
void Studio::bringForward()
{
    if (m_window)
        m_window->bringForwardFor(std::exchange(m_activationToken, {}));
}

void Studio::showTests()
{
    const QString folder = m_where.testsFolder();
    // The folder may not exist yet, and the desktop could not open it then.
    QDir().mkpath(folder);
    m_platform.desktop.openUrl(QUrl::fromLocalFile(folder));
}

void Studio::showLog()
{
    m_platform.desktop.openUrl(QUrl::fromLocalFile(logFilePath()));
    // The host's log too, as a copy read through ssh.
    m_place->readLog(this, [this, host = m_place->host()](const QString &text, const QString &error) {
        if (!error.isEmpty()) {
            if (m_window)
                m_window->showNotice(tr("The log on %1 could not be read: %2").arg(host, error));
            return;
        }
        QDir().mkpath(m_where.supportDir);
        const QString copy = m_where.supportDir + u"/host-"
            + QString::fromLatin1(QUrl::toPercentEncoding(host)).replace(u'%', u'_') + u".log";
        QFile file(copy);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            if (m_window)
                m_window->showNotice(tr("The log on %1 could not be read: %2").arg(host, file.errorString()));
            return;
        }
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        file.write(text.toUtf8());
        file.close();
        m_platform.desktop.openUrl(QUrl::fromLocalFile(copy));
    });
}

void Studio::copyDiagnostics()
{
    m_updates->recheckToken();
    DiagnosticsFacts facts;
    m_here->describe(facts);
    m_place->describe(facts); // a host's studio, over this computer's
    facts.tokenStored = m_updates->hasToken();
    facts.lastSession = !m_lastSession.endedBadly ? QStringLiteral("ended cleanly")
        : m_lastSession.signal.isEmpty()          ? QStringLiteral("ended unexpectedly")
                                                  : u"ended unexpectedly, by " + m_lastSession.signal;
    const auto gather = [this](DiagnosticsFacts facts) {
        gatherDiagnostics(
            std::move(facts), m_where, m_limits.diagnosticsNode, this, [this](const DiagnosticsFacts &all) {
                // The token's value is needed to find it in the text; it never leaves here.
                m_platform.tokens.readKey(TokenStore::Unlock::Never, this, [this, all](const TokenStore::Read &read) {
                    QGuiApplication::clipboard()->setText(diagnosticsReport(all, read.token));
                    if (m_window)
                        m_window->showNotice(tr("Diagnostics copied."));
                });
            });
    };
    const bool hostLog = m_place->readLog(this, [gather, facts](const QString &text, const QString &error) mutable {
        facts.hostLogTail = error.isEmpty() ? lastLines(text, kDiagnosticsLogLines)
                                            : QStringList{u"(could not be read: "_qs + error + u")"};
        gather(std::move(facts));
    });
    if (!hostLog)
        gather(std::move(facts));
}

void Studio::about()
{
    if (!m_place->host().isEmpty()) {
        return tell(tr("Tavlo Studio"),
                    tr("Version %1\nStudio %2 on %3 (host program %4)\nQt %5, Qt WebEngine %6 (Chromium %7)")
                        .arg(QStringLiteral(TAVLO_VERSION), m_place->version(), m_place->host(),
                             m_away->connection().hostVersion(), QString::fromLatin1(qVersion()),
                             QString::fromLatin1(qWebEngineVersion()),
                             QString::fromLatin1(qWebEngineChromiumVersion())));
    }
    const CodeBundle &bundle = m_here->server()->bundle();
    tell(tr("Tavlo Studio"),
         tr("Version %1\nStudio %2 %3\nQt %4, Qt WebEngine %5 (Chromium %6)")
             .arg(QStringLiteral(TAVLO_VERSION), bundle.version,
                  bundle.builtin ? tr("(built in)") : tr("(installed update)"), QString::fromLatin1(qVersion()),
                  QString::fromLatin1(qWebEngineVersion()), QString::fromLatin1(qWebEngineChromiumVersion())));
}

// A message without an answer function. Going through ask() makes it wait, or be dropped, under
// the same rules as a question.
void Studio::tell(const QString &title, const QString &text)
{
    ask(title, text, {tr("OK")}, {});
}

void Studio::ask(const QString &title, const QString &text, const QStringList &buttons,
                 std::function<void(bool)> answer)
{
    if (m_holdingDialogs > 0) {
        m_heldDialogs.append({title, text, buttons, std::move(answer)});
        return;
    }
    if (m_state.phase == Phase::Ending) { // nothing more is asked
        if (answer)
            answer(false);
        return;
    }
    // Each question here that offers Cancel ends something (a run, or a host's key trusted):
    // Enter keeps things as they are.
    const bool first = m_platform.dialogs.alert(
        title, text, buttons,
        buttons.size() > 1 && buttons.last() == tr("Cancel") ? Dialogs::Default::Last : Dialogs::Default::First);
    if (answer)
        answer(first);
}

void Studio::showHeldDialogs()
{
    // One at a time, each after the one before was answered; a new wait holds the rest again.
    while (m_holdingDialogs == 0 && !m_heldDialogs.isEmpty()) {
        // Taken off the list before it is asked, because events handled while the dialog is open
        // may append to the list, empty it or enter this function again.
        const HeldDialog held = m_heldDialogs.takeFirst();
        ask(held.title, held.text, held.buttons, held.answer);
    }
}

// Where the studio runs.

void Studio::readTarget()
{
    const QSettings settings;
    const QString destination = settings.value(kHostSetting).toString();
    if (destination.isEmpty() || !destinationProblem(destination).isEmpty()) {
        m_target.reset();
        return;
    }
    const QString command = settings.value(kHostCommandSetting).toString();
    m_target = HostTarget{destination, command.isEmpty() ? QString::fromLatin1(kDefaultHostCommand) : command};
}

void Studio::showHostInWindow()
{
    if (m_menu) {
        m_menu->showHosts(knownhosts::recent(), m_target ? m_target->destination : QString());
    }
    if (m_window) {
        m_window->showHost(m_target ? m_target->destination : QString(),
                           knownhosts::placeKey(m_target ? m_target->destination : QString()));
        if (!m_target)
            m_window->hideHostNote();
    }
}

void Studio::connectToHost()
{
    const QStringList recent = knownhosts::recent();
    const std::optional<HostTarget> chosen = m_platform.dialogs.askHost(
        {m_target.value_or(knownhosts::target(recent.value(0))), recent, knownhosts::commands(), userSshConfigHosts()});
    if (!chosen || m_state.phase == Phase::Ending)
        return;
    if (const QString problem = destinationProblem(chosen->destination); !problem.isEmpty())
        return tell(tr("Cannot connect to “%1”").arg(chosen->destination), problem);
    switchTo(chosen);
}

void Studio::switchTo(const std::optional<HostTarget> &target)
{
    if (target == m_target && !(m_target && m_away->connection().stage() == HostConnection::Stage::Failed)) {
        showHostInWindow();
        return;
    }
    if (m_switchTo)
        return; // a move waits for its question
    // The decision says whether to ask first (a run may go here) or to move at once; the place
    // chosen waits here for its answer.
    m_switchTo = target;
    handle({.kind = Input::Move, .flag = target.has_value()});
    if (!(m_state.asking && m_state.question == Input::Move))
        m_switchTo.reset(); // moved, or not now (another question is open, or the end began)
}

void Studio::carryOutSwitch()
{
    if (!m_switchTo)
        return;
    const std::optional<HostTarget> target = *std::exchange(m_switchTo, std::nullopt);
    // What ran before ends: the server here (it is stopped, as a restart does), or the
    // connection to a host (its studio goes on there).
    m_place->leave();
    if (m_window)
        m_window->forgetPage();
    // A run here ends with its server; one on the host goes on there, no longer this window's.
    if (m_place->runsHere())
        m_runWatch->endedThere({.kind = RunEnd::StudioStopped});
    else
        m_runWatch->forget();
    StudioPlace *const before = m_place;
    m_target = target;
    m_away->setTarget(target);
    usePlace(target ? static_cast<StudioPlace *>(m_away) : m_here);
    handle({.kind = Input::PlaceChosen, .flag = target.has_value(), .updateReady = m_place->updateReady()});
    QSettings settings;
    settings.setValue(kHostSetting, target ? target->destination : QString());
    settings.setValue(kHostCommandSetting, target ? target->command : QString());
    if (target) {
        log(u"the studio runs on "_qs + target->destination + u" from now on\n");
    } else {
        log(QStringLiteral("the studio runs on this computer from now on\n"));
    }
    showHostInWindow();
    refreshStatus();
    // The start follows as after the checks: on the host at once (its program runs its own),
    // here once this computer's have passed.
    if (m_state.phase == Phase::Preflight) {
        if (m_place == before)
            return; // they run; the start follows them
        // The checks under way are the place's left; the new place's follow.
        before->cancelChecks();
        m_place->runChecks();
        return;
    }
    if (m_state.phase == Phase::PreflightFailed) {
        if (m_place->checked())
            handle({Input::TryAgain});
        return; // here: "Try Again" runs them again
    }
    if (!m_place->checked())
        return handle({Input::CheckHere});
    start(); // the server or the connection says when it launches
}

void Studio::stopStudioOnHost()
{
    if (!commandEnabled(m_state, MenuCommand::StopStudioOnHost))
        return;
    const QString host = m_place->host();
    activeRun([this, host](RunState run) {
        const auto stop = [this, host](bool goesOn) {
            if (!goesOn || m_place->host() != host)
                return;
            m_place->stop();
        };
        if (run == RunState::Active)
            return ask(tr("A test is running"),
                       tr("Stopping the studio on %1 ends the run.").arg(host) + u' ' + tr("Stop anyway?"),
                       {tr("Stop Studio"), tr("Cancel")}, stop);
        if (run == RunState::Unknown)
            return ask(tr("A test may be running"),
                       tr("The studio did not say whether a test is running.") + u' ' + tr("Stop anyway?"),
                       {tr("Stop Studio"), tr("Cancel")}, stop);
        stop(true);
    });
}

std::optional<QUrl> Studio::studioAddress() const
{
    return m_place->address();
}

void Studio::showRun()
{
    if (!m_window)
        return;
    // Out of reach, the window cannot know what the host's run does now: it says what it saw last.
    const std::optional<RunStatus> going = m_runWatch->going();
    const bool lastSeen = going && onHost(m_state) && m_state.reach != Reach::Connected;
    m_window->showRun(going, lastSeen ? m_place->host() : QString());
}

void Studio::giveOwnToken()
{
    const QString host = m_place->host();
    activeRun([this, host](RunState run) {
        if (!m_place->offersOwnToken() || m_place->host() != host)
            return;
        QString text =
            tr("The studio on %1 runs with another invite token. Giving it yours restarts it there.").arg(host);
        if (run == RunState::Active)
            text += u' ' + tr("A test is running: the restart ends the run.");
        else if (run == RunState::Unknown)
            text += u' ' + tr("The studio did not say whether a test is running.");
        ask(tr("Give your invite token to %1?").arg(host), text, {tr("Give Token"), tr("Cancel")},
            [this, host](bool give) {
                if (!give || !m_place->offersOwnToken() || m_place->host() != host)
                    return;
                log(u"giving this computer's invite token to the studio on "_qs + host + u"\n");
                m_place->giveOwnToken();
            });
    });
}

void Studio::onHostState()
{
    const HostConnection &connection = m_away->connection();
    const HostState &host = connection.state();
    if (!host.system.isEmpty())
        m_hostSystems.insert(m_place->host(), host.system);
    if (m_state.reach != Reach::Connected)
        handle({Input::HostBack});
    // A run kept since the host went from sight is told as the host says it went (a state
    // presumed at the login says nothing of it).
    if (!connection.presumed())
        m_runWatch->hostSaid(host.run, host.lastRun);
    if (m_window)
        m_window->hideHostNote();
    showRun();
    if (!host.lastSupervisor.isEmpty())
        log(u"the host program on "_qs + m_place->host() + u" before this one " + host.lastSupervisor + u"\n");
    refreshStatus();
}

void Studio::onHostFailed()
{
    handle({Input::HostFailed}); // nothing is waited for: it is told
    const HostConnection &connection = m_away->connection();
    const QString host = m_place->host();
    const QString detail = connection.problemDetail();
    QString text;
    switch (connection.problem()) {
    case HostProblem::None: // the host program ended: its studio with it
        return onServerEnded(ExitAction::Stopped, QString());
    case HostProblem::UnknownName:
        text = tr("The host “%1” is not known. Check its name, or its Host entry in ~/.ssh/config.").arg(host);
        break;
    case HostProblem::Unreachable:
        text =
            tr("%1 cannot be reached. Check that it is on and on the network, and that its SSH server runs.").arg(host);
        break;
    case HostProblem::TimedOut:
        text = tr("%1 did not answer within %2 seconds.").arg(host).arg(wholeSeconds(m_limits.hostConnect));
        break;
    case HostProblem::KeyRefused:
        text = tr("%1 refused your SSH keys. Set up a key with ssh-copy-id %1, or add it to your SSH agent.").arg(host);
        break;
    case HostProblem::AnswerRefused:
        switch (connection.refusedAnswer()) {
        case LoginAnswer::Password:
            text = tr("%1 did not accept the password. Connect again to type it once more.").arg(host);
            break;
        case LoginAnswer::Passphrase:
            text = tr("The passphrase of your SSH key was not accepted. Connect again to type it once more.");
            break;
        case LoginAnswer::Code:
            text = tr("%1 did not accept the code. Connect again to type a new one.").arg(host);
            break;
        }
        break;
    case HostProblem::CommandEnded:
        text = tr("The command on %1 ended at once, with exit status %2. Check Command on the host in Connect "
                  "to Host…")
                   .arg(host)
                   .arg(connection.exitStatus());
        if (!detail.isEmpty())
            text += u"\n\n" + tr("Its last line of output: %1").arg(detail);
        return showHostProblem(text);
    case HostProblem::LineTooLong:
        text = tr("The command on %1 sent a line too long to be a host program's. Check Command on the host in "
                  "Connect to Host…")
                   .arg(host);
        return showHostProblem(text);
    case HostProblem::HostKeyUnknown:
        return askHostKey();
    case HostProblem::HostKeyChanged: {
        const ChangedHostKey key = connection.changedKey();
        text = tr("The key of %1 has changed since you last connected. This can mean that someone is "
                  "intercepting the connection, or that the host was set up again. Nothing was sent. Ask the "
                  "host's administrator; once you know the new key is right, remove the old one with %2 and "
                  "connect again.")
                   .arg(host, key.name.isEmpty() ? u"ssh-keygen -R"_qs : key.removeCommand());
        if (!key.fingerprint.isEmpty())
            text += u"\n\n" + tr("The new key's fingerprint: %1").arg(key.fingerprint);
        return showHostProblem(text);
    }
    case HostProblem::NoHostProgram:
        if (hostLooksLikeMac(m_hostSystems.value(host), detail.toUtf8())) {
            text = tr("%1 was not found on %2. ssh runs a Mac's commands with /usr/bin:/bin:/usr/sbin:/sbin on "
                      "the PATH, so Homebrew's /opt/homebrew/bin and the host program's own folder are not "
                      "searched. Give the host program's full path as Command on the host in Connect to Host…, "
                      "such as %3.")
                       .arg(m_target->command, host, QString::fromLatin1(kMacHostProgram));
            break;
        }
        text = tr("%1 was not found on %2. ssh runs it without reading ~/.profile, so a folder added to PATH "
                  "there (such as ~/bin) is not searched. Install the Tavlo Studio package there, or give the "
                  "command's full path as Command on the host in Connect to Host…")
                   .arg(m_target->command, host);
        break;
    case HostProblem::OtherProtocol:
        text = tr("The host program on %1 speaks another version. Install the same version of Tavlo Studio "
                  "there as here.")
                   .arg(host);
        break;
    case HostProblem::ForwardRefused:
        text = tr("%1 refused to forward the studio's port. Check AllowTcpForwarding in its SSH server's "
                  "configuration.")
                   .arg(host);
        break;
    case HostProblem::NoSsh:
        text = tr("ssh was not found. Install OpenSSH's client.");
        break;
    case HostProblem::LoginCancelled:
        return showHostProblem(tr("Not connected: the login was cancelled."));
    case HostProblem::HostProgramEnded:
        // Its studio went with it, and a run with the studio.
        m_runWatch->endedThere({.kind = RunEnd::StudioStopped});
        text = tr("The host program on %1 ended.").arg(host);
        break;
    case HostProblem::Failed:
        text = tr("Could not connect to %1.").arg(host);
        break;
    }
    if (!detail.isEmpty() && connection.problem() != HostProblem::NoSsh
        && connection.problem() != HostProblem::HostProgramEnded)
        text += u"\n\n" + tr("ssh said: %1").arg(detail);
    showHostProblem(text);
}

void Studio::showHostProblem(const QString &text)
{
    const QString host = m_place->host();
    if (m_window) {
        m_window->forgetPage();
        m_window->showHostNote(text, true, false);
    }
    setStatus(tr("Could not connect to %1.").arg(host));
    handle({Input::ServerEnded});
}

void Studio::askHostKey()
{
    const QString host = m_place->host();
    if (m_window)
        m_window->showHostNote(tr("Reading the key of %1…").arg(host), false, false);
    m_away->connection().readHostKey(this, [this, host](const HostConnection::HostKey &key) {
        if (m_place->host() != host)
            return;
        if (!key.error.isEmpty()) {
            if (m_window)
                m_window->showHostNote(
                    tr("The key of %1 is not known yet, and could not be read: %2").arg(host, key.error), true, false);
            setStatus(tr("Could not connect to %1.").arg(host));
            return handle({Input::ServerEnded});
        }
        const QString where = key.knownHostsFile.isEmpty()
            ? tr("It is trusted until you quit: your SSH configuration keeps no host keys for %1.").arg(host)
            : tr("Trusting it adds it to %1.").arg(key.knownHostsFile);
        ask(tr("Trust the key of %1?").arg(host),
            tr("ssh does not know the key of %1. Check that its fingerprint is the one the host's "
               "administrator gave you:\n\n%2\n\n%3")
                .arg(host, key.fingerprints, where),
            {tr("Trust and Connect"), tr("Cancel")}, [this, host, key](bool trust) {
                if (m_place->host() != host)
                    return;
                QString error;
                if (trust && m_away->connection().trustHostKey(key, &error)) {
                    m_place->start();
                    return;
                }
                if (m_window)
                    m_window->showHostNote(trust ? tr("The key could not be added: %1").arg(error)
                                                 : tr("Not connected: the key of %1 was not trusted.").arg(host),
                                           true, false);
                setStatus(tr("Could not connect to %1.").arg(host));
                handle({Input::ServerEnded});
            });
    });
}

void Studio::askLogin(LoginRequest *request)
{
    if (m_place->host().isEmpty() || m_state.phase == Phase::Ending)
        return request->answer(std::nullopt);
    // A reconnection waits for the user; it asks once.
    if (m_window && outOfReach(m_state))
        m_window->showHostNote(tr("Reconnecting to %1 waits for your login.").arg(m_place->host()), false,
                               m_window->showsPage());
    const QPointer<LoginRequest> asked(request);
    const std::optional<QString> typed =
        m_platform.dialogs.askLogin(m_place->host(), request->prompt(), request->kind(), request);
    if (asked) // not withdrawn meanwhile
        asked->answer(typed);
}

void Studio::tellHostCheck(const CheckFound &found)
{
    // The host says what it found; it is worded here, in this window's language.
    if (found.kind == CheckFound::NoToken)
        return tell(tr("No invite token"), tr("Give the host an invite token first: it is needed to get updates."));
    if (found.kind == CheckFound::None)
        return;
    const UpdateOutcome outcome =
        updateOutcome(checkResultOf(found), true,
                      found.kind == CheckFound::UpToDate ? found.version : m_place->version(), m_place->host());
    // A staged update is told in the bar, as here.
    if (!outcome.alertTitle.isEmpty())
        tell(outcome.alertTitle, outcome.alertMessage);
}

} // namespace tavlo
