#pragma once

#include "base/limits.h"

#include <QString>

// What tests need of the log, processes, ports and the simulator pool's stand-ins, without a
// window.
namespace tavlo::test {

// The log file's whole text.
QString logText();
// Whether a process is running (one that ended but is not yet reaped is not).
bool processRuns(qint64 pid);
// The process id a fixture server wrote to `path`, or 0.
qint64 readPid(const QString &path);

// A port nothing listens on now, outside the range the system hands out by itself.
int freePort();
// The limits tests use: the first port one of this test's own, so that test runs on one
// machine never compete for 4777.
Limits testLimits();
// The same with short times, so that tests of a program that never answers do not wait long.
Limits shortLimits();

// The simulator pool as set up (its config exists), or not.
void configurePool(bool configured = true);
// A stand-in pool tool in the resources, a shell script with `body`.
void writePoolTool(const QString &res, const QByteArray &body);

} // namespace tavlo::test
