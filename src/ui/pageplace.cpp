/*
 * Turns the page's address into a text to remember, and that text back into an address to load.
 * The text is checked afresh on the way back, and one that fails gives the studio's plain address
 * along with the reason.
 */
#include "pageplace.h"

namespace tavlo {

namespace {

// Ports compare as written: an absent one is -1, so it differs from an explicit 80.
bool sameOrigin(const QUrl &a, const QUrl &b)
{
    return a.scheme() == b.scheme() && a.host() == b.host() && a.port() == b.port();
}

} // namespace

std::optional<QString> placeOf(const QUrl &url, const QUrl &studio)
{
    if (!url.isValid() || !sameOrigin(url, studio) || !url.userInfo().isEmpty())
        return std::nullopt;
    // An address without a path leaves "?tab=log" here, which becomes "/?tab=log".
    QString place = url.toString(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::FullyEncoded);
    if (!place.startsWith(u'/'))
        place.prepend(u'/');
    if (place.size() > kMaxPlace)
        return std::nullopt;
    return place;
}

PageToLoad pageToLoad(const QUrl &address, const QString &place)
{
    const PageToLoad home{address, false, {}};
    if (place.isEmpty() || place == u"/")
        return home;
    const auto refuse = [&](const QString &why) { return PageToLoad{address, false, why}; };
    if (place.size() > kMaxPlace)
        return refuse(u"longer than "_qs + QString::number(kMaxPlace) + u" characters"_qs);
    // A path from the studio's root, in its encoded form: never another host ("//"), another
    // scheme ("javascript:"), or anything a text could hide.
    if (!place.startsWith(u'/') || place.startsWith(u"//"))
        return refuse(QStringLiteral("not a path on the studio"));
    // "/a b" is refused for its space, while "/a%20b" passes.
    for (const QChar c : place) {
        if (c.unicode() <= 0x20 || c.unicode() >= 0x7F)
            return refuse(QStringLiteral("not an encoded address"));
    }
    const QUrl relative(place, QUrl::StrictMode);
    if (!relative.isValid() || !relative.scheme().isEmpty() || !relative.authority().isEmpty())
        return refuse(QStringLiteral("not a path on the studio"));
    const QUrl url = address.resolved(relative);
    // Checks the resolved result itself, whatever the tests on the text let through.
    if (!sameOrigin(url, address))
        return refuse(QStringLiteral("not a path on the studio"));
    return {url, true, {}};
}

} // namespace tavlo
