#pragma once

#include <QObject>

#include <functional>
#include <initializer_list>

namespace tavlo {

// From now on a termination request from outside (SIGTERM, SIGINT, and the others named) calls
// `call` on the event loop, in `context`. The handler only writes a byte, so the request is
// served at every moment and the rest is done by the event loop. Once a process.
void onTerminationSignals(QObject *context, std::function<void()> call, std::initializer_list<int> signalNumbers);

} // namespace tavlo
