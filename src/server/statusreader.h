#pragma once

#include <QUrl>

#include <chrono>
#include <functional>

class QNetworkAccessManager;
class QObject;

namespace tavlo {

// What the studio server said about a test run.
enum class RunState {
    None, // no run: no server, a refused connection, an HTTP error, or a document without one
    Active,
    Unknown, // it took the request but gave no complete answer in time, or one too long to read
};

// The most of a status document that is read; a longer one is an unknown answer.
inline constexpr qint64 kMaxStatusBytes = 1024 * 1024;

// Asks the studio server at `page` for its status document ("api/status") and calls `answer`
// in `context` with what it says. The document is read as it arrives and never beyond
// kMaxStatusBytes. Nothing waits: the answer comes later.
void readActiveRun(QNetworkAccessManager &network, const QUrl &page, std::chrono::milliseconds limit, QObject *context,
                   std::function<void(RunState)> answer);

} // namespace tavlo
