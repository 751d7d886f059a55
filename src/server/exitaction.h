#pragma once

#include <QMetaType>
#include <QString>

#include <chrono>

namespace tavlo {

// What is known when one server launch has ended.
struct ExitFacts
{
    bool isCurrentChild = true; // false once stop() or a later start() took over
    bool startFailed = false; // the program could not be started at all
    bool portTaken = false; // a port-taken marker appeared in the output
    int port = 4777; // the port this launch asked for
    int status = 0; // exit code, or the signal number
    bool crashed = false; // ended by a signal
    bool builtin = true; // the launch ran the built-in bundle
    std::chrono::milliseconds ranFor{0};
    QString detail; // the end of the output, or why the program could not be started
};

enum class ExitAction {
    Ignore, // log only: the child was stopped or replaced
    RetryFreePort, // start(0)
    MarkBadAndRestart,
    Stopped, // "Studio stopped."
    StoppedWithAlert, // "Studio stopped." and the end of the output
    CouldNotStart, // "Could not start Studio" and the reason
};

inline constexpr std::chrono::seconds kFailsAtOnce{10};

inline ExitAction exitAction(const ExitFacts &f)
{
    if (!f.isCurrentChild)
        return ExitAction::Ignore;
    if (f.startFailed) // a staged bundle that cannot even be launched is as broken as one that fails at once
        return f.builtin ? ExitAction::CouldNotStart : ExitAction::MarkBadAndRestart;
    if (f.portTaken && f.port != 0)
        return ExitAction::RetryFreePort;
    // A signal is a failure whatever number it leaves behind.
    const bool failed = f.status != 0 || f.crashed;
    if (failed && !f.builtin && f.ranFor < kFailsAtOnce)
        return ExitAction::MarkBadAndRestart;
    return failed ? ExitAction::StoppedWithAlert : ExitAction::Stopped;
}

} // namespace tavlo

Q_DECLARE_METATYPE(tavlo::ExitAction)
