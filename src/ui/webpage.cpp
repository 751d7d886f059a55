#include "webpage.h"

#include "base/log.h"
#include "ui/navigation.h"

#include <QWebEngineNewWindowRequest>

namespace tavlo {

void openOutside(Desktop &desktop, const QUrl &url)
{
    if (url.isEmpty())
        return;
    if (!mayOpenOutside(url)) {
        log(u"refused to open " + url.toDisplayString() + u": not a web or mail address\n");
        return;
    }
    desktop.openUrl(url);
}

StudioPage::StudioPage(Dialogs &dialogs, Desktop &desktop, QWebEngineProfile *profile, QObject *parent)
    : QWebEnginePage(profile, parent)
    , m_dialogs(dialogs)
    , m_desktop(desktop)
{
    // Links and scripts that ask for a new window arrive here, never as navigations;
    // leaving the request unanswered makes no window.
    connect(this, &QWebEnginePage::newWindowRequested, this,
            [this](QWebEngineNewWindowRequest &request) { openOutside(m_desktop, request.requestedUrl()); });
}

bool StudioPage::acceptNavigationRequest(const QUrl &url, NavigationType, bool)
{
    if (decideNavigation(url, m_studioUrl) == Navigation::Allow)
        return true;
    openOutside(m_desktop, url);
    return false;
}

QStringList StudioPage::chooseFiles(FileSelectionMode mode, const QStringList &oldFiles, const QStringList &)
{
    using Choice = Dialogs::FileChoice;
    const Choice choice = mode == FileSelectUploadFolder ? Choice::Directory
        : mode == FileSelectOpenMultiple                 ? Choice::ManyFiles
        : mode == FileSelectSave                         ? Choice::SaveFile
                                                         : Choice::OneFile;
    return m_dialogs.chooseFiles(choice, oldFiles.value(0)).value_or(QStringList());
}

void StudioPage::javaScriptAlert(const QUrl &, const QString &msg)
{
    m_dialogs.alert(QStringLiteral("Tavlo Studio"), msg, {QStringLiteral("OK")});
}

bool StudioPage::javaScriptConfirm(const QUrl &, const QString &msg)
{
    return m_dialogs.alert(QStringLiteral("Tavlo Studio"), msg, {QStringLiteral("OK"), QStringLiteral("Cancel")});
}

} // namespace tavlo
