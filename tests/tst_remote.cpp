// The studio on another machine, through a real OpenSSH server started by the test: the
// window connects with the user's ssh, shows the host's studio and its run, keeps them through
// a dropped connection and a relaunch, and tells what went wrong in plain words.

#include "base/log.h"
#include "server/hostconnection.h"
#include "support/sshhost.h"
#include "support/studiofixture.h"
#include "support/testmain.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

#include <csignal>

using namespace tavlo;
using namespace tavlo::test;

namespace {

const QString kToken = QStringLiteral("tok-Remote-7f3a");

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeStatus(const QString &path, const QByteArray &status)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(status);
}

// The run is asked about often, so that what the host's studio says shows at once.
Limits remoteLimits()
{
    Limits limits = testLimits();
    limits.runPoll = std::chrono::milliseconds(500);
    limits.runPollWhileRunning = std::chrono::milliseconds(500);
    return limits;
}

} // namespace

class TestRemote : public QObject, private StudioFixture
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { requireThrowawayHome(); }

    void init()
    {
        QSettings().clear();
        configurePool();
        setServerBehaviour({{"listen", true}}); // the studio here
        m_ssh = std::make_unique<SshHost>();
        m_ssh->setStudioBehaviour({{"statusFile", m_ssh->path("status.json")}});
        writeStatus(m_ssh->path("status.json"), R"({"activeRun":null})");
        QVERIFY(m_ssh->start());
    }

    void cleanup()
    {
        tearDownStudio();
        m_ssh->endHostProgram();
        QTRY_VERIFY(SshHost::sshProcesses().isEmpty());
        m_ssh.reset();
        QFile::remove(QDir::homePath() + u"/.local/state/TavloStudio/TavloStudio-host.log");
        QFile::remove(QDir::homePath() + u"/.local/state/TavloStudio/host.running");
    }

    // What ssh's end says, in the words the window uses.
    void sshProblems_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("errors");
        QTest::addColumn<HostProblem>("problem");
        QTest::newRow("no such name") << 255 << QByteArray("ssh: Could not resolve hostname buildmac: Name or service not known\r\n") << HostProblem::UnknownName;
        QTest::newRow("nothing listens") << 255 << QByteArray("ssh: connect to host 10.1.2.3 port 22: Connection refused\r\n") << HostProblem::Unreachable;
        QTest::newRow("no answer") << 255 << QByteArray("ssh: connect to host 10.1.2.3 port 22: Connection timed out\r\n") << HostProblem::TimedOut;
        QTest::newRow("no key taken") << 255 << QByteArray("me@buildmac: Permission denied (publickey).\r\n") << HostProblem::KeyRefused;
        QTest::newRow("key not known") << 255 << QByteArray("No ED25519 host key is known for [127.0.0.1]:2222 and you have requested strict checking.\r\nHost key verification failed.\r\n") << HostProblem::HostKeyUnknown;
        QTest::newRow("key changed") << 255 << QByteArray("@@@@\r\n@    WARNING: REMOTE HOST IDENTIFICATION HAS CHANGED!     @\r\n@@@@\r\nHost key verification failed.\r\n") << HostProblem::HostKeyChanged;
        QTest::newRow("no host program") << 127 << QByteArray("bash: line 1: tavlo-studio-host: command not found\n") << HostProblem::NoHostProgram;
        QTest::newRow("forward refused") << 255 << QByteArray("channel_setup_fwd_listener_tcpip: cannot listen to port: 4777\r\nCould not request local forwarding.\r\n") << HostProblem::ForwardRefused;
        QTest::newRow("anything else") << 255 << QByteArray("ssh: something new\r\n") << HostProblem::Failed;
    }
    void sshProblems()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, errors);
        QTEST(sshProblem(status, errors), "problem");
    }

    void destinationsAndPauses()
    {
        QVERIFY(destinationProblem("buildmac").isEmpty());
        QVERIFY(destinationProblem("me@10.1.2.3").isEmpty());
        QVERIFY(!destinationProblem("").isEmpty());
        QVERIFY(!destinationProblem("-oProxyCommand=touch /tmp/x").isEmpty()); // never an option for ssh
        QVERIFY(!destinationProblem("build mac").isEmpty());
        using namespace std::chrono_literals;
        const QList<std::chrono::milliseconds> pauses{reconnectPause(1, 500ms, 30s), reconnectPause(2, 500ms, 30s),
                                                      reconnectPause(4, 500ms, 30s), reconnectPause(9, 500ms, 30s)};
        QCOMPARE(pauses, (QList<std::chrono::milliseconds>{500ms, 1000ms, 4000ms, 30s}));
    }

    // From the studio here to the host's and back, through the menu; the token goes over the
    // connection's input, and the run is followed through the forward.
    void connectsAndComesBack()
    {
        setServerBehaviour({{"listen", true}, {"status", R"({"activeRun":{"name":"Here"}})"}});
        setUpStudio(remoteLimits());
        m_fakes->tokens.token = kToken;
        launchAndWaitForPage();
        const qint64 localPid = serverPid();

        // A run goes here: moving asks first, and a cancel leaves everything as it was.
        m_fakes->dialogs.answerHost(HostTarget{SshHost::destination()});
        m_fakes->dialogs.answer(QStringLiteral("Cancel"));
        trigger(QStringLiteral("actionConnectToHost"));
        QTRY_COMPARE(m_fakes->dialogs.shown.size(), 1);
        QCOMPARE(m_fakes->dialogs.shown.first().title, u"A test is running"_qs);
        QCOMPARE(m_fakes->dialogs.shown.first().text, u"Connecting to testhost ends the run here. Connect anyway?"_qs);
        QTest::qWait(300);
        QVERIFY(processRuns(localPid));
        QVERIFY(SshHost::sshProcesses().isEmpty());
        QCOMPARE(QSettings().value("studioHost").toString(), QString());

        m_fakes->dialogs.answerHost(HostTarget{SshHost::destination()});
        m_fakes->dialogs.answer(QStringLiteral("Connect"));
        trigger(QStringLiteral("actionConnectToHost"));
        waitForHostPage();
        QCOMPARE(m_fakes->dialogs.shown.size(), 2);
        QTRY_VERIFY(!processRuns(localPid)); // the studio here ended, as a restart ends it
        QVERIFY2(barText().contains(u"on testhost"), qPrintable(barText()));
        QVERIFY(mainWindow()->windowTitle().contains(u"testhost"));
        QVERIFY(find<QAction>(QStringLiteral("actionHost:testhost"))->isChecked());

        // The token reached the host's studio, and no command line on either side holds it.
        QTRY_VERIFY(readAll(m_ssh->path("studio-record.json")).contains(kToken.toUtf8()));
        QVERIFY(SshHost::processesWith(kToken.toUtf8()).isEmpty());

        writeStatus(m_ssh->path("status.json"), R"({"activeRun":{"name":"Smoke","done":3,"total":40}})");
        QTRY_VERIFY_WITH_TIMEOUT(find<QLabel>(QStringLiteral("runNote"))->text().contains(u"Smoke"), 10'000);

        // Copy Diagnostics names the host and adds its log's end, without the token.
        QGuiApplication::clipboard()->clear();
        trigger(QStringLiteral("actionCopyDiagnostics"));
        QTRY_VERIFY_WITH_TIMEOUT(QGuiApplication::clipboard()->text().contains(u"Studio runs on: testhost"), 10'000);
        const QString report = QGuiApplication::clipboard()->text();
        QVERIFY2(report.contains(u"Host program: " TAVLO_VERSION), qPrintable(report));
        QVERIFY2(report.contains(QRegularExpression(u"Last [1-9]\\d* lines of the host's log:\n.*supervisor runs"_qs,
                                                    QRegularExpression::DotMatchesEverythingOption)),
                 qPrintable(report.right(1200)));
        QVERIFY(!report.contains(kToken));

        // Back here: the host's studio, and its run, go on.
        const qint64 hostPid = m_ssh->studioPid();
        trigger(QStringLiteral("actionThisComputer"));
        QCOMPARE(m_fakes->dialogs.shown.size(), 2); // leaving a host ends nothing there, so nothing is asked
        QTRY_VERIFY_WITH_TIMEOUT(serverAddress() && pageShown(), 20'000);
        QTRY_VERIFY(SshHost::sshProcesses().isEmpty());
        QVERIFY(processRuns(hostPid));
        QCOMPARE(QSettings().value("studioHost").toString(), QString());
        QVERIFY(!mainWindow()->windowTitle().contains(u"testhost"));
    }

    // The connection goes during a run: the page stays, dimmed, with a note; once back it is
    // the same studio with the same run, and nothing started again.
    void keepsTheRunThroughADroppedConnection()
    {
        QSettings().setValue("studioHost", SshHost::destination());
        writeStatus(m_ssh->path("status.json"), R"({"activeRun":{"name":"Nightly","done":1,"total":9}})");
        setUpStudio(remoteLimits());
        launch();
        waitForHostPage();
        QTRY_VERIFY_WITH_TIMEOUT(find<QLabel>(QStringLiteral("runNote"))->text().contains(u"Nightly"), 10'000);
        const qint64 hostPid = m_ssh->studioPid();
        const QByteArray started = readAll(m_ssh->path("studio-record.json"));
        QFile::remove(m_ssh->path("studio-record.json"));

        const QList<qint64> ssh = SshHost::sshProcesses();
        QCOMPARE(ssh.size(), 1);
        ::kill(pid_t(ssh.first()), SIGKILL);
        QTRY_VERIFY(seen(QStringLiteral("hostCover")));
        QCOMPARE(find<QLabel>(QStringLiteral("hostNoteText"))->text(), u"Reconnecting to testhost…"_qs);
        QVERIFY(pageShown()); // dimmed behind the note, not gone
        QVERIFY(seen(QStringLiteral("hostThisComputer")));

        QTRY_VERIFY_WITH_TIMEOUT(!seen(QStringLiteral("hostCover")), 15'000);
        waitForHostPage();
        QCOMPARE(m_ssh->studioPid(), hostPid);
        QVERIFY(processRuns(hostPid));
        QVERIFY(!QFile::exists(m_ssh->path("studio-record.json"))); // no new start
        QVERIFY(!started.isEmpty());
        QVERIFY(find<QLabel>(QStringLiteral("runNote"))->text().contains(u"Nightly"));

        // A run that ended meanwhile is told as any run's end.
        QCOMPARE(SshHost::sshProcesses().size(), 1);
        ::kill(pid_t(SshHost::sshProcesses().first()), SIGKILL);
        QTRY_VERIFY(seen(QStringLiteral("hostCover")));
        writeStatus(m_ssh->path("status.json"), R"({"activeRun":null,"lastRun":{"result":"passed","passed":9}})");
        QTRY_VERIFY_WITH_TIMEOUT(!seen(QStringLiteral("hostCover")), 15'000);
        QTRY_VERIFY_WITH_TIMEOUT(logText().contains(u"test run passed (9 passed)"), 10'000);
        QVERIFY(find<QLabel>(QStringLiteral("runNote"))->isHidden());
    }

    // Quitting leaves the host's studio and its run; the next launch finds the same studio.
    void quitAndLaunchAgainFindsTheSameStudio()
    {
        QSettings().setValue("studioHost", SshHost::destination());
        writeStatus(m_ssh->path("status.json"), R"({"activeRun":{"name":"Long"}})");
        setUpStudio(remoteLimits());
        m_fakes->tokens.token = kToken;
        launch();
        waitForHostPage();
        const qint64 hostPid = m_ssh->studioPid();
        QVERIFY(readAll(m_ssh->path("studio-record.json")).contains(kToken.toUtf8())); // at its first start
        QSignalSpy finished(&studio(), &Studio::finished);
        studio().quit();
        QTRY_COMPARE(finished.size(), 1);
        QVERIFY(m_fakes->dialogs.shown.isEmpty()); // nothing is lost, so nothing is asked
        QVERIFY(logText().contains(u"quitting: the studio on testhost goes on"));
        QTRY_VERIFY(SshHost::sshProcesses().isEmpty());
        QVERIFY(processRuns(hostPid));

        tearDownStudio();
        setUpStudio(remoteLimits());
        m_fakes->tokens.token = kToken; // the same: the studio is not restarted for it
        launch();
        waitForHostPage();
        QTest::qWait(500);
        QCOMPARE(m_ssh->studioPid(), hostPid);
        QTRY_VERIFY_WITH_TIMEOUT(find<QLabel>(QStringLiteral("runNote"))->text().contains(u"Long"), 10'000);
    }

    // A second computer's window, with another token, restarts nothing there: its bar says the
    // host's studio runs with another token, and its token button offers its own, asking first.
    void anotherComputersTokenRestartsNothing()
    {
        QSettings().setValue("studioHost", SshHost::destination());
        setUpStudio(remoteLimits());
        m_fakes->tokens.token = kToken;
        launch();
        waitForHostPage();
        const qint64 hostPid = m_ssh->studioPid();
        QVERIFY(readAll(m_ssh->path("studio-record.json")).contains(kToken.toUtf8()));
        tearDownStudio();
        QTRY_VERIFY(SshHost::sshProcesses().isEmpty());

        setUpStudio(remoteLimits());
        m_fakes->tokens.token = QStringLiteral("tok-Other-91c2");
        launch();
        waitForHostPage();
        QTRY_VERIFY2(barText().contains(u"The studio on testhost runs with another invite token."),
                     qPrintable(barText()));
        QCOMPARE(m_ssh->studioPid(), hostPid); // not restarted for it
        QVERIFY(seen(QStringLiteral("tokenButton")));
        m_fakes->dialogs.answer(QStringLiteral("Give Token"));
        find<QPushButton>(QStringLiteral("tokenButton"))->click();
        QTRY_COMPARE(m_fakes->dialogs.shown.size(), 1);
        QCOMPARE(m_fakes->dialogs.shown.first().title, u"Give your invite token to testhost?"_qs);
        QTRY_VERIFY_WITH_TIMEOUT(m_ssh->studioPid() != hostPid
                                     && readAll(m_ssh->path("studio-record.json")).contains("tok-Other-91c2"),
                                 20'000);
        waitForHostPage();
        QTRY_VERIFY(!barText().contains(u"another invite token"));
    }

    // Restart Studio restarts the host's studio, which comes back on another port there: the
    // forward follows it, and the page is shown at the same address here. A manual check is
    // the host's too.
    void restartFollowsTheStudiosNewPort()
    {
        QSettings().setValue("studioHost", SshHost::destination());
        setUpStudio(remoteLimits());
        launch();
        waitForHostPage();
        const qint64 hostPid = m_ssh->studioPid();
        const QUrl address = *hostAddress();
        trigger(QStringLiteral("actionRestartStudio"));
        QTRY_VERIFY_WITH_TIMEOUT(m_ssh->studioPid() != hostPid && hostAddress() && pageShown(), 20'000);
        waitForPageOf(*hostAddress());
        QCOMPARE(*hostAddress(), address);
        const QRegularExpression forwarded(u"the studio's port (\\d+) on testhost is forwarded"_qs);
        QStringList ports;
        for (auto match = forwarded.globalMatch(logText()); match.hasNext();)
            ports << match.next().captured(1);
        QCOMPARE(ports.size(), 2);
        QVERIFY(ports.first() != ports.last());

        // Check for Updates is the host program's; what it says is told here.
        trigger(QStringLiteral("actionCheckForUpdates"));
        QTRY_COMPARE_WITH_TIMEOUT(m_fakes->dialogs.shown.size(), 1, 10'000);
        QCOMPARE(m_fakes->dialogs.shown.first().title, u"No invite token"_qs);
    }

    // What cannot be got past is told with what to do, and offers Try Again and This Computer.
    void tellsWhatWentWrong_data()
    {
        QTest::addColumn<int>("known"); // SshHost::KnownKey
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("told");
        QTest::newRow("the host's key changed") << int(SshHost::KnownKey::Changed) << QString() << "has changed";
        QTest::newRow("no host program") << int(SshHost::KnownKey::Right) << "tavlo-missing-host"
                                         << "tavlo-missing-host was not found on testhost";
    }
    void tellsWhatWentWrong()
    {
        QFETCH(int, known);
        QFETCH(QString, command);
        QFETCH(QString, told);
        m_ssh->knowHostKey(SshHost::KnownKey(known));
        const QByteArray knownBefore = readAll(m_ssh->knownHostsFile());
        QSettings().setValue("studioHost", SshHost::destination());
        if (!command.isEmpty())
            QSettings().setValue("studioHostCommand", command);
        setUpStudio(remoteLimits());
        launch();
        QTRY_VERIFY_WITH_TIMEOUT(seen(QStringLiteral("hostCover")) && seen(QStringLiteral("hostTryAgain")), 20'000);
        const QString text = find<QLabel>(QStringLiteral("hostNoteText"))->text();
        QVERIFY2(text.contains(told), qPrintable(text));
        QVERIFY(seen(QStringLiteral("hostThisComputer")));
        // One note: nothing of the overlay's beneath it.
        QCOMPARE(overlayText(), QString());
        QVERIFY(!seen(QStringLiteral("overlayButton")));
        QCOMPARE(readAll(m_ssh->knownHostsFile()), knownBefore); // a changed key is never replaced
        QVERIFY(m_ssh->studioPid() == 0); // nothing started there
        QVERIFY(SshHost::sshProcesses().isEmpty()); // and it is not tried again unasked

        // "This Computer" runs the studio here.
        find<QPushButton>(QStringLiteral("hostThisComputer"))->click();
        QTRY_VERIFY_WITH_TIMEOUT(serverAddress() && pageShown(), 20'000);
        QVERIFY(!seen(QStringLiteral("hostCover")));
    }

    // A host key ssh does not know yet is shown with its fingerprint and added once agreed.
    void asksAboutAnUnknownHostKey()
    {
        m_ssh->knowHostKey(SshHost::KnownKey::Unknown);
        QSettings().setValue("studioHost", SshHost::destination());
        setUpStudio(remoteLimits());
        m_fakes->dialogs.answer(QStringLiteral("Trust and Connect"));
        launch();
        waitForHostPage();
        QCOMPARE(m_fakes->dialogs.shown.size(), 1);
        const auto &asked = m_fakes->dialogs.shown.first();
        QCOMPARE(asked.title, u"Trust the key of testhost?"_qs);
        QVERIFY2(asked.text.contains(u"SHA256:") && asked.text.contains(u"ED25519"), qPrintable(asked.text));
        QVERIFY(readAll(m_ssh->knownHostsFile()).contains(QByteArray("[127.0.0.1]:" + QByteArray::number(m_ssh->port()))));
    }

    // "Stop Studio on Host" asks while a run goes, then ends the host's studio; Start Studio
    // starts it again there.
    void stopsTheStudioOnTheHost()
    {
        QSettings().setValue("studioHost", SshHost::destination());
        writeStatus(m_ssh->path("status.json"), R"({"activeRun":{"name":"Smoke"}})");
        setUpStudio(remoteLimits());
        launch();
        waitForHostPage();
        const qint64 hostPid = m_ssh->studioPid();
        QTRY_VERIFY_WITH_TIMEOUT(find<QLabel>(QStringLiteral("runNote"))->text().contains(u"Smoke"), 10'000);
        m_fakes->dialogs.answer(QStringLiteral("Stop Studio"));
        trigger(QStringLiteral("actionStopStudioOnHost"));
        QTRY_COMPARE(m_fakes->dialogs.shown.size(), 1);
        QCOMPARE(m_fakes->dialogs.shown.first().title, u"A test is running"_qs);
        QTRY_VERIFY_WITH_TIMEOUT(!processRuns(hostPid), 10'000);
        QTRY_COMPARE(overlayText(), u"Studio stopped on testhost."_qs);

        writeStatus(m_ssh->path("status.json"), R"({"activeRun":null})");
        find<QPushButton>(QStringLiteral("overlayButton"))->click();
        waitForHostPage();
        QVERIFY(m_ssh->studioPid() != hostPid);
    }

    // The host program killed outright while the page's connections are open: its ssh is
    // ended, the window says the host program ended, and Start Studio connects again. The same
    // after `tavlo-studio-host stop`, which says its end.
    void tellsAnEndedHostProgram_data()
    {
        QTest::addColumn<bool>("killed");
        QTest::newRow("killed") << true;
        QTest::newRow("stopped") << false;
    }
    void tellsAnEndedHostProgram()
    {
        QFETCH(bool, killed);
        QSettings().setValue("studioHost", SshHost::destination());
        setUpStudio(remoteLimits());
        launch();
        waitForHostPage();
        const qint64 hostPid = m_ssh->studioPid();
        const qint64 supervisor = SshHost::processesWith("supervise", true).value(0);
        QVERIFY(supervisor > 0);
        if (killed)
            QCOMPARE(::kill(pid_t(supervisor), SIGKILL), 0);
        else
            m_ssh->hostCommand(QStringLiteral("stop"));
        QTRY_VERIFY_WITH_TIMEOUT(SshHost::sshProcesses().isEmpty(), 15'000);
        if (killed) {
            QTRY_VERIFY(seen(QStringLiteral("hostCover")));
            QCOMPARE(find<QLabel>(QStringLiteral("hostNoteText"))->text(), u"The host program on testhost ended."_qs);
            find<QPushButton>(QStringLiteral("hostTryAgain"))->click();
        } else {
            QTRY_COMPARE(overlayText(), u"Studio stopped on testhost."_qs);
            find<QPushButton>(QStringLiteral("overlayButton"))->click();
        }
        waitForHostPage();
        QVERIFY(m_ssh->studioPid() != hostPid);
    }

    // A host program that stops answering (its supervisor stopped) is taken as lost after
    // ten silent seconds, whatever ssh's keep-alives say: its ssh ends, and once the host program
    // answers again the same studio is back.
    void aSilentHostIsLost()
    {
        QSettings().setValue("studioHost", SshHost::destination());
        setUpStudio(remoteLimits());
        launch();
        waitForHostPage();
        const qint64 hostPid = m_ssh->studioPid();
        const QList<qint64> ssh = SshHost::sshProcesses();
        const qint64 supervisor = SshHost::processesWith("supervise", true).value(0);
        QVERIFY(supervisor > 0 && ssh.size() == 1);
        QCOMPARE(::kill(pid_t(supervisor), SIGSTOP), 0);
        QTRY_VERIFY_WITH_TIMEOUT(logText().contains(u"nothing heard from testhost for 10 s"), 20'000);
        QTRY_VERIFY(seen(QStringLiteral("hostCover")));
        QVERIFY(!SshHost::sshProcesses().contains(ssh.first()));
        QCOMPARE(::kill(pid_t(supervisor), SIGCONT), 0);
        QTRY_VERIFY_WITH_TIMEOUT(!seen(QStringLiteral("hostCover")), 30'000);
        waitForHostPage();
        QCOMPARE(m_ssh->studioPid(), hostPid);
    }

    // While the host is out of reach nothing that needs its studio runs: no question about a
    // run this window cannot see, no restart, nothing of this computer's ending; the run shown
    // is what was seen last, and says so.
    void commandsWaitWhileTheHostIsOutOfReach()
    {
        QSettings().setValue("studioHost", SshHost::destination());
        writeStatus(m_ssh->path("status.json"), R"({"activeRun":{"name":"Smoke","done":27,"total":40}})");
        setUpStudio(remoteLimits());
        launch();
        waitForHostPage();
        QTRY_VERIFY_WITH_TIMEOUT(find<QLabel>(QStringLiteral("runNote"))->text().contains(u"Smoke"), 10'000);
        const qint64 hostPid = m_ssh->studioPid();
        QVERIFY(find<QAction>(QStringLiteral("actionRestartStudio"))->isEnabled());
        m_ssh->stop(); // reconnecting finds nothing
        QCOMPARE(SshHost::sshProcesses().size(), 1);
        ::kill(pid_t(SshHost::sshProcesses().first()), SIGKILL);
        QTRY_VERIFY_WITH_TIMEOUT(seen(QStringLiteral("hostCover")), 15'000);
        // The run is what was seen last, and says so; it is not told as ended.
        QTRY_COMPARE(find<QLabel>(QStringLiteral("runNote"))->text(),
                     u"Test running on testhost when last seen: \u2068Smoke\u2069, 27 of 40"_qs);
        QVERIFY2(mainWindow()->windowTitle().endsWith(u"Test running when last seen (27 of 40)"),
                 qPrintable(mainWindow()->windowTitle()));
        QVERIFY(!logText().contains(u"test run "));
        for (const char *name : {"actionRestartStudio", "actionCheckForUpdates", "actionStopStudioOnHost"})
            QVERIFY2(!find<QAction>(QString::fromLatin1(name))->isEnabled(), name);
        QVERIFY(m_fakes->dialogs.shown.isEmpty());
        QVERIFY(!logText().contains(u"Studio stopped during a test run"));
        QVERIFY(processRuns(hostPid));
    }

private:
    std::optional<QUrl> hostAddress() { return studio().findChild<HostConnection *>()->address(); }

    // The host's studio page, through the forward, loaded in the view.
    void waitForHostPage()
    {
        QTRY_VERIFY_WITH_TIMEOUT(hostAddress() && pageShown(), 20'000);
        waitForPageOf(*hostAddress());
    }

    std::unique_ptr<SshHost> m_ssh;
};

TAVLO_GUI_TEST_MAIN(TestRemote)
#include "tst_remote.moc"
