#pragma once

#include <QWebEnginePage>

namespace tavlo {

class Studio;

// Answers the page's questions by asking the Studio; it keeps no state and no widgets.
class StudioPage : public QWebEnginePage
{
    Q_OBJECT

public:
    StudioPage(Studio &studio, QWebEngineProfile *profile, QObject *parent);

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override;
    QStringList chooseFiles(FileSelectionMode mode, const QStringList &oldFiles,
                            const QStringList &acceptedMimeTypes) override;
    void javaScriptAlert(const QUrl &securityOrigin, const QString &msg) override;
    bool javaScriptConfirm(const QUrl &securityOrigin, const QString &msg) override;

private:
    Studio &m_studio;
};

} // namespace tavlo
