#include "navigation.h"

#include <QStringList>

namespace tavlo {

namespace {

// What the web engine loads itself without a server: empty and generated documents.
bool engineOwnScheme(const QString &scheme)
{
    static const QStringList schemes{QStringLiteral("about"), QStringLiteral("blob"), QStringLiteral("data"),
                                     QStringLiteral("filesystem"), QStringLiteral("javascript")};
    return schemes.contains(scheme);
}

// What the web engine loads itself once the studio's page is known; file addresses stay.
bool engineScheme(const QString &scheme)
{
    static const QStringList schemes{QStringLiteral("file"), QStringLiteral("qrc"), QStringLiteral("ws"),
                                     QStringLiteral("wss")};
    return engineOwnScheme(scheme) || schemes.contains(scheme);
}

bool webScheme(const QString &scheme)
{
    return scheme == u"http" || scheme == u"https";
}

} // namespace

Navigation decideNavigation(const QUrl &request, const std::optional<QUrl> &page, bool mainFrame)
{
    const QString scheme = request.scheme();
    if (request.isEmpty() || engineOwnScheme(scheme))
        return Navigation::Allow;
    if (!page)
        return Navigation::Refuse;
    if (onStudioServer(request, *page) || scheme.isEmpty() || engineScheme(scheme))
        return Navigation::Allow;
    if (!mainFrame)
        return webScheme(scheme) ? Navigation::Allow : Navigation::Refuse;
    // The web engine would hand a scheme it cannot load to the desktop by itself; it goes
    // through the same door as the web links instead.
    return Navigation::OpenInBrowser;
}

} // namespace tavlo

namespace tavlo {

bool onStudioServer(const QUrl &url, const QUrl &page)
{
    // An absent host is the empty text and an absent port -1, so absent equals absent only.
    return url.host() == page.host() && url.port() == page.port();
}

bool mayOpenOutside(const QUrl &url)
{
    const QString scheme = url.scheme();
    return url.isValid() && (scheme == u"http" || scheme == u"https" || scheme == u"mailto");
}

LoadOutcome loadOutcome(LoadStatus status, const QUrl &url, bool httpError, bool warmingUp,
                        const std::optional<QUrl> &studio, bool began)
{
    if (status != LoadStatus::Started && warmingUp && url.scheme() == u"about")
        return LoadOutcome::WarmedUp;
    if (!studio || !onStudioServer(url, *studio))
        return LoadOutcome::Ignore;
    if (status == LoadStatus::Started)
        return LoadOutcome::Began;
    if (!began)
        return LoadOutcome::Ignore;
    if (status == LoadStatus::Succeeded)
        return LoadOutcome::Loaded;
    // A refused or replaced navigation stops with ERR_ABORTED, and an HTTP error status means
    // an answer arrived: neither is a load that failed before any content.
    if (status != LoadStatus::Failed || httpError)
        return LoadOutcome::Answered;
    return LoadOutcome::Failed;
}

QString pdfFileName(const QString &title)
{
    QString name;
    for (QChar c : title) {
        // The separators of this system and the others, and what no name holds.
        if (c.category() == QChar::Other_Control || QStringView(u"/\\:*?\"<>|").contains(c))
            name += u' ';
        else
            name += c;
    }
    name = name.simplified();
    while (name.startsWith(u'.'))
        name.remove(0, 1);
    if (name.isEmpty())
        name = QStringLiteral("Studio");
    return name.left(120) + u".pdf";
}

bool grantFeature(const QUrl &origin, QWebEnginePage::Feature feature, const std::optional<QUrl> &studio,
                  bool fullScreen)
{
    if (!studio || !onStudioServer(origin, *studio))
        return false;
    return feature == QWebEnginePage::Notifications || (feature == QWebEnginePage::MouseLock && fullScreen);
}

QString featureName(QWebEnginePage::Feature feature)
{
    switch (feature) {
    case QWebEnginePage::Notifications:
        return QStringLiteral("notifications");
    case QWebEnginePage::Geolocation:
        return QStringLiteral("location");
    case QWebEnginePage::MediaAudioCapture:
        return QStringLiteral("microphone");
    case QWebEnginePage::MediaVideoCapture:
        return QStringLiteral("camera");
    case QWebEnginePage::MediaAudioVideoCapture:
        return QStringLiteral("camera and microphone");
    case QWebEnginePage::MouseLock:
        return QStringLiteral("mouse lock");
    case QWebEnginePage::DesktopVideoCapture:
    case QWebEnginePage::DesktopAudioVideoCapture:
        return QStringLiteral("screen capture");
    }
    return QStringLiteral("feature ") + QString::number(int(feature));
}

} // namespace tavlo
