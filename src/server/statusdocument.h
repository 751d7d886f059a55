#pragma once

#include <QByteArray>

namespace tavlo {

// What the studio server said about a test run.
enum class RunState {
    None, // no run: no server, a refused connection, or a document that names none
    Active,
    // It did not say: no complete answer in time, one too long to read, an HTTP error, or a
    // document that cannot be read. Asked about as a run may be going.
    Unknown,
};

// What a status document tells: a JSON object whose member `activeRun` is present and not
// null is an active run, and an object without one is none; anything else cannot be read.
RunState runStateOf(const QByteArray &body);

} // namespace tavlo
