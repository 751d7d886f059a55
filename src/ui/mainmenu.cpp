#include "mainmenu.h"

#include <QAction>
#include <QKeySequence>
#include <QMenuBar>

namespace tavlo {

namespace {

struct Item
{
    MenuCommand command;
    const char *text; // nullptr: a separator
    QKeyCombination shortcut;
    const char *name;
    QKeySequence::StandardKey standard = QKeySequence::UnknownKey; // the platform's, first
};

struct Menu
{
    const char *text;
    const char *name;
    std::initializer_list<Item> items;
};

constexpr QKeyCombination kNone{};
constexpr Item kSeparator{MenuCommand::Quit, nullptr, kNone, nullptr};

// The texts are marked for translation here and translated where the menu is built.
#define T(text) QT_TRANSLATE_NOOP("tavlo::MainMenu", text)

#ifdef Q_OS_MACOS
constexpr QKeyCombination kCloseShortcut = Qt::CTRL | Qt::Key_W;
#else
// Closing the window quits here: a habit of closing browser tabs must not end the studio.
constexpr QKeyCombination kCloseShortcut = kNone;
#endif

// Ctrl is the Command key on macOS.
const Menu kMenus[] = {
    {T("Tavlo Studio"),
     "menuApp",
     {
         {MenuCommand::SetToken, T("Invite Token…"), Qt::CTRL | Qt::Key_Comma, "actionInviteToken"},
         {MenuCommand::CheckNow, T("Check for Updates"), Qt::CTRL | Qt::Key_U, "actionCheckForUpdates"},
         {MenuCommand::RestartForUpdate, T("Restart to Update"), kNone, "actionRestartToUpdate"},
         {MenuCommand::RestartStudio, T("Restart Studio"), Qt::CTRL | Qt::SHIFT | Qt::Key_R, "actionRestartStudio"},
         {MenuCommand::UsePreviousVersion, T("Use Previous Version"), kNone, "actionUsePreviousVersion"},
         kSeparator,
         {MenuCommand::KeepAwake, T("Keep Awake During Tests"), kNone, "actionKeepAwake"},
         {MenuCommand::NotifyRunEnds, T("Notify When a Test Run Ends"), kNone, "actionNotifyRunEnds"},
         kSeparator,
         {MenuCommand::ShowTests, T("Show Tests Folder"), kNone, "actionShowTestsFolder"},
         {MenuCommand::OpenInBrowser, T("Open in Browser"), Qt::CTRL | Qt::Key_O, "actionOpenInBrowser"},
         {MenuCommand::Print, T("Print…"), kNone, "actionPrint", QKeySequence::Print},
         {MenuCommand::SaveAsPdf, T("Save as PDF…"), kNone, "actionSaveAsPdf"},
         kSeparator,
         // There is no hiding a whole application here: hiding minimises the window.
         {MenuCommand::Hide, T("Hide Tavlo Studio"), Qt::CTRL | Qt::Key_H, "actionHide"},
         {MenuCommand::Quit, T("Quit Tavlo Studio"), Qt::CTRL | Qt::Key_Q, "actionQuit"},
     }},
    {T("Edit"),
     "menuEdit",
     {
         {MenuCommand::Undo, T("Undo"), Qt::CTRL | Qt::Key_Z, "actionUndo"},
         {MenuCommand::Redo, T("Redo"), Qt::CTRL | Qt::SHIFT | Qt::Key_Z, "actionRedo"},
         kSeparator,
         {MenuCommand::Cut, T("Cut"), Qt::CTRL | Qt::Key_X, "actionCut"},
         {MenuCommand::Copy, T("Copy"), Qt::CTRL | Qt::Key_C, "actionCopy"},
         {MenuCommand::Paste, T("Paste"), Qt::CTRL | Qt::Key_V, "actionPaste"},
         {MenuCommand::SelectAll, T("Select All"), Qt::CTRL | Qt::Key_A, "actionSelectAll"},
         kSeparator,
         {MenuCommand::Find, T("Find…"), kNone, "actionFind", QKeySequence::Find},
     }},
    {T("View"),
     "menuView",
     {
         {MenuCommand::ReloadPage, T("Reload Page"), Qt::CTRL | Qt::Key_R, "actionReloadPage"},
         // As browsers have it.
         {MenuCommand::StudioHome, T("Studio Home"), Qt::ALT | Qt::Key_Home, "actionStudioHome"},
         kSeparator,
         // Ctrl+= as well: "+" needs Shift on most keyboards.
         {MenuCommand::ZoomIn, T("Zoom In"), Qt::CTRL | Qt::Key_Equal, "actionZoomIn", QKeySequence::ZoomIn},
         {MenuCommand::ZoomOut, T("Zoom Out"), kNone, "actionZoomOut", QKeySequence::ZoomOut},
         {MenuCommand::ActualSize, T("Actual Size"), Qt::CTRL | Qt::Key_0, "actionActualSize"},
         kSeparator,
         {MenuCommand::FullScreen, T("Enter Full Screen"), kNone, "actionFullScreen", QKeySequence::FullScreen},
     }},
    {T("Window"),
     "menuWindow",
     {
         {MenuCommand::Minimize, T("Minimize"), Qt::CTRL | Qt::Key_M, "actionMinimize"},
         {MenuCommand::Close, T("Close"), kCloseShortcut, "actionClose"},
     }},
    {T("Help"),
     "menuHelp",
     {
         {MenuCommand::ShowLog, T("Show Log"), kNone, "actionShowLog"},
         {MenuCommand::CopyDiagnostics, T("Copy Diagnostics"), kNone, "actionCopyDiagnostics"},
         kSeparator,
         {MenuCommand::About, T("About Tavlo Studio"), kNone, "actionAbout"},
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
            action->setCheckable(item.command == MenuCommand::KeepAwake || item.command == MenuCommand::NotifyRunEnds);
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

MainMenu::~MainMenu()
{
    // A menu bar no window adopted is ours to delete.
    if (m_menuBar && !m_menuBar->parent())
        delete m_menuBar;
}

void MainMenu::applyState(const std::function<bool(MenuCommand)> &enabled)
{
    for (auto [command, action] : m_actions.asKeyValueRange())
        action->setEnabled(enabled(command));
}

} // namespace tavlo
