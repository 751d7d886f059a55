#pragma once

#include "base/platform.h"

#include <QCoreApplication>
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

// `tokenWanted`: the token button is offered (the token is known to be missing or unusable).
ChromeFace chromeFace(bool hasUrl, bool updateReady, bool tokenWanted);

// The token's notes, in English; tokenNote's callers translate them in the "tavlo::Chrome" context.
inline constexpr auto kNoTokenNote =
    QT_TRANSLATE_NOOP("tavlo::Chrome", "No invite token: lines that are not a fixed phrase run as goals.");

inline constexpr auto kKeyringLockedNote =
    QT_TRANSLATE_NOOP("tavlo::Chrome", "The keyring is locked: the invite token was not read.");

inline constexpr auto kKeyringSilentNote =
    QT_TRANSLATE_NOOP("tavlo::Chrome", "The keyring did not answer: the invite token was not read.");

// The note for a token that could not be used, if any: the keyring's own when it kept the
// token locked away or did not answer.
const char *tokenNote(TokenState token);

// "Studio <version>" ("Studio <version> on <host>" for one on another machine), then the
// token's note, then the update note, joined by " · ".
QString barText(const QString &homeVersion, TokenState token, const QString &updateNote, const QString &host = {});

// The overlay's text after a page failed to load before any content arrived.
QString pageFailedStatus(const QString &description);

// The button under the overlay's text, if any.
enum class OverlayAction {
    None,
    StartStudio, // no server runs, or its page failed: start it again
    TryAgain, // the checks before the first start failed: run them again
    PageStopped, // the page's process died twice: "Reload Page", "Restart Studio", "Show Log"
};

// The overlay's text when the page's process died again soon after it was brought back.
QString pageStoppedStatus(bool killed);

} // namespace tavlo
