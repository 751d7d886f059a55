#include "mainmenu.h"

#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>

namespace tavlo {

namespace {

// One row of a menu. The table fills the fields by position, so a new field belongs at the end
// with a default, as `standard` has; rows that leave it out get no platform shortcut.
struct Item
{
    // Both the key in m_actions and the value the signal carries. Two rows with the same command
    // would both report it, but the hash would keep just the later action, and applyState() would
    // miss the other.
    MenuCommand command;
    const char *text; // nullptr: a separator
    // Comes after the platform's own shortcuts, and is left out when they already contain it.
    QKeyCombination shortcut;
    // Becomes the object name, which stays the same whatever language the text is translated to.
    const char *name;
    QKeySequence::StandardKey standard = QKeySequence::UnknownKey; // the platform's, first
};

// A top-level menu. The list does not own its items: it refers to an array that lives as long as
// the list initialised from it, here the whole run, since kMenus is at namespace scope. A list
// assigned later from braces would be left dangling.
struct Menu
{
    const char *text;
    const char *name;
    std::initializer_list<Item> items;
};

// A default key combination holds Qt::Key_unknown and no modifier, so it can stand for "no
// shortcut" and be compared by value.
constexpr QKeyCombination kNone{};
// Quit only fills the field here: the constructor tests the text first and goes on to the next
// item, so a separator never reaches m_actions and cannot replace the real Quit action.
constexpr Item kSeparator{MenuCommand::Quit, nullptr, kNone, nullptr};

// The texts are marked for translation here (lupdate reads the marks as they are written) and
// translated where the menu is built.
#ifdef Q_OS_MACOS
constexpr QKeyCombination kCloseShortcut = Qt::CTRL | Qt::Key_W;
#else
// Closing the window quits here: a habit of closing browser tabs must not end the studio.
constexpr QKeyCombination kCloseShortcut = kNone;
#endif

// Ctrl is the Command key on macOS.
const Menu kMenus[] = {
    {QT_TRANSLATE_NOOP("tavlo::MainMenu", "Tavlo Studio"),
     "menuApp",
     {
         {MenuCommand::SetToken, QT_TRANSLATE_NOOP("tavlo::MainMenu", "Invite Token…"), Qt::CTRL | Qt::Key_Comma,
          "actionInviteToken"},
         {MenuCommand::CheckNow, QT_TRANSLATE_NOOP("tavlo::MainMenu", "Check for Updates"), Qt::CTRL | Qt::Key_U,
          "actionCheckForUpdates"},
         {MenuCommand::RestartForUpdate, QT_TRANSLATE_NOOP("tavlo::MainMenu", "Restart to Update"), kNone,
          "actionRestartToUpdate"},
         {MenuCommand::RestartStudio, QT_TRANSLATE_NOOP("tavlo::MainMenu", "Restart Studio"),
          Qt::CTRL | Qt::SHIFT | Qt::Key_R, "actionRestartStudio"},
         {MenuCommand::UsePreviousVersion, QT_TRANSLATE_NOOP("tavlo::MainMenu", "Use Previous Version"), kNone,
          "actionUsePreviousVersion"},
         kSeparator,
         // Where the studio runs: here, or on a host reached through ssh (the recent ones follow).
         {MenuCommand::ConnectToHost, QT_TRANSLATE_NOOP("tavlo::MainMenu", "Connect to Host…"), kNone,
          "actionConnectToHost"},
         {MenuCommand::ThisComputer, QT_TRANSLATE_NOOP("tavlo::MainMenu", "This Computer"), kNone,
          "actionThisComputer"},
         {MenuCommand::StopStudioOnHost, QT_TRANSLATE_NOOP("tavlo::MainMenu", "Stop Studio on Host"), kNone,
          "actionStopStudioOnHost"},
         {MenuCommand::ForgetHost, QT_TRANSLATE_NOOP("tavlo::MainMenu", "Forget This Host"), kNone, "actionForgetHost"},
         kSeparator,
         {MenuCommand::KeepAwake, QT_TRANSLATE_NOOP("tavlo::MainMenu", "Keep Awake During Tests"), kNone,
          "actionKeepAwake"},
         {MenuCommand::NotifyRunEnds, QT_TRANSLATE_NOOP("tavlo::MainMenu", "Notify When a Test Run Ends"), kNone,
          "actionNotifyRunEnds"},
         kSeparator,
         {MenuCommand::ShowTests, QT_TRANSLATE_NOOP("tavlo::MainMenu", "Show Tests Folder"), kNone,
          "actionShowTestsFolder"},
         {MenuCommand::OpenInBrowser, QT_TRANSLATE_NOOP("tavlo::MainMenu", "Open in Browser"), Qt::CTRL | Qt::Key_O,
          "actionOpenInBrowser"},
         {MenuCommand::Print, QT_TRANSLATE_NOOP("tavlo::MainMenu", "Print…"), kNone, "actionPrint",
          QKeySequence::Print},
         {MenuCommand::SaveAsPdf, QT_TRANSLATE_NOOP("tavlo::MainMenu", "Save as PDF…"), kNone, "actionSaveAsPdf"},
         kSeparator,
         // There is no hiding a whole application here: hiding minimises the window.
         {MenuCommand::Hide, QT_TRANSLATE_NOOP("tavlo::MainMenu", "Hide Tavlo Studio"), Qt::CTRL | Qt::Key_H,
          "actionHide"},
         {MenuCommand::Quit, QT_TRANSLATE_NOOP("tavlo::MainMenu", "Quit Tavlo Studio"), Qt::CTRL | Qt::Key_Q,
          "actionQuit"},
     }},
    {QT_TRANSLATE_NOOP("tavlo::MainMenu", "Edit"),
     "menuEdit",
     {
         {MenuCommand::Undo, QT_TRANSLATE_NOOP("tavlo::MainMenu", "Undo"), Qt::CTRL | Qt::Key_Z, "actionUndo"},
         {MenuCommand::Redo, QT_TRANSLATE_NOOP("tavlo::MainMenu", "Redo"), Qt::CTRL | Qt::SHIFT | Qt::Key_Z,
          "actionRedo"},
         kSeparator,
         {MenuCommand::Cut, QT_TRANSLATE_NOOP("tavlo::MainMenu", "Cut"), Qt::CTRL | Qt::Key_X, "actionCut"},
         {MenuCommand::Copy, QT_TRANSLATE_NOOP("tavlo::MainMenu", "Copy"), Qt::CTRL | Qt::Key_C, "actionCopy"},
         {MenuCommand::Paste, QT_TRANSLATE_NOOP("tavlo::MainMenu", "Paste"), Qt::CTRL | Qt::Key_V, "actionPaste"},
         {MenuCommand::SelectAll, QT_TRANSLATE_NOOP("tavlo::MainMenu", "Select All"), Qt::CTRL | Qt::Key_A,
          "actionSelectAll"},
         kSeparator,
         {MenuCommand::Find, QT_TRANSLATE_NOOP("tavlo::MainMenu", "Find…"), kNone, "actionFind", QKeySequence::Find},
     }},
    {QT_TRANSLATE_NOOP("tavlo::MainMenu", "View"),
     "menuView",
     {
         {MenuCommand::ReloadPage, QT_TRANSLATE_NOOP("tavlo::MainMenu", "Reload Page"), Qt::CTRL | Qt::Key_R,
          "actionReloadPage"},
         // As browsers have it.
         {MenuCommand::StudioHome, QT_TRANSLATE_NOOP("tavlo::MainMenu", "Studio Home"), Qt::ALT | Qt::Key_Home,
          "actionStudioHome"},
         kSeparator,
         // Ctrl+= as well: "+" needs Shift on most keyboards.
         {MenuCommand::ZoomIn, QT_TRANSLATE_NOOP("tavlo::MainMenu", "Zoom In"), Qt::CTRL | Qt::Key_Equal,
          "actionZoomIn", QKeySequence::ZoomIn},
         {MenuCommand::ZoomOut, QT_TRANSLATE_NOOP("tavlo::MainMenu", "Zoom Out"), kNone, "actionZoomOut",
          QKeySequence::ZoomOut},
         {MenuCommand::ActualSize, QT_TRANSLATE_NOOP("tavlo::MainMenu", "Actual Size"), Qt::CTRL | Qt::Key_0,
          "actionActualSize"},
         kSeparator,
         {MenuCommand::FullScreen, QT_TRANSLATE_NOOP("tavlo::MainMenu", "Enter Full Screen"), kNone, "actionFullScreen",
          QKeySequence::FullScreen},
     }},
    {QT_TRANSLATE_NOOP("tavlo::MainMenu", "Window"),
     "menuWindow",
     {
         {MenuCommand::Minimize, QT_TRANSLATE_NOOP("tavlo::MainMenu", "Minimize"), Qt::CTRL | Qt::Key_M,
          "actionMinimize"},
         {MenuCommand::Close, QT_TRANSLATE_NOOP("tavlo::MainMenu", "Close"), kCloseShortcut, "actionClose"},
     }},
    {QT_TRANSLATE_NOOP("tavlo::MainMenu", "Help"),
     "menuHelp",
     {
         {MenuCommand::ShowLog, QT_TRANSLATE_NOOP("tavlo::MainMenu", "Show Log"), kNone, "actionShowLog"},
         {MenuCommand::CopyDiagnostics, QT_TRANSLATE_NOOP("tavlo::MainMenu", "Copy Diagnostics"), kNone,
          "actionCopyDiagnostics"},
         kSeparator,
         {MenuCommand::About, QT_TRANSLATE_NOOP("tavlo::MainMenu", "About Tavlo Studio"), kNone, "actionAbout"},
     }},
};

} // namespace

MainMenu::MainMenu(QObject *parent)
    : QObject(parent)
    , m_menuBar(new QMenuBar)
{
    m_menuBar->setObjectName(QStringLiteral("menuBar"));
    for (const Menu &menu : kMenus) {
        QMenu *added = m_menuBar->addMenu(tr(menu.text));
        added->setObjectName(QString::fromLatin1(menu.name));
        for (const Item &item : menu.items) {
            if (!item.text) {
                added->addSeparator();
                continue;
            }
            QAction *action = added->addAction(tr(item.text));
            action->setObjectName(QString::fromLatin1(item.name));
            action->setCheckable(item.command == MenuCommand::KeepAwake || item.command == MenuCommand::NotifyRunEnds
                                 || item.command == MenuCommand::ThisComputer);
            m_actions.insert(item.command, action);
            QList<QKeySequence> shortcuts = QKeySequence::keyBindings(item.standard);
            if (item.shortcut != kNone && !shortcuts.contains(QKeySequence(item.shortcut)))
                shortcuts << QKeySequence(item.shortcut);
            action->setShortcuts(shortcuts);
            if (item.command == MenuCommand::Quit)
                action->setMenuRole(QAction::QuitRole);
            else if (item.command == MenuCommand::About)
                action->setMenuRole(QAction::AboutRole);
            else
                action->setMenuRole(QAction::NoRole); // "Restart…" and the like stay where they are
            connect(action, &QAction::triggered, this, [this, command = item.command] { Q_EMIT triggered(command); });
        }
    }
}

// Leaves two cases alone: an adopted bar, which its parent deletes, and a bar already destroyed
// with its window, for which the guarded pointer reads null.
MainMenu::~MainMenu()
{
    // A menu bar no window adopted is ours to delete.
    if (m_menuBar && !m_menuBar->parent())
        delete m_menuBar;
}

// Asks `enabled` once for each action, in no particular order, so the answers must not depend on
// one another. The function must not be empty, and the bar must still exist, since the actions go
// with it. A disabled action's shortcut does nothing either.
void MainMenu::applyState(const std::function<bool(MenuCommand)> &enabled)
{
    for (auto [command, action] : m_actions.asKeyValueRange())
        action->setEnabled(enabled(command));
}

void MainMenu::showHosts(const QStringList &recent, const QString &current)
{
    QAction *thisComputer = m_actions.value(MenuCommand::ThisComputer);
    QAction *stop = m_actions.value(MenuCommand::StopStudioOnHost);
    auto *menu = qobject_cast<QMenu *>(thisComputer->parent());
    qDeleteAll(std::exchange(m_hostActions, {}));
    for (const QString &host : menuHosts(recent, current)) {
        auto *action = new QAction(host, menu);
        action->setObjectName(u"actionHost:"_qs + host);
        action->setCheckable(true);
        action->setChecked(host == current);
        action->setMenuRole(QAction::NoRole);
        menu->insertAction(stop, action);
        connect(action, &QAction::triggered, this, [this, host] { Q_EMIT hostChosen(host); });
        m_hostActions << action;
    }
    thisComputer->setChecked(current.isEmpty());
    stop->setVisible(!current.isEmpty());
    m_actions.value(MenuCommand::ForgetHost)->setVisible(!current.isEmpty());
}

QStringList menuHosts(const QStringList &recent, const QString &current)
{
    QStringList hosts;
    for (const QString &host : recent) {
        if (!host.isEmpty() && !hosts.contains(host))
            hosts << host;
    }
    if (!current.isEmpty() && !hosts.contains(current))
        hosts << current;
    return hosts;
}

} // namespace tavlo
