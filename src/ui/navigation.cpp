#include "navigation.h"

namespace tavlo {

Navigation decideNavigation(const QUrl &request, const std::optional<QUrl> &page)
{
    if (request.isEmpty() || !page)
        return Navigation::Allow;
    if (request.scheme() == u"about")
        return Navigation::Allow;
    // An absent host is the empty text and an absent port -1, so absent equals absent only.
    if (request.host() == page->host() && request.port() == page->port())
        return Navigation::Allow;
    const QString scheme = request.scheme();
    if (scheme == u"http" || scheme == u"https")
        return Navigation::OpenInBrowser;
    return Navigation::Allow;
}

} // namespace tavlo

namespace tavlo {

bool mayOpenOutside(const QUrl &url)
{
    const QString scheme = url.scheme();
    return url.isValid() && (scheme == u"http" || scheme == u"https" || scheme == u"mailto");
}

} // namespace tavlo
