#include "serversupervisor.h"

#include "base/commandrunner.h"
#include "base/log.h"
#include "base/trace.h"
#include "server/bundlechooser.h"
#include "server/childenv.h"
#include "server/exitaction.h"
#include "server/serverprocess.h"
#include "server/statusreader.h"

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QProcessEnvironment>
#include <QTimer>

#ifdef Q_OS_LINUX
#include <fcntl.h>
#include <unistd.h>
#endif

namespace tavlo {

ServerSupervisor::ServerSupervisor(Locations where, TokenStore &tokens, Clock &clock, Limits limits, QObject *parent)
    : QObject(parent)
    , m_where(std::move(where))
    , m_limits(limits)
    , m_tokens(tokens)
    , m_clock(clock)
    , m_chooser(new BundleChooser(m_where, m_limits, this))
{
    connect(m_chooser, &BundleChooser::chosen, this, &ServerSupervisor::onChosen);
}

ServerSupervisor::~ServerSupervisor()
{
    // The application ends servers with shutDown() and waits for `stopped`; this is the last
    // resort for one still running, so that nothing outlives us.
    if (m_current)
        stop();
    for (ServerProcess *process : std::as_const(m_ending)) {
        process->disconnect(this);
        if (!process->waitForFinished(int(m_limits.stopGrace.count()))) {
            process->kill();
            process->waitForFinished(1000);
        }
    }
}

void ServerSupervisor::prepare()
{
    if (!m_shutDown && !m_prepared)
        m_chooser->choose();
}

void ServerSupervisor::dropPrepared()
{
    m_chooser->cancel();
    m_prepared.reset();
}

void ServerSupervisor::start(int port)
{
    if (m_shutDown)
        return;
    if (m_current)
        stop();
    m_pendingPort = port;
    Q_EMIT launching(port);
    if (!m_prepared)
        m_chooser->choose();
    launchWhenReady();
}

void ServerSupervisor::restart()
{
    stop();
    start(kStudioPort);
}

void ServerSupervisor::onChosen(const CodeBundle &bundle)
{
    TAVLO_TRACE("bundle chosen");
    m_prepared = bundle;
    launchWhenReady();
}

void ServerSupervisor::launchWhenReady()
{
    if (!m_pendingPort || !m_prepared || !m_ending.isEmpty())
        return;
    const int port = *std::exchange(m_pendingPort, std::nullopt);
    const CodeBundle bundle = *std::exchange(m_prepared, std::nullopt);
    launch(port, bundle);
}

void ServerSupervisor::launch(int port, const CodeBundle &bundle)
{
    m_bundle = bundle;
    log(u"start port " + QString::number(port) + u" code " + bundle.version + u" " + bundle.home + u"\n");

    auto *process = new ServerProcess(port, bundle, m_clock.now(), this);
    process->setProgram(m_where.node());
    process->setArguments(serverArgs(bundle.home, port));
    process->setWorkingDirectory(bundle.home);
    process->setProcessEnvironment(
        childEnv(QProcessEnvironment::systemEnvironment(), m_where, m_tokens.readKey(), hubURL(m_where.res)));
    process->setProcessChannelMode(QProcess::MergedChannels);
    process->setChildProcessModifier([] {
#ifdef Q_OS_LINUX
        // A roomier output pipe lets a talkative server write ahead, and us read in larger pieces.
        ::fcntl(STDOUT_FILENO, F_SETPIPE_SZ, 1 << 20);
#endif
        endWithParentFromChild();
    });
    connect(process, &QProcess::readyReadStandardOutput, this, [this, process] { readOutput(process); });
    connect(process, &QProcess::finished, this, [this, process](int code, QProcess::ExitStatus status) {
        onFinished(process, code, status == QProcess::NormalExit ? 1 : 2);
    });
    connect(process, &QProcess::errorOccurred, this, [this, process](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            onFailedToStart(process);
    });
    m_current = process;
    // The write end of its input stays open and silent: closing it asks the server to end.
    process->start(QIODevice::ReadWrite);
    if (m_current == process) {
        TAVLO_TRACE("server started");
        Q_EMIT launched(port);
    }
}

void ServerSupervisor::readOutput(ServerProcess *process)
{
    const long long arrived = lcStartup().isDebugEnabled() ? monotonicMicros() : 0;
    const QByteArray chunk = process->readAll();
    if (chunk.isEmpty())
        return;
    logBytes(chunk);
    process->output.feed(chunk);
    // Late output of a server that was stopped or replaced never names the page.
    if (process != m_current || process->addressAnnounced || !process->output.address())
        return;
    process->addressAnnounced = true;
    if (arrived) {
        const long long now = monotonicMicros();
        qCDebug(lcStartup, "address found %lld after %lld", now, now - arrived);
    }
    Q_EMIT addressFound(QUrl(*process->output.address()));
}

void ServerSupervisor::onFailedToStart(ServerProcess *process)
{
    const QString reason = process->program() + u": " + process->errorString();
    process->disconnect(this);
    process->deleteLater();
    if (process != m_current)
        return;
    m_current.clear();
    if (!process->bundle.builtin) {
        // A staged bundle that cannot even be launched is as broken as one that fails at once.
        markBadAndRestart(process->bundle.version);
        return;
    }
    Q_EMIT launchFailed(reason);
}

void ServerSupervisor::onFinished(ServerProcess *process, int status, int reason)
{
    readOutput(process); // what the server wrote last may still be buffered
    process->disconnect(this);
    process->deleteLater();
    log(u"studio exited: status " + QString::number(status) + u" reason " + QString::number(reason) + u"\n");
    TAVLO_TRACE("server exited");

    if (m_ending.remove(process)) {
        if (m_ending.isEmpty() && !m_current) {
            if (m_pendingPort)
                launchWhenReady();
            else
                Q_EMIT stopped();
        }
        return;
    }
    const ExitFacts facts{
        .isCurrentChild = process == m_current,
        .portTaken = process->output.portTaken(),
        .port = process->port,
        .status = status,
        .builtin = process->bundle.builtin,
        .ranFor = std::chrono::duration_cast<std::chrono::milliseconds>(m_clock.now() - process->startedAt),
    };
    const ExitAction action = exitAction(facts);
    if (action == ExitAction::Ignore)
        return;
    m_current.clear();
    Q_EMIT exited();
    switch (action) {
    case ExitAction::Ignore:
        break;
    case ExitAction::RetryFreePort:
        start(0);
        break;
    case ExitAction::MarkBadAndRestart:
        markBadAndRestart(process->bundle.version);
        break;
    case ExitAction::Stopped:
    case ExitAction::StoppedWithAlert:
        Q_EMIT serverStopped(status, process->output.tail());
        break;
    }
}

void ServerSupervisor::markBadAndRestart(const QString &version)
{
    log(u"bundle " + version + u" failed to start: marking it bad\n");
    // The new start chooses again, once the updater has recorded it.
    m_pendingPort = kStudioPort;
    m_chooser->markBad(version, [this] {
        if (m_pendingPort && !m_current)
            start(*m_pendingPort);
    });
}

void ServerSupervisor::stop()
{
    log(QStringLiteral("stop() called by app\n"));
    m_pendingPort.reset();
    ServerProcess *ending = m_current;
    m_current.clear(); // no longer the current child: what it writes while it ends only goes to the log
    if (ending && ending->state() != QProcess::NotRunning) {
        m_ending.insert(ending);
        ending->closeWriteChannel();
        ending->terminate();
        // The server ends when its input closes; one that ignores both requests is killed.
        QTimer::singleShot(m_limits.stopGrace, ending, [ending] { ending->kill(); });
    }
    if (m_ending.isEmpty())
        QMetaObject::invokeMethod(this, &ServerSupervisor::stopped, Qt::QueuedConnection);
}

void ServerSupervisor::shutDown()
{
    m_shutDown = true;
    dropPrepared();
    stop();
}

bool ServerSupervisor::isStarting() const
{
    return m_pendingPort.has_value() || (m_current && !m_current->addressAnnounced);
}

void ServerSupervisor::setAside()
{
    if (m_bundle.builtin || !m_current || m_shutDown)
        return;
    const QString version = m_bundle.version;
    log(u"bundle " + version + u" set aside by the user: marking it bad\n");
    stop();
    m_pendingPort = kStudioPort;
    Q_EMIT launching(kStudioPort);
    m_chooser->markBad(version, [this] {
        if (m_pendingPort && !m_current)
            start(*m_pendingPort);
    });
}

qint64 ServerSupervisor::serverPid() const
{
    return m_current ? m_current->processId() : 0;
}

void ServerSupervisor::queryActiveRun(const std::optional<QUrl> &page, QObject *context,
                                      std::function<void(bool)> answer)
{
    if (!page) {
        QMetaObject::invokeMethod(
            context, [answer = std::move(answer)] { answer(false); }, Qt::QueuedConnection);
        return;
    }
    if (!m_network) {
        m_network = new QNetworkAccessManager(this);
        m_network->setProxy(QNetworkProxy::NoProxy); // the server is on this machine's loopback
    }
    readActiveRun(*m_network, *page, m_limits.statusRead, context, std::move(answer));
}

} // namespace tavlo
