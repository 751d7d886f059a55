// The menu bar: the application's commands and the standard editing and window commands.
#include "app/studio.h"
#include "ui/studiowindow.h"

#include <QApplication>
#include <QMenuBar>
#include <QWebEnginePage>
#include <QWebEngineView>

namespace tavlo {

// Fills m_menuBar and connects each entry straight to the studio: to a member function, or to a
// lambda where an argument or a check is needed. The window need not exist yet, because the
// lambdas look at m_window when the entry is chosen.
void Studio::buildMenu()
{
    // Without a parent this is the global menu bar on macOS; elsewhere the window adopts it.
    m_menuBar = new QMenuBar;

    QMenu *app = m_menuBar->addMenu(QStringLiteral("Tavlo Studio"));
    app->addAction(QStringLiteral("Invite Token…"), QKeySequence(Qt::CTRL | Qt::Key_Comma), this, &Studio::setToken);
    app->addAction(QStringLiteral("Check for Updates"), QKeySequence(Qt::CTRL | Qt::Key_U), this, &Studio::checkNow);
    app->addAction(QStringLiteral("Restart to Update"), this, &Studio::restartForUpdate);
    app->addSeparator();
    app->addAction(QStringLiteral("Show Tests Folder"), this, &Studio::showTests);
    app->addAction(QStringLiteral("Open in Browser"), QKeySequence(Qt::CTRL | Qt::Key_O), this, &Studio::openInBrowser);
    app->addSeparator();
    // There is no hiding a whole application here: hiding minimises the window.
    app->addAction(QStringLiteral("Hide Tavlo Studio"), QKeySequence(Qt::CTRL | Qt::Key_H), this, [this] {
        if (m_window)
            m_window->showMinimized();
    });
    QAction *quitAction =
        app->addAction(QStringLiteral("Quit Tavlo Studio"), QKeySequence(Qt::CTRL | Qt::Key_Q), this, &Studio::quit);
    // On macOS this role moves the entry to the application menu's own place for quitting.
    quitAction->setMenuRole(QAction::QuitRole);

    // Each editing entry names its command twice: as a web action for the page and as a slot name
    // for a text widget. The slot is found by name at run time, so the compiler does not notice a
    // misspelt one.
    QMenu *edit = m_menuBar->addMenu(QStringLiteral("Edit"));
    edit->addAction(QStringLiteral("Undo"), QKeySequence(Qt::CTRL | Qt::Key_Z), this,
                    [this] { editCommand(QWebEnginePage::Undo, "undo"); });
    edit->addAction(QStringLiteral("Redo"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), this,
                    [this] { editCommand(QWebEnginePage::Redo, "redo"); });
    edit->addSeparator();
    edit->addAction(QStringLiteral("Cut"), QKeySequence(Qt::CTRL | Qt::Key_X), this,
                    [this] { editCommand(QWebEnginePage::Cut, "cut"); });
    edit->addAction(QStringLiteral("Copy"), QKeySequence(Qt::CTRL | Qt::Key_C), this,
                    [this] { editCommand(QWebEnginePage::Copy, "copy"); });
    edit->addAction(QStringLiteral("Paste"), QKeySequence(Qt::CTRL | Qt::Key_V), this,
                    [this] { editCommand(QWebEnginePage::Paste, "paste"); });
    edit->addAction(QStringLiteral("Select All"), QKeySequence(Qt::CTRL | Qt::Key_A), this,
                    [this] { editCommand(QWebEnginePage::SelectAll, "selectAll"); });

    QMenu *view = m_menuBar->addMenu(QStringLiteral("View"));
    view->addAction(QStringLiteral("Reload Page"), QKeySequence(Qt::CTRL | Qt::Key_R), this, &Studio::reloadPage);

    QMenu *window = m_menuBar->addMenu(QStringLiteral("Window"));
    window->addAction(QStringLiteral("Minimize"), QKeySequence(Qt::CTRL | Qt::Key_M), this, [this] {
        if (m_window)
            m_window->showMinimized();
    });
    // close() sends the window a close event, so the window's own handling decides what follows.
    window->addAction(QStringLiteral("Close"), QKeySequence(Qt::CTRL | Qt::Key_W), this, [this] {
        if (m_window)
            m_window->close();
    });
}

// `webAction` is a QWebEnginePage::WebAction passed as an int and cast back below; `widgetSlot` is
// the matching slot without its parentheses, such as "selectAll".
void Studio::editCommand(int webAction, const char *widgetSlot)
{
    // The command goes where the keyboard is: a text field of our own, or the page.
    QWidget *focus = QApplication::focusWidget();
    // Keyboard focus in a web view can rest on a child widget inside it, so descendants count as
    // the page too. With no focus at all the page gets the command. A line edit outside the view
    // fails all three tests and is served below.
    if (m_webView && (!focus || focus == m_webView || m_webView->isAncestorOf(focus))) {
        m_webView->page()->triggerAction(QWebEnginePage::WebAction(webAction));
        return;
    }
    // A focused widget without such a slot, a button for example, just leaves the command without
    // effect: the result of the call is not used.
    if (focus)
        QMetaObject::invokeMethod(focus, widgetSlot);
}

} // namespace tavlo
