#include "chrome.h"

#include <QCoreApplication>
#include <QStringList>

namespace tavlo {

ChromeFace chromeFace(bool hasUrl, bool updateReady, bool tokenWanted)
{
    // Web view and overlay are opposites, so exactly one of them is unhidden; the bar goes with
    // the web view.
    return {.webViewHidden = !hasUrl,
            .overlayHidden = hasUrl,
            .barHidden = !hasUrl,
            .updateButtonHidden = !updateReady,
            .tokenButtonHidden = !tokenWanted};
}

const char *tokenNote(TokenState token)
{
    switch (token) {
    case TokenState::Unread:
    case TokenState::Present:
        return nullptr;
    case TokenState::Absent:
        return kNoTokenNote;
    case TokenState::Locked:
        return kKeyringLockedNote;
    case TokenState::Silent:
        return kKeyringSilentNote;
    }
    return nullptr;
}

QString barText(const QString &homeVersion, TokenState token, const QString &updateNote, const QString &host)
{
    QStringList parts{
        host.isEmpty()          ? QCoreApplication::translate("tavlo::Chrome", "Studio %1").arg(homeVersion)
        : homeVersion.isEmpty() ? QCoreApplication::translate("tavlo::Chrome", "Studio on %1").arg(host)
                                : QCoreApplication::translate("tavlo::Chrome", "Studio %1 on %2").arg(homeVersion, host)};
    if (const char *note = tokenNote(token))
        parts << QCoreApplication::translate("tavlo::Chrome", note);
    if (!updateNote.isEmpty())
        parts << updateNote;
    return parts.join(u" \u00B7 ");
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
