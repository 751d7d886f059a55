#include "config.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSettings>

namespace tavlo {

QString xdgFolder(const char *variable, const QString &fallbackInHome)
{
    const QString set = qEnvironmentVariable(variable);
    // A variable set to "" falls back like an unset one; otherwise webDataDir() would start at the
    // root, as "/tavlo-studio/web".
    return set.isEmpty() ? QDir::homePath() + u'/' + fallbackInHome : set;
}

QString webDataDir()
{
    return xdgFolder("XDG_DATA_HOME", QStringLiteral(".local/share")) + u"/tavlo-studio/web";
}

QString defaultSupportDir()
{
    return xdgFolder("XDG_DATA_HOME", QStringLiteral(".local/share")) + u"/TavloStudio";
}

QString executableDir()
{
#ifdef Q_OS_LINUX
    // The kernel's link needs no QCoreApplication, so this also works before one exists.
    return QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/self/exe"))).absolutePath();
#else
    return QCoreApplication::applicationDirPath();
#endif
}

namespace {

QString findBeside(const QString &executableDir, const QString &name)
{
    for (const QString &candidate :
         QStringList{executableDir + u'/' + name, executableDir + u"/../lib/tavlo-studio/" + name}) {
        if (QFileInfo(candidate).isExecutable())
            return QFileInfo(candidate).absoluteFilePath();
    }
    return {};
}

} // namespace

QString findServerGuard(const QString &executableDir)
{
    return findBeside(executableDir, QStringLiteral("tavlo-server-guard"));
}

QString findAskpass(const QString &executableDir)
{
    return findBeside(executableDir, QStringLiteral("tavlo-studio-askpass"));
}

QStringList resourceCandidates(HostForms::Layout layout, const QString &executableDir)
{
    // The build tree's, then an application bundle's (Contents/MacOS beside Contents/Resources),
    // then an install's under its prefix (bin beside share).
    QStringList candidates{executableDir + u"/resources"};
    if (layout == HostForms::Layout::Mac)
        candidates << executableDir + u"/../Resources";
    candidates << executableDir + u"/../share/tavlo-studio";
    return candidates;
}

QString findResourceDir(const QString &executableDir)
{
    // Absolute, as the server and the updater run in other folders.
    if (!qEnvironmentVariableIsEmpty("TAVLO_RESOURCES")) // an empty one counts as unset
        return QDir(qEnvironmentVariable("TAVLO_RESOURCES")).absolutePath();
    // app.json may be missing (its settings then take their defaults); Node and the bundle may not.
    for (const QString &dir : resourceCandidates(kHostForms.layout, executableDir)) {
        if (QFileInfo::exists(dir + u"/node") && QFileInfo::exists(dir + u"/tavlo"))
            return QDir(dir).absolutePath();
    }
    return {};
}

QJsonObject appConfig(const QString &res)
{
    QFile file(res + u"/app.json");
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // A few settings: a file larger than this is not one the application ships.
    constexpr qint64 kMostRead = 1024 * 1024;
    if (file.size() > kMostRead)
        return {};
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(file.read(kMostRead), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return {};
    return doc.object();
}

std::optional<QString> userDefaultHubUrl()
{
    const QSettings settings;
    const QVariant value = settings.value(QStringLiteral("hubUrl"));
    // A value of another type counts as not set, so hubURL() goes on to app.json.
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    return value.toString();
}

QString hubURL(const std::optional<QString> &userDefault, const QJsonObject &config)
{
    // Presence decides, not content: a stored empty string still wins over app.json.
    if (userDefault)
        return *userDefault;
    const QJsonValue hub = config.value(u"hubUrl");
    return hub.isString() ? hub.toString() : QString();
}

QString hubURL(const QString &res)
{
    if (auto userDefault = userDefaultHubUrl())
        return *userDefault;
    return hubURL(std::nullopt, appConfig(res));
}

QString appVersion(const QString &res)
{
    const QJsonValue version = appConfig(res).value(u"appVersion");
    return version.isString() ? version.toString() : QStringLiteral("0.0.0");
}

void keepSettingsPrivate()
{
    const QString path = QSettings().fileName();
    QDir().mkpath(QFileInfo(path).path());
    constexpr auto ownerOnly = QFile::ReadOwner | QFile::WriteOwner;
    QFile file(path);
    // Only group or other bits, or an owner's execute bit, cause a change: 0644 becomes 0600,
    // while 0600 and 0400 stay. The User flags are masked out because Qt reports the current
    // user's access in them as well.
    if (!file.exists())
        file.open(QIODevice::WriteOnly, ownerOnly);
    else if ((file.permissions() & ~(ownerOnly | QFile::ReadUser | QFile::WriteUser)) != 0)
        file.setPermissions(ownerOnly);
}

} // namespace tavlo
