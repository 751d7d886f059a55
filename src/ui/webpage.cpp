#include "webpage.h"

#include "app/studio.h"

#include <QWebEngineNewWindowRequest>

namespace tavlo {

StudioPage::StudioPage(Studio &studio, QWebEngineProfile *profile, QObject *parent)
    : QWebEnginePage(profile, parent)
    , m_studio(studio)
{
    // Links and scripts that ask for a new window arrive here, never as navigations;
    // leaving the request unanswered makes no window.
    connect(this, &QWebEnginePage::newWindowRequested, this,
            [this](QWebEngineNewWindowRequest &request) { m_studio.openNewWindow(request.requestedUrl()); });
    connect(this, &QWebEnginePage::loadingChanged, this,
            [this](const QWebEngineLoadingInfo &info) { m_studio.onLoadingChanged(info); });
}

bool StudioPage::acceptNavigationRequest(const QUrl &url, NavigationType, bool)
{
    return m_studio.acceptNavigation(url);
}

QStringList StudioPage::chooseFiles(FileSelectionMode mode, const QStringList &, const QStringList &)
{
    using Choice = Dialogs::FileChoice;
    const Choice choice = mode == FileSelectUploadFolder ? Choice::Directory
        : mode == FileSelectOpenMultiple                 ? Choice::ManyFiles
                                                         : Choice::OneFile;
    return m_studio.chooseFiles(choice).value_or(QStringList());
}

void StudioPage::javaScriptAlert(const QUrl &, const QString &msg)
{
    m_studio.pageAlert(msg);
}

bool StudioPage::javaScriptConfirm(const QUrl &, const QString &msg)
{
    return m_studio.pageConfirm(msg);
}

} // namespace tavlo
