#pragma once

#include "server/statusdocument.h"

#include <QUrl>

#include <chrono>
#include <functional>

class QNetworkAccessManager;
class QObject;

namespace tavlo {

// The most of a status document that is read; a longer one is an unknown answer.
inline constexpr qint64 kMaxStatusBytes = 1024 * 1024;

// Asks the studio server at `page` for its status document ("api/status") and calls `answer`
// in `context` with what it says. The document is read as it arrives and never beyond
// kMaxStatusBytes. Nothing waits: the answer comes later.
void readActiveRun(QNetworkAccessManager &network, const QUrl &page, std::chrono::milliseconds limit, QObject *context,
                   std::function<void(RunState)> answer);

} // namespace tavlo
