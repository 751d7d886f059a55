/*
 * Decides which browser features a page may use and gives each a readable name. Nothing is granted
 * before the studio's address is known, nor to another host or port.
 */
#include "permissions.h"

#include "ui/navigation.h"

namespace tavlo {

bool grantFeature(const QUrl &origin, QWebEnginePage::Feature feature, const std::optional<QUrl> &studio,
                  bool fullScreen)
{
    if (!studio || !onStudioServer(origin, *studio))
        return false;
    // Mouse lock depends on full screen at the moment of asking; features not named here are
    // refused.
    return feature == QWebEnginePage::Notifications || (feature == QWebEnginePage::MouseLock && fullScreen);
}

QString featureName(QWebEnginePage::Feature feature)
{
    switch (feature) {
    case QWebEnginePage::Notifications:
        return QStringLiteral("notifications");
    case QWebEnginePage::Geolocation:
        return QStringLiteral("location");
    case QWebEnginePage::MediaAudioCapture:
        return QStringLiteral("microphone");
    case QWebEnginePage::MediaVideoCapture:
        return QStringLiteral("camera");
    case QWebEnginePage::MediaAudioVideoCapture:
        return QStringLiteral("camera and microphone");
    case QWebEnginePage::MouseLock:
        return QStringLiteral("mouse lock");
    case QWebEnginePage::DesktopVideoCapture:
    case QWebEnginePage::DesktopAudioVideoCapture:
        return QStringLiteral("screen capture");
    }
    // Reached by values without a case above, so a feature added by a newer Qt still gets a name,
    // with its number.
    return QStringLiteral("feature ") + QString::number(int(feature));
}

} // namespace tavlo
