#include "studio.h"

#include "app/trace.h"
#include "server/serverprocess.h"
#include "ui/studiowindow.h"

#include <QCoreApplication>
#include <QTimer>

namespace tavlo {

Studio::Studio(Platform platform, Locations where, QObject *parent)
    : QObject(parent)
    , m_platform(platform)
    , m_where(std::move(where))
    , m_startedAt(platform.clock.now())
{ }

Studio::~Studio()
{
    if (m_child)
        stop();
    delete m_window;
    delete m_menuBar;
}

void Studio::applicationDidFinishLaunching()
{
    TAVLO_TRACE("launching");
    buildMenu();
    buildWindow();
    reopen();
    TAVLO_TRACE("window shown");
    if (m_where.res.isEmpty()) {
        alert(QStringLiteral("Tavlo Studio cannot find its resources"),
              QStringLiteral("The folder with Studio's code, Node and app.json was not found next to the "
                             "application. Set TAVLO_RESOURCES to that folder, or install Tavlo Studio again."));
        setStatus(QStringLiteral("Cannot start: see the message."));
        return;
    }
    const bool ready = preflight();
    TAVLO_TRACE("preflight done");
    if (!ready) {
        setStatus(QStringLiteral("Cannot start: see the message."));
        return;
    }
    start(kStudioPort);
    checkForUpdate(false);
    m_updateTimer = new QTimer(this);
    m_updateTimer->setInterval(kUpdateInterval);
    m_updateTimer->setTimerType(Qt::VeryCoarseTimer);
    connect(m_updateTimer, &QTimer::timeout, this, [this] { checkForUpdate(false); });
    m_updateTimer->start();
}

bool Studio::shouldTerminate()
{
    if (activeRun()
        && !alert(QStringLiteral("A test is running"), QStringLiteral("Quitting now ends the run. Quit anyway?"),
                  {QStringLiteral("Quit"), QStringLiteral("Cancel")}))
        return false;
    stop();
    return true;
}

void Studio::quit()
{
    if (shouldTerminate())
        QCoreApplication::quit();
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

bool Studio::alert(const QString &title, const QString &text, const QStringList &buttons)
{
    return m_platform.dialogs.alert(title, text, buttons);
}

} // namespace tavlo
