#include "studiofixture.h"

#include "base/log.h"
#include "server/serversupervisor.h"

#include <QFile>

namespace tavlo::test {

QString logText()
{
    QFile file(logFilePath());
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

bool processRuns(qint64 pid)
{
    QFile stat(QString("/proc/%1/stat").arg(pid));
    if (pid <= 0 || !stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray fields = stat.readAll();
    const qsizetype end = fields.lastIndexOf(')');
    return end > 0 && fields.size() > end + 2 && fields[end + 2] != 'Z';
}

qint64 readPid(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().toLongLong() : 0;
}

Limits shortLimits()
{
    using namespace std::chrono_literals;
    return {.choose = 1500ms,
            .bad = 1500ms,
            .simulatorList = 1500ms,
            .poolInit = 1500ms,
            .statusRead = 1500ms,
            .stopGrace = 1500ms};
}

QWidget *mainWindow()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (widget->objectName() == u"studioWindow")
            return widget;
    }
    return nullptr;
}

bool seen(const QString &name)
{
    // The web view is made only once the web engine is needed.
    const QWidget *widget = mainWindow() ? mainWindow()->findChild<QWidget *>(name) : nullptr;
    return widget && widget->isVisibleTo(mainWindow());
}

void StudioFixture::setUpStudio(Limits limits)
{
    QFile::remove(logFilePath());
    m_res = std::make_unique<FixtureResources>();
    m_fakes = std::make_unique<FakePlatform>();
    m_studio = std::make_unique<Studio>(m_fakes->platform(), m_res->locations(), limits);
    setEnv("FIXTURE_UPDATER_RECORD", updaterRecord());
}

void StudioFixture::tearDownStudio()
{
    m_studio.reset(); // stops whatever still runs
    m_fakes.reset();
    m_res.reset();
}

QStringList StudioFixture::verbsRun() const
{
    QStringList verbs;
    for (const QJsonObject &call : readRecords(updaterRecord()))
        verbs << call["verb"].toString();
    return verbs;
}

qint64 StudioFixture::serverPid()
{
    return m_studio->findChild<ServerSupervisor *>()->serverPid();
}

} // namespace tavlo::test
