#pragma once

#include <QLoggingCategory>

#include <chrono>

// Milestones of a launch for the benchmarks, off unless QT_LOGGING_RULES turns on
// "tavlo.startup.debug". Times are the monotonic clock in microseconds, the clock that
// other processes on this machine read too.
Q_DECLARE_LOGGING_CATEGORY(lcStartup)
// Stalls of the main thread's event loop, off unless "tavlo.stall.debug" is on.
Q_DECLARE_LOGGING_CATEGORY(lcStall)

namespace tavlo {

inline long long monotonicMicros()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Notes a milestone for the stall monitor, which names the stall it happened in after it.
void noteMilestone(const char *phase);

#define TAVLO_TRACE(phase)                                                                                             \
    do {                                                                                                               \
        qCDebug(lcStartup, "%s %lld", phase, tavlo::monotonicMicros());                                                \
        tavlo::noteMilestone(phase);                                                                                   \
    } while (false)

// When "tavlo.stall.debug" is on, reports every time the main event loop was kept from
// running for longer than `threshold`, with the milestones noted meanwhile:
// "stall <ms> ms at <µs> during <milestones>".
void watchEventLoopStalls(std::chrono::milliseconds threshold);

} // namespace tavlo
