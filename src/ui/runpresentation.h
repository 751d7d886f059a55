#pragma once

#include "base/runstatus.h"

#include <QString>

#include <optional>

// What the window and the desktop show of the studio's run: free functions of the run going.
namespace tavlo {

// "Tavlo Studio", or "Tavlo Studio — Test running" with " (12 of 40)" when its progress is known.
QString windowTitle(const std::optional<RunStatus> &going, const QString &host = {});

// The bar's note while a run goes: "Test running: <name>, 12 of 40", with what is known of it;
// empty without a run.
QString runNote(const std::optional<RunStatus> &going);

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
