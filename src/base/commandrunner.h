#pragma once

#include <QJsonObject>
#include <QObject>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <optional>

#include <sys/types.h>

class QProcess;
class QSocketNotifier;
class QTimer;

namespace tavlo {

class EarlyCommands;
struct EarlyChild;

// How much of an outside command's output is kept: its end.
inline constexpr qsizetype kKeptOutput = 64 * 1024;

struct CommandResult
{
    int status = 0;
    // stdout and stderr merged in write order, its last kKeptOutput bytes from a line's start;
    // "" when not valid UTF-8
    QString out;
    bool timedOut = false; // killed at its time limit; `out` is what it wrote until then
};

inline constexpr int kCannotStartStatus = 127;
inline constexpr int kTimedOutStatus = -1;
inline constexpr std::chrono::milliseconds kNoLimit{0};

// A short-lived outside command, run to its end beside the event loop. It leads a process group
// of its own. A command still running at its time limit is killed with its group and reports at
// once; nothing it does later counts. `finished`
// comes exactly once, also when the command cannot start; a command destroyed before that (its
// owner went away) is killed and reports nothing. Its output is kept to its last kKeptOutput
// bytes however much it writes.
class Command : public QObject
{
    Q_OBJECT

public:
    ~Command() override = default;
    // Reports later, never inside this call.
    virtual void start() = 0;

Q_SIGNALS:
    void finished(const tavlo::CommandResult &result);

protected:
    Command(std::chrono::milliseconds limit, QObject *parent);
    // Starts the time limit, when there is one.
    void armLimit();
    // Keeps the end of what the child wrote.
    void keep(const QByteArray &chunk);
    QString output() const;
    // Reports once, and lets go of whatever still runs.
    void finish(CommandResult result);
    // Kills what still runs of the child; called once, when it reports or goes.
    virtual void release() = 0;
    // At its limit: by default it is killed and reports that it timed out.
    virtual void onLimit();
    bool done() const { return m_done; }

    QTimer *m_limit;

private:
    QByteArray m_output; // the end of the output, up to twice what is kept
    bool m_done = false;
};

// A command this process starts itself. `path` is a file path, never searched along PATH;
// `env`, when given, is the child's whole environment.
class ProcessCommand final : public Command
{
    Q_OBJECT

public:
    ProcessCommand(const QString &path, const QStringList &args, const std::optional<QProcessEnvironment> &env,
                   std::chrono::milliseconds limit, QObject *parent = nullptr);
    ~ProcessCommand() override;
    void start() override;

private:
    void release() override;
    QProcess *m_process;
};

// A child started before the event loop ran (EarlyCommands), taken over whole: its process,
// reaped here, and the read end of its output pipe. Its limit counts from its spawn.
class AdoptedCommand final : public Command
{
    Q_OBJECT

public:
    AdoptedCommand(const EarlyChild &child, std::chrono::milliseconds limit, QObject *parent = nullptr);
    ~AdoptedCommand() override;
    void start() override;

private:
    void release() override;
    void onLimit() override;
    enum class Drained { More, Nothing, End };
    // Reads what has come, a few pieces at a time; at the end of the output the pipe closes.
    Drained drain();
    void read();
    void reap();

    // A child whose output ended at its limit is given this long to end.
    static constexpr std::chrono::milliseconds kLastMoment{100};
    bool m_lastMoment = false;
    pid_t m_pid; // until reaped
    int m_pipe; // until its end of file
    QSocketNotifier *m_pipeNotifier;
    QTimer *m_reapRetry;
};

// Starts a command owned by `context` and calls `done` with its result; the command deletes
// itself afterwards. When `context` goes first, the command is killed and `done` never runs.
Command *runCommand(const QString &path, const QStringList &args, const std::optional<QProcessEnvironment> &env,
                    std::chrono::milliseconds limit, QObject *context, std::function<void(const CommandResult &)> done);
// The same for a command in the parent's environment, taking over the child that `early`
// started for this very command line when there is one.
Command *runCommand(EarlyCommands *early, const QString &path, const QStringList &args, std::chrono::milliseconds limit,
                    QObject *context, std::function<void(const CommandResult &)> done);

// Asks the system to end this child when the application ends, however it ends: from inside
// the child before it runs its program (a child process modifier).
void endWithParentFromChild();

// The end of `bytes`, at most `most` of them: from the first line that starts within them, or,
// when none does, from the first whole character.
QByteArray tailAtLineStart(const QByteArray &bytes, qsizetype most);

// The whole text as UTF-8, or the empty text when the bytes are not valid UTF-8.
QString decodeStrictUtf8(const QByteArray &bytes);

// The last non-empty line of `text` as a JSON object; nothing when there is no such line, it
// is not JSON, or it is not an object. A line feed right after a carriage return does not end
// a line.
std::optional<QJsonObject> parseLine(const QString &text);

} // namespace tavlo
