#include "earlycommands.h"

#include "base/commandrunner.h"
#include "base/trace.h"

#include <QFile>

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace tavlo {

namespace {

// A pipe whose ends no other program inherits: so made at once on Linux. macOS has no pipe2;
// there the flag follows at once, which holds as the early commands start before the toolkit,
// while no other thread runs to start a program in between.
bool closingPipe(int ends[2])
{
#ifdef Q_OS_LINUX
    return ::pipe2(ends, O_CLOEXEC) == 0;
#else
    if (::pipe(ends) != 0)
        return false;
    ::fcntl(ends[0], F_SETFD, FD_CLOEXEC);
    ::fcntl(ends[1], F_SETFD, FD_CLOEXEC);
    return true;
#endif
}

} // namespace

EarlyCommands::EarlyCommands(QString trampoline)
    : m_trampoline(std::move(trampoline))
{ }

EarlyCommands::~EarlyCommands()
{
    for (const EarlyChild &child : m_children) {
        ::kill(-child.pid, SIGKILL); // with what it started
        ::close(child.output);
        ::waitpid(child.pid, nullptr, 0); // a killed child ends at once
    }
}

bool EarlyCommands::start(const QString &program, const QStringList &arguments)
{
    if (m_trampoline.isEmpty())
        return false;
    int pipe[2];
    if (!closingPipe(pipe))
        return false;
    ::fcntl(pipe[0], F_SETFL, ::fcntl(pipe[0], F_GETFL) | O_NONBLOCK);

    // trampoline --child-of <our pid> program arguments...
    std::vector<QByteArray> words{QFile::encodeName(m_trampoline), QByteArrayLiteral("--child-of"),
                                  QByteArray::number(::getpid()), QFile::encodeName(program)};
    for (const QString &argument : arguments)
        words.push_back(argument.toLocal8Bit());
    std::vector<char *> argv;
    for (QByteArray &word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    // Standard input is shared, as for every command; output and errors go to the pipe.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, pipe[1], STDERR_FILENO);
    // It leads a process group of its own, as every short command does: ending it ends what
    // it started.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    pid_t pid = -1;
    const int failed = ::posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe[1]);
    if (failed != 0) {
        ::close(pipe[0]);
        return false;
    }
    m_children.push_back({program, arguments, pid, pipe[0], monotonicMicros()});
    return true;
}

AdoptedCommand *EarlyCommands::take(const QString &program, const QStringList &arguments,
                                    std::chrono::milliseconds limit, QObject *parent)
{
    for (auto it = m_children.begin(); it != m_children.end(); ++it) {
        if (it->program == program && it->arguments == arguments) {
            const EarlyChild child = *it;
            m_children.erase(it);
            return new AdoptedCommand(child, limit, parent);
        }
    }
    return nullptr;
}

} // namespace tavlo
