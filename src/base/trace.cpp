#include "trace.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QStringList>

Q_LOGGING_CATEGORY(lcStartup, "tavlo.startup", QtWarningMsg)
Q_LOGGING_CATEGORY(lcStall, "tavlo.stall", QtWarningMsg)

namespace tavlo {

namespace {

struct StallWatch
{
    bool on = false;
    long long threshold = 0; // µs
    long long awakeAt = 0;
    QByteArrayList milestones; // during the current turn
};

StallWatch &watch()
{
    static StallWatch state;
    return state;
}

} // namespace

void noteMilestone(const char *phase)
{
    if (watch().on)
        watch().milestones << phase;
}

void watchEventLoopStalls(std::chrono::milliseconds threshold)
{
    if (!lcStall().isDebugEnabled())
        return;
    QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance();
    if (!dispatcher)
        return;
    StallWatch &state = watch();
    state.on = true;
    state.threshold = std::chrono::duration_cast<std::chrono::microseconds>(threshold).count();
    state.awakeAt = monotonicMicros();
    QObject::connect(dispatcher, &QAbstractEventDispatcher::awake, dispatcher, [] {
        watch().awakeAt = monotonicMicros();
    });
    QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, dispatcher, [] {
        StallWatch &state = watch();
        const long long now = monotonicMicros();
        const long long busy = now - state.awakeAt;
        if (busy > state.threshold) {
            qCDebug(lcStall, "stall %.1f ms at %lld during %s", double(busy) / 1000, now,
                    state.milestones.isEmpty() ? "events" : state.milestones.join(", ").constData());
        }
        state.milestones.clear();
    });
}

} // namespace tavlo
