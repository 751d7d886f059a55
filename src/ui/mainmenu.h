#pragma once

#include "ui/chrome.h"

#include <QHash>
#include <QMenuBar>
#include <QObject>
#include <QPointer>

class QAction;

namespace tavlo {

// Everything the menu bar can ask for.
enum class MenuCommand {
    SetToken,
    CheckNow,
    RestartForUpdate,
    ShowTests,
    OpenInBrowser,
    Hide,
    Quit,
    Undo,
    Redo,
    Cut,
    Copy,
    Paste,
    SelectAll,
    ReloadPage,
    Minimize,
    Close,
    RestartStudio,
    UsePreviousVersion,
    ShowLog,
    CopyDiagnostics,
    About,
    Find,
    ZoomIn,
    ZoomOut,
    ActualSize,
    FullScreen,
    Print,
    SaveAsPdf,
};

// What the commands' enabled state depends on.
struct MenuFacts
{
    PreflightState preflight = PreflightState::Running;
    bool ending = false; // quitting or terminated
    bool builtinBundle = true; // the latest launch ran the built-in bundle
    bool pageShown = false; // the studio page is shown
};

// Whether `command` may run now. The menu shows it, and the command's handler asks it again,
// as buttons and the overlay reach the same handlers.
bool commandEnabled(MenuCommand command, const MenuFacts &facts);

// The menu bar, built from one table: the application's commands, the standard editing
// commands and the window commands. It only reports what was chosen: the window takes the
// editing, view and window commands, the application the studio's.
class MainMenu : public QObject
{
    Q_OBJECT

public:
    explicit MainMenu(QObject *parent = nullptr);
    ~MainMenu() override;

    // Without a parent this is the global menu bar on macOS; elsewhere a window adopts it.
    QMenuBar *menuBar() const { return m_menuBar; }
    QAction *action(MenuCommand command) const { return m_actions.value(command); }
    // Enables each command as `facts` allow.
    void applyState(const MenuFacts &facts);

Q_SIGNALS:
    void triggered(tavlo::MenuCommand command);

private:
    QPointer<QMenuBar> m_menuBar;
    QHash<MenuCommand, QAction *> m_actions;
};

} // namespace tavlo
