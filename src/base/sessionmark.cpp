#include "sessionmark.h"

#include "base/config.h"
#include "base/log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <array>
#include <csignal>
#include <cstdlib>
#include <exception>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace tavlo {

namespace {

struct FatalSignal
{
    int number;
    const char *name;
    const char *what;
};

constexpr std::array kFatalSignals{
    FatalSignal{SIGSEGV, "SIGSEGV", "a segmentation fault"},
    FatalSignal{SIGBUS, "SIGBUS", "a bus error"},
    FatalSignal{SIGFPE, "SIGFPE", "an arithmetic error"},
    FatalSignal{SIGILL, "SIGILL", "an illegal instruction"},
    FatalSignal{SIGABRT, "SIGABRT", "an abort"},
    // The web engine's own checks end in a trap instruction.
    FatalSignal{SIGTRAP, "SIGTRAP", "a trap"},
    FatalSignal{SIGSYS, "SIGSYS", "a bad system call"},
    FatalSignal{SIGQUIT, "SIGQUIT", "a quit from the terminal"},
    FatalSignal{SIGXCPU, "SIGXCPU", "the CPU time limit"},
    FatalSignal{SIGXFSZ, "SIGXFSZ", "the file size limit"},
};

// Everything the handler needs, made before any signal can come: it only writes.
struct Report
{
    char line[kFatalSignals.size()][128] = {};
    size_t lineLength[kFatalSignals.size()] = {};
    char logPath[4096] = {};
    int logFd = -1;
    int markFd = -1;
};
Report g_report;

// Room for the handler when the stack itself overflowed. Only the main thread has it: the other
// threads in this process are Qt's, GLib's and the web engine's, started where we cannot give
// them one. A thread of theirs that overflows its stack faults again in the handler and the
// kernel ends the process with SIGSEGV: the mark stays, so the next launch still says the
// session ended unexpectedly, only without the signal's name.
alignas(16) char g_alternateStack[64 * 1024];

// For what ends the process: opened anew, so that a log removed or moved aside meanwhile gets
// the line in its new file, and never waits for a reader.
int openLogNow(const char *path)
{
    return ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0600);
}

void writeAll(int fd, const char *text, size_t length)
{
    while (fd >= 0 && length > 0) {
        const ssize_t written = ::write(fd, text, length);
        if (written <= 0)
            return;
        text += written;
        length -= size_t(written);
    }
}

void onFatalSignal(int number)
{
    for (size_t i = 0; i < kFatalSignals.size(); ++i) {
        if (kFatalSignals[i].number != number)
            continue;
        // open(2) is async-signal-safe, and the path was made in advance.
        const int fresh = g_report.logPath[0] ? openLogNow(g_report.logPath) : -1;
        writeAll(fresh >= 0 ? fresh : g_report.logFd, g_report.line[i], g_report.lineLength[i]);
        if (fresh >= 0)
            ::close(fresh);
        writeAll(g_report.markFd, kFatalSignals[i].name, std::strlen(kFatalSignals[i].name));
        writeAll(g_report.markFd, "\n", 1);
        break;
    }
    // The handler was reset as it ran: the signal now ends the process as it would have.
    ::raise(number);
}

int openForAppend(const char *path)
{
    return ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
}

} // namespace

QString sessionMarkPath()
{
    return xdgFolder("XDG_STATE_HOME", QStringLiteral(".local/state")) + u"/TavloStudio/session.running";
}

LastSession lastSessionOf(const QByteArray &markText)
{
    LastSession last{.endedBadly = true};
    for (const QByteArray &line : markText.split('\n')) {
        for (const FatalSignal &fatal : kFatalSignals) {
            if (line.trimmed() == fatal.name)
                last.signal = QString::fromLatin1(fatal.name);
        }
    }
    return last;
}

SessionMark::SessionMark(QString path)
    : m_path(std::move(path))
{ }

SessionMark::~SessionMark() = default;

LastSession SessionMark::begin()
{
    LastSession last;
    QFile mark(m_path);
    if (QFileInfo::exists(m_path)) {
        // A mark is a few short lines; more is not one of ours and is not read. Only a mark
        // that is read, and goes, tells of a crash: one that cannot be read or replaced (a
        // folder of that name, a folder that became read-only) would tell of one at every
        // launch, so it tells nothing.
        const bool read = QFileInfo(m_path).isFile() && mark.open(QIODevice::ReadOnly);
        const QByteArray text = read ? mark.read(1024) : QByteArray();
        mark.close();
        if (!read || !mark.remove()) {
            const QString why = !QFileInfo(m_path).isFile() ? QStringLiteral("it is not a file") : mark.errorString();
            log(u"the session mark at " + m_path + u" cannot be " + (read ? u"replaced"_qs : u"read"_qs) + u" (" + why
                + u"): going on without one\n");
            return last;
        }
        last = lastSessionOf(text);
    }
    QDir().mkpath(QFileInfo(m_path).path());
    if (!mark.open(QIODevice::WriteOnly | QIODevice::Truncate) || mark.write("running\n") < 0) {
        log(u"could not mark this session as running at " + m_path + u": " + mark.errorString()
            + u"; should it end unexpectedly, the next launch will not say so\n");
        return last;
    }
    m_marked = true;
    return last;
}

void SessionMark::end()
{
    if (std::exchange(m_marked, false) && !QFile::remove(m_path) && QFileInfo::exists(m_path))
        log(u"could not remove the session mark at " + m_path + u": the next launch will say this one ended "
                                                                u"unexpectedly\n");
}

namespace {
char g_markToRemove[4096] = {};
bool g_endedCleanly = false;
void removeMarkAtExit()
{
    if (g_endedCleanly && g_markToRemove[0])
        ::unlink(g_markToRemove);
}
} // namespace

void SessionMark::endAtExit()
{
    if (!std::exchange(m_marked, false))
        return;
    // Only once nothing of ours can run any more: a crash while the application object and the
    // web engine are torn down still writes its signal into the mark, and is told next time.
    // This handler was registered before Qt's own, so it runs after them.
    g_endedCleanly = true;
}

void SessionMark::removeAtExitWhenClean()
{
    const QByteArray path = QFile::encodeName(m_path);
    if (size_t(path.size()) >= sizeof g_markToRemove || g_markToRemove[0])
        return;
    std::memcpy(g_markToRemove, path.constData(), size_t(path.size()));
    std::atexit(removeMarkAtExit);
}

void reportFatalSignals(const QString &logPath, const QString &markPath)
{
    for (size_t i = 0; i < kFatalSignals.size(); ++i) {
        const int length = std::snprintf(g_report.line[i], sizeof g_report.line[i], "Tavlo Studio ended by %s (%s)\n",
                                         kFatalSignals[i].name, kFatalSignals[i].what);
        g_report.lineLength[i] = length > 0 ? std::min(size_t(length), sizeof g_report.line[i] - 1) : 0;
    }
    const QByteArray log = QFile::encodeName(logPath);
    if (size_t(log.size()) < sizeof g_report.logPath) {
        std::memcpy(g_report.logPath, log.constData(), size_t(log.size()));
        QDir().mkpath(QFileInfo(logPath).path());
        g_report.logFd = openForAppend(g_report.logPath);
    }
    g_report.markFd = ::open(QFile::encodeName(markPath).constData(), O_WRONLY | O_APPEND | O_CLOEXEC);

    stack_t alternate = {};
    alternate.ss_sp = g_alternateStack;
    alternate.ss_size = sizeof g_alternateStack;
    ::sigaltstack(&alternate, nullptr);
    struct sigaction action = {};
    action.sa_handler = onFatalSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND | SA_ONSTACK | SA_NODEFER;
    for (const FatalSignal &fatal : kFatalSignals)
        ::sigaction(fatal.number, &action, nullptr);
}

void writeFinalLine(QByteArrayView text)
{
    const QByteArray path = QFile::encodeName(logFilePath());
    const int fresh = openLogNow(path.constData());
    writeAll(fresh >= 0 ? fresh : g_report.logFd, text.data(), size_t(text.size()));
    if (fresh >= 0)
        ::close(fresh);
}

void reportTerminations()
{
    std::set_terminate([] {
        QByteArray why = "no exception";
        if (const std::exception_ptr current = std::current_exception()) {
            try {
                std::rethrow_exception(current);
            } catch (const std::exception &error) {
                why = QByteArray(error.what()).left(512);
            } catch (...) {
                why = "an exception of another kind";
            }
        }
        // Not through log(): the code that threw may hold its lock.
        writeFinalLine(QByteArray("std::terminate: " + why + "\n"));
        std::abort();
    });
}

void fatalSignalLogMoved()
{
    if (g_report.logFd < 0)
        return;
    // The handler's descriptor keeps its number and names the new file from now on.
    const int fresh = openForAppend(g_report.logPath);
    if (fresh < 0)
        return;
#ifdef Q_OS_LINUX
    ::dup3(fresh, g_report.logFd, O_CLOEXEC); // no moment where a child could inherit it
#else
    ::dup2(fresh, g_report.logFd);
    ::fcntl(g_report.logFd, F_SETFD, FD_CLOEXEC);
#endif
    ::close(fresh);
}

} // namespace tavlo
