#pragma once

#include <QByteArray>
#include <QUrl>

#include <chrono>
#include <optional>

namespace tavlo {

// The body of an HTTP GET of `url`, read synchronously within `limit`; nothing on any failure
// (no connection, no answer in time, a status other than 2xx).
std::optional<QByteArray> fetchBody(const QUrl &url, std::chrono::milliseconds limit);

} // namespace tavlo
