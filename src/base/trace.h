#pragma once

#include <QLoggingCategory>

#include <chrono>

// Milestones of a launch for the benchmarks, off unless QT_LOGGING_RULES turns on
// "tavlo.startup.debug". Times are the monotonic clock in microseconds, the clock that
// other processes on this machine read too.
Q_DECLARE_LOGGING_CATEGORY(lcStartup)

namespace tavlo {

inline long long monotonicMicros()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

#define TAVLO_TRACE(phase) qCDebug(lcStartup, "%s %lld", phase, tavlo::monotonicMicros())

} // namespace tavlo
