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
                   std::function<void(const RunStatus &)> answer);

// The same question, answered before this returns, for the one asker that cannot wait for the
// event loop: the session manager, which waits for the application's answer. It runs no event
// loop (nothing else of the application runs meanwhile) and takes at most `limit`.
RunState readActiveRunNow(const QUrl &page, std::chrono::milliseconds limit);

// What an HTTP response to the status request says: a 2xx answer's document, read whole (by its
// length, its chunks, or up to the connection's end when `ended`); anything else is Unknown.
RunState runStateOfResponse(const QByteArray &response, bool ended);

} // namespace tavlo
