#pragma once

#include "server/oneoffssh.h"

#include <QObject>

#include <functional>

namespace tavlo {

// The host's log, its last 200 lines, read through ssh (the connection that is up, when one
// is): `done` in `context` with the text, or "" with what went wrong.
void readHostLog(const OneOffSsh &ssh, QObject *context,
                 std::function<void(const QString &log, const QString &error)> done);

} // namespace tavlo
