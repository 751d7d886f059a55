#include "hostlog.h"

#include "base/commandrunner.h"

namespace tavlo {

void readHostLog(const OneOffSsh &ssh, QObject *context, std::function<void(const QString &, const QString &)> done)
{
    if (ssh.ssh.isEmpty() || ssh.target.destination.isEmpty()) {
        QMetaObject::invokeMethod(
            context, [done] { done({}, QStringLiteral("no ssh")); }, Qt::QueuedConnection);
        return;
    }
    QStringList arguments{QStringLiteral("-T"),
                          QStringLiteral("-o"),
                          QStringLiteral("BatchMode=yes"),
                          QStringLiteral("-o"),
                          QStringLiteral("StrictHostKeyChecking=yes"),
                          QStringLiteral("-o"),
                          QStringLiteral("ClearAllForwardings=yes")};
    arguments << oneOffOptions();
    if (!ssh.knownHosts.isEmpty())
        arguments << QStringLiteral("-o") << u"UserKnownHostsFile="_qs + ssh.knownHosts;
    // Through the connection that is up, when one is.
    if (!ssh.controlPath.isEmpty())
        arguments << QStringLiteral("-o") << u"ControlPath="_qs + ssh.controlPath;
    arguments << QStringLiteral("--") << ssh.target.destination << ssh.target.command + u" log";
    Command *command = ssh.command(ssh.ssh, arguments);
    QObject::connect(command, &Command::finished, context, [command, done](const CommandResult &result) {
        command->deleteLater();
        if (result.status != 0)
            return done({}, result.timedOut ? QStringLiteral("no answer in time") : sshLastLine(result.out.toUtf8()));
        done(result.out, {});
    });
    command->start();
}

} // namespace tavlo
