// Launching the studio server, finding its address, and handling its end.
#include "app/commandrunner.h"
#include "app/log.h"
#include "app/studio.h"
#include "app/trace.h"
#include "server/childenv.h"
#include "server/codebundle.h"
#include "server/exitaction.h"
#include "server/serverprocess.h"
#include "server/statusdocument.h"
#include "server/statusfetch.h"

#include <QProcessEnvironment>
#include <QScopeGuard>

#ifdef Q_OS_LINUX
#include <csignal>
#include <fcntl.h>
#include <sys/prctl.h>
#include <unistd.h>
#endif

namespace tavlo {

namespace {

// How long stop() waits, blocking its caller, before it kills the server.
constexpr auto kStopGrace = std::chrono::seconds(5);
constexpr auto kStatusReadLimit = std::chrono::seconds(5);

} // namespace

// Asks the chooser, run with Node, which bundle to use, and falls back to the built-in one when
// the answer names none or names one marked bad here. The built-in bundle is exempt from the bad
// list, as there is nothing left to fall back to.
void Studio::chooseCode()
{
    const CommandResult result = run(m_where.node(), chooseArgs(m_where, appVersion(m_where.res)));
    std::optional<CodeBundle> bundle = chosenBundle(parseLine(result.out));
    if (!bundle) {
        log(u"choose failed: " + result.out + u"\n");
    } else if (!bundle->builtin && m_markedBad.contains(bundle->version)) {
        log(u"bundle " + bundle->version + u" was marked bad and chosen again: using the built-in bundle\n");
        bundle.reset();
    }
    if (!bundle)
        bundle = CodeBundle{m_where.builtinHome(), appVersion(m_where.res), true};
    // Set together, as they describe one launch: start() runs from m_home, and onServerExit()
    // judges and marks by the other two.
    m_home = bundle->home;
    m_homeVersion = bundle->version;
    m_homeIsBuiltin = bundle->builtin;
}

// Launches a server on `port` with a freshly chosen bundle and waits until the process has started
// or failed to. The page is not loaded here but in onOutput(), once the server has printed its
// address.
void Studio::start(int port)
{
    // onOutput() takes an address only while this is empty, so one left from the last launch would
    // hide the new one.
    m_url.reset();
    updateChrome();
    chooseCode();
    TAVLO_TRACE("bundle chosen");
    log(u"start port " + QString::number(port) + u" code " + m_homeVersion + u" " + m_home + u"\n");
    setStatus(QStringLiteral("Starting…"));
    m_startedAt = m_platform.clock.now();

    auto *process = new ServerProcess(port, this);
    process->setProgram(m_where.node());
    process->setArguments({m_home + u"/studio/studio.mjs", QStringLiteral("--no-open"),
                           QStringLiteral("--exit-when-stdin-closes"), QStringLiteral("--port"),
                           QString::number(port)});
    process->setWorkingDirectory(m_home);
    process->setProcessEnvironment(
        childEnv(QProcessEnvironment::systemEnvironment(), m_where, m_platform.tokens.readKey(), hubURL(m_where.res)));
    // Error output comes through the same channel, so the scanner sees addresses and port markers
    // from both, and the alert's tail shows both.
    process->setProcessChannelMode(QProcess::MergedChannels);
#ifdef Q_OS_LINUX
    // Runs in the child between fork and exec, where only async-signal-safe calls are allowed:
    // keep it to plain system calls, without Qt or allocation. Standard output is already the pipe
    // by then. The results are not checked; if the resize to 1 MiB is refused, the pipe keeps its
    // size.
    process->setChildProcessModifier([] {
        // A roomier output pipe lets a talkative server write ahead, and us read in larger
        // pieces; and the server ends with us even when we are killed.
        ::fcntl(STDOUT_FILENO, F_SETPIPE_SZ, 1 << 20);
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    });
#endif
    connect(process, &QProcess::readyReadStandardOutput, this, [this, process] { readOutput(process); });
    // Queued, so that a child ended by stop() is handled after stop() has cleared `child`.
    connect(
        process, &QProcess::finished, this,
        [this, process](int code, QProcess::ExitStatus status) {
            // The reason, 1 for a normal exit and 2 for a crash, only goes to the log;
            // exitAction() does not get it.
            onServerExit(process, code, status == QProcess::NormalExit ? 1 : 2);
        },
        Qt::QueuedConnection);

    // Opened for writing too, since the server was told to exit when its input closes; stop()
    // closes it as its first request.
    process->start(QIODevice::ReadWrite);
    if (!process->waitForStarted(-1)) {
        // Read before the delete, as the error belongs to the process. A process that never
        // started emits no `finished`, so onServerExit() would not clean it up.
        const CommandResult failure = commandResult(*process);
        delete process;
        alert(QStringLiteral("Could not start Studio"), failure.out);
        return;
    }
    m_child = process;
    m_stdinPipe = process;
    TAVLO_TRACE("server started");
    Q_EMIT serverStarted(port);
}

void Studio::readOutput(ServerProcess *process)
{
    // Zero means startup tracing is off, and onOutput() then skips its timing line.
    m_outputArrived = lcStartup().isDebugEnabled() ? monotonicMicros() : 0;
    const QByteArray chunk = process->readAll();
    if (chunk.isEmpty())
        return;
    logBytes(chunk);
    process->output().feed(chunk);
    // Late output of a server that was stopped or replaced never names the page.
    if (process == m_child)
        onOutput(process);
}

void Studio::onOutput(ServerProcess *process)
{
    // The address counts once per launch; later chunks return here and do not load the page again.
    if (m_url || !process->output().address())
        return;
    m_url = QUrl(*process->output().address());
    loadPage(*m_url);
    if (m_outputArrived) {
        const long long now = monotonicMicros();
        qCDebug(lcStartup, "address found %lld after %lld", now, now - m_outputArrived);
    }
    refreshStatus();
    reopen();
    TAVLO_TRACE("page requested");
}

void Studio::onServerExit(ServerProcess *process, int status, int reason)
{
    // Must come before the facts are gathered: a port-taken marker or the error text is often in
    // the last bytes, and both portTaken() and tail() depend on them.
    readOutput(process); // what the server wrote last may still be buffered
    // Covers each way out, the early return included. Deletion waits for the event loop, as the
    // alert below still reads the tail.
    const auto release = qScopeGuard([process] { process->deleteLater(); });
    log(u"studio exited: status " + QString::number(status) + u" reason " + QString::number(reason) + u"\n");
    TAVLO_TRACE("server exited");

    // Gathered before anything is reset: m_child is cleared below, and a restart overwrites
    // m_homeIsBuiltin and m_startedAt.
    const ExitFacts facts{
        .isCurrentChild = process == m_child,
        .portTaken = process->output().portTaken(),
        .port = process->port(),
        .status = status,
        .builtin = m_homeIsBuiltin,
        .ranFor = std::chrono::duration_cast<std::chrono::milliseconds>(m_platform.clock.now() - m_startedAt),
    };
    const ExitAction action = exitAction(facts);
    if (action == ExitAction::Ignore)
        return;

    // Cleared before the action, because start() sets the next child; clearing afterwards would
    // lose it. Likewise serverExited goes out before the serverStarted of a restart.
    m_child = nullptr;
    m_url.reset();
    updateChrome();
    Q_EMIT serverExited();
    switch (action) {
    case ExitAction::Ignore:
        break;
    case ExitAction::RetryFreePort:
        start(0);
        break;
    case ExitAction::MarkBadAndRestart:
        // Marked first, because start() chooses the code again and chooseCode() consults the mark.
        // If version A fails and the chooser still answers A, the built-in bundle runs instead.
        markBad(m_homeVersion);
        start(kStudioPort);
        break;
    case ExitAction::Stopped:
    case ExitAction::StoppedWithAlert:
        setStatus(QStringLiteral("Studio stopped."));
        if (action == ExitAction::StoppedWithAlert)
            alert(QStringLiteral("Studio stopped"), process->output().tail());
        break;
    }
}

void Studio::markBad(const QString &version)
{
    log(u"bundle " + version + u" failed to start: marking it bad\n");
    // Kept in memory as well as told to the tool, whose result is not looked at: should that
    // command fail, the version is still refused while this object lives.
    m_markedBad.insert(version);
    run(m_where.node(), badArgs(m_where, version));
}

// Asks the server to end in two ways, by closing its input and by terminate(), and returns once it
// has ended.
void Studio::stop()
{
    log(QStringLiteral("stop() called by app\n"));
    if (m_stdinPipe)
        m_stdinPipe->closeWriteChannel();
    // No longer the current child: what it writes while it ends only goes to the log.
    ServerProcess *ending = m_child;
    m_child = nullptr;
    if (ending && ending->state() != QProcess::NotRunning) {
        ending->terminate();
        // The server ends when its input closes; one that ignores both requests is killed.
        if (!ending->waitForFinished(int(std::chrono::milliseconds(kStopGrace).count()))) {
            ending->kill();
            // No limit is needed after kill(), which a process cannot ignore.
            ending->waitForFinished(-1);
        }
    }
}

// False also covers a server without an address yet and a status that could not be read within the
// limit, so it means that no run is known, not that none goes.
bool Studio::activeRun()
{
    if (!m_url)
        return false;
    const std::optional<QByteArray> body =
        fetchBody(m_url->resolved(QUrl(QStringLiteral("api/status"))), kStatusReadLimit);
    return body && runIsActive(*body);
}

} // namespace tavlo
