// The link to a studio on another machine as users live with it: a quiet link is kept, a lost
// one is tried again within its own limits and tells each try's outcome, what the host says at
// return is believed, and ssh is ended as it should be. Through the window, a real OpenSSH
// server of the test's own, and a delaying proxy where the link must go dead.

#include "server/hostconnection.h"
#include "support/remotefixture.h"
#include "support/studiofixture.h"
#include "support/testmain.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QWebEngineView>

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace tavlo;
using namespace tavlo::test;
using namespace std::chrono_literals;

namespace {

// The connection takes this long without a word from the host program as a loss.
constexpr auto kSilence = 10s;

// What the window's note over the page says ("" before it first shows).
QString note()
{
    const auto *text = mainWindow() ? mainWindow()->findChild<QLabel *>(QStringLiteral("hostNoteText")) : nullptr;
    return text ? text->text() : QString();
}

int connectionTries()
{
    return logText().count(u"host: connecting to testhost"_qs);
}

// The one ssh of the window's connection, ended as a dropped link ends it.
void dropTheLink()
{
    const QList<qint64> ssh = SshHost::sshProcesses();
    QCOMPARE(ssh.size(), 1);
    QCOMPARE(::kill(pid_t(ssh.first()), SIGKILL), 0);
    QTRY_VERIFY_WITH_TIMEOUT(seen(QStringLiteral("hostCover")), 30'000);
}

} // namespace

class TestHostLink : public QObject, private RemoteFixture
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { requireThrowawayHome(); }

    void init() { setUpHost(); }
    void cleanup() { tearDownHost(); }

    // A healthy link on which nothing happens is kept past the silence that takes a link as
    // lost: the host program's beat is heard.
    void aQuietLinkIsKept()
    {
        Limits limits = testLimits();
        limits.runPoll = limits.runPollWhileRunning = 5min; // nothing asked of the studio meanwhile
        connectToHost(limits);
        const QList<qint64> ssh = SshHost::sshProcesses();
        QCOMPARE(ssh.size(), 1);
        QSignalSpy lost(studio().findChild<HostConnection *>(), &HostConnection::lost);
        // Only time passing shows that a quiet spell is not taken for a loss.
        QTest::qWait(std::chrono::milliseconds(kSilence + 5s).count());
        QCOMPARE(lost.size(), 0);
        QCOMPARE(SshHost::sshProcesses(), ssh);
        QVERIFY(!seen(QStringLiteral("hostCover")));
        QVERIFY(pageShown());
    }

    // A try into a dead link is given up at the short limit of a try after a loss, not at the
    // first connection's (two minutes here); Try Now then tells what its own try met, not what
    // the try before it met.
    void triesIntoADeadLinkTellEachTheirOwn()
    {
        DelayProxy &link = m_ssh->throughProxy(20ms);
        Limits limits = testLimits();
        limits.hostConnect = 2min;
        limits.hostLostTry = 2s;
        limits.hostRetryFirst = 2min; // no try of its own while the row looks
        limits.hostRetryLongest = 4min;
        connectToHost(limits);
        link.setBlackhole(true);
        dropTheLink();
        QTRY_VERIFY2_WITH_TIMEOUT(note().contains(u"testhost does not answer; the next try in"), qPrintable(note()),
                                  30'000);

        // The link carries again, to a host whose SSH server went: this try is answered.
        m_ssh->stop();
        link.setBlackhole(false);
        const int tries = connectionTries();
        find<QPushButton>(QStringLiteral("hostTryNow"))->click();
        // Its own outcome, not the one before it: the host closed the connection.
        QTRY_VERIFY2_WITH_TIMEOUT(connectionTries() > tries && note().contains(u"testhost closed the connection"),
                                  qPrintable(note()), 30'000);
        QVERIFY2(note().contains(u"the next try in"), qPrintable(note()));
    }

    // Each loss backs off from the first pause again: a host that refused many tries in a row
    // at one loss is tried soon at the next.
    void eachLossBacksOffAfresh()
    {
        Limits limits = testLimits();
        limits.hostRetryFirst = 1s;
        limits.hostRetryLongest = 1min;
        connectToHost(limits);
        m_ssh->stop();
        const int before = connectionTries();
        dropTheLink();
        // Refused four times: the next pause is 8 s, and doubles from there.
        QTRY_VERIFY_WITH_TIMEOUT(
            connectionTries() >= before + 4 && note().contains(u"connection refused; the next try"), 40'000);
        QVERIFY(m_ssh->start());
        find<QPushButton>(QStringLiteral("hostTryNow"))->click();
        QTRY_VERIFY_WITH_TIMEOUT(!seen(QStringLiteral("hostCover")), 30'000);
        waitForHostPage();

        m_ssh->stop();
        const int again = connectionTries();
        dropTheLink();
        // Refused once, the next try follows a second later; a back-off kept from the loss before
        // would wait 16 s.
        QTRY_VERIFY_WITH_TIMEOUT(connectionTries() >= again + 2, 10'000);
    }

    // A studio that the host started anew while the link was lost (its host program ended, and
    // another connection started it again) is another studio: its page is loaded again once
    // the link is back, though the studio is looked for where the old one ran.
    void aStudioRestartedWhileLostIsLoadedAgain()
    {
        Limits limits = testLimits();
        limits.hostRetryFirst = 1min; // no try of its own while the host changes
        limits.hostRetryLongest = 2min;
        connectToHost(limits);
        const qint64 hostPid = m_ssh->studioPid();
        m_ssh->stop();
        dropTheLink();
        QTRY_VERIFY2_WITH_TIMEOUT(note().contains(u"connection refused; the next try in"), qPrintable(note()), 30'000);
        m_ssh->endHostProgram();
        QTRY_VERIFY(!processRuns(hostPid));
        QVERIFY(m_ssh->start());
        QProcess other; // another computer's connection, which starts the host program and its studio
        other.setStandardInputFile(QProcess::nullDevice());
        other.start(QStringLiteral("ssh"),
                    {"-o", "BatchMode=yes", "--", SshHost::destination(), "tavlo-studio-host attach"});
        const auto studioRunsAgain = [&] {
            const QJsonObject state = QJsonDocument::fromJson(m_ssh->hostCommand(u"status"_qs)).object();
            return state.value("state") == "running" && state.value("pid").toInteger() != hostPid;
        };
        QTRY_VERIFY_WITH_TIMEOUT(studioRunsAgain(), 40'000);
        other.kill(); // the host program stays
        other.waitForFinished();

        QSignalSpy loads(find<QWebEngineView>(QStringLiteral("webView"))->page(), &QWebEnginePage::loadStarted);
        find<QPushButton>(QStringLiteral("hostTryNow"))->click();
        QTRY_VERIFY_WITH_TIMEOUT(!seen(QStringLiteral("hostCover")), 40'000);
        QTRY_VERIFY_WITH_TIMEOUT(loads.size() > 0, 30'000);
        waitForHostPage();
    }

    // The host program killed while a connection through the forward stays open (a page that
    // never closes its side): ssh is ended for the host program's end, not after the silence
    // that takes a link as lost.
    void anEndedHostProgramEndsSshDespiteAnOpenForward()
    {
        connectToHost(testLimits());
        const int held = holdForwardedConnection();
        const auto closeHeld = qScopeGuard([held] { ::close(held); });
        const qint64 supervisor = SshHost::processesWith("supervise", true).value(0);
        QVERIFY(supervisor > 0);
        QCOMPARE(::kill(pid_t(supervisor), SIGKILL), 0);
        QTRY_VERIFY_WITH_TIMEOUT(SshHost::sshProcesses().isEmpty(), 30'000);
        QTRY_COMPARE(note(), u"The host program on testhost ended."_qs);
        QVERIFY2(!logText().contains(u"nothing heard from testhost"), qPrintable(logText()));
    }

    // Quitting ends ssh by closing its input: the attach on the host ends at once, while ssh
    // still runs for a connection through its forward; a signal to ssh would end the attach
    // only with ssh.
    void quitEndsSshByClosingItsInput()
    {
        const QString attachEnd = m_ssh->path("attach-end");
        QSettings().setValue("studioHostCommand",
                             QString(u"f() { tavlo-studio-host \"$@\"; echo $? > "_qs + attachEnd + u"; }; f"));
        connectToHost(testLimits());
        const int held = holdForwardedConnection();
        const auto closeHeld = qScopeGuard([held] { ::close(held); });
        QVERIFY(!SshHost::sshProcesses().isEmpty());
        QSignalSpy finished(&studio(), &Studio::finished);
        studio().quit();
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(attachEnd), 30'000);
        QVERIFY2(!SshHost::sshProcesses().isEmpty(), "the attach ended only with ssh");
        QTRY_COMPARE_WITH_TIMEOUT(readAll(attachEnd), QByteArray("0\n"), 10'000);
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 30'000);
        QTRY_VERIFY_WITH_TIMEOUT(SshHost::sshProcesses().isEmpty(), 30'000);
    }

    // The time to connect does not run while ssh's prompt waits for the user: a passphrase
    // typed after twice the connection's limit still logs in.
    void aPromptStopsTheConnectionsClock()
    {
        const QByteArray passphrase = "pass-Slow-81c4";
        QVERIFY(m_ssh->protectKey(passphrase));
        const QString oldAgent = qEnvironmentVariable("SSH_AUTH_SOCK");
        setEnv("SSH_AUTH_SOCK", QString());
        const auto restore = qScopeGuard([&] { setEnv("SSH_AUTH_SOCK", oldAgent); });
        Limits limits = testLimits();
        limits.hostConnect = 3s;
        QSettings().setValue("studioHost", SshHost::destination());
        setUpStudio(limits);
        m_fakes->dialogs.answerLogin(QString::fromUtf8(passphrase));
        // The user takes a while to type it; the window goes on meanwhile, as its dialog lets it.
        m_fakes->dialogs.whileLoginShown = [](const FakeDialogs::Login &) { QTest::qWait(7'000); };
        launch();
        QTRY_COMPARE_WITH_TIMEOUT(m_fakes->dialogs.logins.size(), 1, 40'000);
        QTRY_VERIFY_WITH_TIMEOUT((hostAddress() && pageShown()) || seen(QStringLiteral("hostTryAgain")), 40'000);
        QVERIFY2(!seen(QStringLiteral("hostTryAgain")), qPrintable(note()));
        waitForHostPage();
        QCOMPARE(m_fakes->dialogs.logins.size(), 1);
    }

    // The host's log, read on a connection of its own while none is up, hands the host neither
    // the agent nor the display that the user's configuration forwards.
    void theHostLogIsReadWithNothingHanded()
    {
        QProcess agent;
        const QString agentSocket = m_ssh->path("agent.socket");
        agent.start(QStringLiteral("ssh-agent"), {"-D", "-a", agentSocket});
        QTRY_VERIFY(QFile::exists(agentSocket));
        const QString oldAgent = qEnvironmentVariable("SSH_AUTH_SOCK"), oldDisplay = qEnvironmentVariable("DISPLAY");
        setEnv("SSH_AUTH_SOCK", agentSocket);
        setEnv("DISPLAY", QStringLiteral(":97"));
        const auto restore = qScopeGuard([&] {
            setEnv("SSH_AUTH_SOCK", oldAgent);
            setEnv("DISPLAY", oldDisplay);
            agent.kill();
            agent.waitForFinished();
        });
        m_ssh->addSshConfig("ForwardAgent yes\nForwardX11 yes\nForwardX11Trusted yes");
        // Each command on the host writes its environment; only `log` runs the host program.
        const QString envs = m_ssh->path("env-");
        QSettings().setValue("studioHost", SshHost::destination());
        QSettings().setValue("studioHostCommand",
                             QString(u"f() { env > "_qs + envs
                                     + u"$1; [ \"$1\" = log ] && exec tavlo-studio-host log; "
                                       u"exit 127; }; f"));
        setUpStudio(testLimits());
        launch();
        QTRY_VERIFY_WITH_TIMEOUT(seen(QStringLiteral("hostTryAgain")), 40'000);
        QVERIFY(readAll(envs + u"attach").contains("PATH="));
        trigger(QStringLiteral("actionCopyDiagnostics"));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(envs + u"log"), 30'000);
        QTRY_VERIFY_WITH_TIMEOUT(readAll(envs + u"log").contains("PATH="), 30'000);
        const QByteArray env = readAll(envs + u"log");
        QVERIFY2(!env.contains("SSH_AUTH_SOCK="), env.constData());
        QVERIFY2(!env.contains("DISPLAY="), env.constData());
    }

    // A host key ssh does not know is read through the road ssh takes to the host, a ProxyJump
    // here, and by a connection that logs in with nothing: the host learns none of the user's keys.
    void theKeyIsReadThroughProxyJumpWithNothingOffered()
    {
        QVERIFY(m_ssh->startJumpHost(SshHost::Road::ProxyJump));
        m_ssh->knowHostKey(SshHost::KnownKey::Unknown);
        QSettings().setValue("studioHost", SshHost::destination());
        setUpStudio(testLimits());
        m_fakes->dialogs.answer(QStringLiteral("Trust and Connect"));
        QByteArray jumpLog, hostLog;
        m_fakes->dialogs.whileShown = [&](const FakeDialogs::Shown &) {
            jumpLog = m_ssh->sshdLog(true);
            hostLog = m_ssh->sshdLog();
        };
        launch();
        QTRY_COMPARE_WITH_TIMEOUT(m_fakes->dialogs.shown.size(), 1, 40'000);
        QCOMPARE(m_fakes->dialogs.shown.first().title, u"Trust the key of testhost?"_qs);
        const QString fingerprint = QString::fromLatin1(m_ssh->fingerprint("host_ed25519.pub"));
        QVERIFY2(m_fakes->dialogs.shown.first().text.contains(fingerprint),
                 qPrintable(m_fakes->dialogs.shown.first().text));
        // Through the jump host twice by then: the connection's first try, and the key's reading.
        QVERIFY2(jumpLog.count("Accepted publickey") >= 2, jumpLog.constData());
        QVERIFY2(!hostLog.contains("Accepted publickey"), hostLog.constData());
        waitForHostPage();
    }

    // A token is not given at a connection while a run goes there (it would restart the studio
    // and end the run): once the run has ended, it is.
    void noTokenAtAConnectionWhileARunGoes()
    {
        writeStatus(m_ssh->path("status.json"), R"({"activeRun":{"name":"Smoke","done":3,"total":40}})");
        connectToHost(testLimits()); // without a token: the host's studio runs with none
        QTRY_VERIFY_WITH_TIMEOUT(studio().findChild<HostConnection *>()->state().run, 30'000);
        const qint64 hostPid = m_ssh->studioPid();
        tearDownStudio();
        QTRY_VERIFY(SshHost::sshProcesses().isEmpty());
        QFile::remove(m_ssh->path("studio-record.json")); // written at the studio's next start

        setUpStudio(testLimits());
        m_fakes->tokens.token = QStringLiteral("tok-Late-33a9");
        launch();
        waitForHostPage();
        QTRY_VERIFY_WITH_TIMEOUT(studio().findChild<HostConnection *>()->state().run, 30'000);
        QTest::qWait(1500); // a token given at the connection would have restarted the studio by now
        QCOMPARE(m_ssh->studioPid(), hostPid);
        QVERIFY(!QFile::exists(m_ssh->path("studio-record.json")));

        writeStatus(m_ssh->path("status.json"), R"({"activeRun":null,"lastRun":{"result":"passed","passed":40}})");
        QTRY_VERIFY_WITH_TIMEOUT(readAll(m_ssh->path("studio-record.json")).contains("tok-Late-33a9"), 40'000);
        QVERIFY(m_ssh->studioPid() != hostPid);
    }

    // A run that ended while the link was lost is told from what the host program says at
    // return, though the studio's own status cannot be read then.
    void aRunsEndIsToldFromTheHostsWord()
    {
        writeStatus(m_ssh->path("status.json"), R"({"activeRun":{"name":"Smoke","done":27,"total":40}})");
        connectToHost(testLimits());
        QTRY_VERIFY_WITH_TIMEOUT(find<QLabel>(QStringLiteral("runNote"))->text().contains(u"Smoke"), 30'000);
        QTRY_VERIFY_WITH_TIMEOUT(studio().findChild<HostConnection *>()->state().run, 30'000);
        m_ssh->stop();
        dropTheLink();
        writeStatus(m_ssh->path("status.json"), R"({"activeRun":null,"lastRun":{"result":"passed","passed":40}})");
        QTRY_VERIFY_WITH_TIMEOUT(m_ssh->hostCommand(QStringLiteral("status")).contains("passed"), 30'000);
        writeStatus(m_ssh->path("status.json"), "the studio is busy");
        QVERIFY(!logText().contains(u"test run "));
        QVERIFY(m_ssh->start());
        find<QPushButton>(QStringLiteral("hostTryNow"))->click();
        QTRY_VERIFY_WITH_TIMEOUT(!seen(QStringLiteral("hostCover")), 40'000);
        QTRY_VERIFY2_WITH_TIMEOUT(logText().contains(u"test run passed (40 passed)"), qPrintable(logText()), 30'000);
    }

    // A move to the host right after navigating here keeps where the user went, though it is
    // kept only a moment after each change otherwise.
    void aMoveRightAfterNavigatingKeepsThePlace()
    {
        setUpStudio(testLimits());
        launchAndWaitForPage();
        auto *view = find<QWebEngineView>(QStringLiteral("webView"));
        js(QStringLiteral("history.pushState({}, '', '/runs/just-now'); 0"));
        QTRY_COMPARE(view->url().path(), u"/runs/just-now"_qs);
        m_fakes->dialogs.answerHost(HostTarget{SshHost::destination()});
        trigger(QStringLiteral("actionConnectToHost"));
        waitForHostPage();
        QCOMPARE(QSettings().value("pagePlace").toString(), u"/runs/just-now"_qs);
        trigger(QStringLiteral("actionThisComputer"));
        QTRY_VERIFY_WITH_TIMEOUT(serverAddress() && pageShown(), 40'000);
        QTRY_COMPARE_WITH_TIMEOUT(js(QStringLiteral("location.pathname")).toString(), u"/runs/just-now"_qs, 30'000);
    }

private:
    std::optional<QUrl> hostAddress() { return studio().findChild<HostConnection *>()->address(); }

    void waitForHostPage()
    {
        QTRY_VERIFY_WITH_TIMEOUT(hostAddress() && pageShown(), 40'000);
        waitForPageOf(*hostAddress());
    }

    // A connection to the host's studio through the forward, asked once and never closed from
    // this side (-1 when it could not be made).
    int holdForwardedConnection()
    {
        const int held = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(quint16(hostAddress()->port()));
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const QByteArray ask = "GET /api/status HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        if (held < 0 || ::connect(held, reinterpret_cast<const sockaddr *>(&to), sizeof to) != 0
            || ::write(held, ask.constData(), size_t(ask.size())) != ssize_t(ask.size()))
            qWarning("the forwarded connection could not be made");
        return held;
    }

    // Launched with the studio on the host, its page shown.
    void connectToHost(const Limits &limits)
    {
        QSettings().setValue("studioHost", SshHost::destination());
        setUpStudio(limits);
        launch();
        waitForHostPage();
    }
};

TAVLO_GUI_TEST_MAIN(TestHostLink)
#include "tst_hostlink.moc"
