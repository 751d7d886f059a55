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

} // namespace tavlo
