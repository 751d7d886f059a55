#pragma once

#include <QString>

#include <optional>

// The studio's test run, as its status document tells it: the words every part of the
// application uses for it, from the server's read to what the window shows.
namespace tavlo {

// What the studio server said about a test run.
enum class RunState {
    None, // no run: no server, a refused connection, or a document that names none
    Active,
    // It did not say: no complete answer in time, one too long to read, an HTTP error, or a
    // document that cannot be read. Asked about as a run may be going.
    Unknown,
};

// How far a run has come: 0 <= done <= total, total > 0.
struct RunProgress
{
    int done = 0;
    int total = 0;
    bool operator==(const RunProgress &) const = default;
};

// How the latest run ended, as the studio said.
struct RunOutcome
{
    enum Result { Passed, Failed, Stopped };
    Result result = Passed;
    std::optional<int> passed = {};
    std::optional<int> failed = {};
    bool operator==(const RunOutcome &) const = default;
};

// What a status document says: whether a run is active, and the details it gave soundly.
struct RunStatus
{
    RunState state = RunState::None;
    QString name = {}; // cleaned and cut for showing; empty when not said
    std::optional<RunProgress> progress = {};
    std::optional<RunOutcome> lastRun = {}; // how the latest run ended, when said
    // No run because no server took the request: it is gone, or going, and said nothing of a
    // run's end.
    bool refused = false;
    bool operator==(const RunStatus &) const = default;
};

// How a run that was seen going came to its end.
struct RunEnd
{
    enum Kind {
        Passed,
        Failed,
        Stopped, // the studio stopped the run (its user did)
        Ended, // it ended, and the studio did not say how
        StudioStopped, // the studio server ended with it running
    };
    Kind kind = Ended;
    std::optional<int> passed = {};
    std::optional<int> failed = {};
    QString name = {};
    bool operator==(const RunEnd &) const = default;
};

} // namespace tavlo
