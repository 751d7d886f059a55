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

QString runtimeBase(HostForms::RuntimeBase form, const QString &variable, std::optional<uint> variableOwner, uint user)
{
    // macOS gives each user a $TMPDIR of their own; one that is shared (/tmp) or another's is
    // passed over, as an unset one is.
    const bool usable = form == HostForms::RuntimeBase::XdgRuntimeDir || !variableOwner || *variableOwner == user;
    if (!variable.isEmpty() && usable)
        return form == HostForms::RuntimeBase::TmpDir ? QDir::cleanPath(variable) : variable; // macOS's ends in "/"
    return u"/tmp/tavlo-studio-host-"_qs + QString::number(user);
}

RuntimeFolder hostRuntimeFolder()
{
    const char *name = runtimeBaseVariable();
    const QString variable = qEnvironmentVariable(name);
    std::optional<uint> owner;
    struct stat baseStatus = {};
    if (!variable.isEmpty() && ::lstat(QFile::encodeName(variable).constData(), &baseStatus) == 0)
        owner = baseStatus.st_uid;
    const QString base = runtimeBase(kHostForms.runtimeBase, variable, owner, ::geteuid());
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
    if (::lstat(path.constData(), &status) != 0 || !S_ISDIR(status.st_mode))
        return refused(u" is not a folder."_qs);
    if (status.st_uid != ::geteuid())
        return refused(u" belongs to another user."_qs);
    if ((status.st_mode & 077) != 0 && ::chmod(path.constData(), 0700) != 0)
        return refused(u" is open to others and cannot be closed."_qs);
    if (::access(path.constData(), W_OK | X_OK) != 0)
        return refused(u" cannot be written: "_qs + lastError());
    if (QFile::encodeName(hostSocketPath(folder)).size() >= qsizetype(sizeof(sockaddr_un::sun_path)))
        return refused(u" has a path too long for a socket; set "_qs + QLatin1StringView(name) + u" to a shorter one.");
    return {folder, {}};
}

const char *runtimeBaseVariable()
{
    return kHostForms.runtimeBase == HostForms::RuntimeBase::TmpDir ? "TMPDIR" : "XDG_RUNTIME_DIR";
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
