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

void startAppBinary(QProcess &app, const QString &resources, const QMap<QString, QString> &extra)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("TAVLO_RESOURCES", resources);
    env.insert("TAVLO_XCRUN", "/bin/true");
    // Inserted last, so a test's own value wins, as when it replaces TAVLO_XCRUN with a script
    // that hangs.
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
    // The studio goes first, as it was built on the fakes and the resource paths.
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
    // Triggering a disabled action does nothing, so it is checked first.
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
    // The macro returns without a value on timeout, which only a void lambda allows here; js()
    // then returns an invalid QVariant.
    [&] { QTRY_VERIFY_WITH_TIMEOUT(done, 10'000); }();
    return result;
}

} // namespace tavlo::test
