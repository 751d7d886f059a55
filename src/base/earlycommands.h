#pragma once

#include <QString>
#include <QStringList>

#include <chrono>
#include <vector>

#include <sys/types.h>

class QObject;

namespace tavlo {

class AdoptedCommand;

// An outside command started before the application object existed. Its output, standard
// output and error together, waits in a pipe for the Command that takes it over.
struct EarlyChild
{
    QString program;
    QStringList arguments;
    pid_t pid = -1;
    int output = -1; // the pipe's read end, non-blocking and closed on exec
    long long spawnedAt = 0; // monotonicMicros(): time limits count from here
};

// The launch's first commands ("choose", `node --version`), started in main while the toolkit
// and the web engine load, for the parts that would otherwise start them once the event loop
// runs: they take them over instead. Before the application object exists no QProcess, timer
// or socket notifier works, so these are spawned with posix_spawn and plain pipes.
//
// Each runs under the trampoline (tavlo-server-guard --child-of), which gives it the
// parent-death signal that posix_spawn cannot: it ends with the application however that ends.
class EarlyCommands
{
public:
    explicit EarlyCommands(QString trampoline);
    // Children nobody took are killed and reaped.
    ~EarlyCommands();
    EarlyCommands(const EarlyCommands &) = delete;
    EarlyCommands &operator=(const EarlyCommands &) = delete;

    // Spawns `program arguments`; false when it could not be (it then starts later, as usual).
    bool start(const QString &program, const QStringList &arguments);

    // The child started for exactly this command line, handed over once and whole, as a
    // command owned by `parent` that reports once started; none when none was.
    AdoptedCommand *take(const QString &program, const QStringList &arguments, std::chrono::milliseconds limit,
                         QObject *parent);

private:
    const QString m_trampoline;
    std::vector<EarlyChild> m_children;
};

} // namespace tavlo
