#include "webpage.h"

#include "base/log.h"
#include "ui/loadoutcome.h"
#include "ui/navigation.h"
#include "ui/pageplace.h"
#include "ui/permissions.h"

#include <QDateTime>
#include <QTimer>
#include <QWebEngineHistory>
#include <QWebEngineLoadingInfo>
#include <QWebEngineNewWindowRequest>
#include <QWebEngineScript>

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

StudioPage::StudioPage(Dialogs &dialogs, Desktop &desktop, std::chrono::milliseconds loadLimit,
                       QWebEngineProfile *profile, QObject *parent)
    : QWebEnginePage(profile, parent)
    , m_dialogs(dialogs)
    , m_desktop(desktop)
    , m_loadLimit(new QTimer(this))
    , m_answerCheck(new QTimer(this))
{
    // Links and scripts that ask for a new window arrive here, never as navigations;
    // leaving the request unanswered makes no window.
    connect(this, &QWebEnginePage::newWindowRequested, this,
            [this](QWebEngineNewWindowRequest &request) { openOutside(m_desktop, request.requestedUrl()); });
    connect(this, &QWebEnginePage::loadingChanged, this, &StudioPage::onLoadingChanged);
    // The page's own history changes as well as its navigations.
    connect(this, &QWebEnginePage::urlChanged, this, &StudioPage::onUrlChanged);
    connect(this, &QWebEnginePage::renderProcessTerminated, this, &StudioPage::onProcessEnded);
    connect(this, &QWebEnginePage::featurePermissionRequested, this, &StudioPage::onFeatureRequested);
    m_loadLimit->setSingleShot(true);
    m_loadLimit->setInterval(loadLimit);
    connect(m_loadLimit, &QTimer::timeout, this, [this] {
        triggerAction(Stop); // what it stops is no longer the studio page's
        if (m_restoringPlace)
            return placeFailed(QStringLiteral("no answer in time"));
        fail(tr("The request timed out."), QStringLiteral("The request timed out."));
    });
    // The engine tells when a load ends, not when the server answered; a look at the shown
    // document's origin tells that.
    m_answerCheck->setInterval(250);
    connect(m_answerCheck, &QTimer::timeout, this, &StudioPage::checkAnswered);
}

void StudioPage::warmUp()
{
    m_warmingUp = true;
    m_clearHistory = true;
    setUrl(QUrl(QStringLiteral("about:blank")));
}

void StudioPage::loadStudio(const QUrl &url)
{
    // Qt 6.4's history can only be cleared as a whole: it is, once the new page is there.
    if (m_studioUrl && m_studioUrl->port() != url.port())
        m_clearHistory = true;
    m_studioUrl = url;
    const PageToLoad page = pageToLoad(url, m_place);
    if (!page.refused.isEmpty()) {
        log(u"the page's remembered place is not used (" + page.refused + u"): loading the studio's home\n");
        m_place.clear();
        Q_EMIT placeChanged({});
    }
    m_restoringPlace = page.restoresPlace;
    startLoading(page.url);
}

void StudioPage::loadHome()
{
    if (!m_studioUrl)
        return;
    m_restoringPlace = false;
    startLoading(*m_studioUrl);
}

void StudioPage::startLoading(const QUrl &url)
{
    m_loading = url;
    m_began = false;
    m_askedAt = QDateTime::currentMSecsSinceEpoch();
    // A page asked for while the warm-up page loads would be lost to it: it waits for it.
    if (!m_warmingUp)
        load(url);
    m_loadLimit->start();
    m_answerCheck->start();
}

void StudioPage::placeFailed(const QString &why)
{
    log(u"the page's remembered place could not be loaded (" + why + u"): loading the studio's home\n");
    m_place.clear();
    Q_EMIT placeChanged({});
    loadHome();
}

void StudioPage::onUrlChanged(const QUrl &url)
{
    if (!m_studioUrl || (m_restoringPlace && url != m_loading))
        return; // nothing of the studio's yet, or an address on the way to the place
    const std::optional<QString> place = placeOf(url, *m_studioUrl);
    if (!place || *place == m_place)
        return;
    m_place = *place;
    Q_EMIT placeChanged(m_place);
}

void StudioPage::forgetStudio()
{
    m_studioUrl.reset();
    m_loadLimit->stop();
    m_answerCheck->stop();
}

void StudioPage::checkAnswered()
{
    // Once the server has answered, the page's own document runs: from then on the page may
    // keep requests open as long as it likes (a stream, a long poll) and is never stopped.
    if (!m_studioUrl) {
        m_answerCheck->stop();
        return;
    }
    // A document of the studio's origin that began after the page was asked for: the old
    // document of a server restarted on the same port does not count.
    const QString origin =
        m_studioUrl->adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment).toString();
    runJavaScript(QStringLiteral("[location.origin, performance.timeOrigin]"), QWebEngineScript::ApplicationWorld,
                  [this, origin, askedAt = m_askedAt](const QVariant &shown) {
                      const QVariantList document = shown.toList();
                      if (m_studioUrl && askedAt == m_askedAt && document.value(0).toString() == origin
                          && document.value(1).toDouble() >= double(askedAt)) {
                          m_loadLimit->stop();
                          m_answerCheck->stop();
                      }
                  });
}

void StudioPage::onLoadingChanged(const QWebEngineLoadingInfo &info)
{
    const LoadStatus status = info.status() == QWebEngineLoadingInfo::LoadStartedStatus ? LoadStatus::Started
        : info.status() == QWebEngineLoadingInfo::LoadSucceededStatus                   ? LoadStatus::Succeeded
        : info.status() == QWebEngineLoadingInfo::LoadFailedStatus                      ? LoadStatus::Failed
                                                                                        : LoadStatus::Stopped;
    const bool httpError = info.errorDomain() == QWebEngineLoadingInfo::HttpStatusCodeDomain;
    switch (loadOutcome(status, info.url(), httpError, m_warmingUp, m_studioUrl, m_began)) {
    case LoadOutcome::Ignore:
        return;
    case LoadOutcome::Began:
        m_began = true;
        return;
    case LoadOutcome::WarmedUp:
        m_warmingUp = false;
        if (m_studioUrl)
            load(m_loading);
        return;
    case LoadOutcome::Loaded:
        m_restoringPlace = false;
        m_loadLimit->stop();
        m_answerCheck->stop();
        if (std::exchange(m_clearHistory, false))
            history()->clear();
        Q_EMIT studioLoaded();
        return;
    case LoadOutcome::Answered:
        // The server answered the remembered place with an error: the home instead.
        if (m_restoringPlace && httpError)
            return placeFailed(u"HTTP "_qs + QString::number(info.errorCode()));
        m_loadLimit->stop();
        m_answerCheck->stop();
        return;
    case LoadOutcome::Failed:
        if (m_restoringPlace)
            return placeFailed(info.errorString());
        fail(info.errorString(), info.errorString()); // the engine's own words, the same everywhere
        return;
    }
}

void StudioPage::fail(const QString &description, const QString &inEnglish)
{
    if (!m_studioUrl)
        return;
    forgetStudio();
    Q_EMIT studioFailed(description, inEnglish);
}

void StudioPage::onFeatureRequested(const QUrl &origin, Feature feature)
{
    if (grantFeature(origin, feature, m_studioUrl, m_fullScreen)) {
        setFeaturePermission(origin, feature, PermissionGrantedByUser);
        return;
    }
    const QString denied = featureName(feature) + u" to "
        + origin.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment).toDisplayString();
    if (!m_deniedLogged.contains(denied)) {
        m_deniedLogged.insert(denied);
        log(u"denied " + denied + u"\n");
    }
    setFeaturePermission(origin, feature, PermissionDeniedByUser);
}

void StudioPage::onProcessEnded(RenderProcessTerminationStatus status, int code)
{
    if (status == NormalTerminationStatus)
        return;
    const QString how = status == CrashedTerminationStatus ? u"crashed (status "_qs
        : status == KilledTerminationStatus                ? u"was killed (signal "_qs
                                                           : u"ended abnormally (status "_qs;
    log(u"page process " + how + QString::number(code) + u")\n");
    // Brought back once by itself; dying again soon after is said, never looped.
    if (m_lastRevival.isValid() && !m_lastRevival.hasExpired(std::chrono::milliseconds(kRevivalWindow).count())) {
        m_lastRevival.invalidate();
        m_loadLimit->stop();
        m_answerCheck->stop();
        Q_EMIT processStopped(status == KilledTerminationStatus);
        return;
    }
    m_lastRevival.start();
    if (m_studioUrl)
        loadStudio(*m_studioUrl);
    else
        triggerAction(Reload);
}

bool StudioPage::acceptNavigationRequest(const QUrl &url, NavigationType, bool isMainFrame)
{
    switch (decideNavigation(url, m_studioUrl, isMainFrame)) {
    case Navigation::Allow:
        return true;
    case Navigation::OpenInBrowser:
        openOutside(m_desktop, url);
        return false;
    case Navigation::Refuse:
        break;
    }
    const QString refused = url.toDisplayString(QUrl::RemoveUserInfo);
    if (!m_refusedLogged.contains(refused)) {
        m_refusedLogged.insert(refused);
        log(u"refused to load " + refused
            + (m_studioUrl ? u": a frame may not leave the studio\n"_qs : u": no studio page is shown\n"_qs));
    }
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
    m_dialogs.alert(tr("Tavlo Studio"), msg, {tr("OK")});
}

bool StudioPage::javaScriptConfirm(const QUrl &, const QString &msg)
{
    return m_dialogs.alert(tr("Tavlo Studio"), msg, {tr("OK"), tr("Cancel")});
}

} // namespace tavlo
