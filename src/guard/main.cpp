// tavlo-server-guard PROGRAM [ARG...]
// tavlo-server-guard --child-of PID PROGRAM [ARG...]
//
// Runs PROGRAM (the studio server) in place of itself, so that the server keeps its process
// id, argv, working directory, environment, standard streams, exit status and signals. Before
// that it leaves a small watcher behind: the application makes the server the leader of a
// process group, and the server's own workers join it. The parent-death signal reaches only
// the server, so the watcher ends the group, TERM and then KILL, when the application is gone
// or once the server has ended: nothing of the group outlives them by more than a second or so.
//
// With --child-of, it only runs PROGRAM in place of itself, ending it with TERM when process
// PID, its parent, is gone. The application starts its first commands this way before its event
// loop exists, with posix_spawn, which cannot ask for that itself.
//
// Its forms, by system: Linux's sets the parent-death signal and reads /proc for what is left
// of the group; macOS's watches the parent with kqueue and reads nothing from /proc; the
// portable build (TAVLO_PORTABLE_HOST), which builds macOS's forms on Linux to prove them,
// watches the parent by asking after it every 50 ms in kqueue's place. Without /proc, what is
// left of the group is asked of the group itself (kill with signal 0), the watcher having left it.
//
// Plain C++ without Qt: it starts with every launch and must cost next to nothing.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <initializer_list>
#include <sys/wait.h>
#include <unistd.h>
#if defined(__linux__) && !defined(TAVLO_PORTABLE_HOST)
#define GUARD_LINUX 1
#include <sys/prctl.h>
#elif defined(__APPLE__)
#define GUARD_KQUEUE 1
#include <sys/event.h>
#endif

namespace {

void pause(long milliseconds)
{
    timespec wait{milliseconds / 1000, (milliseconds % 1000) * 1000000};
    while (::nanosleep(&wait, &wait) != 0 && errno == EINTR) { }
}

bool alive(pid_t pid)
{
    return ::kill(pid, 0) == 0 || errno == EPERM;
}

#ifdef GUARD_LINUX
// Whether a process other than this one is still in `group`, as /proc tells.
bool othersIn(pid_t group)
{
    DIR *proc = ::opendir("/proc");
    if (!proc)
        return true; // cannot tell: assume so
    bool found = false;
    while (const dirent *entry = ::readdir(proc)) {
        const pid_t pid = pid_t(std::atol(entry->d_name));
        if (pid <= 0 || pid == ::getpid())
            continue;
        char path[64];
        std::snprintf(path, sizeof path, "/proc/%d/stat", int(pid));
        FILE *stat = std::fopen(path, "r");
        if (!stat)
            continue;
        char line[1024] = {};
        const bool read = std::fgets(line, sizeof line, stat) != nullptr;
        std::fclose(stat);
        // pid (comm) state ppid pgrp ...: the name may hold anything, so read after its end.
        const char *after = read ? std::strrchr(line, ')') : nullptr;
        char state = 0;
        int parent = 0, pgrp = 0;
        if (after && std::sscanf(after + 1, " %c %d %d", &state, &parent, &pgrp) == 3 && pgrp == group
            && state != 'Z') {
            found = true;
            break;
        }
    }
    ::closedir(proc);
    return found;
}
#else
// Whether any process is still in `group`: the watcher has left it, so any is another.
bool othersIn(pid_t group)
{
    return ::kill(-group, 0) == 0 || errno == EPERM;
}
#endif

// Waits until `first` or `second` has ended; true when it was `first`.
bool untilEither(pid_t first, pid_t second)
{
#ifdef GUARD_KQUEUE
    const int queue = ::kqueue();
    if (queue >= 0) {
        struct kevent watched[2];
        EV_SET(&watched[0], uintptr_t(first), EVFILT_PROC, EV_ADD | EV_ONESHOT, NOTE_EXIT, 0, nullptr);
        EV_SET(&watched[1], uintptr_t(second), EVFILT_PROC, EV_ADD | EV_ONESHOT, NOTE_EXIT, 0, nullptr);
        struct kevent ended[2];
        // One already gone is told as an error on its own change, at once.
        const int got = ::kevent(queue, watched, 2, ended, 2, nullptr);
        if (got > 0) {
            ::close(queue);
            for (int i = 0; i < got; ++i) {
                if (pid_t(ended[i].ident) == first)
                    return true;
            }
            return false;
        }
        ::close(queue);
    }
#endif
    while (alive(first) && alive(second))
        pause(50);
    return !alive(first);
}

[[noreturn]] void watch(pid_t application, pid_t server)
{
    for (int signal : {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGPIPE})
        ::signal(signal, SIG_IGN);
    // It holds none of the server's output: the application reads that pipe to its end.
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, STDOUT_FILENO);
    ::dup2(null, STDERR_FILENO);
    // The server's input stays open and silent while the application wants it running; it
    // closes when the application stops the server or is gone.
    char byte;
    for (;;) {
        const ssize_t got = ::read(STDIN_FILENO, &byte, 1);
        if (got == 0 || (got < 0 && errno != EINTR))
            break;
    }
    ::dup2(null, STDIN_FILENO);
    // A stop: the application gives the server its grace; the rest goes when the server has.
    untilEither(application, server);
#ifndef GUARD_LINUX
    ::setpgid(0, 0); // out of the group, so that the group alone says what is left of it
#endif
    ::kill(-server, SIGTERM);
    for (int waited = 0; waited < 1000 && othersIn(server); waited += 50)
        pause(50);
    if (othersIn(server))
        ::kill(-server, SIGKILL); // on Linux the watcher is in the group too: this is its end
    _exit(0);
}

#ifndef GUARD_LINUX
// The watch of --child-of where no parent-death signal exists: a watcher, nobody's child to
// reap but the system's and holding none of the program's streams, ends the program with TERM
// once `parent` is gone, and itself once the program is.
void endWithParent(pid_t parent)
{
    const pid_t program = ::getpid();
    const pid_t middle = ::fork();
    if (middle == 0) {
        if (::fork() == 0) {
            const int null = ::open("/dev/null", O_RDWR);
            for (int stream : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
                ::dup2(null, stream);
            if (untilEither(parent, program))
                ::kill(program, SIGTERM);
            _exit(0);
        }
        _exit(0);
    }
    if (middle > 0)
        ::waitpid(middle, nullptr, 0);
}
#endif

[[noreturn]] void runInPlace(char *argv[])
{
    ::execv(argv[0], argv);
    std::fprintf(stderr, "%s: %s\n", argv[0], std::strerror(errno));
    _exit(127);
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc >= 4 && std::strcmp(argv[1], "--child-of") == 0) {
        const pid_t parent = pid_t(std::atol(argv[2]));
#ifdef GUARD_LINUX
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
#endif
        // The parent may have gone before its watch began.
        if (::getppid() != parent)
            _exit(127);
#ifndef GUARD_LINUX
        endWithParent(parent);
#endif
        runInPlace(argv + 3);
    }
    if (argc < 2) {
        std::fputs("usage: tavlo-server-guard [--child-of PID] PROGRAM [ARG...]\n", stderr);
        return 2;
    }
    const pid_t application = ::getppid();
    const pid_t server = ::getpid();
    // Forked twice, so that the watcher is nobody's child to reap but the system's.
    const pid_t middle = ::fork();
    if (middle == 0) {
        if (::fork() == 0)
            watch(application, server);
        _exit(0);
    }
    if (middle > 0)
        ::waitpid(middle, nullptr, 0);
    runInPlace(argv + 1);
}
