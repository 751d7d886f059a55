#pragma once

#include <QUrl>

#include <chrono>
#include <functional>

class QNetworkAccessManager;
class QObject;

namespace tavlo {

// Asks the studio server at `page` for its status document ("api/status") and calls `answer`
// in `context` with whether a test run is active. No answer within the limit, any failure, or
// a document without a run all read as false. Nothing waits: the answer comes later.
void readActiveRun(QNetworkAccessManager &network, const QUrl &page, std::chrono::milliseconds limit, QObject *context,
                   std::function<void(bool)> answer);

} // namespace tavlo
