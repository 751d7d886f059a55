#include "fixtureresources.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QTest>

namespace tavlo::test {

namespace {

void copyFixture(const QString &fixture, const QString &to)
{
    QDir().mkpath(QFileInfo(to).path());
    // QFile::copy does not overwrite, so an older file goes first. A failed check marks the test
    // failed but returns from this helper only.
    QFile::remove(to);
    QVERIFY2(QFile::copy(QStringLiteral(TAVLO_FIXTURES) + u'/' + fixture, to), qPrintable(to));
}

} // namespace

FixtureResources::FixtureResources(const QByteArray &appJson)
{
    QDir().mkpath(res());
    // A symbolic link; res() must already exist, because link() creates no folders.
    QFile::link(QStringLiteral(TAVLO_NODE), res() + u"/node");
    copyFixture(QStringLiteral("updater.mjs"), res() + u"/updater.mjs");
    copyFixture(QStringLiteral("server.mjs"), res() + u"/tavlo/studio/studio.mjs");
    writeAppJson(appJson);
}

Locations FixtureResources::locations() const
{
    return {.res = res(),
            .home = QDir::homePath(),
            .supportDir = m_dir.path() + u"/support",
            .serverGuard = QStringLiteral(TAVLO_GUARD),
#ifdef TAVLO_ASKPASS // the window's builds
            .askpass = QStringLiteral(TAVLO_ASKPASS)
#endif
    };
}

void FixtureResources::writeAppJson(const QByteArray &content)
{
    QFile file(res() + u"/app.json");
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

QString FixtureResources::addBundle(const QString &name)
{
    const QString home = m_dir.path() + u'/' + name;
    copyFixture(QStringLiteral("server.mjs"), home + u"/studio/studio.mjs");
    return home;
}

void setServerBehaviour(const QJsonObject &behaviour)
{
    qputenv("FIXTURE_SERVER", QJsonDocument(behaviour).toJson(QJsonDocument::Compact));
}

void setEnv(const char *name, const QString &value)
{
    // A null string removes the variable, while an empty one sets it to empty.
    if (value.isNull())
        qunsetenv(name);
    else
        qputenv(name, value.toUtf8());
}

QList<QJsonObject> readRecords(const QString &path)
{
    QList<QJsonObject> records;
    QFile file(path);
    // A file that cannot be opened reads as no records, the same as an updater that never ran.
    if (!file.open(QIODevice::ReadOnly))
        return records;
    for (const QByteArray &line : file.readAll().split('\n')) {
        // The newline ending the last record leaves an empty piece, which is no record.
        if (!line.isEmpty())
            records << QJsonDocument::fromJson(line).object();
    }
    return records;
}

QStringList verbsIn(const QString &path)
{
    QStringList verbs;
    for (const QJsonObject &call : readRecords(path))
        verbs << call[u"verb"].toString();
    return verbs;
}

} // namespace tavlo::test
