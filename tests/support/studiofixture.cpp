#include "studiofixture.h"

#include "app/application.h"
#include "base/log.h"
#include "server/serversupervisor.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTcpServer>
#include <QTest>
#include <QTranslator>
#include <QWebEngineView>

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

void startAppBinary(QProcess &app, const QString &resources, const QMap<QString, QString> &extra)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("TAVLO_RESOURCES", resources);
    env.insert("TAVLO_XCRUN", "/bin/true");
    for (auto it = extra.begin(); it != extra.end(); ++it)
        env.insert(it.key(), it.value());
    app.setProcessEnvironment(env);
    app.start(TAVLO_APP_BINARY, QStringList{});
    QVERIFY(app.waitForStarted());
}

Speaking::Speaking(const QStringList &languages)
    : m_before(QCoreApplication::instance()->findChildren<QTranslator *>())
{
    loadTranslations(languages);
}

Speaking::~Speaking()
{
    for (QTranslator *loaded : QCoreApplication::instance()->findChildren<QTranslator *>()) {
        if (!m_before.contains(loaded))
            delete loaded; // which takes it out of the application's translators
    }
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

void StudioFixture::setUpStudio(Limits limits, TokenStore *tokens)
{
    QFile::remove(logFilePath());
    m_res = std::make_unique<FixtureResources>();
    m_fakes = std::make_unique<FakePlatform>();
    Platform platform = m_fakes->platform();
    m_studio = std::make_unique<Studio>(tokens ? Platform{platform.dialogs, platform.desktop, platform.clock, *tokens}
                                               : platform,
                                        m_res->locations(), limits);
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
    return verbsIn(updaterRecord());
}

qint64 StudioFixture::serverPid()
{
    return m_studio->findChild<ServerSupervisor *>()->serverPid();
}

std::optional<QUrl> StudioFixture::serverAddress()
{
    return m_studio->findChild<ServerSupervisor *>()->address();
}

void StudioFixture::launch()
{
    studio().applicationDidFinishLaunching();
    QVERIFY(QTest::qWaitForWindowExposed(mainWindow()));
}

void StudioFixture::launchAndWaitForPage()
{
    launch();
    QTRY_VERIFY_WITH_TIMEOUT(serverAddress() && pageShown(), 20'000);
    waitForPageOf(*serverAddress());
}

void StudioFixture::waitForPageOf(const QUrl &studio)
{
    // The view opens on about:blank at once; wait for the studio's page itself. The page may
    // move on between two looks (an error page gives way to the home), so each look is taken
    // once and judged as it was.
    const QString expected = studio.toString(QUrl::RemovePath | QUrl::StripTrailingSlash) + u"complete";
    QString shown;
    const bool there = QTest::qWaitFor(
        [&] {
            shown = js(QStringLiteral("location.origin + document.readyState")).toString();
            return shown == expected || QTest::currentTestFailed();
        },
        20'000);
    QVERIFY2(there && shown == expected, qPrintable(u"the page shows " + shown));
}

void StudioFixture::trigger(const QString &action)
{
    QAction *found = find<QAction>(action);
    QVERIFY2(found->isEnabled(), qPrintable(action + u" is disabled"));
    found->trigger();
}

QString StudioFixture::overlayText()
{
    return find<QLabel>(QStringLiteral("overlay"))->text();
}

QString StudioFixture::barText()
{
    return find<QLabel>(QStringLiteral("barLabel"))->text();
}

QVariant StudioFixture::js(const QString &script)
{
    QVariant result;
    bool done = false;
    find<QWebEngineView>(QStringLiteral("webView"))->page()->runJavaScript(script, [&](const QVariant &value) {
        result = value;
        done = true;
    });
    [&] { QTRY_VERIFY_WITH_TIMEOUT(done, 10'000); }();
    return result;
}

} // namespace tavlo::test
