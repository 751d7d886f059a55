#pragma once

#include "base/runstatus.h"

#include <QByteArray>

namespace tavlo {

// The most characters of a run's name that are shown; a longer one is cut.
inline constexpr qsizetype kRunNameShown = 80;
// A "name" longer than this is not one: it is not shown at all.
inline constexpr qsizetype kRunNameRead = 1024;

// What a status document tells. A JSON object whose member `activeRun` is present and not null
// is an active run, and an object without one is none; anything else cannot be read (Unknown).
// Beside that, each only when present and sound, else left out:
// - `activeRun.name`: text, shown without control characters and cut to 80 characters;
// - `activeRun.done` and `activeRun.total`: whole numbers, 0 <= done <= total, total > 0;
// - `lastRun`: an object whose `result` is "passed", "failed" or "stopped", with `passed` and
//   `failed` counts (whole numbers from 0) when given.
RunStatus runStatusOf(const QByteArray &body);
RunState runStateOf(const QByteArray &body);

// A run's name as it may be shown: without control characters (line breaks, direction
// overrides), trimmed, and cut to kRunNameShown characters; empty for one over kRunNameRead.
QString shownRunName(const QString &name);

} // namespace tavlo
