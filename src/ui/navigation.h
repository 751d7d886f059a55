#pragma once

#include <QUrl>
#include <QWebEnginePage>

#include <optional>

namespace tavlo {

enum class Navigation {
    Allow,
    OpenInBrowser, // cancel, and hand the address to the default browser
    Refuse, // cancel, and only log it
};

// Whether `url` is on the studio page's server: the same host and port, whatever the scheme
// and path. An absent host or port equals only an absent one.
bool onStudioServer(const QUrl &url, const QUrl &page);

// Keeps the web view on the studio server's own host and port; other web links, and schemes
// the web engine cannot load itself, leave for the desktop. `page` is the studio page's
// address, when known: without it only the engine's own pages load (an old document of a
// server that is gone must not open the browser). Only the page itself may leave the window:
// a frame inside it loads other web pages in place and never opens anything outside.
Navigation decideNavigation(const QUrl &request, const std::optional<QUrl> &page, bool mainFrame = true);

// Whether the page may hand `url` to the desktop: web and mail addresses only, never local
// files or other handlers.
bool mayOpenOutside(const QUrl &url);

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

// The file name "Save as PDF…" suggests: the page's title without the characters a file name
// cannot hold, and ".pdf"; "Studio.pdf" for a page without a usable title.
QString pdfFileName(const QString &title);

// Whether the page gets a feature it asked for: the studio's own origin may show
// notifications, and lock the mouse in full screen; everything else is denied.
bool grantFeature(const QUrl &origin, QWebEnginePage::Feature feature, const std::optional<QUrl> &studio,
                  bool fullScreen);

// A feature's name, for the log: "camera", "microphone", "location" and the like.
QString featureName(QWebEnginePage::Feature feature);

} // namespace tavlo
