#pragma once

#include "base/config.h"

#include <QJsonObject>
#include <QTemporaryDir>

namespace tavlo::test {

// A resource folder made for one test: the machine's node, the fixture updater as
// updater.mjs, the fixture server as the built-in bundle's studio.mjs, and app.json.
class FixtureResources
{
public:
    explicit FixtureResources(const QByteArray &appJson = R"({"appVersion":"1.0.0","hubUrl":"http://127.0.0.1:9"})");

    QString res() const { return m_dir.path() + u"/res"; }
    Locations locations() const;
    void writeAppJson(const QByteArray &content);
    // A further code bundle running the fixture server; gives its folder.
    QString addBundle(const QString &name);
    QString path(const QString &name) const { return m_dir.filePath(name); }

private:
    QTemporaryDir m_dir;
};

// Describes the next fixture server's behaviour (see fixtures/server.mjs).
void setServerBehaviour(const QJsonObject &behaviour);
// Sets or clears one variable of this process, and so of the children it starts.
void setEnv(const char *name, const QString &value);

// Reads back the lines the fixture updater recorded.
QList<QJsonObject> readRecords(const QString &path);
// The verbs of the fixture updater's runs recorded at `path`, in order.
QStringList verbsIn(const QString &path);

} // namespace tavlo::test
