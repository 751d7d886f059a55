#pragma once

#include "base/runstatus.h"

#include <QString>

#include <optional>

// What the window and the desktop show of the studio's run: free functions of the run going.
namespace tavlo {

// "Tavlo Studio", or "Tavlo Studio — Test running" with " (12 of 40)" when its progress is known.
// `lastSeen`: the host is out of reach, and the run is what was seen last ("Test running when
// last seen").
QString windowTitle(const std::optional<RunStatus> &going, const QString &host = {}, bool lastSeen = false);

// The bar's note while a run goes: "Test running: <name>, 12 of 40", with what is known of it;
// empty without a run. `lastSeenOn`: the host out of reach, where the run was seen last ("Test
// running on buildmac when last seen: <name>, 12 of 40").
QString runNote(const std::optional<RunStatus> &going, const QString &lastSeenOn = {});

// The task bar's progress, from 0 to 1, while a run with progress goes.
std::optional<double> runProgress(const std::optional<RunStatus> &going);

// What the desktop's notification says of a run's end: how it ended, and its name.
struct RunEndNotice
{
    QString title;
    QString body;
    bool operator==(const RunEndNotice &) const = default;
};
RunEndNotice runEndNotice(const RunEnd &end);

} // namespace tavlo
