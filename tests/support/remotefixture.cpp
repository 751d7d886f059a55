#include "support/remotefixture.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTest>

namespace tavlo::test {

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeStatus(const QString &path, const QByteArray &status)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(status), status.size());
}

void RemoteFixture::setUpHost()
{
    QSettings().clear();
    configurePool();
    setServerBehaviour({{"listen", true}}); // the studio here
    m_ssh = std::make_unique<SshHost>();
    m_ssh->setStudioBehaviour({{"statusFile", m_ssh->path("status.json")}});
    writeStatus(m_ssh->path("status.json"), R"({"activeRun":null})");
    QVERIFY(m_ssh->start());
}

void RemoteFixture::tearDownHost()
{
    tearDownStudio();
    m_ssh->endHostProgram();
    QTRY_VERIFY(SshHost::sshProcesses().isEmpty());
    m_ssh.reset();
    QFile::remove(QDir::homePath() + u"/.local/state/TavloStudio/TavloStudio-host.log");
    QFile::remove(QDir::homePath() + u"/.local/state/TavloStudio/host.running");
}

} // namespace tavlo::test
