/*
 * Works out where the supervisor's socket, lock and mark live. The runtime folder is made if
 * needed and checked step by step, so callers get either a usable path, from which the socket and
 * lock paths are built, or an error.
 */
#include "hostplaces.h"

#include "base/config.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace tavlo {

RuntimeFolder hostRuntimeFolder()
{
    QString base = qEnvironmentVariable("XDG_RUNTIME_DIR");
#ifdef Q_OS_MACOS
    if (base.isEmpty())
        base = qEnvironmentVariable("TMPDIR"); // per user on macOS
#endif
    // For user id 1000 the folder becomes /tmp/tavlo-studio-host-1000/tavlo-studio-host.
    if (base.isEmpty())
        base = u"/tmp/tavlo-studio-host-"_qs + QString::number(::geteuid());
    const QString folder = base + u"/tavlo-studio-host";
    const QByteArray path = QFile::encodeName(folder);
    const auto refused = [&folder](const QString &why) -> RuntimeFolder {
        return {{}, u"The runtime folder "_qs + folder + why};
    };
    const auto lastError = []() -> QString { return QString::fromLocal8Bit(std::strerror(errno)) + u'.'; };
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST) {
        // The base folder itself may be missing where no session made one: ours to make.
        if (errno != ENOENT || ::mkdir(QFile::encodeName(base).constData(), 0700) != 0
            || ::mkdir(path.constData(), 0700) != 0)
            return refused(u" cannot be made: "_qs + lastError());
    }
    struct stat status = {};
    // lstat does not follow a symbolic link, so a link to a folder is refused too.
    if (::lstat(path.constData(), &status) != 0 || !S_ISDIR(status.st_mode))
        return refused(u" is not a folder."_qs);
    if (status.st_uid != ::geteuid())
        return refused(u" belongs to another user."_qs);
    // Any group or other bit counts: 0755 & 077 is 055, so the mode is cut to 0700. Only the owner
    // may chmod, hence the owner check first.
    if ((status.st_mode & 077) != 0 && ::chmod(path.constData(), 0700) != 0)
        return refused(u" is open to others and cannot be closed."_qs);
    if (::access(path.constData(), W_OK | X_OK) != 0)
        return refused(u" cannot be written: "_qs + lastError());
    // Counted in encoded bytes, not characters. The size leaves out the closing NUL, so equality
    // is already too long: with a 108-byte sun_path, 107 bytes is the most that fits.
    if (QFile::encodeName(hostSocketPath(folder)).size() >= qsizetype(sizeof(sockaddr_un::sun_path)))
        return refused(u" has a path too long for a socket; set XDG_RUNTIME_DIR to a shorter one."_qs);
    return {folder, {}};
}

QString hostSocketPath(const QString &runtimeFolder)
{
    return runtimeFolder + u"/supervisor.sock";
}

QString hostLockPath(const QString &runtimeFolder)
{
    return runtimeFolder + u"/supervisor.lock";
}

QString hostMarkPath()
{
    return xdgFolder("XDG_STATE_HOME", QStringLiteral(".local/state")) + u"/TavloStudio/host.running";
}

} // namespace tavlo
