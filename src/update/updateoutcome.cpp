#include "updateoutcome.h"

#include "base/commandrunner.h"

#include <QObject>

namespace tavlo {

CheckResult checkResult(const QString &output)
{
    using Status = CheckResult::Status;
    const std::optional<QJsonObject> line = parseLine(output);
    if (!line)
        return {Status::Error, {}, output};
    const auto text = [&](QStringView key) {
        const QJsonValue value = line->value(key);
        return value.isString() ? value.toString() : QString();
    };
    const QString status = text(u"status");
    const Status known = status == u"staged" ? Status::Staged
        : status == u"up-to-date"            ? Status::UpToDate
        : status == u"unauthorized"          ? Status::Unauthorized
        : status == u"needs-new-app"         ? Status::NeedsNewApp
        : status == u"rejected"              ? Status::Rejected
                                             : Status::Error;
    return {known, text(u"version"), text(u"reason"), text(u"cause"), text(u"needs")};
}

namespace {

// Why no update is used, worded here where the updater names the kind of it.
QString noUpdateReason(const CheckResult &result, const QString &host)
{
    using Status = CheckResult::Status;
    if (result.status == Status::Unauthorized)
        return QObject::tr("The update hub did not accept your invite token.");
    if (result.status == Status::Rejected && result.cause == u"failed-to-start")
        return host.isEmpty()
            ? QObject::tr("Update %1 failed to start on this computer and is not used.").arg(result.version)
            : QObject::tr("Update %1 failed to start on %2 and is not used.").arg(result.version, host);
    if (result.status == Status::Rejected && result.cause == u"integrity")
        return QObject::tr("Update %1 did not pass its integrity check and was not installed.").arg(result.version);
    if (result.status == Status::NeedsNewApp && !result.needs.isEmpty())
        return QObject::tr("Update %1 needs Tavlo Studio %2 or later.").arg(result.version, result.needs);
    return result.reason;
}

} // namespace

UpdateOutcome updateOutcome(const CheckResult &result, bool manual, const QString &homeVersion, const QString &host)
{
    using Status = CheckResult::Status;
    const auto alertIf = [](bool due, const QString &title, const QString &message) {
        return due ? std::pair{title, message} : std::pair<QString, QString>{};
    };
    // An updater may still call the bundle that already runs "staged": it is no news.
    const bool alreadyRuns = result.status == Status::Staged && !homeVersion.isEmpty() && result.version == homeVersion;
    switch (alreadyRuns ? Status::UpToDate : result.status) {
    case Status::Staged:
        return {QObject::tr("Update %1 is ready.").arg(result.version), true, {}, {}};
    case Status::UpToDate: {
        auto [title, message] = alertIf(manual, QObject::tr("Up to date"),
                                        QObject::tr("You have the newest version of Studio (%1).").arg(homeVersion));
        return {{}, false, title, message};
    }
    case Status::Unauthorized: {
        const QString reason = noUpdateReason(result, host);
        return {reason, false, QObject::tr("No update"), reason};
    }
    case Status::NeedsNewApp:
    case Status::Rejected: {
        const QString reason = noUpdateReason(result, host);
        auto [title, message] = alertIf(manual, QObject::tr("No update"), reason);
        return {reason, false, title, message};
    }
    case Status::Error:
        break;
    }
    auto [title, message] = alertIf(manual, QObject::tr("Could not check for updates"), result.reason);
    return {manual ? result.reason : QString(), false, title, message};
}

QStringList checkArgs(const Locations &where, const QString &hubUrl)
{
    return {where.updater(),         QStringLiteral("check"), QStringLiteral("--hub"), hubUrl,
            QStringLiteral("--dir"), where.supportDir,        QStringLiteral("--app"), where.appJson(),
            QStringLiteral("--key"), where.releaseKey()};
}

} // namespace tavlo
