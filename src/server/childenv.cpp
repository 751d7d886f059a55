/*
 * Builds the server's environment by overwriting or removing single variables in the copy it was
 * passed, leaving all others as they were.
 */
#include "childenv.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace tavlo {

QProcessEnvironment childEnv(QProcessEnvironment env, const Locations &where, const std::optional<QString> &token,
                             const QString &hubUrl)
{
    env.insert(QStringLiteral("PATH"), QString::fromLatin1(kServerPath));
    env.insert(QStringLiteral("SIM_POOL_BIN"), where.simPool());
    // A JSON array keeps program and script apart even when a path contains spaces, as in ["/my
    // apps/node","/x/agent-device.mjs"].
    const QJsonArray agentDevice{where.node(),
                                 QString(where.builtinHome() + u"/node_modules/agent-device/bin/agent-device.mjs")};
    env.insert(QStringLiteral("TAVLO_AD"),
               QString::fromUtf8(QJsonDocument(agentDevice).toJson(QJsonDocument::Compact)));
    // The token is tested for presence only, the address for being non-empty.
    if (token && !hubUrl.isEmpty()) {
        env.insert(QStringLiteral("ORVANE_API_KEY"), *token);
        env.insert(QStringLiteral("ORVANE_BASE_URL"), hubUrl + u"/orvane");
    } else {
        env.remove(QStringLiteral("ORVANE_API_KEY"));
        env.remove(QStringLiteral("ORVANE_BASE_URL"));
    }
    return env;
}

} // namespace tavlo
