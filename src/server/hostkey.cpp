#include "hostkey.h"

#include "base/commandrunner.h"
#include "base/limits.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <memory>

namespace tavlo {

namespace {

// What of a scan's known-hosts lines is read.
constexpr qsizetype kMostKeyLines = 16 * 1024;

QString expandHome(const QString &path)
{
    if (path == u"~" || path.startsWith(u"~/"))
        return QDir::homePath() + path.mid(1);
    return path;
}

} // namespace

void readHostKey(const OneOffSsh &ssh, QObject *owner, QObject *context, std::function<void(const HostKey &)> done)
{
    const QString sshProgram = ssh.ssh;
    const QString keygen = QStandardPaths::findExecutable(QStringLiteral("ssh-keygen"));
    auto answer = [context, done](HostKey key) {
        QMetaObject::invokeMethod(
            context, [done, key] { done(key); }, Qt::QueuedConnection);
    };
    if (sshProgram.isEmpty() || keygen.isEmpty())
        return answer({.error = QStringLiteral("ssh or ssh-keygen is missing")});
    // Where ssh itself keeps this host's key (its known-hosts file, as `ssh -G` names it).
    auto *settings = new ProcessCommand(sshProgram,
                                        QStringList{QStringLiteral("-G")} << oneOffOptions() << QStringLiteral("--")
                                                                          << ssh.target.destination,
                                        std::nullopt, ssh.limit, owner);
    QObject::connect(settings, &Command::finished, owner, [=](const CommandResult &result) {
        settings->deleteLater();
        if (result.status != 0)
            return answer({.error = sshLastLine(result.out.toUtf8())});
        QString knownHosts;
        for (const QString &line : result.out.split(u'\n')) {
            if (line.section(u' ', 0, 0) == u"userknownhostsfile")
                knownHosts = line.section(u' ', 1).trimmed().section(u' ', 0, 0);
        }
        if (knownHosts.isEmpty())
            return answer({.error = QStringLiteral("ssh -G named no known-hosts file")});
        // The key is read by ssh itself, through the road it takes to the host (its ProxyJump
        // or ProxyCommand), into a file of its own: ssh writes the line under the name it looks
        // the host up by (HostKeyAlias, [name]:port), hashed when HashKnownHosts says so. It
        // logs in with nothing, so the host is told nothing but that a connection came.
        auto folder = std::make_shared<QTemporaryDir>();
        if (!folder->isValid())
            return answer({.error = QStringLiteral("could not make a temporary folder")});
        const QString scratch = folder->filePath(QStringLiteral("known_hosts"));
        // clang-format off
        const QStringList arguments = QStringList{
            QStringLiteral("-T"),
            QStringLiteral("-o"), QStringLiteral("BatchMode=yes"),
            QStringLiteral("-o"), QStringLiteral("StrictHostKeyChecking=accept-new"),
            QStringLiteral("-o"), u"UserKnownHostsFile="_qs + scratch,
            QStringLiteral("-o"), QStringLiteral("GlobalKnownHostsFile=/dev/null"),
            QStringLiteral("-o"), QStringLiteral("KnownHostsCommand=none"),
            QStringLiteral("-o"), QStringLiteral("CheckHostIP=no"),
            QStringLiteral("-o"), QStringLiteral("UpdateHostKeys=no"),
            QStringLiteral("-o"), QStringLiteral("PubkeyAuthentication=no"),
            QStringLiteral("-o"), QStringLiteral("PasswordAuthentication=no"),
            QStringLiteral("-o"), QStringLiteral("KbdInteractiveAuthentication=no"),
            QStringLiteral("-o"), QStringLiteral("HostbasedAuthentication=no"),
            QStringLiteral("-o"), QStringLiteral("GSSAPIAuthentication=no"),
            QStringLiteral("-o"), QStringLiteral("ClearAllForwardings=yes"),
            QStringLiteral("-o"), u"ConnectTimeout="_qs + QString::number(std::max<long long>(1, wholeSeconds(ssh.limit))),
        } << oneOffOptions() << QStringLiteral("--") << ssh.target.destination << QStringLiteral("true");
        // clang-format on
        Command *scan = ssh.command(sshProgram, arguments);
        QObject::connect(scan, &Command::finished, owner, [=](const CommandResult &scanned) {
            scan->deleteLater();
            const bool keepsNone = knownHosts == u"/dev/null" || knownHosts.compare(u"none", Qt::CaseInsensitive) == 0;
            HostKey key{.knownHostsFile = keepsNone ? QString() : expandHome(knownHosts)};
            QFile file(scratch);
            if (file.open(QIODevice::ReadOnly))
                key.knownHostsLines = file.read(kMostKeyLines);
            if (key.knownHostsLines.trimmed().isEmpty()) {
                const QString said = sshLastLine(scanned.out.toUtf8());
                return answer({.error = said.isEmpty() ? QStringLiteral("the host gave no key") : said});
            }
            if (!key.knownHostsLines.endsWith('\n'))
                key.knownHostsLines += '\n';
            auto *print = new ProcessCommand(keygen, {QStringLiteral("-l"), QStringLiteral("-f"), scratch},
                                             std::nullopt, ssh.limit, owner);
            QObject::connect(print, &Command::finished, owner, [=](const CommandResult &printed) mutable {
                print->deleteLater();
                folder.reset();
                if (printed.status != 0)
                    return answer({.error = sshLastLine(printed.out.toUtf8())});
                // "256 SHA256:… name (ED25519)": the name, hashed or not, is the host's own.
                QStringList prints;
                for (const QString &line : printed.out.split(u'\n', Qt::SkipEmptyParts)) {
                    const QStringList fields = line.split(u' ', Qt::SkipEmptyParts);
                    prints << (fields.size() >= 3 ? fields.at(1) + u' ' + fields.constLast() : line.trimmed());
                }
                key.fingerprints = prints.join(u'\n');
                answer(key);
            });
            print->start();
        });
        scan->start();
    });
    settings->start();
}

namespace {

// Makes `path`'s missing folders, each for the user alone.
bool makePrivateFolders(const QString &path)
{
    QStringList missing;
    for (QFileInfo folder(path); !folder.exists(); folder = QFileInfo(folder.absolutePath())) {
        missing.prepend(folder.absoluteFilePath());
        if (folder.absoluteFilePath() == u"/")
            return false;
    }
    for (const QString &folder : std::as_const(missing)) {
        if (!QDir().mkdir(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
            return false;
    }
    return true;
}

} // namespace

bool addHostKey(const HostKey &key, const QString &path, QString *error)
{
    const QFileInfo info(path);
    if (!makePrivateFolders(info.absolutePath())) {
        *error = QObject::tr("The folder %1 could not be made.").arg(info.absolutePath());
        return false;
    }
    QFile file(path);
    const bool existed = file.exists();
    if (!file.open(QIODevice::Append)) {
        *error = file.errorString();
        return false;
    }
    if (!existed)
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    if (file.write(key.knownHostsLines) != key.knownHostsLines.size() || !file.flush()) {
        *error = file.errorString();
        return false;
    }
    return true;
}

} // namespace tavlo
