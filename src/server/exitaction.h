#pragma once

#include <chrono>

namespace tavlo {

struct ExitFacts
{
    bool isCurrentChild = true; // false once stop() or a later start() took over
    bool portTaken = false; // a port-taken marker appeared in the output
    int port = 4777; // the port this launch asked for
    int status = 0; // exit code, or the signal number
    bool builtin = true; // the launch ran the built-in bundle
    std::chrono::milliseconds ranFor{0};
};

enum class ExitAction {
    Ignore, // log only: the child was stopped or replaced
    RetryFreePort, // start(0)
    MarkBadAndRestart,
    Stopped, // "Studio stopped."
    StoppedWithAlert, // "Studio stopped." and the end of the output
};

inline constexpr std::chrono::seconds kFailsAtOnce{10};

constexpr ExitAction exitAction(const ExitFacts &f)
{
    if (!f.isCurrentChild)
        return ExitAction::Ignore;
    if (f.portTaken && f.port != 0)
        return ExitAction::RetryFreePort;
    if (f.status != 0 && !f.builtin && f.ranFor < kFailsAtOnce)
        return ExitAction::MarkBadAndRestart;
    return f.status != 0 ? ExitAction::StoppedWithAlert : ExitAction::Stopped;
}

} // namespace tavlo
