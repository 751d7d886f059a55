#include "trace.h"

#include <QCoreApplication>
#include <QStringList>
#include <QTimer>

#include <memory>

Q_LOGGING_CATEGORY(lcStartup, "tavlo.startup", QtWarningMsg)
Q_LOGGING_CATEGORY(lcStall, "tavlo.stall", QtWarningMsg)

namespace tavlo {

namespace {

struct StallWatch
{
    bool on = false;
    QByteArrayList milestones; // since the last tick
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
    // A tick every few milliseconds: a tick that comes late measures how long the loop was
    // kept from running. Only while benchmarks ask for it.
    constexpr auto tick = std::chrono::milliseconds(5);
    watch().on = true;
    auto *timer = new QTimer(QCoreApplication::instance());
    timer->setTimerType(Qt::PreciseTimer);
    timer->setInterval(tick);
    auto last = std::make_shared<long long>(monotonicMicros());
    const long long limit = std::chrono::duration_cast<std::chrono::microseconds>(threshold + tick).count();
    QObject::connect(timer, &QTimer::timeout, timer, [last, limit] {
        StallWatch &state = watch();
        const long long now = monotonicMicros();
        const long long gap = now - *last;
        *last = now;
        if (gap > limit) {
            qCDebug(lcStall, "stall %.1f ms at %lld during %s", double(gap) / 1000, now,
                    state.milestones.isEmpty() ? "events" : state.milestones.join(", ").constData());
        }
        state.milestones.clear();
    });
    timer->start();
}

} // namespace tavlo
