#include "studio.h"

#include "app/diagnostics.h"
#include "app/systemwakes.h"
#include "base/log.h"
#include "base/trace.h"
#include "server/preflight.h"
#include "server/serversupervisor.h"
#include "ui/chrome.h"
#include "ui/mainmenu.h"
#include "ui/studiowindow.h"
#include "update/updatechecker.h"

#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QTimer>
#include <QtWebEngineCore/qtwebenginecoreglobal.h>

namespace tavlo {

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
{
    m_server->setObjectName(QStringLiteral("serverSupervisor"));
    m_updates->setObjectName(QStringLiteral("updateChecker"));
    m_preflight->setObjectName(QStringLiteral("preflight"));
    connect(m_preflight, &Preflight::passed, this, &Studio::onPreflightPassed);
    connect(m_preflight, &Preflight::failed, this, &Studio::onPreflightFailed);

    connect(m_server, &ServerSupervisor::launching, this, [this] {
        m_pageStopped = false;
        if (m_window)
            m_window->forgetPage();
        setStatus(tr("Starting…"));
    });
    // The web engine starts while the server does: both take a while, and neither needs the
    // other until the page is loaded.
    connect(m_server, &ServerSupervisor::launched, this, [this] {
        if (m_window)
            QTimer::singleShot(0, m_window, &StudioWindow::prepareWebView);
        refreshStatus(); // the bundle it runs decides the bar's version and what the menu offers
        m_updates->recheckToken(); // reading the token for it may have unlocked the keyring
    });
    connect(m_server, &ServerSupervisor::addressFound, this, &Studio::onAddressFound);
    connect(m_server, &ServerSupervisor::ended, this, &Studio::onServerEnded);

    connect(m_updates, &UpdateChecker::changed, this, &Studio::refreshStatus);
    connect(m_updates, &UpdateChecker::checked, this, &Studio::onChecked);
    connect(m_updates, &UpdateChecker::noToken, this, &Studio::onNoToken);

    m_firstCheckLatest->setSingleShot(true);
    m_firstCheckLatest->setInterval(m_limits.firstCheckLatest);
    connect(m_firstCheckLatest, &QTimer::timeout, this, &Studio::firstCheckMayStart);
    connect(m_wakes, &SystemWakes::woke, this, &Studio::onWoke);
}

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
        reopen();
        alert(tr("Tavlo Studio cannot find its resources"),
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
    buildMenu();
    buildWindow();
    reopen();
    TAVLO_TRACE("window shown");
}

void Studio::buildMenu()
{
    m_menu = new MainMenu;
    connect(m_menu, &MainMenu::triggered, this, &Studio::onMenuCommand);
}

void Studio::buildWindow()
{
    m_window = new StudioWindow(m_platform.dialogs, m_platform.desktop, m_limits.pageLoad);
    m_window->adoptMenu(*m_menu);
    m_window->restoreFrame();
    // At the latest a moment after the window shows, whatever the server does.
    QTimer::singleShot(std::chrono::seconds(1), m_window, &StudioWindow::prepareWebView);
    connect(m_window, &StudioWindow::tokenButtonClicked, this, &Studio::setToken);
    connect(m_window, &StudioWindow::updateButtonClicked, this, &Studio::restartForUpdate);
    connect(m_window, &StudioWindow::overlayButtonClicked, this, &Studio::onOverlayButton);
    connect(m_window, &StudioWindow::pageLoaded, this, [this] {
        firstCheckMayStart();
        m_wakes->watch(); // once the page is shown, not on the launch's path
    });
    connect(m_window, &StudioWindow::pageFailed, this, &Studio::onPageFailed);
    connect(m_window, &StudioWindow::closeRequested, this, &Studio::quit);
    connect(m_window, &StudioWindow::pageStopped, this, [this](bool killed) {
        m_pageStopped = true;
        setStatus(pageStoppedStatus(killed));
    });
    // `secret-tool` and the desktop's keyring manager change the token outside the application.
    connect(m_window, &StudioWindow::activated, m_updates, &UpdateChecker::recheckToken);
    refreshStatus();
}

void Studio::onPreflightPassed()
{
    TAVLO_TRACE("preflight done");
    m_preflightState = PreflightState::Passed;
    start();
    m_updates->startTimer();
    if (m_firstCheck == FirstCheck::NotDue)
        m_firstCheck = FirstCheck::Due;
    // The check waits for the page, so the updater's start does not slow it, but not for long.
    if (!m_firstCheckLatest->isActive())
        firstCheckMayStart();
}

void Studio::onPreflightFailed(const PreflightFailure &failure)
{
    TAVLO_TRACE("preflight done");
    m_preflightState = PreflightState::Failed;
    m_server->dropPrepared();
    switch (failure.kind) {
    case PreflightFailure::NodeUnusable:
        alert(tr("Node.js is needed"), failure.text);
        break;
    case PreflightFailure::NoSimulatorTools:
        if (alert(tr("Xcode is needed"), failure.text, {tr("Open App Store"), tr("Close")})) {
#ifdef Q_OS_MACOS
            m_platform.desktop.openUrl(QUrl(QString::fromLatin1(kXcodeStoreApp)));
#else
            // No desktop here handles the store's own scheme; its web page says the same.
            m_platform.desktop.openUrl(QUrl(QString::fromLatin1(kXcodeStorePage)));
#endif
        }
        break;
    case PreflightFailure::PoolNotSetUp:
        alert(tr("Could not set up simulators"), failure.text);
        break;
    }
    setStatus(tr("Cannot start: see the message."));
}

void Studio::firstCheckMayStart()
{
    if (m_firstCheck != FirstCheck::Due)
        return;
    m_firstCheck = FirstCheck::Done;
    m_firstCheckLatest->stop();
    checkForUpdate(false);
}

void Studio::quit()
{
    if (m_ending)
        return;
    confirmEndingRun(tr("Quitting now ends the run."), tr("Quit anyway?"), tr("Quit"), [this] { endApplication(); });
}

void Studio::terminate()
{
    endApplication();
}

void Studio::endApplication()
{
    if (m_ending)
        return;
    m_ending = true;
    Q_EMIT ending();
    m_preflight->cancel();
    m_updates->cancelAll();
    m_firstCheckLatest->stop();
    if (m_server->hasServer()) {
        if (m_window)
            m_window->forgetPage();
        setStatus(tr("Stopping…"));
    }
    connect(m_server, &ServerSupervisor::stopped, this, &Studio::finished, Qt::SingleShotConnection);
    m_server->shutDown();
}

void Studio::reopen()
{
    if (m_window)
        m_window->bringForward();
}

void Studio::start()
{
    m_server->start();
}

void Studio::stop()
{
    m_server->stop();
}

void Studio::activeRun(std::function<void(RunState)> answer)
{
    // The server is asked whatever the page did: a page that failed never hides a run.
    m_server->queryActiveRun(this, std::move(answer));
}

void Studio::confirmEndingRun(const QString &ends, const QString &question, const QString &goOn,
                              std::function<void()> then)
{
    activeRun([this, ends, question, goOn, then = std::move(then)](RunState run) {
        if (m_ending)
            return;
        // A server too busy to answer may be busy with a run: that is asked about too.
        if (run == RunState::Active && !alert(tr("A test is running"), ends + u' ' + question, {goOn, tr("Cancel")}))
            return;
        if (run == RunState::Unknown
            && !alert(tr("A test may be running"),
                      tr("The studio did not say whether a test is running.") + u' ' + question, {goOn, tr("Cancel")}))
            return;
        if (!m_ending)
            then();
    });
}

void Studio::confirmRestart(std::function<void()> then)
{
    confirmEndingRun(tr("Restarting now ends the run."), tr("Restart anyway?"), tr("Restart"), std::move(then));
}

void Studio::onAddressFound(const QUrl &address)
{
    m_pageStopped = false;
    if (m_window)
        m_window->loadPage(address);
    refreshStatus();
    reopen();
    TAVLO_TRACE("page requested");
}

void Studio::onServerEnded(ExitAction action, const QString &detail)
{
    if (m_window)
        m_window->forgetPage();
    setStatus(tr("Studio stopped."));
    firstCheckMayStart();
    if (action == ExitAction::StoppedWithAlert)
        alert(tr("Studio stopped"), detail);
    else if (action == ExitAction::CouldNotStart)
        alert(tr("Could not start Studio"), detail);
}

void Studio::onPageFailed(const QString &description)
{
    log(u"page failed to load: " + description + u"\n");
    setStatus(pageFailedStatus(description));
    firstCheckMayStart();
}

void Studio::onWoke()
{
    // A start under way, a failed preflight or a quit goes on as it was.
    if (m_preflightState != PreflightState::Passed || m_ending || m_server->isStarting())
        return;
    if (!m_server->hasServer()) {
        log(QStringLiteral("woke: the studio was not running; starting it\n"));
        return start();
    }
    activeRun([this](RunState run) {
        const std::optional<QUrl> address = m_server->address();
        if (m_ending || !address || !m_window)
            return;
        // A page that failed while the machine slept comes back; one that the server could
        // not be asked about is loaded again, the server left as it is.
        const bool pageFailed = !m_window->showsPage() || m_pageStopped;
        if (run == RunState::Unknown || pageFailed) {
            log(QStringLiteral("woke: reloading the page\n"));
            m_pageStopped = false;
            m_window->loadPage(*address);
            refreshStatus();
        }
    });
}

void Studio::checkForUpdate(bool manual)
{
    m_updates->check(manual);
}

void Studio::onNoToken(bool locked)
{
    if (locked)
        alert(tr("No invite token"), tr(kKeyringLockedNote));
    else
        alert(tr("No invite token"),
              tr("Choose Invite Token… and paste the token you were sent. It is needed to get updates."));
}

void Studio::onChecked(const UpdateOutcome &outcome)
{
    if (!outcome.alertTitle.isEmpty())
        alert(outcome.alertTitle, outcome.alertMessage);
}

void Studio::restartForUpdate()
{
    confirmEndingRun(tr("Updating restarts Studio and ends the run."), tr("Continue?"), tr("Restart"), [this] {
        m_updates->clearReady();
        m_server->restart();
    });
}

void Studio::setToken()
{
    const std::optional<QString> typed = m_platform.dialogs.askToken();
    if (!typed || m_ending)
        return;
    const QString token = typed->trimmed();
    m_updates->saveToken(token, [this, token](const TokenStore::Saved &saved) {
        if (m_ending)
            return;
        if (!saved.ok) {
            // Nothing changed: the server keeps running with what it had.
            log(u"invite token not " + (token.isEmpty() ? u"removed"_qs : u"saved"_qs) + u": " + saved.reason + u"\n");
            alert(token.isEmpty() ? tr("Could not remove the invite token") : tr("Could not save the invite token"),
                  saved.reason);
            return;
        }
        confirmEndingRun(tr("Applying the token restarts Studio and ends the run."), tr("Continue?"), tr("Restart"),
                         [this] {
                             m_server->restart();
                             // A check under way still runs with the old token.
                             m_updates->abandonCheck();
                             checkForUpdate(true);
                         });
    });
}

void Studio::setStatus(const QString &text)
{
    m_statusText = text;
    updateChrome();
}

void Studio::refreshStatus()
{
    if (m_window)
        m_window->setBarText(
            barText(m_server->bundle().version, m_updates->hasToken(), m_updates->keyringLocked(), m_updates->note()));
    updateChrome();
}

void Studio::updateChrome()
{
    if (m_window) {
        m_window->showFace(
            chromeFace(m_window->showsPage() && !m_pageStopped, m_updates->isReady(), m_updates->hasToken()),
            m_statusText, overlay());
    }
    if (m_menu)
        m_menu->applyState(menuFacts());
}

OverlayAction Studio::overlay() const
{
    return overlayAction(m_preflightState, m_window && m_window->showsPage(), m_server->isStarting(), m_ending,
                         m_pageStopped);
}

MenuFacts Studio::menuFacts() const
{
    return {.preflight = m_preflightState,
            .ending = m_ending,
            .builtinBundle = m_server->bundle().builtin,
            .pageShown = m_window && m_window->showsPage()};
}

void Studio::onMenuCommand(MenuCommand command)
{
    if (!commandEnabled(command, menuFacts()))
        return;
    switch (command) {
    case MenuCommand::SetToken:
        return setToken();
    case MenuCommand::CheckNow:
        return checkForUpdate(true);
    case MenuCommand::RestartForUpdate:
        return restartForUpdate();
    case MenuCommand::ShowTests:
        return showTests();
    case MenuCommand::ReloadPage:
        // The window reloads the page; a page that had stopped shows again.
        if (std::exchange(m_pageStopped, false))
            updateChrome();
        return;
    case MenuCommand::Quit:
        return quit();
    case MenuCommand::RestartStudio:
        return restartStudio();
    case MenuCommand::UsePreviousVersion:
        return usePreviousVersion();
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

void Studio::onOverlayButton()
{
    switch (overlay()) {
    case OverlayAction::StartStudio:
        // After a page failure the server may still run, and a run with it.
        return confirmRestart([this] { start(); });
    case OverlayAction::TryAgain:
        return tryAgain();
    case OverlayAction::PageStopped: // its buttons are the menu's own commands
        return;
    case OverlayAction::None:
        return;
    }
}

void Studio::showTests()
{
    const QString folder = m_where.testsFolder();
    QDir().mkpath(folder);
    m_platform.desktop.openUrl(QUrl::fromLocalFile(folder));
}

void Studio::tryAgain()
{
    if (m_preflightState != PreflightState::Failed || m_ending)
        return;
    m_preflightState = PreflightState::Running;
    setStatus(tr("Starting…"));
    m_server->prepare();
    m_preflight->run();
}

void Studio::restartStudio()
{
    confirmRestart([this] { m_server->restart(); });
}

void Studio::usePreviousVersion()
{
    confirmRestart([this] { m_server->setAside(); });
}

void Studio::showLog()
{
    m_platform.desktop.openUrl(QUrl::fromLocalFile(logFilePath()));
}

void Studio::copyDiagnostics()
{
    m_updates->recheckToken();
    const CodeBundle &bundle = m_server->bundle();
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
    alert(tr("Tavlo Studio"),
          tr("Version %1\nStudio %2 %3\nQt %4, Qt WebEngine %5 (Chromium %6)")
              .arg(QStringLiteral(TAVLO_VERSION), bundle.version,
                   bundle.builtin ? tr("(built in)") : tr("(installed update)"), QString::fromLatin1(qVersion()),
                   QString::fromLatin1(qWebEngineVersion()), QString::fromLatin1(qWebEngineChromiumVersion())));
}

bool Studio::alert(const QString &title, const QString &text, const QStringList &buttons)
{
    return m_platform.dialogs.alert(title, text, buttons.isEmpty() ? QStringList{tr("OK")} : buttons);
}

} // namespace tavlo
