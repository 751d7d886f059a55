#include "log.h"

#include <QDir>
#include <QFileInfo>
#include <QMutex>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace tavlo {

QString logFilePath()
{
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    if (state.isEmpty())
        state = QDir::homePath() + u"/.local/state";
    return state + u"/TavloStudio/TavloStudio.log";
}

namespace {

int openForAppend(const QByteArray &path)
{
    return ::open(path.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
}

} // namespace

void logBytes(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return;
    // O_APPEND makes each write land at the end even across processes; the mutex keeps a
    // long text that needs several writes in one piece against our own other threads.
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
    const char *data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, size_t(left));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        data += written;
        left -= written;
    }
    ::close(fd);
}

void log(const QString &text)
{
    logBytes(text.toUtf8());
}

} // namespace tavlo
