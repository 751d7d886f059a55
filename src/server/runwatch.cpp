#include "runwatch.h"

#include <QStringList>
#include <QTimer>

namespace tavlo {

namespace {

// After a click or key in the page: the studio has taken what it started by then.
constexpr std::chrono::milliseconds kSoon{400};

RunEnd endOf(const RunStatus &going, const std::optional<RunOutcome> &outcome)
{
    RunEnd end{.name = going.name};
    if (!outcome)
        return end; // Ended: the studio did not say how
    // Copied for every result, though runEndForLog() prints the counts only for a passed or failed
    // run.
    end.passed = outcome->passed;
    end.failed = outcome->failed;
    switch (outcome->result) {
    case RunOutcome::Passed:
        end.kind = RunEnd::Passed;
        break;
    case RunOutcome::Failed:
        end.kind = RunEnd::Failed;
        break;
    case RunOutcome::Stopped:
        end.kind = RunEnd::Stopped;
        break;
    }
    return end;
}

} // namespace

RunWatchStep nextRunWatch(const RunWatchState &state, const RunStatus &answer)
{
    switch (answer.state) {
    case RunState::Active: {
        RunStatus going = answer;
        going.lastRun.reset(); // of the run before
        return {{going}, std::nullopt};
    }
    // Only a run seen going can end here. With one going, None and a last run that passed with 40
    // give an empty state and an end of kind Passed with that count. After a refusal the run stays
    // in the state, so runWatchServerGone() can still end it.
    case RunState::None:
        // A server that takes no request is gone or going: its end, not the run's, says how.
        if (!state.going || answer.refused)
            return {state, std::nullopt};
        return {{}, endOf(*state.going, answer.lastRun)};
    case RunState::Unknown:
        return {state, std::nullopt};
    }
    return {state, std::nullopt};
}

QString runEndForLog(const RunEnd &end)
{
    // Tests whether a count is there, not its value: 38 and 0 give " (38 passed, 0 failed)", and
    // no counts give nothing.
    const auto counts = [&] {
        QStringList said;
        if (end.passed)
            said << QString::number(*end.passed) + u" passed";
        if (end.failed)
            said << QString::number(*end.failed) + u" failed";
        return said.isEmpty() ? QString() : u" (" + said.join(u", ") + u')';
    };
    switch (end.kind) {
    case RunEnd::Passed:
        return u"passed"_qs + counts();
    case RunEnd::Failed:
        return u"failed"_qs + counts();
    case RunEnd::Stopped:
        return QStringLiteral("stopped");
    case RunEnd::Ended:
        return QStringLiteral("ended; the studio did not say how");
    case RunEnd::StudioStopped:
        return QStringLiteral("ended with the studio");
    }
    return {};
}

RunWatchStep runWatchServerGone(const RunWatchState &state, bool quietly)
{
    // The empty step still forgets the run; quitting quietly only leaves out the end.
    if (!state.going || quietly)
        return {};
    return {{}, RunEnd{.kind = RunEnd::StudioStopped, .name = state.going->name}};
}

RunWatchStep runWatchHostSaid(const RunWatchState &state, const std::optional<RunStatus> &run,
                              const std::optional<RunEnd> &lastRun)
{
    if (!state.going)
        return {state, std::nullopt};
    if (run && run->state == RunState::Active) {
        RunStatus going = *run;
        going.lastRun.reset();
        return {{going}, std::nullopt};
    }
    const bool sameRun =
        lastRun && (lastRun->name.isEmpty() || state.going->name.isEmpty() || lastRun->name == state.going->name);
    if (!sameRun)
        return {};
    RunEnd end = *lastRun;
    if (end.name.isEmpty())
        end.name = state.going->name;
    return {{}, end};
}

RunWatch::RunWatch(std::chrono::milliseconds idle, std::chrono::milliseconds running, StatusRead readStatus,
                   QObject *parent)
    : QObject(parent)
    , m_readStatus(std::move(readStatus))
    , m_idle(idle)
    , m_running(running)
    , m_poll(new QTimer(this))
{
    setObjectName(QStringLiteral("runWatch"));
    m_poll->setInterval(idle);
    m_poll->setTimerType(Qt::VeryCoarseTimer); // a second either way does not matter
    connect(m_poll, &QTimer::timeout, this, &RunWatch::ask);
    m_soon = new QTimer(this);
    m_soon->setSingleShot(true);
    m_soon->setInterval(kSoon);
    connect(m_soon, &QTimer::timeout, this, [this] {
        askNow();
        if (std::exchange(m_touchedAgain, false))
            m_soon->start();
    });
}

void RunWatch::askSoon()
{
    if (!m_serverRuns)
        return;
    if (m_soon->isActive())
        m_touchedAgain = true;
    else
        m_soon->start();
}

void RunWatch::follow(bool serverRuns, bool pageShown)
{
    if (!serverRuns) {
        m_pageShown = false;
        if (!std::exchange(m_serverRuns, false))
            return;
        // The server stopped, restarts or ends, or the application quits: whatever it ran ends.
        m_poll->stop();
        m_soon->stop();
        ++m_generation;
        m_asking = false;
        const bool quietly = std::exchange(m_quietly, false);
        // Where only the place tells a run's end, the run is kept as it was last seen.
        if (!m_endsWithServer && !quietly && m_state.going)
            m_kept = true;
        else
            apply(runWatchServerGone(m_state, quietly));
        Q_EMIT runState(RunState::None);
        return;
    }
    if (!std::exchange(m_serverRuns, true)) {
        m_quietly = false;
        m_poll->start(m_idle);
    }
    // Known at once when the page shows, not a poll later.
    if (pageShown && !std::exchange(m_pageShown, true))
        ask();
    m_pageShown = pageShown;
}

void RunWatch::ask()
{
    if (m_asking)
        return;
    m_asking = true;
    m_readStatus([this, generation = m_generation](const RunStatus &answer) {
        if (generation != m_generation)
            return;
        m_asking = false;
        // A run kept since the server went from sight is told by the first answer that says
        // something, or by the host's word: an unreadable status tells nothing of it.
        if (answer.state != RunState::Unknown)
            m_kept = false;
        apply(nextRunWatch(m_state, answer));
        Q_EMIT runState(answer.state);
    });
}

void RunWatch::apply(const RunWatchStep &step)
{
    const bool changedNow = step.state != m_state;
    m_state = step.state;
    // A run going is followed closely (on a host by its program, which says each change);
    // otherwise now and then.
    if (m_serverRuns) {
        const std::chrono::milliseconds interval = m_state.going ? m_running : m_idle;
        if (m_state.going && !m_endsWithServer)
            m_poll->stop();
        else if (!m_poll->isActive() || m_poll->intervalAsDuration() != interval)
            m_poll->start(interval);
    }
    if (changedNow)
        Q_EMIT changed();
    if (step.ended)
        Q_EMIT ended(*step.ended);
}

void RunWatch::hostSaid(const std::optional<RunStatus> &run, const std::optional<RunEnd> &lastRun)
{
    if (!std::exchange(m_kept, false))
        return;
    apply(runWatchHostSaid(m_state, run, lastRun));
}

void RunWatch::endedThere(const RunEnd &end)
{
    if (!m_state.going)
        return;
    m_kept = false;
    // A read under way was asked before the end: its answer would see the run going again.
    ++m_generation;
    m_asking = false;
    RunEnd told = end;
    if (told.name.isEmpty())
        told.name = m_state.going->name;
    apply({{}, told});
}

void RunWatch::heard(const RunStatus &run)
{
    // Its end is told by endedThere(), as the host words it.
    if (!m_serverRuns || m_endsWithServer || run.state != RunState::Active)
        return;
    apply(nextRunWatch(m_state, run));
    Q_EMIT runState(run.state);
}

void RunWatch::forget()
{
    m_kept = false;
    if (m_state.going)
        apply({});
}

} // namespace tavlo
