#pragma once

#include <QUrl>
#include <QWebEnginePage>

#include <optional>

namespace tavlo {

// Whether the page gets a feature it asked for: the studio's own origin may show
// notifications, and lock the mouse in full screen; everything else is denied.
bool grantFeature(const QUrl &origin, QWebEnginePage::Feature feature, const std::optional<QUrl> &studio,
                  bool fullScreen);

// A feature's name, for the log: "camera", "microphone", "location" and the like.
QString featureName(QWebEnginePage::Feature feature);

} // namespace tavlo
