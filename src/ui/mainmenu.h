#pragma once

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
};

// The menu bar, built from one table: the application's commands, the standard editing
// commands and the window commands. It only reports what was chosen.
class MainMenu : public QObject
{
    Q_OBJECT

public:
    explicit MainMenu(QObject *parent = nullptr);
    ~MainMenu() override;

    // Without a parent this is the global menu bar on macOS; elsewhere a window adopts it.
    QMenuBar *menuBar() const { return m_menuBar; }
    QAction *action(MenuCommand command) const;
    void setEnabled(MenuCommand command, bool enabled);

Q_SIGNALS:
    void triggered(tavlo::MenuCommand command);

private:
    QPointer<QMenuBar> m_menuBar;
};

} // namespace tavlo
