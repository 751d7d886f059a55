#pragma once

#include <QPointer>
#include <QWebEngineView>

namespace tavlo {

// The view of the studio page, with the web engine's own context menu (Back, Reload, Cut,
// Copy, Paste, Select All and the like) without its page-source and developer entries. With
// TAVLO_DEVTOOLS set, the menu also offers "Inspect", which opens the developer tools in a
// window of their own.
class StudioView : public QWebEngineView
{
    Q_OBJECT

public:
    using QWebEngineView::QWebEngineView;
    ~StudioView() override;

    static bool devToolsWanted();

protected:
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    void inspect();

    QPointer<QWebEngineView> m_devTools;
};

} // namespace tavlo
