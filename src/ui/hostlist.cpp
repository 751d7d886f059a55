#include "hostlist.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QSettings>
#include <QUrl>

#include <glob.h>

namespace tavlo {

namespace {

// A configuration file larger than this is read only this far: none is, in practice.
constexpr qint64 kLargestConfig = 256 * 1024;
constexpr int kIncludeDepth = 16; // as ssh's own
constexpr int kMostFiles = 64;

const auto kRecentHostsSetting = QStringLiteral("recentHosts");
const auto kHostCommandsSetting = QStringLiteral("hostCommands");
const auto kHostPortsSetting = QStringLiteral("hostLocalPorts");

// The words of a configuration line as ssh splits them: by blanks, or one "=" after the
// keyword; a quoted word keeps its blanks; a word that starts with "#" ends the line.
QStringList wordsOf(QStringView line)
{
    QStringList words;
    qsizetype i = 0;
    const qsizetype n = line.size();
    while (i < n) {
        while (i < n && line[i].isSpace())
            ++i;
        if (i >= n)
            break;
        if (words.size() == 1 && line[i] == u'=') { // "Host=buildmac", "Host = buildmac"
            ++i;
            continue;
        }
        if (line[i] == u'#')
            break;
        QString word;
        if (line[i] == u'"') {
            ++i;
            while (i < n && line[i] != u'"')
                word += line[i++];
            ++i; // the closing quote
        } else {
            while (i < n && !line[i].isSpace() && !(words.isEmpty() && line[i] == u'='))
                word += line[i++];
        }
        words << word;
    }
    return words;
}

QString expandedHome(const QString &path)
{
    if (path == u"~")
        return QDir::homePath();
    if (path.startsWith(u"~/"))
        return QDir::homePath() + path.mid(1);
    return path;
}

void readFile(const QString &path, const QString &sshDir, int depth, QStringList &hosts, QSet<QString> &seen,
              int &files)
{
    if (depth > kIncludeDepth || ++files > kMostFiles)
        return;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    const SshConfigText text = readSshConfig(QString::fromUtf8(file.read(kLargestConfig)));
    // Each include is read where it stands, as ssh reads it.
    qsizetype taken = 0;
    const auto takeHosts = [&](qsizetype until) {
        for (; taken < until; ++taken) {
            if (!seen.contains(text.hosts[taken])) {
                seen.insert(text.hosts[taken]);
                hosts << text.hosts[taken];
            }
        }
    };
    for (qsizetype each = 0; each < text.includes.size(); ++each) {
        takeHosts(text.includedAfter[each]);
        QString pattern = expandedHome(text.includes[each]);
        if (QDir::isRelativePath(pattern))
            pattern = sshDir + u'/' + pattern;
        glob_t found{};
        if (::glob(QFile::encodeName(pattern).constData(), 0, nullptr, &found) == 0) {
            for (size_t i = 0; i < found.gl_pathc; ++i)
                readFile(QFile::decodeName(found.gl_pathv[i]), sshDir, depth + 1, hosts, seen, files);
        }
        ::globfree(&found);
    }
    takeHosts(text.hosts.size());
}

} // namespace

SshConfigText readSshConfig(QStringView text)
{
    SshConfigText read;
    for (QStringView line : text.split(u'\n')) {
        const QStringList words = wordsOf(line.trimmed());
        if (words.size() < 2)
            continue;
        const QString keyword = words.first().toLower();
        if (keyword == u"include") {
            for (const QString &pattern : words.mid(1)) {
                read.includes << pattern;
                read.includedAfter << read.hosts.size();
            }
        } else if (keyword == u"host") {
            for (const QString &name : words.mid(1)) {
                if (name.isEmpty() || name.contains(u'*') || name.contains(u'?') || name.contains(u'!')
                    || read.hosts.contains(name))
                    continue;
                read.hosts << name;
            }
        }
    }
    return read;
}

QStringList sshConfigHosts(const QString &file, const QString &sshDir)
{
    QStringList hosts;
    QSet<QString> seen;
    int files = 0;
    readFile(file, sshDir, 0, hosts, seen, files);
    return hosts;
}

QStringList userSshConfigHosts()
{
    const QString sshDir = QDir::homePath() + u"/.ssh";
    return sshConfigHosts(sshDir + u"/config", sshDir);
}

QString pageStorageFolder(const QString &destination)
{
    QString name = QString::fromLatin1(QUrl::toPercentEncoding(destination, "@"));
    if (name.startsWith(u'.'))
        name.replace(0, 1, QStringLiteral("%2E"));
    return name;
}

QStringList withRecent(QStringList recent, const QString &host)
{
    recent.removeAll(host);
    recent.prepend(host);
    return recent.mid(0, kRecentHosts);
}

namespace knownhosts {

QStringList recent()
{
    QStringList hosts;
    for (const QString &host : QSettings().value(kRecentHostsSetting).toStringList()) {
        if (!host.isEmpty() && !hosts.contains(host))
            hosts << host;
    }
    return hosts.mid(0, kRecentHosts);
}

QHash<QString, QString> commands()
{
    QHash<QString, QString> commands;
    const QVariantMap kept = QSettings().value(kHostCommandsSetting).toMap();
    for (auto [host, command] : kept.asKeyValueRange()) {
        if (!command.toString().isEmpty())
            commands.insert(host, command.toString());
    }
    return commands;
}

HostTarget target(const QString &destination)
{
    return HostTarget{destination, commands().value(destination, QString::fromLatin1(kDefaultHostCommand))};
}

int localPort(const QString &destination)
{
    const int port = QSettings().value(kHostPortsSetting).toMap().value(destination).toInt();
    return port > 0 && port < 65536 ? port : 0;
}

bool connected(const HostTarget &target, int localPort)
{
    QSettings settings;
    const QStringList before = recent();
    const QStringList now = withRecent(before, target.destination);
    settings.setValue(kRecentHostsSetting, now);
    QVariantMap commands = settings.value(kHostCommandsSetting).toMap();
    QVariantMap ports = settings.value(kHostPortsSetting).toMap();
    commands.insert(target.destination, target.command);
    if (localPort > 0)
        ports.insert(target.destination, localPort);
    for (const QString &host : before) {
        if (!now.contains(host)) {
            commands.remove(host);
            ports.remove(host);
        }
    }
    settings.setValue(kHostCommandsSetting, commands);
    settings.setValue(kHostPortsSetting, ports);
    return now != before;
}

void forget(const QString &destination)
{
    QSettings settings;
    QStringList hosts = recent();
    hosts.removeAll(destination);
    settings.setValue(kRecentHostsSetting, hosts);
    for (const QString &key : {kHostCommandsSetting, kHostPortsSetting}) {
        QVariantMap map = settings.value(key).toMap();
        map.remove(destination);
        settings.setValue(key, map);
    }
    settings.remove(placeKey(destination));
}

QString placeKey(const QString &destination)
{
    if (destination.isEmpty())
        return QStringLiteral("pagePlace");
    return u"hostPagePlace/"_qs + QString::fromLatin1(QUrl::toPercentEncoding(destination));
}

} // namespace knownhosts

} // namespace tavlo
