#pragma once

#include <QUrl>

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

} // namespace tavlo
