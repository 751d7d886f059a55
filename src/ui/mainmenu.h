#pragma once

#include <QHash>
#include <QMenuBar>
#include <QObject>
#include <QPointer>

#include <functional>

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
    KeepAwake, // checkable: "Keep Awake During Tests"
    NotifyRunEnds, // checkable: "Notify When a Test Run Ends"
    StudioHome,
    ConnectToHost, // "Connect to Host…"
    ThisComputer, // checkable: the studio runs here
    StopStudioOnHost,
    ForgetHost, // "Forget This Host": the host leaves the recent ones, and the studio comes here
};

// The hosts the menu lists: the recent ones, each once, and the current one ("" for this
// computer) while it is not among them yet (a host joins them once it connected).
QStringList menuHosts(const QStringList &recent, const QString &current);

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
    // Enables each command as `enabled` says.
    void applyState(const std::function<bool(MenuCommand)> &enabled);
    // The hosts used recently, each a checkable command after "This Computer", and the current
    // one (menuHosts()); `current` is checked ("" checks "This Computer").
    void showHosts(const QStringList &recent, const QString &current);

Q_SIGNALS:
    void triggered(tavlo::MenuCommand command);
    void hostChosen(const QString &destination);

private:
    QPointer<QMenuBar> m_menuBar;
    QHash<MenuCommand, QAction *> m_actions;
    QList<QAction *> m_hostActions;
};

} // namespace tavlo
