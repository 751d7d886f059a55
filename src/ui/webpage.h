#pragma once

#include "base/platform.h"

#include <QUrl>
#include <QWebEnginePage>

#include <optional>

namespace tavlo {

// The web page's policies: links that leave the studio go to the desktop, new windows too,
// and the page's file choosers, alerts and confirms are answered by our dialogs. It keeps no
// widgets; its one piece of state is the studio page's address.
class StudioPage : public QWebEnginePage
{
    Q_OBJECT

public:
    StudioPage(Dialogs &dialogs, Desktop &desktop, QWebEngineProfile *profile, QObject *parent);

    // The studio page whose host and port the view keeps to; none while no page is known.
    void setStudioUrl(const std::optional<QUrl> &url) { m_studioUrl = url; }
    const std::optional<QUrl> &studioUrl() const { return m_studioUrl; }

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override;
    QStringList chooseFiles(FileSelectionMode mode, const QStringList &oldFiles,
                            const QStringList &acceptedMimeTypes) override;
    void javaScriptAlert(const QUrl &securityOrigin, const QString &msg) override;
    bool javaScriptConfirm(const QUrl &securityOrigin, const QString &msg) override;

private:
    Dialogs &m_dialogs;
    Desktop &m_desktop;
    std::optional<QUrl> m_studioUrl;
};

// Hands an address that leaves the studio to the desktop, if it is one the desktop may open
// for a web page (a web or mail address); any other is refused with a log line.
void openOutside(Desktop &desktop, const QUrl &url);

} // namespace tavlo
