/*
 * Runs the desktop application as a state machine: signals, menu commands and window buttons
 * become an Input, next() turns that and m_state into a new state and a list of effects, and
 * carryOut() performs them. An effect that asks something sends its answer back as another Input,
 * sometimes before handle() has returned. The window, the menu and the run watch are set again
 * from m_state after each input, so they keep no decisions of their own. Messages go through
 * ask(), which holds them during a logout question and drops them once the application is ending.
 * Shutdown begins in endApplication() and completes when the server reports `stopped`.
 */
#include "studio.h"

#include "app/diagnostics.h"
#include "server/keepawake.h"
#include "app/systemwakes.h"
#include "base/log.h"
#include "base/trace.h"
#include "server/preflight.h"
#include "server/runwatch.h"
#include "server/serversupervisor.h"
#include "ui/chrome.h"
#include "ui/colorscheme.h"
#include "ui/mainmenu.h"
#include "ui/studiowindow.h"
#include "update/updatechecker.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QSettings>
#include <QTimer>
#include <QtWebEngineCore/qtwebenginecoreglobal.h>

namespace tavlo {

namespace {

// Both settings count as on until the user changes them: buildMenu() reads them with a default of
// true, and onMenuCommand() writes them. Renaming a key would turn a switched-off option on again.
const auto kKeepAwakeSetting = QStringLiteral("keepAwakeDuringTests");
const auto kNotifySetting = QStringLiteral("notifyWhenRunEnds");

} // namespace

// `where` is moved into m_where, so the helpers are given m_where, which has to be declared before
// them in the class. The two lambdas read m_server when they are called, not here. The palette is
// kept before followColorScheme() can replace it, because each later palette is derived from this
// one.
Studio::Studio(Platform platform, Locations where, Limits limits, EarlyCommands *early, QObject *parent)
    : QObject(parent)
    , m_platform(platform)
    , m_where(std::move(where))
    , m_limits(limits)
    , m_server(new ServerSupervisor(m_where, platform.tokens, platform.clock, limits, early, this))
    , m_updates(new UpdateChecker(
          m_where, platform.tokens, limits, [this] { return m_server->bundle().version; }, this))
    , m_preflight(new Preflight(m_where, limits, early, this))
    , m_firstCheckLatest(new QTimer(this))
    , m_wakes(new SystemWakes(this))
    , m_runWatch(new RunWatch(
          limits.runPoll, limits.runPollWhileRunning,
          [this](std::function<void(const RunStatus &)> answer) { m_server->queryStatus(this, std::move(answer)); },
          this))
    , m_keepAwake(new KeepAwake(limits.portalAnswer, this))
    , m_colors(new DesktopColorScheme(this))
    , m_platformPalette(QGuiApplication::palette())
{
    m_server->setObjectName(QStringLiteral("serverSupervisor"));
    m_updates->setObjectName(QStringLiteral("updateChecker"));
    m_preflight->setObjectName(QStringLiteral("preflight"));
    connect(m_preflight, &Preflight::passed, this, [this] {
        TAVLO_TRACE("preflight done");
        handle({Input::PreflightPassed});
    });
    connect(m_preflight, &Preflight::failed, this, &Studio::onPreflightFailed);

    // The server may launch before there is a window, or launch again under a shown page. The old
    // page is forgotten first, as it belongs to the server that is being replaced.
    connect(m_server, &ServerSupervisor::launching, this, [this] {
        if (m_window)
            m_window->forgetPage();
        setStatus(tr("Starting…"));
        handle({Input::Launching});
    });
    // The web engine starts while the server does: both take a while, and neither needs the
    // other until the page is loaded.
    connect(m_server, &ServerSupervisor::launched, this, [this] {
        // Once the desktop said its colour scheme (the page takes it as the engine starts),
        // which it does at once where it has a portal running, and where it has none.
        if (m_window)
            m_colors->whenSettled(m_window, [window = m_window] { window->prepareWebView(); });
        // The flag tells next() whether the launched bundle is the built-in one.
        handle({.kind = Input::Launched, .flag = m_server->bundle().builtin});
        refreshStatus(); // the bundle it runs decides the bar's version
        m_updates->recheckToken(); // reading the token for it may have unlocked the keyring
    });
    connect(m_server, &ServerSupervisor::addressFound, this, [this] { handle({Input::AddressFound}); });
    connect(m_server, &ServerSupervisor::ended, this, &Studio::onServerEnded);
    connect(m_server, &ServerSupervisor::stopped, this, [this] { handle({Input::AllStopped}); });
    connect(m_server, &ServerSupervisor::keyringSilent, m_updates, &UpdateChecker::keyringSilent);
    connect(m_server, &ServerSupervisor::lateToken, this, [this](bool token) {
        m_updates->recheckToken();
        handle({.kind = Input::LateToken, .flag = token});
    });

    // One change is handled as two inputs, the token's state first and then whether an update is
    // ready, each with its own step and effects. The bar's text is not part of what handle()
    // redraws, hence the refresh at the end.
    connect(m_updates, &UpdateChecker::changed, this, [this] {
        handle({.kind = Input::TokenRead, .token = m_updates->token()});
        handle({.kind = Input::UpdateState, .flag = m_updates->isReady()});
        refreshStatus();
    });
    // An outcome with an empty title has nothing to tell the user and passes without a dialog.
    connect(m_updates, &UpdateChecker::checked, this, [this](const UpdateOutcome &outcome) {
        if (!outcome.alertTitle.isEmpty())
            tell(outcome.alertTitle, outcome.alertMessage);
    });
    connect(m_updates, &UpdateChecker::noToken, this, &Studio::onNoToken);

    connect(m_runWatch, &RunWatch::runState, m_keepAwake, &KeepAwake::follow);
    connect(m_runWatch, &RunWatch::changed, this, [this] {
        if (m_window)
            m_window->showRun(m_runWatch->going());
    });
    connect(m_runWatch, &RunWatch::ended, this, &Studio::onRunEnded);
    connect(m_colors, &DesktopColorScheme::changed, this, &Studio::followColorScheme);

    // Fires at most once per start: applicationDidFinishLaunching() starts it and endApplication()
    // stops it. What the timeout leads to is up to next().
    m_firstCheckLatest->setSingleShot(true);
    m_firstCheckLatest->setInterval(m_limits.firstCheckLatest);
    connect(m_firstCheckLatest, &QTimer::timeout, this, [this] { handle({Input::FirstCheckLatest}); });
    connect(m_wakes, &SystemWakes::woke, this, [this] { handle({Input::Woke}); });
}

// The window and the menu are created without this object as parent, so they are deleted here. The
// window goes first because it adopted the menu. Both may still be null if the launch never came.
Studio::~Studio()
{
    delete m_window;
    delete m_menu;
}

// Called once, when the application is up. The server and the preflight are set going before the
// window is built, so their work overlaps with it; their handlers therefore check m_window.
void Studio::applicationDidFinishLaunching()
{
    TAVLO_TRACE("launching");
    // Without resources there is nothing to run: the server is not prepared, no preflight starts,
    // and the window is there to carry the message.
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
    // Their answers are waiting by the time the window and the web engine are built.
    m_server->prepare();
    m_preflight->run();
    m_firstCheckLatest->start();
    m_updates->recheckToken();
    // The menu comes before the window, since buildWindow() dereferences m_menu.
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

// Calls the dialogs directly: ask() would put this question in the held list, as confirmLogout()
// has raised m_holdingDialogs, and the session manager would wait for an answer that could not
// come.
void Studio::askLogout()
{
    const QString question = tr("Log out anyway?");
    const bool logOut = m_state.logoutRun == RunState::Active
        ? m_platform.dialogs.alert(tr("A test is running"), tr("Logging out ends the run.") + u' ' + question,
                                   {tr("Log Out"), tr("Cancel")})
        : m_platform.dialogs.alert(tr("A test may be running"),
                                   tr("The studio did not say whether a test is running.") + u' ' + question,
                                   {tr("Log Out"), tr("Cancel")});
    // True stands for the first button, "Log Out".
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

// `input` is what caused the effect; it picks log lines and tells a termination from a quit. The
// switch has no default, so a compiler that warns about unhandled enum values points out a new
// Effect.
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
        if (input.kind == Input::LateTokenStatus)
            log(QStringLiteral("the invite token arrived: restarting Studio with it\n"));
        return m_server->restart();
    case Effect::SetAside:
        return m_server->setAside();
    case Effect::Ask:
        // The command being asked about is kept in the state, because the answer comes later,
        // under another input.
        return confirmEndingRun(m_state.question);
    case Effect::AskToken:
        return setToken();
    case Effect::RereadToken:
        return m_server->rereadToken();
    case Effect::ReadStatusAfterWake:
        // The server is asked whatever the page did: a page that failed never hides a run.
        return activeRun([this](RunState run) { handle({.kind = Input::WakeStatus, .run = run}); });
    case Effect::ReadStatusForToken:
        return activeRun([this](RunState run) {
            // An unknown run state counts like an active one here: just a clear "none" leaves this
            // line out.
            if (run != RunState::None)
                log(QStringLiteral("the invite token arrived; it is used at the studio's next start\n"));
            handle({.kind = Input::LateTokenStatus, .run = run});
        });
    case Effect::LoadPage:
        if (input.kind == Input::WakeStatus)
            log(QStringLiteral("woke: reloading the page\n"));
        return loadPage();
    case Effect::Check:
        return checkForUpdate(false);
    case Effect::DropCheck:
        return m_updates->abandonCheck();
    case Effect::CheckManually:
        return checkForUpdate(true);
    case Effect::StartTimer:
        return m_updates->startTimer();
    case Effect::ClearReady:
        return m_updates->clearReady();
    case Effect::BringForward:
        return bringForward();
    case Effect::EndApplication:
        // A run that the user's own quit ends is not told; one a termination ends is.
        if (input.kind != Input::Terminate)
            m_runWatch->endingQuietly();
        return endApplication();
    // The window leaves the desktop before `finished` is emitted, as whoever receives it may take
    // the application down.
    case Effect::Finish:
        if (m_window)
            m_window->leaveDesktop();
        Q_EMIT finished();
        return;
    // Read synchronously, unlike activeRun(): confirmLogout() needs the whole chain of answers
    // before it returns.
    case Effect::ReadStatusNow:
        return handle({.kind = Input::LogoutStatus, .run = m_server->readActiveRunNow()});
    // Outside confirmLogout() the pointer is null, and the answer is then no without calling
    // anything.
    case Effect::AskInteraction:
        return handle({.kind = Input::LogoutInteraction, .flag = m_allowsInteraction && (*m_allowsInteraction)()});
    case Effect::AskLogout:
        return askLogout();
    case Effect::CancelLogout:
        m_logoutCancelled = true;
        return;
    }
}

// The stored choices are put into the menu and into m_keepAwake before `triggered` is connected,
// so restoring them cannot come back as a user's command.
void Studio::buildMenu()
{
    m_menu = new MainMenu;
    const bool keepAwake = QSettings().value(kKeepAwakeSetting, true).toBool();
    m_menu->action(MenuCommand::KeepAwake)->setChecked(keepAwake);
    m_keepAwake->setEnabled(keepAwake);
    m_menu->action(MenuCommand::NotifyRunEnds)->setChecked(QSettings().value(kNotifySetting, true).toBool());
    connect(m_menu, &MainMenu::triggered, this, &Studio::onMenuCommand);
}

// Needs m_menu. Signals that came before the window existed found nothing to act on, so the end of
// this function catches up with the crash note, the colour scheme and the bar's text.
void Studio::buildWindow()
{
    m_window = new StudioWindow(m_platform.dialogs, m_platform.desktop, m_limits.pageLoad);
    m_window->adoptMenu(*m_menu);
    m_window->restoreFrame();
    // At the latest a moment after the window shows, whatever the server does, once the desktop
    // said its colour scheme; the page's load does not wait for that.
    QTimer::singleShot(std::chrono::seconds(1), m_window,
                       [this] { m_colors->whenSettled(m_window, [window = m_window] { window->prepareWebView(); }); });
    // The window's buttons enter through the same inputs as the menu's commands, so one set of
    // rules in next() covers both.
    connect(m_window, &StudioWindow::tokenButtonClicked, this, [this] { handle({Input::SetToken}); });
    connect(m_window, &StudioWindow::updateButtonClicked, this, &Studio::restartForUpdate);
    connect(m_window, &StudioWindow::overlayButtonClicked, this, &Studio::onOverlayButton);
    connect(m_window, &StudioWindow::pageLoaded, this, [this] {
        handle({Input::PageLoaded});
        m_wakes->watch(); // once the page is shown, not on the launch's path
    });
    // The failure comes in two wordings: the log gets the English one, the status line the other.
    connect(m_window, &StudioWindow::pageFailed, this, [this](const QString &description, const QString &inEnglish) {
        log(u"page failed to load: " + inEnglish + u"\n");
        setStatus(pageFailedStatus(description));
        handle({Input::PageFailed});
    });
    // Closing the window asks to quit, so it can bring up the question about a running test.
    connect(m_window, &StudioWindow::closeRequested, this, &Studio::quit);
    connect(m_window, &StudioWindow::pageStopped, this, [this](bool killed) {
        setStatus(pageStoppedStatus(killed));
        handle({Input::PageStopped});
    });
    // `secret-tool` and the desktop's keyring manager change the token outside the application.
    connect(m_window, &StudioWindow::activated, m_updates, &UpdateChecker::recheckToken);
    if (m_lastSession.endedBadly)
        m_window->showCrashNote(m_lastSession.signal);
    if (m_colors->known())
        m_window->useDarkScheme(m_colors->scheme() == ColorScheme::Dark);
    refreshStatus();
}

// A failure that arrives after the phase has moved on, for instance once the application is
// ending, is ignored: its message would no longer fit.
void Studio::onPreflightFailed(const PreflightFailure &failure)
{
    TAVLO_TRACE("preflight done");
    if (m_state.phase != Phase::Preflight)
        return;
    m_server->dropPrepared();
    // The state and the status are settled before any dialog, because an alert does not return
    // until it is answered and the window behind it should already show the failure.
    handle({Input::PreflightFailed});
    setStatus(tr("Cannot start: see the message."));
    switch (failure.kind) {
    case PreflightFailure::NodeUnusable:
        return tell(tr("Node.js is needed"), failure.text);
    case PreflightFailure::NoSimulatorTools:
        return ask(tr("Xcode is needed"), failure.text, {tr("Open App Store"), tr("Close")}, [this](bool openStore) {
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
        return tell(tr("Could not set up simulators"), failure.text);
    }
}

// Prepares the server anew, since onPreflightFailed() dropped what had been prepared. The order is
// the same as at launch.
void Studio::runPreflight()
{
    setStatus(tr("Starting…"));
    m_server->prepare();
    m_preflight->run();
}

// Open and held dialogs are dealt with first, then the helpers' pending work, and the server last,
// because its `stopped` signal leads to the end.
void Studio::endApplication()
{
    Q_EMIT ending();
    m_platform.dialogs.dismissAll(); // nothing more is asked
    // Each held question with an answer function gets "no", so its asker is not left waiting; a
    // held restart question, for example, becomes Cancelled. The list is emptied before the loop,
    // so answers that touch it do not disturb the iteration.
    for (const HeldDialog &held : std::exchange(m_heldDialogs, {})) {
        if (held.answer)
            held.answer(false);
    }
    m_preflight->cancel();
    m_updates->cancelAll();
    m_firstCheckLatest->stop();
    if (m_server->hasServer()) {
        if (m_window)
            m_window->forgetPage();
        setStatus(tr("Stopping…"));
    }
    m_server->shutDown(); // `stopped` follows, and with it the end
}

void Studio::start()
{
    m_server->start();
}

void Studio::activeRun(std::function<void(RunState)> answer)
{
    m_server->queryActiveRun(this, std::move(answer));
}

// Asks before a command that would end a run, and reports Confirmed or Cancelled with that
// command. Quit during an active run shows "Quitting now ends the run. Quit anyway?" with the
// buttons Quit and Cancel; Quit sends Confirmed for Input::Quit. Commands not named below use the
// restart wording. With no run there is no dialog and the command is confirmed at once.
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
    // The texts and the command are captured by value, as the server's reply may come after this
    // function has returned.
    activeRun([this, command, ends, question, goOn](RunState run) {
        const auto answer = [this, command](bool goesOn) {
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

// With no address or no window nothing is loaded, and no input reports that.
void Studio::loadPage()
{
    const std::optional<QUrl> address = m_server->address();
    if (!address || !m_window)
        return;
    m_window->loadPage(*address);
    refreshStatus();
    TAVLO_TRACE("page requested");
}

// The page is forgotten and the new state handled before the alert, which waits for its answer.
// Other exit actions end without a message here, and `detail` is then unused.
void Studio::onServerEnded(ExitAction action, const QString &detail)
{
    if (m_window)
        m_window->forgetPage();
    setStatus(tr("Studio stopped."));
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

void Studio::checkForUpdate(bool manual)
{
    m_updates->check(manual);
}

void Studio::checkNow()
{
    handle({Input::CheckNow});
}

void Studio::restartForUpdate()
{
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

// For changes to the version, the token or the update note, which updateChrome() alone does not
// put into the bar.
void Studio::refreshStatus()
{
    if (m_window)
        m_window->setBarText(barText(m_server->bundle().version, m_updates->token(), m_updates->note()));
    updateChrome();
}

// Derives everything again from the current state, so it can be called at any time and any number
// of times, also before the window and the menu exist.
void Studio::updateChrome()
{
    if (m_window) {
        m_window->showFace(chromeFace(pageVisible(m_state.phase), m_updates->isReady(), tokenNote(m_updates->token())),
                           m_statusText, overlayAction(m_state.phase));
    }
    if (m_menu)
        m_menu->applyState([this](MenuCommand command) { return commandEnabled(m_state, command); });
    // Gets two conditions on each call: whether the server's address is known in this phase, and
    // whether the page is shown.
    m_runWatch->follow(addressKnown(m_state.phase), m_state.phase == Phase::PageShown);
}

// The command is checked again against m_state, by the same rule that enables the menu's items, in
// case one arrives that the present state does not allow.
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
        // Reads the checkbox as it stands after the click; nothing here toggles it.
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
}

// Works in three steps: facts held here, facts gathered in the background, then the token's value.
// The clipboard is written when the last one has come, and the notice follows it.
void Studio::copyDiagnostics()
{
    m_updates->recheckToken();
    const CodeBundle &bundle = m_server->bundle();
    // Starting is tested before running, since a server that is starting may already have a
    // process. Such a server reads "starting (process 4242)", and without a process the bare word
    // is used.
    const QString state = m_server->isStarting() ? QStringLiteral("starting")
        : m_server->hasServer()                  ? QStringLiteral("running")
                                                 : QStringLiteral("not running");
    DiagnosticsFacts facts;
    facts.bundleVersion = bundle.version;
    facts.bundleBuiltin = bundle.builtin;
    facts.bundleHome = bundle.home;
    facts.tokenStored = m_updates->hasToken();
    facts.serverAddress = m_server->address() ? m_server->address()->toString() : QString();
    facts.serverState =
        m_server->hasServer() ? state + u" (process " + QString::number(m_server->serverPid()) + u")" : state;
    facts.lastSession = !m_lastSession.endedBadly ? QStringLiteral("ended cleanly")
        : m_lastSession.signal.isEmpty()          ? QStringLiteral("ended unexpectedly")
                                                  : u"ended unexpectedly, by " + m_lastSession.signal;
    gatherDiagnostics(std::move(facts), m_where, m_limits.diagnosticsNode, this, [this](const DiagnosticsFacts &all) {
        // The token's value is needed to find it in the text; it never leaves here.
        m_platform.tokens.readKey(TokenStore::Unlock::Never, this, [this, all](const TokenStore::Read &read) {
            QGuiApplication::clipboard()->setText(diagnosticsReport(all, read.token));
            if (m_window)
                m_window->showNotice(tr("Diagnostics copied."));
        });
    });
}

void Studio::about()
{
    const CodeBundle &bundle = m_server->bundle();
    // All six values go into one arg() call, which replaces the markers in a single pass; chained
    // calls would also replace a "%2" that happened to stand in a version text.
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

// `answer` may be empty; otherwise it gets true for the first button and false for another. It may
// run before this returns, later from the held list, or with false and no dialog when the
// application is ending. Callers therefore cannot count on an answer at return.
void Studio::ask(const QString &title, const QString &text, const QStringList &buttons,
                 std::function<void(bool)> answer)
{
    // Comes before the check for ending: a held dialog is judged by the phase when its turn comes,
    // or answered with false by endApplication().
    if (m_holdingDialogs > 0) {
        m_heldDialogs.append({title, text, buttons, std::move(answer)});
        return;
    }
    if (m_state.phase == Phase::Ending) { // nothing more is asked
        if (answer)
            answer(false);
        return;
    }
    const bool first = m_platform.dialogs.alert(title, text, buttons);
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

} // namespace tavlo
