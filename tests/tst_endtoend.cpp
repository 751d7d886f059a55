// The whole road, through the application and the programs it ships: the reference studio
// server, the updater, the simulator pool stand-in, and a development update hub.
#include "app/studio.h"
#include "base/log.h"
#include "server/serversupervisor.h"
#include "support/fakes.h"
#include "support/studiofixture.h"
#include "support/testmain.h"
#include "update/updatechecker.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QWebEngineView>

#include <csignal>

using namespace tavlo;
using namespace tavlo::test;
using namespace std::chrono_literals;

namespace {

// The hub is started with this token, so a studio holding the same text is accepted. The first
// test also checks that it stays out of the log.
const QString kToken = "demo-invite-token";

// Counts over the whole log, which init() removes, so the number is a running total for one test:
// 1 after the launch, one more for each later page.
int pagesShown()
{
    return int(logText().count("page ready\n"));
}

} // namespace

// The tests that need a hub call startHub() before launch(), so that the hubUrl setting and the
// key file are in place when the studio is built. The temporary folder lasts for the whole class,
// while the log, the support folder and the fakes are renewed for each test.
class TestEndToEnd : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<FakePlatform> m_fakes;
    std::unique_ptr<Studio> m_studio;
    std::unique_ptr<QProcess> m_hub;
    std::unique_ptr<QSignalSpy> m_checks; // every update result handled since the launch

    Studio &studio() { return *m_studio; }
    QString res() const { return m_dir.filePath("res"); }

    // A hub serving bundle 1.1.0 of the given variant; the application is pointed at it.
    void startHub(const QString &variant)
    {
        m_hub = std::make_unique<QProcess>();
        // With the channels merged, an error the hub prints instead of its greeting is the line
        // read below, and the failure message shows it.
        m_hub->setProcessChannelMode(QProcess::MergedChannels);
        // Port 0 lets the system pick a free port, so the real address is known only from what the
        // hub prints.
        m_hub->start(TAVLO_NODE,
                     {TAVLO_SOURCE_DIR "/scripts/dev-hub.mjs", "--port", "0", "--token", kToken, "--dir",
                      m_dir.filePath("hub"), "--source", TAVLO_SOURCE_DIR "/resources/tavlo", "--bundle-version",
                      "1.1.0", "--variant", variant, "--key-out", res() + "/release-public.pem"});
        QVERIFY(m_hub->waitForReadyRead(10'000));
        const QString line = QString::fromUtf8(m_hub->readLine());
        QVERIFY2(line.startsWith("hub serving "), qPrintable(line));
        // The third word of the greeting is the address: in "hub serving URL" the fields are 0
        // "hub", 1 "serving" and 2 the URL.
        QSettings().setValue("hubUrl", line.section(' ', 2, 2));
    }

    // Call it once in a test: it waits for a total of exactly one page, which a second launch
    // would already have passed.
    void launch()
    {
        m_studio = std::make_unique<Studio>(m_fakes->platform(),
                                            Locations{.res = res(),
                                                      .home = QDir::homePath(),
                                                      .supportDir = m_dir.filePath("support"),
                                                      .serverGuard = TAVLO_GUARD},
                                            testLimits());
        // The spy is attached before launching begins, so the result of an automatic check is
        // counted too.
        m_checks = std::make_unique<QSignalSpy>(m_studio->findChild<UpdateChecker *>(), &UpdateChecker::checked);
        studio().applicationDidFinishLaunching();
        waitForPage(1);
    }

    // The total must match exactly, so an extra page fails as well as a missing one. The address
    // is verified here because serverInfo() dereferences it unchecked.
    void waitForPage(int count)
    {
        QTRY_COMPARE_WITH_TIMEOUT(pagesShown(), count, 30'000);
        QVERIFY(address());
    }

    void waitForChecks(int count) { QTRY_COMPARE_WITH_TIMEOUT(m_checks->count(), count, 30'000); }

    std::optional<QUrl> address() { return studio().findChild<ServerSupervisor *>()->address(); }

    QJsonObject serverInfo()
    {
        QNetworkAccessManager network;
        // Declared after the manager, the reply is destroyed first. The manager is its parent and
        // would otherwise delete it a second time.
        std::unique_ptr<QNetworkReply> reply(network.get(QNetworkRequest(address()->resolved(QUrl("/api/info")))));
        // The QTRY macros leave by a plain return, which a function with a result cannot contain,
        // hence the lambda.
        [&] { QTRY_VERIFY_WITH_TIMEOUT(reply->isFinished(), 5000); }();
        return QJsonDocument::fromJson(reply->readAll()).object();
    }

    // Turns the callback into a plain answer by running the event loop until it comes. After a
    // timeout the optional is still empty, compares unequal to Active and gives false.
    bool activeRun()
    {
        std::optional<RunState> answer;
        studio().findChild<ServerSupervisor *>()->queryActiveRun(this, [&](RunState run) { answer = run; });
        [&] { QTRY_VERIFY_WITH_TIMEOUT(answer.has_value(), 10'000); }();
        return answer == RunState::Active;
    }

    QString barText() { return find<QLabel>("barLabel")->text(); }

private Q_SLOTS:
    void initTestCase()
    {
        // A copy of the assembled resources, so the hub's key goes into a folder of our own.
        QVERIFY(QProcess::execute("cp", {"-a", TAVLO_BUILD_RESOURCES, res()}) == 0);
        qputenv("TAVLO_XCRUN", TAVLO_SOURCE_DIR "/scripts/dev/xcrun");
    }

    void init()
    {
        QFile::remove(logFilePath());
        QDir(m_dir.filePath("support")).removeRecursively();
        m_fakes = std::make_unique<FakePlatform>();
    }

    // The spy and the studio go before the hub and the fakes they were using. Without hubUrl, the
    // next test starts with no hub unless it calls startHub().
    void cleanup()
    {
        m_checks.reset();
        m_studio.reset();
        m_hub.reset();
        m_fakes.reset();
        QSettings().remove("hubUrl");
    }

    void firstLaunchTokenAndUpdate()
    {
        // Removed first, so that finding the file after the launch proves the launch wrote it.
        QFile::remove(QDir::homePath() + "/.agent-sim-pool/config.json");
        startHub("good");
        launch();
        QVERIFY(QFile::exists(QDir::homePath() + "/.agent-sim-pool/config.json")); // the pool was set up
        QCOMPARE(barText(), "Studio 1.0.0 · No invite token: lines that are not a fixed phrase run as goals.");
        QVERIFY(seen("tokenButton"));
        QCOMPARE(serverInfo()["hasToken"].toBool(), false);

        // The token dialog: the server restarts with the hub's variables, and a check stages 1.1.0.
        m_fakes->dialogs.answerToken("  " + kToken + "\n");
        // The answer is set before the trigger, ready for the dialog. Its blanks and line end must
        // be gone from the stored token compared below.
        find<QAction>("actionInviteToken")->trigger();
        waitForChecks(1);
        waitForPage(2);
        QCOMPARE(m_fakes->tokens.token, std::optional(kToken));
        QCOMPARE(serverInfo()["hasToken"].toBool(), true);
        QCOMPARE(serverInfo()["hasHub"].toBool(), true);
        // The restart chose its bundle before the check staged one: that one waits for the button.
        QVERIFY2(barText().endsWith(" · Update 1.1.0 is ready."), qPrintable(barText()));
        QVERIFY(m_fakes->dialogs.shown.isEmpty());
        QVERIFY(seen("updateButton"));
        QVERIFY(!seen("tokenButton"));

        // Restart to Update: the staged bundle runs and the bar shows its version.
        QTest::mouseClick(find<QPushButton>("updateButton"), Qt::LeftButton);
        // Page 1 was the launch, page 2 the restart with the token, and page 3 is the updated
        // bundle.
        waitForPage(3);
        QCOMPARE(barText(), "Studio 1.1.0");
        QVERIFY(find<QAction>("actionUsePreviousVersion")->isEnabled()); // an installed update runs
        QCOMPARE(serverInfo()["version"].toString(), "1.1.0");
        QVERIFY(!seen("updateButton"));
        QVERIFY(!logText().contains(kToken));
    }

    void crashingBundleIsMarkedBadAndTheStudioComesBack()
    {
        startHub("crash");
        // Stored before the launch, the token is there for the first server start, so no restart
        // adds a page.
        m_fakes->tokens.token = kToken;
        launch();
        waitForChecks(1); // the launch's automatic check stages the bundle
        QCOMPARE(barText(), "Studio 1.0.0 · Update 1.1.0 is ready.");
        QTest::mouseClick(find<QPushButton>("updateButton"), Qt::LeftButton);
        // The crashing bundle shows no page, so the second one comes from the built-in bundle
        // started again.
        waitForPage(2);
        QVERIFY(logText().contains("bundle 1.1.0 failed to start: marking it bad\n"));
        QCOMPARE(barText(), "Studio 1.0.0");
        QVERIFY(!find<QAction>("actionUsePreviousVersion")->isEnabled()); // the built-in bundle runs
        QVERIFY(m_fakes->dialogs.shown.isEmpty());
    }

    void wrongSignatureIsRejectedAndNeverRuns()
    {
        startHub("badsig");
        m_fakes->tokens.token = kToken;
        launch();
        waitForChecks(1);
        QVERIFY(barText().contains("integrity check"));
        QVERIFY(!seen("updateButton"));
        find<QAction>("actionCheckForUpdates")->trigger();
        waitForChecks(2);
        // value(0) gives an empty entry when no dialog was shown, so a missing alert fails the
        // comparison instead of reading out of range.
        QCOMPARE(m_fakes->dialogs.shown.value(0).title, "No update");
        QVERIFY(!find<QAction>("actionRestartToUpdate")->isEnabled()); // nothing is ready
        find<QAction>("actionRestartStudio")->trigger(); // and a restart still runs the built-in one
        waitForPage(2);
        QCOMPARE(barText().section(" · ", 0, 0), "Studio 1.0.0");
    }

    void refusedTokenIsAlertedEvenAutomatically()
    {
        startHub("good");
        m_fakes->tokens.token = "not the token";
        launch();
        waitForChecks(1);
        QCOMPARE(m_fakes->dialogs.shown.value(0).title, "No update");
        QVERIFY(m_fakes->dialogs.shown.value(0).text.contains("invite token"));
        // The line above rules out an empty text, which would match the end of any label.
        QVERIFY(barText().endsWith(m_fakes->dialogs.shown.value(0).text));
    }

    void takenPortMovesToAnother()
    {
        QTcpServer holder;
        // The port stays held until the test ends, so the server must settle on another one, and
        // the log shows port 0 was asked for.
        QVERIFY(holder.listen(QHostAddress::LocalHost, quint16(testLimits().firstPort)));
        launch();
        QVERIFY(address()->port() != testLimits().firstPort);
        QVERIFY2(logText().contains("start port 0 code 1.0.0 "), qPrintable(logText()));
    }

    void quittingDuringARunAsksFirstAndLeavesNothing()
    {
        launch();
        // Taken while the server runs, since the pid is still needed after the quit to see that
        // the process is gone.
        const qint64 server = studio().findChild<ServerSupervisor *>()->serverPid();
        find<QWebEngineView>("webView")->page()->runJavaScript(
            "fetch('/api/runs', {method: 'POST', body: '{\"seconds\": 120}'})");
        // The script only begins the request, so the run is polled for. Its 120 seconds keep it
        // active through both quit attempts.
        QTRY_VERIFY_WITH_TIMEOUT(activeRun(), 10'000);
        QSignalSpy finished(&studio(), &Studio::finished);
        m_fakes->dialogs.answer("Cancel");
        find<QAction>("actionQuit")->trigger();
        QTRY_COMPARE(m_fakes->dialogs.shown.size(), 1);
        QCOMPARE(m_fakes->dialogs.shown.value(0).title, "A test is running");
        // Gives a quit that wrongly ignored Cancel time to show itself.
        QTest::qWait(200);
        QCOMPARE(finished.count(), 0);
        QVERIFY(processRuns(server));
        m_fakes->dialogs.answer("Quit");
        find<QAction>("actionQuit")->trigger();
        // wait() counts only signals that arrive after it begins. The server must be gone by then,
        // so the next check does not poll.
        QVERIFY(finished.wait(10'000));
        QVERIFY(!processRuns(server));
    }
};

TAVLO_GUI_TEST_MAIN(TestEndToEnd)
#include "tst_endtoend.moc"
