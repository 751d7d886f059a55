#pragma once

#include "base/config.h"

#include <QProcessEnvironment>

#include <optional>

namespace tavlo {

inline constexpr auto kServerPath = "/usr/bin:/bin:/usr/sbin:/sbin:/opt/homebrew/bin:/usr/local/bin";

// The studio server's whole environment: `base` with a fixed PATH, the pool tool, the
// agent-device command line, and the hub service variables only when both a token and a
// hub address exist (removed otherwise, so inherited values never reach the server).
QProcessEnvironment childEnv(QProcessEnvironment base, const Locations &where, const std::optional<QString> &token,
                             const QString &hubUrl);

} // namespace tavlo
