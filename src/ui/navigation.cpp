#include "navigation.h"

#include <QStringList>

namespace tavlo {

Navigation decideNavigation(const QUrl &request, const std::optional<QUrl> &page)
{
    if (request.isEmpty() || !page)
        return Navigation::Allow;
    if (request.scheme() == u"about")
        return Navigation::Allow;
    if (onStudioServer(request, *page))
        return Navigation::Allow;
    const QString scheme = request.scheme();
    if (scheme == u"http" || scheme == u"https")
        return Navigation::OpenInBrowser;
    // The web engine would hand a scheme it cannot load to the desktop by itself; it goes
    // through the same door as the web links instead.
    static const QStringList engineSchemes{
        QStringLiteral("about"), QStringLiteral("blob"),       QStringLiteral("data"),
        QStringLiteral("file"),  QStringLiteral("filesystem"), QStringLiteral("javascript"),
        QStringLiteral("qrc"),   QStringLiteral("ws"),         QStringLiteral("wss"),
    };
    if (!scheme.isEmpty() && !engineSchemes.contains(scheme))
        return Navigation::OpenInBrowser;
    return Navigation::Allow;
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
