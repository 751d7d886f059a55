/*
 * Builds the argument lists for the updater and the studio server, and reads the updater's
 * "choose" answer back into a CodeBundle.
 */
#include "codebundle.h"

namespace tavlo {

QStringList chooseArgs(const Locations &where, const QString &appVersion)
{
    return {where.updater(),
            QStringLiteral("choose"),
            QStringLiteral("--dir"),
            where.supportDir,
            QStringLiteral("--builtin"),
            where.builtinHome(),
            QStringLiteral("--builtin-version"),
            appVersion,
            QStringLiteral("--node-modules"),
            where.builtinHome() + u"/node_modules"};
}

std::optional<CodeBundle> chosenBundle(const std::optional<QJsonObject> &result)
{
    if (!result)
        return std::nullopt;
    const QJsonValue path = result->value(u"path");
    const QJsonValue version = result->value(u"version");
    if (!path.isString() || !version.isString())
        return std::nullopt;
    const QJsonValue builtin = result->value(u"builtin");
    // For example, path "/b" and version "1.2" without a `builtin` give {"/b", "1.2", true}, and
    // so does the string "false". BundleChooser then skips its marked-bad check for that bundle.
    return CodeBundle{path.toString(), version.toString(), builtin.isBool() ? builtin.toBool() : true};
}

QStringList badArgs(const Locations &where, const QString &version)
{
    // The same support directory as in chooseArgs, so both commands are pointed at one place.
    return {where.updater(),  QStringLiteral("bad"),       QStringLiteral("--dir"),
            where.supportDir, QStringLiteral("--version"), version};
}

} // namespace tavlo

namespace tavlo {

QStringList serverArgs(const QString &home, int port)
{
    // The port is passed on unchecked, so 0 becomes "--port 0".
    return {home + u"/studio/studio.mjs", QStringLiteral("--no-open"), QStringLiteral("--exit-when-stdin-closes"),
            QStringLiteral("--port"), QString::number(port)};
}

} // namespace tavlo
