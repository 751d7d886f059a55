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
};

struct Menu
{
    const char *text;
    const char *name;
    std::initializer_list<Item> items;
};

constexpr QKeyCombination kNone{};
constexpr Item kSeparator{MenuCommand::Quit, nullptr, kNone, nullptr};

// Ctrl is the Command key on macOS.
const Menu kMenus[] = {
    {"Tavlo Studio",
     "menuApp",
     {
         {MenuCommand::SetToken, "Invite Token…", Qt::CTRL | Qt::Key_Comma, "actionInviteToken"},
         {MenuCommand::CheckNow, "Check for Updates", Qt::CTRL | Qt::Key_U, "actionCheckForUpdates"},
         {MenuCommand::RestartForUpdate, "Restart to Update", kNone, "actionRestartToUpdate"},
         {MenuCommand::RestartStudio, "Restart Studio", Qt::CTRL | Qt::SHIFT | Qt::Key_R, "actionRestartStudio"},
         {MenuCommand::UsePreviousVersion, "Use Previous Version", kNone, "actionUsePreviousVersion"},
         kSeparator,
         {MenuCommand::ShowTests, "Show Tests Folder", kNone, "actionShowTestsFolder"},
         {MenuCommand::OpenInBrowser, "Open in Browser", Qt::CTRL | Qt::Key_O, "actionOpenInBrowser"},
         kSeparator,
         // There is no hiding a whole application here: hiding minimises the window.
         {MenuCommand::Hide, "Hide Tavlo Studio", Qt::CTRL | Qt::Key_H, "actionHide"},
         {MenuCommand::Quit, "Quit Tavlo Studio", Qt::CTRL | Qt::Key_Q, "actionQuit"},
     }},
    {"Edit",
     "menuEdit",
     {
         {MenuCommand::Undo, "Undo", Qt::CTRL | Qt::Key_Z, "actionUndo"},
         {MenuCommand::Redo, "Redo", Qt::CTRL | Qt::SHIFT | Qt::Key_Z, "actionRedo"},
         kSeparator,
         {MenuCommand::Cut, "Cut", Qt::CTRL | Qt::Key_X, "actionCut"},
         {MenuCommand::Copy, "Copy", Qt::CTRL | Qt::Key_C, "actionCopy"},
         {MenuCommand::Paste, "Paste", Qt::CTRL | Qt::Key_V, "actionPaste"},
         {MenuCommand::SelectAll, "Select All", Qt::CTRL | Qt::Key_A, "actionSelectAll"},
     }},
    {"View",
     "menuView",
     {
         {MenuCommand::ReloadPage, "Reload Page", Qt::CTRL | Qt::Key_R, "actionReloadPage"},
     }},
    {"Window",
     "menuWindow",
     {
         {MenuCommand::Minimize, "Minimize", Qt::CTRL | Qt::Key_M, "actionMinimize"},
         {MenuCommand::Close, "Close", Qt::CTRL | Qt::Key_W, "actionClose"},
     }},
    {"Help",
     "menuHelp",
     {
         {MenuCommand::ShowLog, "Show Log", kNone, "actionShowLog"},
         {MenuCommand::CopyDiagnostics, "Copy Diagnostics", kNone, "actionCopyDiagnostics"},
         kSeparator,
         {MenuCommand::About, "About Tavlo Studio", kNone, "actionAbout"},
     }},
};

} // namespace

MainMenu::MainMenu(QObject *parent)
    : QObject(parent)
    , m_menuBar(new QMenuBar)
{
    m_menuBar->setObjectName(QStringLiteral("menuBar"));
    for (const Menu &menu : kMenus) {
        QMenu *added = m_menuBar->addMenu(QString::fromUtf8(menu.text));
        added->setObjectName(QString::fromLatin1(menu.name));
        for (const Item &item : menu.items) {
            if (!item.text) {
                added->addSeparator();
                continue;
            }
            QAction *action = added->addAction(QString::fromUtf8(item.text));
            action->setObjectName(QString::fromLatin1(item.name));
            action->setData(QVariant::fromValue(int(item.command)));
            if (item.shortcut != kNone)
                action->setShortcut(QKeySequence(item.shortcut));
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

void MainMenu::setEnabled(MenuCommand command, bool enabled)
{
    if (QAction *found = action(command))
        found->setEnabled(enabled);
}

QAction *MainMenu::action(MenuCommand command) const
{
    for (QAction *action : m_menuBar->findChildren<QAction *>()) {
        if (!action->isSeparator() && action->data() == QVariant::fromValue(int(command)) && !action->menu())
            return action;
    }
    return nullptr;
}

} // namespace tavlo
