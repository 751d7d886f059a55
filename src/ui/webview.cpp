#include "webview.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QWebEnginePage>

namespace tavlo {

StudioView::~StudioView()
{
    delete m_devTools;
}

bool StudioView::devToolsWanted()
{
    return qEnvironmentVariableIsSet("TAVLO_DEVTOOLS");
}

void StudioView::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu *menu = createStandardContextMenu();
    menu->setObjectName(QStringLiteral("pageMenu"));
    for (QWebEnginePage::WebAction hidden : {QWebEnginePage::ViewSource, QWebEnginePage::InspectElement})
        menu->removeAction(page()->action(hidden));
    if (devToolsWanted()) {
        menu->addSeparator();
        QAction *inspect = menu->addAction(tr("Inspect"));
        inspect->setObjectName(QStringLiteral("actionInspect"));
        connect(inspect, &QAction::triggered, this, &StudioView::inspect);
    }
    // A separator left at either end, or doubled, by the removals is not drawn.
    menu->setSeparatorsCollapsible(true);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

void StudioView::inspect()
{
    if (!m_devTools) {
        m_devTools = new QWebEngineView;
        m_devTools->setObjectName(QStringLiteral("devTools"));
        m_devTools->setWindowTitle(tr("Tavlo Studio: Developer Tools"));
        m_devTools->resize(1000, 700);
        // Its page lives in the studio page's profile, which outlives this window.
        m_devTools->setPage(new QWebEnginePage(page()->profile(), m_devTools));
        page()->setDevToolsPage(m_devTools->page());
    }
    page()->triggerAction(QWebEnginePage::InspectElement);
    m_devTools->show();
    m_devTools->raise();
    m_devTools->activateWindow();
}

} // namespace tavlo
