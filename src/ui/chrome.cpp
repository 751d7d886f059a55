#include "chrome.h"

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

QString barText(const QString &homeVersion, bool hasToken, const QString &updateNote)
{
    QStringList parts{u"Studio " + homeVersion};
    if (!hasToken)
        parts << QString::fromUtf8(kNoTokenNote);
    if (!updateNote.isEmpty())
        parts << updateNote;
    return parts.join(u" \u00B7 ");
}

OverlayAction overlayAction(PreflightState preflight, bool hasUrl, bool starting, bool ending)
{
    if (ending || hasUrl)
        return OverlayAction::None;
    if (preflight == PreflightState::Failed)
        return OverlayAction::TryAgain;
    if (preflight == PreflightState::Passed && !starting)
        return OverlayAction::StartStudio;
    return OverlayAction::None;
}

QString pageFailedStatus(const QString &description)
{
    return u"Studio's page could not be loaded: " + description + u"\nQuit Tavlo Studio and open it again.";
}

} // namespace tavlo
