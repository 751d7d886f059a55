#include "oneoffssh.h"

namespace tavlo {

QStringList oneOffOptions()
{
    return {QStringLiteral("-o"), QStringLiteral("ForwardAgent=no"),
            QStringLiteral("-o"), QStringLiteral("ForwardX11=no"),
            QStringLiteral("-o"), QStringLiteral("RemoteCommand=none"),
            QStringLiteral("-o"), QStringLiteral("RequestTTY=no"),
            QStringLiteral("-o"), QStringLiteral("ControlMaster=no"),
            QStringLiteral("-o"), QStringLiteral("ControlPersist=no")};
}

QString sshLastLine(QByteArrayView errors)
{
    const QList<QByteArray> lines = errors.toByteArray().split('\n');
    for (auto it = lines.crbegin(); it != lines.crend(); ++it) {
        const QByteArray line = it->trimmed();
        if (line.isEmpty() || line.startsWith('@'))
            continue;
        // ssh's own lines begin "ssh: ", which the user's message names already.
        const QByteArray said = line.startsWith("ssh: ") ? line.mid(5) : line;
        return QString::fromUtf8(said).left(300);
    }
    return {};
}

} // namespace tavlo
