#include "corefixture.h"

#include "base/log.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTcpServer>
#include <QTest>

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

int freePort()
{
    // Below the range the system hands out for port 0 and for outgoing connections: a port
    // from that range, free between two servers, may be given to any process on the machine
    // meanwhile (a busy one binds thousands a second), and the next server finds it taken.
    int ephemeralLow = 0;
    QFile range(QStringLiteral("/proc/sys/net/ipv4/ip_local_port_range"));
    if (range.open(QIODevice::ReadOnly))
        ephemeralLow = range.readAll().simplified().split(' ').value(0).toInt();
    constexpr int kLowest = 10000; // above the usual services' ports
    const int span = ephemeralLow - kLowest;
    if (span < 1000) {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost);
        return probe.serverPort();
    }
    // Each test process starts its search elsewhere, and each call of one process too, so that
    // tests beside each other do not pick the same port while both are free.
    static int calls = 0;
    const int start = int((qint64(QCoreApplication::applicationPid()) * 613 + qint64(calls++) * 4099) % span);
    for (int i = 0; i < span; ++i) {
        const int port = kLowest + (start + i) % span;
        QTcpServer probe;
        if (probe.listen(QHostAddress::LocalHost, quint16(port)))
            return port;
    }
    return 0;
}

Limits testLimits()
{
    static const int port = freePort();
    Limits limits;
    limits.firstPort = port;
    return limits;
}

Limits shortLimits()
{
    using namespace std::chrono_literals;
    Limits limits = testLimits();
    limits.choose = limits.bad = limits.simulatorList = limits.poolInit = limits.statusRead = limits.stopGrace = 1500ms;
    return limits;
}

void configurePool(bool configured)
{
    const QString config = QDir::homePath() + u"/.agent-sim-pool/config.json";
    QDir().mkpath(QFileInfo(config).path());
    QFile::remove(config);
    if (configured)
        QFile(config).open(QIODevice::WriteOnly);
}

void writePoolTool(const QString &res, const QByteArray &body)
{
    QFile tool(res + u"/sim-pool");
    QFile::remove(tool.fileName());
    QVERIFY(tool.open(QIODevice::WriteOnly));
    tool.write("#!/bin/sh\n" + body + "\n");
    tool.close();
    tool.setPermissions(tool.permissions() | QFile::ExeOwner);
}

} // namespace tavlo::test
