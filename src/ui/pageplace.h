#pragma once

#include <QString>
#include <QUrl>

#include <optional>

// Where the user was in the studio's page, kept across restarts and launches as a browser tab
// keeps its place: the path, query and fragment of the page's address on the studio's own origin.
namespace tavlo {

// The most of a place that is kept, in its encoded form.
inline constexpr qsizetype kMaxPlace = 2048;

// The place of `url` to remember, when it is one: on `studio`'s own origin (scheme, host and
// port), without user or password, and at most kMaxPlace long; "/runs/7?tab=log#end".
std::optional<QString> placeOf(const QUrl &url, const QUrl &studio);

// What to load for the studio at `address` with the remembered `place`: the place on that
// address when it is a sound one, else the address itself, and why the place was not used.
struct PageToLoad
{
    QUrl url;
    bool restoresPlace = false;
    QString refused; // why a place that was given is not used; empty when it is, or none was
};
PageToLoad pageToLoad(const QUrl &address, const QString &place);

} // namespace tavlo
