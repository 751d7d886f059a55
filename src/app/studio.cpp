#include "studio.h"

#include "app/diagnostics.h"
#include "base/commandrunner.h"
#include "base/log.h"
#include "base/trace.h"
#include "server/preflight.h"
#include "server/serversupervisor.h"
#include "ui/chrome.h"
#include "ui/mainmenu.h"
#include "ui/navigation.h"
#include "ui/studiowindow.h"
#include "update/updatechecker.h"
#include "update/updateoutcome.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QMenuBar>
#include <QSysInfo>
#include <QTimer>
#include <QtWebEngineCore/qtwebenginecoreglobal.h>

namespace tavlo {

Studio::Studio(Platform platform, Locations where, Limits limits, QObject *parent)
    : QObject(parent)
    , m_platform(platform)
    , m_where(std::move(where))
    , m_limits(limits)
    , m_server(new ServerSupervisor(m_where, platform.tokens, platform.clock, limits, this))
    , m_updates(new UpdateChecker(m_where, platform.tokens, this))
    , m_preflight(new Preflight(m_where, limits, this))
    , m_firstCheckLatest(new QTimer(this))
{
    m_server->setObjectName(QStringLiteral("serverSupervisor"));
    m_updates->setObjectName(QStringLiteral("updateChecker"));
    m_preflight->setObjectName(QStringLiteral("preflight"));
    connect(m_preflight, &Preflight::passed, this, &Studio::onPreflightPassed);
    connect(m_preflight, &Preflight::failed, this, &Studio::onPreflightFailed);

    connect(m_server, &ServerSupervisor::launching, this, [this] {
        m_url.reset();
        if (m_window)
            m_window->forgetPage();
        setStatus(QStringLiteral("Starting…"));
    });
    // The web engine starts while the server does: both take a while, and neither needs the
    // other until the page is loaded.
    connect(m_server, &ServerSupervisor::launched, this, [this] {
        if (m_window)
            QTimer::singleShot(0, m_window, &StudioWindow::prepareWebView);
        updateChrome(); // the bundle it runs decides what the menu offers
    });
    connect(m_server, &ServerSupervisor::addressFound, this, &Studio::onAddressFound);
    connect(m_server, &ServerSupervisor::exited, this, &Studio::onServerExited);
    connect(m_server, &ServerSupervisor::serverStopped, this, &Studio::onServerStopped);
    connect(m_server, &ServerSupervisor::launchFailed, this, &Studio::onLaunchFailed);

    connect(m_updates, &UpdateChecker::resultReady, this, &Studio::onUpdateResult);

    m_firstCheckLatest->setSingleShot(true);
    m_firstCheckLatest->setInterval(kFirstCheckLatest);
    connect(m_firstCheckLatest, &QTimer::timeout, this, &Studio::firstCheckMayStart);
}

Studio::~Studio()
{
    delete m_window;
    delete m_menu;
}

const CodeBundle &Studio::bundle() const
{
    return m_server->bundle();
}

void Studio::applicationDidFinishLaunching()
{
    TAVLO_TRACE("launching");
    if (m_where.res.isEmpty()) {
        buildMenu();
        buildWindow();
        reopen();
        alert(QStringLiteral("Tavlo Studio cannot find its resources"),
              QStringLiteral("The folder with Studio's code and Node was not found next to the application. Set "
                             "TAVLO_RESOURCES to that folder, or install Tavlo Studio again."));
        setStatus(QStringLiteral("Cannot start: see the message."));
        return;
    }
    // Their answers are waiting by the time the window and the web engine are built.
    m_server->prepare();
    m_preflight->run();
    m_firstCheckLatest->start();
    buildMenu();
    buildWindow();
    reopen();
    TAVLO_TRACE("window shown");
}

void Studio::onPreflightPassed()
{
    TAVLO_TRACE("preflight done");
    m_preflightState = PreflightState::Passed;
    start(kStudioPort);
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
        alert(QStringLiteral("Node.js is needed"), failure.text);
        break;
    case PreflightFailure::NoSimulatorTools:
        if (alert(QStringLiteral("Xcode is needed"), failure.text,
                  {QStringLiteral("Open App Store"), QStringLiteral("Close")})) {
#ifdef Q_OS_MACOS
            m_platform.desktop.openUrl(QUrl(QString::fromLatin1(kXcodeStoreApp)));
#else
            // No desktop here handles the store's own scheme; its web page says the same.
            m_platform.desktop.openUrl(QUrl(QString::fromLatin1(kXcodeStorePage)));
#endif
        }
        break;
    case PreflightFailure::PoolNotSetUp:
        alert(QStringLiteral("Could not set up simulators"), failure.text);
        break;
    }
    setStatus(QStringLiteral("Cannot start: see the message."));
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
    confirmEndingRun(QStringLiteral("Quitting now ends the run. Quit anyway?"), QStringLiteral("Quit"),
                     [this] { endApplication(); });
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
    m_preflight->cancel();
    m_updates->cancelAll();
    m_firstCheckLatest->stop();
    if (m_server->hasServer()) {
        m_url.reset();
        setStatus(QStringLiteral("Stopping…"));
    }
    connect(m_server, &ServerSupervisor::stopped, this, &Studio::finished, Qt::SingleShotConnection);
    m_server->shutDown();
}

void Studio::reopen()
{
    if (!m_window)
        return;
    // Bring it back from the task bar too, but keep it maximised or full-screen if it was.
    m_window->setWindowState(m_window->windowState() & ~Qt::WindowMinimized);
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

void Studio::start(int port)
{
    m_server->start(port);
}

void Studio::stop()
{
    m_server->stop();
}

void Studio::restartServer()
{
    m_server->restart();
}

void Studio::activeRun(std::function<void(bool)> answer)
{
    m_server->queryActiveRun(m_url, this, std::move(answer));
}

void Studio::confirmEndingRun(const QString &message, const QString &goOn, std::function<void()> then)
{
    activeRun([this, message, goOn, then = std::move(then)](bool active) {
        if (m_ending)
            return;
        if (active && !alert(QStringLiteral("A test is running"), message, {goOn, QStringLiteral("Cancel")}))
            return;
        if (!m_ending)
            then();
    });
}

void Studio::onAddressFound(const QUrl &address)
{
    m_url = address;
    if (m_window)
        m_window->loadPage(address);
    refreshStatus();
    reopen();
    TAVLO_TRACE("page requested");
}

void Studio::onServerExited()
{
    m_url.reset();
    if (m_window)
        m_window->forgetPage();
    updateChrome();
}

void Studio::onServerStopped(int status, const QString &tail)
{
    setStatus(QStringLiteral("Studio stopped."));
    firstCheckMayStart();
    if (status != 0)
        alert(QStringLiteral("Studio stopped"), tail);
}

void Studio::onLaunchFailed(const QString &reason)
{
    setStatus(QStringLiteral("Studio stopped."));
    firstCheckMayStart();
    alert(QStringLiteral("Could not start Studio"), reason);
}

bool Studio::isStudioPage(const QUrl &url) const
{
    return m_url && onStudioServer(url, *m_url);
}

void Studio::onPageFailed(const QUrl &page, const QString &description)
{
    // A page of a server that was stopped or replaced while it loaded changes nothing.
    if (!isStudioPage(page))
        return;
    log(u"page failed to load: " + description + u"\n");
    m_url.reset();
    m_window->forgetPage();
    setStatus(pageFailedStatus(description));
    firstCheckMayStart();
}

void Studio::checkForUpdate(bool manual)
{
    if (m_updates->check(manual) == UpdateChecker::Started::NoToken && manual)
        alert(QStringLiteral("No invite token"),
              QStringLiteral("Choose Invite Token… and paste the token you were sent. It is needed to get updates."));
}

void Studio::onUpdateResult(const QJsonObject &result, bool manual)
{
    const UpdateOutcome outcome = updateOutcome(result, manual, homeVersion());
    m_updateNote = outcome.note;
    if (outcome.setReady)
        m_updateReady = true;
    if (!outcome.alertTitle.isEmpty())
        alert(outcome.alertTitle, outcome.alertMessage);
    refreshStatus();
    Q_EMIT updateResultHandled();
}

void Studio::checkNow()
{
    checkForUpdate(true);
}

void Studio::restartForUpdate()
{
    confirmEndingRun(QStringLiteral("Updating restarts Studio and ends the run. Continue?"), QStringLiteral("Restart"),
                     [this] {
                         m_updateNote.clear();
                         m_updateReady = false;
                         restartServer();
                     });
}

void Studio::setToken()
{
    const std::optional<QString> typed = m_platform.dialogs.askToken();
    if (!typed || m_ending)
        return;
    const QString token = typed->trimmed();
    const TokenStore::Saved saved = m_platform.tokens.saveKey(token);
    if (!saved.ok) {
        // Nothing changed: the server keeps running with what it had.
        const QString what = token.isEmpty() ? QStringLiteral("removed") : QStringLiteral("saved");
        log(u"invite token not " + what + u": " + saved.reason + u"\n");
        alert(token.isEmpty() ? QStringLiteral("Could not remove the invite token")
                              : QStringLiteral("Could not save the invite token"),
              saved.reason);
        return;
    }
    confirmEndingRun(QStringLiteral("Applying the token restarts Studio and ends the run. Continue?"),
                     QStringLiteral("Restart"), [this] {
                         restartServer();
                         checkForUpdate(true);
                     });
}

void Studio::updateChrome()
{
    if (m_window)
        applyFace(m_platform.tokens.hasKey());
}

void Studio::applyFace(bool hasToken)
{
    m_window->showFace(chromeFace(m_url.has_value(), m_updateReady, hasToken), m_statusText,
                       overlayAction(m_preflightState, m_url.has_value(), m_server->isStarting(), m_ending));
    if (m_menu) {
        m_menu->setEnabled(MenuCommand::RestartStudio, m_preflightState == PreflightState::Passed && !m_ending);
        m_menu->setEnabled(MenuCommand::UsePreviousVersion,
                           m_server->hasServer() && !m_server->bundle().builtin && !m_ending);
    }
}

void Studio::setStatus(const QString &text)
{
    m_statusText = text;
    updateChrome();
}

void Studio::refreshStatus()
{
    if (!m_window)
        return;
    // One answer from the token store serves the label and the token button alike.
    const bool hasToken = m_platform.tokens.hasKey();
    m_window->setBarText(barText(homeVersion(), hasToken, m_updateNote));
    applyFace(hasToken);
}

void Studio::openInBrowser()
{
    if (m_url)
        m_platform.desktop.openUrl(*m_url);
}

void Studio::reloadPage()
{
    if (m_window)
        m_window->reloadPage();
}

void Studio::showTests()
{
    const QString folder = m_where.testsFolder();
    QDir().mkpath(folder);
    m_platform.desktop.openUrl(QUrl::fromLocalFile(folder));
}

void Studio::buildMenu()
{
    m_menu = new MainMenu;
    connect(m_menu, &MainMenu::triggered, this, &Studio::onMenuCommand);
}

void Studio::buildWindow()
{
    m_window = new StudioWindow(m_platform.dialogs, m_platform.desktop, m_limits.pageLoad);
    if (m_menu)
        m_window->adoptMenuBar(m_menu->menuBar());
    m_window->restoreFrame();
    // At the latest a moment after the window shows, whatever the server does.
    QTimer::singleShot(std::chrono::seconds(1), m_window, &StudioWindow::prepareWebView);
    connect(m_window, &StudioWindow::tokenButtonClicked, this, &Studio::setToken);
    connect(m_window, &StudioWindow::updateButtonClicked, this, &Studio::restartForUpdate);
    connect(m_window, &StudioWindow::pageLoaded, this, [this](const QUrl &page) {
        if (isStudioPage(page))
            firstCheckMayStart();
    });
    connect(m_window, &StudioWindow::pageFailed, this, &Studio::onPageFailed);
    connect(m_window, &StudioWindow::overlayButtonClicked, this, &Studio::onOverlayButton);
    refreshStatus();
}

void Studio::onMenuCommand(MenuCommand command)
{
    const auto edit = [this](QWebEnginePage::WebAction action) {
        if (m_window)
            m_window->editCommand(action);
    };
    switch (command) {
    case MenuCommand::SetToken:
        return setToken();
    case MenuCommand::CheckNow:
        return checkNow();
    case MenuCommand::RestartForUpdate:
        return restartForUpdate();
    case MenuCommand::ShowTests:
        return showTests();
    case MenuCommand::OpenInBrowser:
        return openInBrowser();
    case MenuCommand::Quit:
        return quit();
    case MenuCommand::ReloadPage:
        return reloadPage();
    case MenuCommand::Hide:
    case MenuCommand::Minimize:
        if (m_window)
            m_window->showMinimized();
        return;
    case MenuCommand::Close:
        if (m_window)
            m_window->close();
        return;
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
    case MenuCommand::Undo:
        return edit(QWebEnginePage::Undo);
    case MenuCommand::Redo:
        return edit(QWebEnginePage::Redo);
    case MenuCommand::Cut:
        return edit(QWebEnginePage::Cut);
    case MenuCommand::Copy:
        return edit(QWebEnginePage::Copy);
    case MenuCommand::Paste:
        return edit(QWebEnginePage::Paste);
    case MenuCommand::SelectAll:
        return edit(QWebEnginePage::SelectAll);
    }
}

void Studio::onOverlayButton()
{
    switch (overlayAction(m_preflightState, m_url.has_value(), m_server->isStarting(), m_ending)) {
    case OverlayAction::StartStudio:
        return start(kStudioPort);
    case OverlayAction::TryAgain:
        return tryAgain();
    case OverlayAction::None:
        return;
    }
}

void Studio::tryAgain()
{
    if (m_preflightState != PreflightState::Failed || m_ending)
        return;
    m_preflightState = PreflightState::Running;
    setStatus(QStringLiteral("Starting…"));
    m_server->prepare();
    m_preflight->run();
}

void Studio::restartStudio()
{
    if (m_preflightState != PreflightState::Passed)
        return;
    confirmEndingRun(QStringLiteral("Restarting now ends the run. Restart anyway?"), QStringLiteral("Restart"),
                     [this] { restartServer(); });
}

void Studio::usePreviousVersion()
{
    if (bundle().builtin || !m_server->hasServer())
        return;
    confirmEndingRun(QStringLiteral("Restarting now ends the run. Restart anyway?"), QStringLiteral("Restart"),
                     [this] { m_server->setAside(); });
}

void Studio::showLog()
{
    m_platform.desktop.openUrl(QUrl::fromLocalFile(logFilePath()));
}

void Studio::copyDiagnostics()
{
    // Node's version comes from Node itself; the report waits for it a few seconds at most.
    runCommand(m_where.node(), {QStringLiteral("--version")}, std::nullopt, std::chrono::seconds(5), this,
               [this](const CommandResult &node) {
                   DiagnosticsFacts facts{
                       .appVersion = QStringLiteral(TAVLO_VERSION),
                       .bundleVersion = bundle().version,
                       .bundleBuiltin = bundle().builtin,
                       .bundleHome = bundle().home,
                       .qtVersion = QString::fromLatin1(qVersion()),
                       .webEngineVersion = QString::fromLatin1(qWebEngineVersion()),
                       .chromiumVersion = QString::fromLatin1(qWebEngineChromiumVersion()),
                       .nodeVersion = node.status == 0 ? node.out.trimmed() : u"unavailable: " + node.out.trimmed(),
                       .system = QSysInfo::prettyProductName() + u", kernel " + QSysInfo::kernelVersion() + u" "
                           + QSysInfo::currentCpuArchitecture(),
                       .resources = m_where.res,
                       .supportDir = m_where.supportDir,
                       .logPath = logFilePath(),
                       .hubUrl = hubURL(m_where.res),
                       .tokenStored = m_platform.tokens.hasKey(),
                       .serverAddress = m_url ? m_url->toString() : QString(),
                       .serverState = m_server->hasServer()
                           ? (m_server->isStarting() ? QStringLiteral("starting") : QStringLiteral("running"))
                               + u" (process " + QString::number(m_server->serverPid()) + u")"
                           : (m_server->isStarting() ? QStringLiteral("starting") : QStringLiteral("not running")),
                       .logTail = {},
                   };
                   QFile log(logFilePath());
                   if (log.open(QIODevice::ReadOnly)) {
                       // The tail is enough: 200 lines are well within the last megabyte.
                       log.seek(std::max<qint64>(0, log.size() - 1024 * 1024));
                       facts.logTail = lastLines(QString::fromUtf8(log.readAll()), kDiagnosticsLogLines);
                   }
                   // The token's value is needed to find it in the text; it never leaves here.
                   const std::optional<QString> token = facts.tokenStored ? m_platform.tokens.readKey() : std::nullopt;
                   QGuiApplication::clipboard()->setText(diagnosticsReport(facts, token));
                   if (m_window)
                       m_window->showNotice(QStringLiteral("Diagnostics copied."));
               });
}

void Studio::about()
{
    alert(QStringLiteral("Tavlo Studio"),
          u"Version " + QStringLiteral(TAVLO_VERSION) + u"\nStudio " + bundle().version
              + (bundle().builtin ? QStringLiteral(" (built in)") : QStringLiteral(" (installed update)")) + u"\nQt "
              + QString::fromLatin1(qVersion()) + u", Qt WebEngine " + QString::fromLatin1(qWebEngineVersion())
              + u" (Chromium " + QString::fromLatin1(qWebEngineChromiumVersion()) + u")");
}

bool Studio::alert(const QString &title, const QString &text, const QStringList &buttons)
{
    return m_platform.dialogs.alert(title, text, buttons);
}

} // namespace tavlo
