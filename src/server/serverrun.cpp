#include "serverrun.h"

#include "base/commandrunner.h"
#include "base/log.h"
#include "base/trace.h"

#include <QProcess>
#include <QTimer>

#include <QFile>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <unistd.h>
#ifdef Q_OS_LINUX
#include <fcntl.h>
#endif

namespace tavlo {

ServerRun::ServerRun(int port, CodeBundle bundle, Clock &clock, std::chrono::milliseconds stopGrace, QObject *parent)
    : QObject(parent)
    , m_port(port)
    , m_bundle(std::move(bundle))
    , m_clock(clock)
    , m_stopGrace(stopGrace)
    , m_startedAt(clock.now())
    , m_process(new QProcess(this))
    , m_quiet(new QTimer(this))
{
    m_quiet->setSingleShot(true);
    m_quiet->setInterval(kAddressQuiet);
    connect(m_quiet, &QTimer::timeout, this, [this] {
        m_output.outputQuiet();
        announceAddress(0);
    });
}

ServerRun::~ServerRun()
{
    if (m_process->state() == QProcess::NotRunning)
        return;
    m_process->disconnect(this);
    m_process->closeWriteChannel();
    signalGroup(SIGTERM);
    if (!m_process->waitForFinished(int(m_stopGrace.count()))) {
        signalGroup(SIGKILL);
        m_process->waitForFinished(1000);
    }
}

void ServerRun::signalGroup(int signal)
{
    // The server leads a process group of its own, with the workers it starts.
    if (const qint64 pid = m_process->processId(); pid > 0)
        ::kill(-pid_t(pid), signal);
}

void ServerRun::start(const QString &node, const QString &guard, const QProcessEnvironment &env)
{
    if (!guard.isEmpty() && ::access(QFile::encodeName(node).constData(), X_OK) != 0) {
        // Under the guard, a Node that cannot run would only show as the guard's end. Told
        // later, as the process's own failure to start is: a stop may come first.
        const QString reason = node + u": " + QString::fromLocal8Bit(std::strerror(errno));
        QMetaObject::invokeMethod(
            this, [this, reason] { finish({.startFailed = true, .status = kCannotStartStatus, .detail = reason}); },
            Qt::QueuedConnection);
        return;
    }
    m_process->setProgram(guard.isEmpty() ? node : guard);
    m_process->setArguments((guard.isEmpty() ? QStringList() : QStringList{node}) + serverArgs(m_bundle.home, m_port));
    m_process->setWorkingDirectory(m_bundle.home);
    m_process->setProcessEnvironment(env);
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    m_process->setChildProcessModifier([] {
        ::setpgid(0, 0); // the group of the server and its workers, ended as one
#ifdef Q_OS_LINUX
        // A roomier output pipe lets a talkative server write ahead, and us read in larger pieces.
        ::fcntl(STDOUT_FILENO, F_SETPIPE_SZ, 1 << 20);
#endif
        endWithParentFromChild();
    });
    connect(m_process, &QProcess::readyReadStandardOutput, this, &ServerRun::readOutput);
    connect(m_process, &QProcess::finished, this, [this](int code, QProcess::ExitStatus status) {
        readOutput(); // what the server wrote last may still be buffered
        const bool crashed = status == QProcess::CrashExit;
        log(u"studio exited: status " + QString::number(code) + u" reason " + QString::number(crashed ? 2 : 1) + u"\n");
        TAVLO_TRACE("server exited");
        finish({.portTaken = m_output.portTaken(), .status = code, .crashed = crashed, .detail = m_output.tail()});
    });
    connect(m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            finish({.startFailed = true,
                    .status = kCannotStartStatus,
                    .detail = m_process->program() + u": " + m_process->errorString()});
    });
    // The write end of its input stays open and silent: closing it asks the server to end.
    m_process->start(QIODevice::ReadWrite);
    // Here too, not only in the child: a stop right after the start then finds the group even
    // before the child has made it. Once the child has run its program this fails, harmlessly.
    if (const qint64 pid = m_process->processId(); pid > 0)
        ::setpgid(pid_t(pid), pid_t(pid));
}

void ServerRun::stop()
{
    if (m_stopping || m_ended)
        return;
    m_stopping = true;
    m_process->closeWriteChannel();
    signalGroup(SIGTERM);
    // The server ends when its input closes; one that ignores both requests is killed.
    QTimer::singleShot(m_stopGrace, this, [this] {
        if (m_process->state() != QProcess::NotRunning)
            signalGroup(SIGKILL);
    });
}

qint64 ServerRun::pid() const
{
    return m_process->processId();
}

void ServerRun::readOutput()
{
    const long long arrived = lcStartup().isDebugEnabled() ? monotonicMicros() : 0;
    const QByteArray chunk = m_process->readAll();
    if (chunk.isEmpty())
        return;
    logBytes(chunk);
    m_output.feed(chunk);
    // An address with nothing after it counts once the output has been quiet for a moment.
    if (m_output.addressAtEnd())
        m_quiet->start();
    else
        m_quiet->stop();
    announceAddress(arrived);
}

void ServerRun::announceAddress(long long arrived)
{
    // Late output of a server that is being stopped never names the page.
    if (m_stopping || m_address || !m_output.address())
        return;
    m_address = QUrl(*m_output.address());
    if (arrived) {
        const long long now = monotonicMicros();
        qCDebug(lcStartup, "address found %lld after %lld", now, now - arrived);
    }
    Q_EMIT addressFound(*m_address);
}

void ServerRun::finish(ExitFacts facts)
{
    if (m_ended)
        return;
    m_ended = true;
    facts.port = m_port;
    facts.builtin = m_bundle.builtin;
    facts.ranFor = std::chrono::duration_cast<std::chrono::milliseconds>(m_clock.now() - m_startedAt);
    Q_EMIT ended(facts);
}

} // namespace tavlo
