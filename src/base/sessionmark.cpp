#include "sessionmark.h"

#include "base/config.h"
#include "base/log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <array>
#include <csignal>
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

// Room for the handler when the stack itself overflowed.
alignas(16) char g_alternateStack[64 * 1024];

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
        writeAll(g_report.logFd, g_report.line[i], g_report.lineLength[i]);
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
    if (mark.exists()) {
        // A mark is a few short lines; more is not one of ours and is not read.
        if (mark.open(QIODevice::ReadOnly))
            last = lastSessionOf(mark.read(1024));
        else
            last.endedBadly = true;
        mark.close();
    }
    QDir().mkpath(QFileInfo(m_path).path());
    mark.remove();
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
    if (std::exchange(m_marked, false))
        QFile::remove(m_path);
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

void fatalSignalLogMoved()
{
    if (g_report.logFd < 0)
        return;
    // The handler's descriptor keeps its number and names the new file from now on.
    const int fresh = openForAppend(g_report.logPath);
    if (fresh < 0)
        return;
    ::dup2(fresh, g_report.logFd);
    ::fcntl(g_report.logFd, F_SETFD, FD_CLOEXEC);
    ::close(fresh);
}

} // namespace tavlo
