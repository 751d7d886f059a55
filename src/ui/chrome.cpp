#include "chrome.h"

#include <QCoreApplication>
#include <QStringList>

namespace tavlo {

ChromeFace chromeFace(bool hasUrl, bool updateReady, bool hasToken)
{
    return {.webViewHidden = !hasUrl,
            .overlayHidden = hasUrl,
            .barHidden = !hasUrl,
            .updateButtonHidden = !updateReady,
            .tokenButtonHidden = hasToken};
}

QString barText(const QString &homeVersion, bool hasToken, bool keyringLocked, const QString &updateNote)
{
    QStringList parts{QCoreApplication::translate("tavlo::Chrome", "Studio %1").arg(homeVersion)};
    if (!hasToken)
        parts << QCoreApplication::translate("tavlo::Chrome", keyringLocked ? kKeyringLockedNote : kNoTokenNote);
    if (!updateNote.isEmpty())
        parts << updateNote;
    return parts.join(u" \u00B7 ");
}

OverlayAction overlayAction(PreflightState preflight, bool hasUrl, bool starting, bool ending, bool pageStopped)
{
    if (ending)
        return OverlayAction::None;
    if (pageStopped && hasUrl)
        return OverlayAction::PageStopped;
    if (hasUrl)
        return OverlayAction::None;
    if (preflight == PreflightState::Failed)
        return OverlayAction::TryAgain;
    if (preflight == PreflightState::Passed && !starting)
        return OverlayAction::StartStudio;
    return OverlayAction::None;
}

QString pageFailedStatus(const QString &description)
{
    return QCoreApplication::translate("tavlo::Chrome",
                                       "Studio's page could not be loaded: %1\nQuit Tavlo Studio and open it again.")
        .arg(description);
}

QString pageStoppedStatus(bool killed)
{
    const QString stopped = QCoreApplication::translate("tavlo::Chrome", "The page stopped unexpectedly.");
    return killed ? stopped + u' ' + QCoreApplication::translate("tavlo::Chrome", "It may have run out of memory.")
                  : stopped;
}

} // namespace tavlo
