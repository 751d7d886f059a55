#pragma once

#include <QUrl>

#include <optional>

namespace tavlo {

// What one of the web engine's loading events means for the studio page.
enum class LoadStatus { Started, Succeeded, Failed, Stopped };
enum class LoadOutcome {
    Ignore, // not the studio page's load: a page of a server that is gone, or a load before it
    Began, // the studio page's load has begun: what ends from now on is its
    WarmedUp, // the engine's own first, empty page has loaded: the studio page may follow
    Loaded, // the studio page is shown
    Answered, // the server answered (an error status, or a navigation that was stopped)
    Failed, // nothing arrived from the server
};
// `warmingUp`: the engine's empty first page is still loading. `httpError`: the event carries
// an HTTP status as its error. `began`: the load asked for last has begun; until then, a load
// that ends is an earlier one (the old document of a server restarted on the same port).
LoadOutcome loadOutcome(LoadStatus status, const QUrl &url, bool httpError, bool warmingUp,
                        const std::optional<QUrl> &studio, bool began);

} // namespace tavlo
