// Preloaded into the real binary by a test: the process crashes inside the application object's
// destructor, where Qt runs its post routines, as the web engine's own teardown can.
#include <QCoreApplication>

#include <csignal>

namespace {
__attribute__((constructor)) void crashAtTeardown()
{
    qAddPostRoutine([] { std::raise(SIGSEGV); });
}
} // namespace
