#include "log.h"

#include "base/config.h"
#include "base/sessionmark.h"

#include <QDir>
#include <QFileInfo>
#include <QMutex>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tavlo {

namespace {
const char *g_logFileName = "TavloStudio.log";
} // namespace

void setLogFileName(const char *name)
{
    g_logFileName = name;
}

QString logFilePath()
{
    return xdgFolder("XDG_STATE_HOME", QStringLiteral(".local/state")) + u"/TavloStudio/"
        + QString::fromLatin1(g_logFileName);
}

namespace {

int openForAppend(const QByteArray &path)
{
    // Read and written: its last byte is read. The user's alone, as it holds the server's
    // raw output.
    return ::open(path.constData(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
}

void writeAll(int fd, QByteArrayView bytes)
{
    const char *data = bytes.data();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, size_t(left));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        data += written;
        left -= written;
    }
}

bool endsLine(int fd, off_t size)
{
    char last = '\n';
    return size == 0 || ::pread(fd, &last, 1, size - 1) != 1 || last == '\n';
}

} // namespace

void logBytes(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return;
    // O_APPEND makes each write land at the end; the mutex keeps a text that needs several
    // writes, and a rotation, in one piece against our own other threads.
    static QMutex mutex;
    QMutexLocker lock(&mutex);

    const QString path = logFilePath();
    const QByteArray nativePath = QFile::encodeName(path);
    int fd = openForAppend(nativePath);
    if (fd < 0 && errno == ENOENT) {
        QDir().mkpath(QFileInfo(path).path());
        fd = openForAppend(nativePath);
    }
    if (fd < 0)
        return;
    QByteArrayView text(bytes);
    struct stat status = {};
    const bool known = ::fstat(fd, &status) == 0;
    if (known && (status.st_mode & 077)) {
        // A log from an earlier version that others could read: the user's alone from now on.
        ::fchmod(fd, 0600);
        ::chmod(QByteArray(nativePath + ".1").constData(), 0600);
    }
    if (known && status.st_size > 0 && status.st_size + text.size() > kLogRotationSize) {
        // The line the file ends in is finished there first, so no line is split between the
        // two files; only a line longer than the whole limit is cut.
        if (!endsLine(fd, status.st_size)) {
            const qsizetype lineEnd = text.indexOf('\n');
            if (lineEnd >= 0) {
                writeAll(fd, text.first(lineEnd + 1));
                text = text.sliced(lineEnd + 1);
            } else if (status.st_size + text.size() <= 2 * kLogRotationSize) {
                writeAll(fd, text);
                ::close(fd);
                return;
            }
        }
        ::close(fd);
        ::rename(nativePath.constData(), QByteArray(nativePath + ".1").constData());
        fatalSignalLogMoved();
        if (text.isEmpty())
            return;
        fd = openForAppend(nativePath);
        if (fd < 0)
            return;
    }
    writeAll(fd, text);
    ::close(fd);
}

void log(const QString &text)
{
    logBytes(text.toUtf8());
}

} // namespace tavlo
