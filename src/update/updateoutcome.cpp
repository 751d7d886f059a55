#include "updateoutcome.h"

namespace tavlo {

namespace {

QString textMember(const QJsonObject &result, QStringView key)
{
    const QJsonValue value = result.value(key);
    return value.isString() ? value.toString() : QString();
}

} // namespace

UpdateOutcome updateOutcome(const QJsonObject &result, bool manual, const QString &homeVersion)
{
    const QJsonValue statusValue = result.value(u"status");
    const QString status = statusValue.isString() ? statusValue.toString() : QStringLiteral("error");
    const QString reason = textMember(result, u"reason");
    const QString version = textMember(result, u"version");
    const auto alertIf = [](bool due, const QString &title, const QString &message) {
        return due ? std::pair{title, message} : std::pair<QString, QString>{};
    };

    if (status == u"staged")
        return {u"Update " + version + u" is ready.", true, {}, {}};
    if (status == u"up-to-date") {
        auto [title, message] = alertIf(manual, QStringLiteral("Up to date"),
                                        u"You have the newest version of Studio (" + homeVersion + u").");
        return {{}, false, title, message};
    }
    if (status == u"unauthorized")
        return {reason, false, QStringLiteral("No update"), reason};
    if (status == u"needs-new-app" || status == u"rejected") {
        auto [title, message] = alertIf(manual, QStringLiteral("No update"), reason);
        return {reason, false, title, message};
    }
    auto [title, message] = alertIf(manual, QStringLiteral("Could not check for updates"), reason);
    return {manual ? reason : QString(), false, title, message};
}

QJsonObject checkError(const QString &output)
{
    return {{QStringLiteral("status"), QStringLiteral("error")}, {QStringLiteral("reason"), output}};
}

QStringList checkArgs(const Locations &where, const QString &hubUrl)
{
    return {where.updater(),         QStringLiteral("check"), QStringLiteral("--hub"), hubUrl,
            QStringLiteral("--dir"), where.supportDir,        QStringLiteral("--app"), where.appJson(),
            QStringLiteral("--key"), where.releaseKey()};
}

} // namespace tavlo
