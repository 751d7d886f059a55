#pragma once

#include <QString>

namespace tavlo {

// Which parts of the window are seen; worked out from state at every use, never stored.
struct ChromeFace
{
    bool webViewHidden;
    bool overlayHidden;
    bool barHidden;
    bool updateButtonHidden;
    bool tokenButtonHidden;
    bool operator==(const ChromeFace &) const = default;
};

ChromeFace chromeFace(bool hasUrl, bool updateReady, bool hasToken);

inline constexpr auto kNoTokenNote = "No invite token: lines that are not a fixed phrase run as goals.";

inline constexpr auto kKeyringLockedNote = "The keyring is locked: the invite token was not read.";

// "Studio <version>", then the no-token note (the keyring's when a locked keyring keeps the
// token), then the update note, joined by " · ".
QString barText(const QString &homeVersion, bool hasToken, bool keyringLocked, const QString &updateNote);

// The overlay's text after a page failed to load before any content arrived.
QString pageFailedStatus(const QString &description);

// The button under the overlay's text, if any.
enum class OverlayAction {
    None,
    StartStudio, // no server runs, or its page failed: start it again
    TryAgain, // the checks before the first start failed: run them again
    PageStopped, // the page's process died twice: "Reload Page", "Restart Studio", "Show Log"
};
enum class PreflightState { Running, Passed, Failed };
OverlayAction overlayAction(PreflightState preflight, bool hasUrl, bool starting, bool ending,
                            bool pageStopped = false);

// The overlay's text when the page's process died again soon after it was brought back.
QString pageStoppedStatus(bool killed);

} // namespace tavlo
