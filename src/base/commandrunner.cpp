#include "commandrunner.h"

#include "base/earlycommands.h"
#include "base/trace.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QProcess>
#include <QSocketNotifier>
#include <QStringDecoder>
#include <QTimer>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>
#ifdef Q_OS_LINUX
#include <sys/prctl.h>
#endif

namespace tavlo {

QString decodeStrictUtf8(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringConverter::Utf8,
                           QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    QString text = decoder.decode(bytes);
    return decoder.hasError() ? QString() : text;
}

QByteArray tailAtLineStart(const QByteArray &bytes, qsizetype most)
{
    if (bytes.size() <= most)
        return bytes;
    qsizetype from = bytes.size() - most;
    if (bytes[from - 1] != '\n') {
        const qsizetype lineStart = bytes.indexOf('\n', from);
        if (lineStart >= 0 && lineStart + 1 < bytes.size()) {
            from = lineStart + 1;
        } else {
            // One line longer than the bound: its end, from a character's first byte.
            while (from < bytes.size() && (uchar(bytes[from]) & 0xC0) == 0x80)
                ++from;
        }
    }
    return bytes.sliced(from);
}

void endWithParentFromChild()
{
#ifdef Q_OS_LINUX
    // A child still running when the application dies, even by SIGKILL, is ended with it.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
#endif
}

namespace {

// A short command leads a process group of its own, so that what it starts (a pool tool's
// helpers) ends with it when it is cancelled or at its limit. The group is set in the child
// before it runs its program, and in the parent right after the start, so that a kill right
// after the start finds it whichever runs first.
void leadOwnGroupFromChild()
{
    ::setpgid(0, 0);
    endWithParentFromChild();
}

// Ends the group `leader` leads, the leader with it.
void killGroup(pid_t leader)
{
    if (leader > 0 && ::kill(-leader, SIGKILL) != 0)
        ::kill(leader, SIGKILL); // it may not lead one yet
}

} // namespace

namespace {

// Waits for a child that SIGKILL has ended without holding up the event loop: it is reaped
// at once when it is gone already, else a moment later.
void reapWhenGone(pid_t pid)
{
    if (::waitpid(pid, nullptr, WNOHANG) != 0)
        return;
    if (!QCoreApplication::instance()) {
        ::waitpid(pid, nullptr, 0);
        return;
    }
    QTimer::singleShot(std::chrono::milliseconds(20), QCoreApplication::instance(), [pid] { reapWhenGone(pid); });
}

// What QProcess::exitCode() says: the status, or for a child ended by a signal its number.
int exitCodeOf(int status)
{
    return WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? WTERMSIG(status) : kCannotStartStatus;
}

} // namespace

Command::Command(std::chrono::milliseconds limit, QObject *parent)
    : QObject(parent)
    , m_limit(new QTimer(this))
{
    m_limit->setSingleShot(true);
    m_limit->setInterval(limit);
    connect(m_limit, &QTimer::timeout, this, &Command::onLimit);
}

void Command::keep(const QByteArray &chunk)
{
    m_output += chunk;
    // Trimmed now and then, not at every read: the cost stays proportional to the output.
    if (m_output.size() > 2 * kKeptOutput)
        m_output = tailAtLineStart(m_output, kKeptOutput);
}

QString Command::output() const
{
    return decodeStrictUtf8(tailAtLineStart(m_output, kKeptOutput));
}

void Command::armLimit()
{
    if (m_limit->interval() > 0)
        m_limit->start();
}

void Command::onLimit()
{
    finish({kTimedOutStatus, output(), true});
}

void Command::finish(CommandResult result)
{
    if (m_done)
        return;
    m_done = true;
    m_limit->stop();
    release();
    Q_EMIT finished(result);
}

ProcessCommand::ProcessCommand(const QString &path, const QStringList &args,
                               const std::optional<QProcessEnvironment> &env, std::chrono::milliseconds limit,
                               QObject *parent)
    : Command(limit, parent)
    , m_process(new QProcess(this))
{
    // A file path, never a name to look up along PATH.
    m_process->setProgram(path.contains(u'/') ? path : u"./" + path);
    m_process->setArguments(args);
    if (env)
        m_process->setProcessEnvironment(*env);
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    m_process->setInputChannelMode(QProcess::ForwardedInputChannel);
    m_process->setChildProcessModifier(leadOwnGroupFromChild);

    connect(m_process, &QProcess::readyRead, this, [this] { keep(m_process->readAll()); });
    connect(m_process, &QProcess::finished, this, [this] {
        keep(m_process->readAll());
        // For a child ended by a signal, exitCode() is the signal's number.
        finish({m_process->exitCode(), output()});
    });
    connect(m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            finish({kCannotStartStatus, m_process->program() + u": " + m_process->errorString()});
    });
}

ProcessCommand::~ProcessCommand()
{
    if (!done())
        release();
    // Reaps a child that SIGKILL has already ended; it cannot block for long.
    if (m_process->state() != QProcess::NotRunning)
        m_process->waitForFinished(1000);
}

void ProcessCommand::start()
{
    armLimit();
    m_process->start(QIODevice::ReadOnly);
    if (const qint64 pid = m_process->processId(); pid > 0)
        ::setpgid(pid_t(pid), pid_t(pid));
}

void ProcessCommand::release()
{
    m_process->disconnect(this);
    // A command still running is cancelled or at its limit: what it started ends with it. One
    // that ended by itself leaves what it started alone.
    if (m_process->state() != QProcess::NotRunning) {
        killGroup(pid_t(m_process->processId()));
        m_process->kill(); // reaped when the command goes
    }
}

AdoptedCommand::AdoptedCommand(const EarlyChild &child, std::chrono::milliseconds limit, QObject *parent)
    : Command(limit, parent)
    , m_pid(child.pid)
    , m_pipe(child.output)
    , m_pipeNotifier(new QSocketNotifier(child.output, QSocketNotifier::Read, this))
    , m_reapRetry(new QTimer(this))
{
    m_pipeNotifier->setEnabled(false);
    connect(m_pipeNotifier, &QSocketNotifier::activated, this, &AdoptedCommand::read);
    // A child that closed its output a moment before it ended.
    m_reapRetry->setInterval(std::chrono::milliseconds(5));
    connect(m_reapRetry, &QTimer::timeout, this, &AdoptedCommand::reap);
    if (limit > kNoLimit) {
        const auto spent = std::chrono::microseconds(monotonicMicros() - child.spawnedAt);
        m_limit->setInterval(std::max(std::chrono::milliseconds(1),
                                      limit - std::chrono::duration_cast<std::chrono::milliseconds>(spent)));
    }
}

AdoptedCommand::~AdoptedCommand()
{
    if (!done())
        release();
}

void AdoptedCommand::start()
{
    armLimit();
    // Whatever of its output has come already is read as the pipe's notifier tells: like a
    // QProcess, it reports later, never inside start().
    m_pipeNotifier->setEnabled(true);
}

AdoptedCommand::Drained AdoptedCommand::drain()
{
    // At most a few reads at a time: a child that writes without pause cannot hold the loop.
    char buffer[64 * 1024];
    for (int reads = 0; reads < 16; ++reads) {
        const ssize_t got = ::read(m_pipe, buffer, sizeof buffer);
        if (got > 0) {
            keep(QByteArray(buffer, got));
            continue;
        }
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 && errno == EAGAIN)
            return Drained::Nothing;
        // The end of its output: it has ended, or is about to.
        m_pipeNotifier->setEnabled(false);
        ::close(std::exchange(m_pipe, -1));
        return Drained::End;
    }
    return Drained::More;
}

void AdoptedCommand::read()
{
    if (m_pipe >= 0 && drain() == Drained::End)
        reap();
}

void AdoptedCommand::reap()
{
    int status = 0;
    const pid_t reaped = ::waitpid(m_pid, &status, WNOHANG);
    if (reaped == 0) {
        m_reapRetry->start();
        return;
    }
    m_pid = -1;
    finish({reaped > 0 ? exitCodeOf(status) : kCannotStartStatus, output()});
}

void AdoptedCommand::onLimit()
{
    // It may have ended just before its limit, its end not yet read: that end counts. What is
    // waiting is read first (within a bound: a child still writing is simply late).
    Drained drained = Drained::More;
    for (int round = 0; m_pipe >= 0 && drained == Drained::More && round < 64; ++round)
        drained = drain();
    if (m_pipe < 0 && m_pid > 0) {
        int status = 0;
        if (const pid_t reaped = ::waitpid(m_pid, &status, WNOHANG); reaped != 0) {
            m_pid = -1;
            return finish({reaped > 0 ? exitCodeOf(status) : kCannotStartStatus, output()});
        }
        // Its output ended a moment ago: it is about to end, and gets a last moment to.
        if (!std::exchange(m_lastMoment, true)) {
            m_limit->start(kLastMoment);
            return;
        }
    }
    Command::onLimit();
}

void AdoptedCommand::release()
{
    // A child still running is killed, and reaped once it is gone; its pipe closes.
    m_reapRetry->stop();
    if (m_pipe >= 0) {
        m_pipeNotifier->setEnabled(false);
        ::close(std::exchange(m_pipe, -1));
    }
    if (m_pid > 0) {
        killGroup(m_pid); // what it started too
        reapWhenGone(std::exchange(m_pid, -1));
    }
}

namespace {

Command *startOwned(Command *command, QObject *context, std::function<void(const CommandResult &)> done)
{
    QObject::connect(command, &Command::finished, context, [command, done = std::move(done)](const CommandResult &r) {
        command->deleteLater();
        done(r);
    });
    command->start();
    return command;
}

} // namespace

Command *runCommand(const QString &path, const QStringList &args, const std::optional<QProcessEnvironment> &env,
                    std::chrono::milliseconds limit, QObject *context, std::function<void(const CommandResult &)> done)
{
    return startOwned(new ProcessCommand(path, args, env, limit, context), context, std::move(done));
}

Command *runCommand(EarlyCommands *early, const QString &path, const QStringList &args, std::chrono::milliseconds limit,
                    QObject *context, std::function<void(const CommandResult &)> done)
{
    if (AdoptedCommand *child = early ? early->take(path, args, limit, context) : nullptr)
        return startOwned(child, context, std::move(done));
    return runCommand(path, args, std::nullopt, limit, context, std::move(done));
}

std::optional<QJsonObject> parseLine(const QString &text)
{
    // Walk back over the pieces between splitting line feeds; a CR LF pair does not split.
    const auto splitsAt = [&text](qsizetype i) { return text[i] == u'\n' && (i == 0 || text[i - 1] != u'\r'); };
    qsizetype end = text.size();
    while (end > 0) {
        qsizetype start = end;
        while (start > 0 && !splitsAt(start - 1))
            --start;
        if (start < end) {
            QJsonParseError error;
            const QJsonDocument doc =
                QJsonDocument::fromJson(QStringView(text).sliced(start, end - start).toUtf8(), &error);
            if (error.error != QJsonParseError::NoError || !doc.isObject())
                return std::nullopt;
            return doc.object();
        }
        end = start - 1;
    }
    return std::nullopt;
}

} // namespace tavlo
