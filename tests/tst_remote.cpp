// The studio on another machine, through a real OpenSSH server started by the test: the
// window connects with the user's ssh, shows the host's studio and its run, keeps them through
// a dropped connection and a relaunch, and tells what went wrong in plain words.

#include "app/systemwakes.h"
#include "base/config.h"
#include "base/log.h"
#include "server/hostconnection.h"
#include "server/hostsystem.h"
#include "server/loginprompts.h"
#include "support/remotefixture.h"
#include "support/studiofixture.h"
#include "support/testmain.h"
#include "ui/studiowindow.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScopeGuard>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QWebEngineView>

#include <csignal>

using namespace tavlo;
using namespace tavlo::test;

namespace {

const QString kToken = QStringLiteral("tok-Remote-7f3a");

// The run is asked about often, so that what the host's studio says shows at once.
Limits remoteLimits()
{
    Limits limits = testLimits();
    limits.runPoll = std::chrono::milliseconds(500);
    limits.runPollWhileRunning = std::chrono::milliseconds(500);
    return limits;
}

// A dead link is noticed within three of ssh's asks, a second each; a try into it is given up
// within 2 s.
Limits linkLimits()
{
    Limits limits = remoteLimits();
    limits.hostAlive = std::chrono::seconds(1);
    limits.hostLostTry = std::chrono::seconds(2);
    return limits;
}

// Pauses after a loss that start at 1 s and may grow to a minute: a pause that grew where it
// should not is far longer than what the rows allow for coming back.
Limits growingPauseLimits()
{
    Limits limits = remoteLimits();
    limits.hostRetryFirst = std::chrono::seconds(1);
    limits.hostRetryLongest = std::chrono::minutes(1);
    return limits;
}

// No SSH agent offers the user's key while the guard lives: ssh asks for its passphrase.
[[nodiscard]] auto withoutAgent()
{
    const QString oldAgent = qEnvironmentVariable("SSH_AUTH_SOCK");
    setEnv("SSH_AUTH_SOCK", QString());
    return qScopeGuard([oldAgent] { setEnv("SSH_AUTH_SOCK", oldAgent); });
}

} // namespace

class TestRemote : public QObject, private RemoteFixture
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { requireThrowawayHome(); }

    void init() { setUpHost(); }
    void cleanup() { tearDownHost(); }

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
        QTest::newRow("no host program on a Mac") << 127 << QByteArray("zsh:1: command not found: tavlo-studio-host\n") << HostProblem::NoHostProgram;
        QTest::newRow("forward refused") << 255 << QByteArray("channel_setup_fwd_listener_tcpip: cannot listen to port: 4777\r\nCould not request local forwarding.\r\n") << HostProblem::ForwardRefused;
        QTest::newRow("anything else") << 255 << QByteArray("ssh: something new\r\n") << HostProblem::Failed;
    }
    void sshProblems()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, errors);
        QTEST(sshProblem(status, errors), "problem");
    }

    // Whether a host whose program was not found is a Mac: as its host program said before, else
    // as its shell's words tell (zsh is macOS's login shell).
    void macHosts_data()
    {
        QTest::addColumn<QString>("known");
        QTest::addColumn<QByteArray>("errors");
        QTest::addColumn<bool>("mac");
        const QByteArray zsh = "zsh:1: command not found: tavlo-studio-host\n";
        const QByteArray bash = "bash: line 1: tavlo-studio-host: command not found\n";
        QTest::newRow("said so before") << "macos" << bash << true;
        QTest::newRow("a Linux host with zsh") << "linux" << zsh << false;
        QTest::newRow("not known, zsh's words") << "" << zsh << true;
        QTest::newRow("not known, bash's words") << "" << bash << false;
        QTest::newRow("not known, no words") << "" << QByteArray() << false;
    }
    void macHosts()
    {
        QFETCH(QString, known);
        QFETCH(QByteArray, errors);
        QTEST(hostLooksLikeMac(known, errors), "mac");
    }

    // How ssh's prompts are shown: hidden unless plainly a code; ssh's yes/no never.
    void loginKinds_data()
    {
        QTest::addColumn<QString>("prompt");
        QTest::addColumn<QString>("askpassPrompt"); // SSH_ASKPASS_PROMPT
        QTest::addColumn<int>("kind"); // LoginKind, or -1: not the window's to answer
        QTest::newRow("passphrase") << "Enter passphrase for key '/home/me/.ssh/id_ed25519': " << "" << int(LoginKind::Secret);
        QTest::newRow("password") << "me@buildmac's password: " << "" << int(LoginKind::Secret);
        QTest::newRow("keyboard-interactive password") << "(me@buildmac) Password: " << "" << int(LoginKind::Secret);
        QTest::newRow("security key PIN") << "Enter PIN for ED25519-SK key /home/me/.ssh/id_ed25519_sk: " << "" << int(LoginKind::Secret);
        QTest::newRow("anything else") << "Response: " << "" << int(LoginKind::Secret);
        QTest::newRow("one-time code") << "(me@buildmac) Verification code: " << "" << int(LoginKind::Code);
        QTest::newRow("push choice") << "Passcode or option (1-3): " << "" << int(LoginKind::Code);
        // A secret word makes a secret, whatever else the prompt names.
        QTest::newRow("password or code") << "(me@buildmac) Password or verification code: " << "" << int(LoginKind::Secret);
        QTest::newRow("passphrase for a token key") << "Enter passphrase for key '/home/me/.ssh/token_ed25519': " << "" << int(LoginKind::Secret);
        QTest::newRow("PIN with an OTP") << "Enter PIN and OTP code: " << "" << int(LoginKind::Secret);
        QTest::newRow("touch") << "Confirm user presence for key ED25519-SK SHA256:abc" << "none" << int(LoginKind::Presence);
        // What ssh only tells (SSH_ASKPASS_PROMPT=none) is a notice, whatever its words.
        QTest::newRow("a notice in other words") << "Touch your security key now" << "none" << int(LoginKind::Presence);
        QTest::newRow("a notice naming a code") << "Approve the sign-in, code 42, on your phone" << "none" << int(LoginKind::Presence);
        QTest::newRow("host key question") << "Are you sure you want to continue connecting (yes/no/[fingerprint])? " << "" << -1;
        QTest::newRow("confirmation") << "Allow use of key?" << "confirm" << -1;
    }
    void loginKinds()
    {
        QFETCH(QString, prompt);
        QFETCH(QString, askpassPrompt);
        QFETCH(int, kind);
        const std::optional<LoginKind> told = loginKind(prompt, askpassPrompt);
        QCOMPARE(told ? int(*told) : -1, kind);
    }

    // What the user types as the host reaches ssh as a destination, never as an option.
    void destinations_data()
    {
        QTest::addColumn<QString>("destination");
        QTest::addColumn<QString>("problem"); // empty: taken
        const QString dash = "A host cannot begin with \u201c-\u201d.";
        const QString spaces = "A host has no spaces or control characters.";
        QTest::newRow("a name") << "buildmac"
                                << "";
        QTest::newRow("a user at an address") << "me@10.1.2.3"
                                              << "";
        QTest::newRow("nothing") << ""
                                 << "Type the host as you would give it to ssh.";
        QTest::newRow("an option with a space") << "-oProxyCommand=touch /tmp/x" << dash;
        QTest::newRow("an option without a space") << "-oProxyCommand=/x" << dash;
        QTest::newRow("a short option") << "-p2222" << dash;
        QTest::newRow("a space") << "build mac" << spaces;
        QTest::newRow("a tab") << "build\tmac" << spaces;
        QTest::newRow("a line end") << "buildmac\n-oProxyCommand=/x" << spaces;
        QTest::newRow("a hidden mark") << "build\u200emac" << spaces;
    }
    void destinations()
    {
        QFETCH(QString, destination);
        QTEST(destinationProblem(destination), "problem");
    }

    void destinationsAndPauses()
    {
        using namespace std::chrono_literals;
        const QList<std::chrono::milliseconds> pauses{reconnectPause(1, 500ms, 30s), reconnectPause(2, 500ms, 30s),
                                                      reconnectPause(4, 500ms, 30s), reconnectPause(9, 500ms, 30s)};
        QCOMPARE(pauses, (QList<std::chrono::milliseconds>{500ms, 1000ms, 4000ms, 30s}));
    }

    // Why a try after a loss did not get through, and how long the next waits: a moment while
    // nothing answers, whatever came before; longer with each refusal in a row.
    void lossPauses_data()
    {
        QTest::addColumn<HostProblem>("problem");
        QTest::addColumn<QByteArray>("errors");
        QTest::addColumn<int>("refusals");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<int>("pauseMs");
        QTest::newRow("no answer") << HostProblem::TimedOut << QByteArray() << 0 << "buildmac does not answer" << 500;
        QTest::newRow("no answer after refusals")
            << HostProblem::TimedOut << QByteArray() << 4 << "buildmac does not answer" << 500;
        QTest::newRow("no network") << HostProblem::Unreachable
                                    << QByteArray("ssh: connect to host 10.1.2.3 port 22: Network is unreachable\r\n")
                                    << 0 << "buildmac cannot be reached from this network" << 500;
        QTest::newRow("no name service") << HostProblem::UnknownName << QByteArray() << 0
                                         << "buildmac cannot be reached from this network" << 500;
        QTest::newRow("refused once") << HostProblem::Unreachable
                                      << QByteArray("ssh: connect to host 10.1.2.3 port 22: Connection refused\r\n")
                                      << 1 << "connection refused" << 500;
        QTest::newRow("refused thrice") << HostProblem::Unreachable
                                        << QByteArray("ssh: connect to host 10.1.2.3 port 22: Connection refused\r\n")
                                        << 3 << "connection refused" << 2000;
        QTest::newRow("closed") << HostProblem::Unreachable
                                << QByteArray("kex_exchange_identification: Connection closed by remote host\r\n") << 2
                                << "buildmac closed the connection" << 1000;
        QTest::newRow("key refused") << HostProblem::KeyRefused << QByteArray() << 2 << "buildmac refused your SSH keys"
                                     << 1000;
        QTest::newRow("no host program, long") << HostProblem::NoHostProgram << QByteArray() << 12
                                               << "the host program was not found on buildmac" << 30'000;
    }
    void lossPauses()
    {
        QFETCH(HostProblem, problem);
        QFETCH(QByteArray, errors);
        QFETCH(int, refusals);
        using namespace std::chrono_literals;
        QVERIFY(retriedAfterLoss(problem));
        const LossReason reason = lossReason(problem, errors);
        QTEST(lossReasonText(reason, "buildmac"), "reason");
        QTEST(int(lossPause(reason, refusals, 500ms, 30s).count()), "pauseMs");
    }

    // The note while lost: the reason once a try has ended, and the next try's seconds.
    void lossNotes_data()
    {
        QTest::addColumn<QString>("reason");
        QTest::addColumn<int>("seconds"); // -1: a try is under way
        QTest::addColumn<QString>("note");
        QTest::newRow("first try") << QString() << -1 << "Reconnecting to buildmac…";
        QTest::newRow("trying") << "buildmac does not answer" << -1
                                << "Reconnecting to buildmac…\nbuildmac does not answer; trying again…";
        QTest::newRow("waiting") << "connection refused" << 4
                                 << "Reconnecting to buildmac…\nconnection refused; the next try in 4\u00a0s.";
    }
    void lossNotes()
    {
        QFETCH(QString, reason);
        QFETCH(int, seconds);
        QTEST(hostLossText("buildmac", reason, seconds < 0 ? std::nullopt : std::optional<int>(seconds)), "note");
        // A changed host key is never tried again by itself.
        QVERIFY(!retriedAfterLoss(HostProblem::HostKeyChanged));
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
        QTRY_VERIFY_WITH_TIMEOUT(find<QLabel>(QStringLiteral("runNote"))->text().contains(u"Smoke"), 30'000);

        // Copy Diagnostics names the place first (the host, its program and system), then this
        // computer's facts and log, then the host's log's end, without the token.
        QGuiApplication::clipboard()->clear();
        trigger(QStringLiteral("actionCopyDiagnostics"));
        QTRY_VERIFY_WITH_TIMEOUT(QGuiApplication::clipboard()->text().contains(u"Studio runs on: testhost"), 30'000);
        const QString report = QGuiApplication::clipboard()->text();
        QVERIFY2(report.contains(u"Host program: " TAVLO_VERSION u"\nHost system: linux\n"), qPrintable(report));
        QVERIFY2(report.contains(QRegularExpression(u"Last [1-9]\\d* lines of the host's log:\n.*supervisor runs"_qs,
                                                    QRegularExpression::DotMatchesEverythingOption)),
                 qPrintable(report.right(1200)));
        QVERIFY(!report.contains(kToken));
        QVERIFY2(report.startsWith(u"Tavlo Studio diagnostics\nStudio runs on: testhost (tavlo-studio-host)\nHost "
                                   u"program: " TAVLO_VERSION "\nHost system: "_qs),
                 qPrintable(report.left(600)));
        QVERIFY2(report.contains(QRegularExpression(u"\nStudio bundle: \\S+ \\(on testhost\\)\n"_qs)),
                 qPrintable(report.left(600)));

        // Show Log opens this computer's log and a copy of the host's, which its user alone reads.
        m_fakes->desktop.opened.clear();
        trigger(QStringLiteral("actionShowLog"));
        QTRY_COMPARE_WITH_TIMEOUT(m_fakes->desktop.opened.size(), 2, 30'000);
        QCOMPARE(m_fakes->desktop.opened.first(), QUrl::fromLocalFile(logFilePath()));
        const QString copy = m_fakes->desktop.opened.last().toLocalFile();
        QVERIFY2(readAll(copy).contains("supervisor runs"), qPrintable(copy));
        QCOMPARE(QFileInfo(copy).permissions() & ~(QFile::ReadUser | QFile::WriteUser),
                 QFile::ReadOwner | QFile::WriteOwner);

        // Back here: the host's studio, and its run, go on.
        const qint64 hostPid = m_ssh->studioPid();
        trigger(QStringLiteral("actionThisComputer"));
        QCOMPARE(m_fakes->dialogs.shown.size(), 2); // leaving a host ends nothing there, so nothing is asked
        QTRY_VERIFY_WITH_TIMEOUT(serverAddress() && pageShown(), 40'000);
        QTRY_VERIFY(SshHost::sshProcesses().isEmpty());
        QVERIFY(processRuns(hostPid));
        QCOMPARE(QSettings().value("studioHost").toString(), QString());
        QVERIFY(!mainWindow()->windowTitle().contains(u"testhost"));

        // Moved there through its menu entry and back again, it is still one entry, once.
        for (int move = 0; move < 2; ++move) {
            trigger(QStringLiteral("actionHost:testhost"));
            waitForHostPage();
            trigger(QStringLiteral("actionThisComputer"));
            QTRY_VERIFY_WITH_TIMEOUT(serverAddress() && pageShown(), 40'000);
        }
        const auto *menu = qobject_cast<QMenu *>(find<QAction>(QStringLiteral("actionThisComputer"))->parent());
        QVERIFY(menu);
        QStringList hosts;
        for (const QAction *action : menu->actions()) {
            if (action->objectName().startsWith(u"actionHost:"))
                hosts << action->text();
        }
        QCOMPARE(hosts, QStringList{u"testhost"_qs});
        QCOMPARE(QSettings().value("recentHosts").toStringList(), QStringList{u"testhost"_qs});
    }

    // Each place keeps its own page storage: the host's studio never sees this computer's
    // cookies or local storage, and finds its own again after a relaunch, at the same local port.
    void aHostsPageKeepsItsOwnStorage()
    {
        setServerBehaviour({{"listen", true}, {"usePort", true}}); // the same origin here at each start
        setUpStudio(remoteLimits());
        launchAndWaitForPage();
        js("localStorage.setItem('who', 'here'); document.cookie = 'who=here; max-age=3600; path=/'");
        QTRY_VERIFY(js("document.cookie").toString().contains("who=here"));
        m_fakes->dialogs.answerHost(HostTarget{SshHost::destination()});
        trigger(QStringLiteral("actionConnectToHost"));
        waitForHostPage();
        QCOMPARE(js("localStorage.getItem('who')"), QVariant());
        QCOMPARE(js("document.cookie").toString(), QString()); // cookies ignore ports
        js("localStorage.setItem('who', 'host')");
        QTRY_COMPARE(js("localStorage.getItem('who')").toString(), u"host"_qs);
        const QUrl address = *hostAddress();

        tearDownStudio();
        QVERIFY(QDir(webDataDir() + u"/hosts/testhost"_qs).exists());
        setUpStudio(remoteLimits());
        launch();
        waitForHostPage();
        QCOMPARE(*hostAddress(), address); // its port again, and with it its origin
        QCOMPARE(js("localStorage.getItem('who')").toString(), u"host"_qs);

        trigger(QStringLiteral("actionThisComputer"));
        QTRY_VERIFY_WITH_TIMEOUT(serverAddress() && pageShown(), 40'000);
        waitForPageOf(*serverAddress());
        QCOMPARE(js("localStorage.getItem('who')").toString(), u"here"_qs);
        QVERIFY(js("document.cookie").toString().contains("who=here"));
    }

    // A host joins the recent ones once it connected, with its own command; the dialog offers
    // each with its command, and Forget This Host takes one off and brings the studio here.
    void theRecentHostsAreThoseThatConnected()
    {
        setUpStudio(remoteLimits());
        launchAndWaitForPage();
        m_fakes->dialogs.answerHost(HostTarget{SshHost::destination(), u"tavlo-missing-host"_qs});
        trigger(QStringLiteral("actionConnectToHost"));
        QTRY_VERIFY_WITH_TIMEOUT(seen(QStringLiteral("hostTryAgain")), 40'000);
        QCOMPARE(QSettings().value("recentHosts").toStringList(), QStringList());
        QVERIFY(find<QAction>(QStringLiteral("actionHost:testhost"))->isChecked()); // listed while it is the one

        m_fakes->dialogs.answerHost(HostTarget{SshHost::destination()});
        trigger(QStringLiteral("actionConnectToHost"));
        waitForHostPage();
        QCOMPARE(QSettings().value("recentHosts").toStringList(), QStringList{u"testhost"_qs});
        QCOMPARE(m_fakes->dialogs.hostChoices.last().suggested.command, u"tavlo-missing-host"_qs);

        trigger(QStringLiteral("actionThisComputer"));
        QTRY_VERIFY_WITH_TIMEOUT(serverAddress() && pageShown(), 40'000);
        QCOMPARE(menuHosts(), QStringList{u"testhost"_qs});
        QDir().mkpath(QDir::homePath() + u"/.ssh"_qs);
        QFile config(QDir::homePath() + u"/.ssh/config"_qs);
        QVERIFY(config.open(QIODevice::WriteOnly));
        config.write("Host ci-mac\n  HostName 127.0.0.1\nHost *\n  ServerAliveInterval 30\n");
        config.close();
        trigger(QStringLiteral("actionConnectToHost")); // cancelled
        QFile::remove(config.fileName());
        const Dialogs::HostChoices offered = m_fakes->dialogs.hostChoices.last();
        QCOMPARE(offered.configured, QStringList{u"ci-mac"_qs});
        QCOMPARE(offered.suggested, HostTarget{SshHost::destination()});
        QCOMPARE(offered.recent, QStringList{u"testhost"_qs});
        QCOMPARE(offered.commands.value(u"testhost"_qs), QString::fromLatin1(kDefaultHostCommand));

        trigger(QStringLiteral("actionHost:testhost"));
        waitForHostPage();
        QVERIFY(find<QAction>(QStringLiteral("actionForgetHost"))->isVisible());
        trigger(QStringLiteral("actionForgetHost"));
        QTRY_VERIFY_WITH_TIMEOUT(serverAddress() && pageShown(), 40'000);
        QCOMPARE(QSettings().value("recentHosts").toStringList(), QStringList());
        QCOMPARE(menuHosts(), QStringList());
        QVERIFY(!find<QAction>(QStringLiteral("actionForgetHost"))->isVisible());
        QVERIFY(logText().contains(u"forgot the host testhost\n"));
    }

    // The connection goes during a run: the page stays, dimmed, with a note; once back it is
    // the same studio with the same run, and nothing started again.
    void keepsTheRunThroughADroppedConnection_data()
    {
        QTest::addColumn<bool>("shortPolls");
        QTest::newRow("the status asked often") << true;
        // What the host says as the connection comes back is told then, not a poll later.
        QTest::newRow("polls a minute apart") << false;
    }
    void keepsTheRunThroughADroppedConnection()
    {
        QFETCH(bool, shortPolls);
        QSettings().setValue("studioHost", SshHost::destination());
        writeStatus(m_ssh->path("status.json"), R"({"activeRun":{"name":"Nightly","done":1,"total":9}})");
        Limits limits = remoteLimits();
        if (!shortPolls)
            limits.runPoll = limits.runPollWhileRunning = std::chrono::minutes(1);
        setUpStudio(limits);
        launch();
        waitForHostPage();
        QTRY_VERIFY_WITH_TIMEOUT(find<QLabel>(QStringLiteral("runNote"))->text().contains(u"Nightly"), 30'000);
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
        // Out of reach behind the note: a click or a key on it reaches nothing of the page.
        js(QStringLiteral("window.heard = 0; for (const e of ['mousedown', 'keydown'])"
                          " document.addEventListener(e, () => ++window.heard, true); 0"));
        auto *view = find<QWebEngineView>(QStringLiteral("webView"));
        QWidget *surface = view->focusProxy() ? view->focusProxy() : view;
        QTest::mouseClick(surface, Qt::LeftButton, {}, surface->rect().center());
        QTest::keyClick(surface, Qt::Key_A);
        QTest::keyClick(mainWindow(), Qt::Key_Space);
        QTest::qWait(300);
        QCOMPARE(js(QStringLiteral("window.heard")).toInt(), 0);

        QTRY_VERIFY_WITH_TIMEOUT(!seen(QStringLiteral("hostCover")), 30'000);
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
        QTRY_VERIFY_WITH_TIMEOUT(!seen(QStringLiteral("hostCover")), 30'000);
        // Well within a poll: told with the connection's first line.
        QTRY_VERIFY_WITH_TIMEOUT(logText().contains(u"test run passed (9 passed)"), 30'000);
        QVERIFY(find<QLabel>(QStringLiteral("runNote"))->isHidden());
        // The run kept the host awake, not this computer: nothing here was even asked.
        QVERIFY2(!logText().contains(u"the computer awake"), qPrintable(logText()));
    }

    // This computer and the host each keep their own page place: moving between them shows
    // each where it was left.
    void eachStudioKeepsItsOwnPlace()
    {
        setUpStudio(remoteLimits());
        launchAndWaitForPage();
        const auto path = [this] { return js(QStringLiteral("location.pathname")).toString(); };
        const auto keyHolding = [](const QString &place) {
            QSettings settings;
            for (const QString &key : settings.allKeys()) {
                if (settings.value(key).toString() == place)
                    return key;
            }
            return QString();
        };
        js(QStringLiteral("history.pushState({}, '', '/runs/here'); 0"));
        QTRY_COMPARE_WITH_TIMEOUT(QSettings().value("pagePlace").toString(), u"/runs/here"_qs, 30'000);

        m_fakes->dialogs.answerHost(HostTarget{SshHost::destination()});
        trigger(QStringLiteral("actionConnectToHost"));
        waitForHostPage();
        QTRY_COMPARE(path(), u"/"_qs); // the host's studio has no place yet
        js(QStringLiteral("history.pushState({}, '', '/runs/there'); 0"));
        QTRY_VERIFY_WITH_TIMEOUT(!keyHolding(u"/runs/there"_qs).isEmpty(), 30'000);
        QVERIFY(keyHolding(u"/runs/there"_qs) != u"pagePlace");
        QCOMPARE(QSettings().value("pagePlace").toString(), u"/runs/here"_qs);

        trigger(QStringLiteral("actionThisComputer"));
        QTRY_VERIFY_WITH_TIMEOUT(serverAddress() && pageShown(), 40'000);
        QTRY_COMPARE_WITH_TIMEOUT(path(), u"/runs/here"_qs, 30'000);

        trigger(QStringLiteral("actionHost:testhost"));
        waitForHostPage();
        QTRY_COMPARE_WITH_TIMEOUT(path(), u"/runs/there"_qs, 30'000);
    }

    // Each loss is tried again from the first pause: five drops in a row each come back soon,
    // not after a pause that grew with every drop.
    void dropsInARowEachComeBackSoon()
    {
        QSettings().setValue("studioHost", SshHost::destination());
        setUpStudio(growingPauseLimits());
        launch();
        waitForHostPage();
        const qint64 hostPid = m_ssh->studioPid();
        for (int drop = 1; drop <= 5; ++drop) {
            QTRY_COMPARE(SshHost::sshProcesses().size(), 1);
            ::kill(pid_t(SshHost::sshProcesses().first()), SIGKILL);
            QTRY_VERIFY(seen(QStringLiteral("hostCover")));
            QElapsedTimer back;
            back.start();
            // A pause grown with each drop would be 16 s at the fifth.
            QTRY_VERIFY_WITH_TIMEOUT(!seen(QStringLiteral("hostCover")), 30'000);
            QVERIFY2(back.elapsed() < 10'000,
                     qPrintable(u"drop "_qs + QString::number(drop) + u": back after " + QString::number(back.elapsed())
                                + u" ms"));
        }
        waitForHostPage();
        QCOMPARE(m_ssh->studioPid(), hostPid);
    }

    // Lost while the host reboots (its sshd refuses) or hangs (its sshd stopped), the
    // connection is tried again, each hanging try ended at its limit, and the page comes back
    // by itself once the host answers.
    void aLostConnectionComesBackByItself_data()
    {
        QTest::addColumn<bool>("hangs"); // else refused
        QTest::newRow("refused while the host reboots") << false;
        QTest::newRow("a try that hangs") << true;
    }
    void aLostConnectionComesBackByItself()
    {
        QFETCH(bool, hangs);
        QSettings().setValue("studioHost", SshHost::destination());
        Limits limits = remoteLimits();
        limits.hostConnect = std::chrono::seconds(2);
        setUpStudio(limits);
        launch();
        waitForHostPage();
        const qint64 hostPid = m_ssh->studioPid();
        const qint64 sshd = readAll(m_ssh->path("sshd.pid")).trimmed().toLongLong();
        if (hangs)
            QVERIFY(sshd > 0 && ::kill(pid_t(sshd), SIGSTOP) == 0);
        else
            m_ssh->stop();
        QTRY_COMPARE(SshHost::sshProcesses().size(), 1);
        ::kill(pid_t(SshHost::sshProcesses().first()), SIGKILL);
        QTRY_VERIFY(seen(QStringLiteral("hostCover")));
        if (hangs) {
            QTRY_VERIFY_WITH_TIMEOUT(logText().count(u"did not answer within"_qs) >= 2, 30'000);
            QVERIFY(::kill(pid_t(sshd), SIGCONT) == 0);
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(logText().count(u"host: connecting to testhost"_qs) >= 4, 30'000);
            QVERIFY(m_ssh->start());
        }
        QTRY_VERIFY_WITH_TIMEOUT(!seen(QStringLiteral("hostCover")), 30'000);
        waitForHostPage();
        QCOMPARE(m_ssh->studioPid(), hostPid);
    }

    // A wake tries a lost connection again at once, not after the pause it waits out.
    void aWakeTriesAgainAtOnce()
    {
        QSettings().setValue("studioHost", SshHost::destination());
        setUpStudio(growingPauseLimits());
        launch();
        waitForHostPage();
        // The host's sshd gone, and the connection with it: each try meets a refusal, and the
        // pause grows.
        m_ssh->stop();
        QTRY_COMPARE(SshHost::sshProcesses().size(), 1);
        ::kill(pid_t(SshHost::sshProcesses().first()), SIGKILL);
        QTRY_VERIFY(seen(QStringLiteral("hostCover")));
        QTRY_VERIFY_WITH_TIMEOUT(logText().count(u"host: connecting to testhost"_qs) >= 6, 60'000);
        QVERIFY(m_ssh->start());
        QElapsedTimer back;
        back.start();
        Q_EMIT studio().findChild<SystemWakes *>(QStringLiteral("systemWakes"))->woke();
        QTRY_VERIFY_WITH_TIMEOUT(!seen(QStringLiteral("hostCover")), 30'000);
        // The pause it waited out was 16 s.
        QVERIFY2(back.elapsed() < 10'000, qPrintable(QString::number(back.elapsed())));
        waitForHostPage();
    }

    // Over a link with a round trip, a dropped connection to the same studio keeps its page as it
    // is: the same address here, no reload.
    void keepsThePageAcrossAReconnection()
    {
        QSettings().setValue("studioHost", SshHost::destination());
        m_ssh->throughProxy(std::chrono::milliseconds(40));
        setUpStudio(remoteLimits());
        launch();
        waitForHostPage();
        const QUrl address = *hostAddress();
        const qint64 hostPid = m_ssh->studioPid();
        QSignalSpy loads(find<QWebEngineView>(QStringLiteral("webView"))->page(), &QWebEnginePage::loadStarted);

        QCOMPARE(SshHost::sshProcesses().size(), 1);
        ::kill(pid_t(SshHost::sshProcesses().first()), SIGKILL);
        QTRY_VERIFY(seen(QStringLiteral("hostCover")));
        QVERIFY(seen(QStringLiteral("hostTryNow")));
        QTRY_VERIFY_WITH_TIMEOUT(!seen(QStringLiteral("hostCover")), 30'000);
        QTRY_VERIFY_WITH_TIMEOUT(hostAddress(), 30'000);
        QCOMPARE(*hostAddress(), address);
        QCOMPARE(m_ssh->studioPid(), hostPid);
        QVERIFY(pageShown());
        QTest::qWait(500);
        QCOMPARE(loads.size(), 0);
        // Looked for where it ran as soon as ssh had logged in, before the attach's first line.
        QVERIFY(logText().contains(u"the studio is looked for where it ran"));
    }

    // The next launch looks for the studio where it ran at once; one that has gone meanwhile
    // is found from the attach's first line: started again there, and its page shown.
    void aStudioGoneSinceTheLastLaunchIsFoundAgain()
    {
        QSettings().setValue("studioHost", SshHost::destination());
        setUpStudio(remoteLimits());
        launch();
        waitForHostPage();
        const qint64 hostPid = m_ssh->studioPid();
        QSignalSpy finished(&studio(), &Studio::finished);
        studio().quit();
        QTRY_COMPARE(finished.size(), 1);
        QTRY_VERIFY(SshHost::sshProcesses().isEmpty());
        tearDownStudio();
        m_ssh->endHostProgram();
        QTRY_VERIFY(!processRuns(hostPid));

        setUpStudio(remoteLimits());
        launch();
        QTRY_VERIFY_WITH_TIMEOUT(m_ssh->studioPid() != hostPid && hostAddress() && pageShown(), 40'000);
        waitForPageOf(*hostAddress());
        QVERIFY(logText().contains(u"the studio is looked for where it ran"));
        QVERIFY(!seen(QStringLiteral("hostCover")));
    }

    // A link that stops carrying without closing (a dropped Wi-Fi) is found lost within three of
    // ssh's asks; tries into it are given up soon and say the host does not answer; once the
    // link is back the next try finds it, and the page is the same.
    void findsALostLinkWithinItsBound()
    {
        QSettings().setValue("studioHost", SshHost::destination());
        DelayProxy &link = m_ssh->throughProxy(std::chrono::milliseconds(20));
        setUpStudio(linkLimits());
        launch();
        waitForHostPage();
        QSignalSpy loads(find<QWebEngineView>(QStringLiteral("webView"))->page(), &QWebEnginePage::loadStarted);

        QElapsedTimer lost;
        lost.start();
        link.setBlackhole(true);
        QTRY_VERIFY_WITH_TIMEOUT(seen(QStringLiteral("hostCover")), 40'000);
        QVERIFY2(lost.elapsed() < 8'000, qPrintable(QString::number(lost.elapsed())));
        // Why, from the first moment: before any try has ended.
        QVERIFY2(find<QLabel>(QStringLiteral("hostNoteText"))->text().contains(u"testhost does not answer"),
                 qPrintable(find<QLabel>(QStringLiteral("hostNoteText"))->text()));
        QTRY_VERIFY_WITH_TIMEOUT(logText().contains(u"; the next try in"), 30'000);
        link.setBlackhole(false);
        QTRY_VERIFY_WITH_TIMEOUT(!seen(QStringLiteral("hostCover")), 30'000);
        QVERIFY(pageShown());
        QCOMPARE(loads.size(), 0);
        // The log says why each try failed, and the host program's version once it is known.
        QVERIFY2(!logText().contains(u"testhost: ; the next try"), qPrintable(logText()));
        QVERIFY2(!logText().contains(u"(host program )"), qPrintable(logText()));
    }

    // A host whose SSH server went is told as such, the next try counted down; Try Now tries at
    // once, and finds it back.
    void tellsWhyTheLinkIsLost()
    {
        QSettings().setValue("studioHost", SshHost::destination());
        setUpStudio(remoteLimits());
        launch();
        waitForHostPage();
        m_ssh->stop();
        for (qint64 pid : SshHost::sshProcesses()) // if its session went on
            ::kill(pid_t(pid), SIGKILL);
        QTRY_VERIFY_WITH_TIMEOUT(seen(QStringLiteral("hostCover")), 30'000);
        QTRY_VERIFY_WITH_TIMEOUT(
            find<QLabel>(QStringLiteral("hostNoteText"))->text().contains(u"connection refused; the next try in"),
            30'000);
        QVERIFY(seen(QStringLiteral("hostThisComputer")));
        QVERIFY(!seen(QStringLiteral("hostTryAgain")));
        QVERIFY(m_ssh->start());
        const int before = logText().count(u"host: connecting to testhost"_qs);
        find<QPushButton>(QStringLiteral("hostTryNow"))->click();
        QTRY_VERIFY_WITH_TIMEOUT(!seen(QStringLiteral("hostCover")), 30'000);
        QVERIFY(logText().count(u"host: connecting to testhost"_qs) <= before + 1);
        QVERIFY(pageShown());
    }

    // A run started from the page shows at once, not at the next poll: a click in the page asks
    // the status soon after.
    void aClickInThePageAsksTheRun()
    {
        QSettings().setValue("studioHost", SshHost::destination());
        Limits limits = remoteLimits();
        limits.runPoll = std::chrono::seconds(60);
        setUpStudio(limits);
        launch();
        waitForHostPage();
        QTest::qWait(300); // the first status, asked when the page showed, has come
        writeStatus(m_ssh->path("status.json"), R"({"activeRun":{"name":"Clicked","done":0,"total":5}})");
        QWidget *page = find<QWebEngineView>(QStringLiteral("webView"))->focusProxy();
        QVERIFY(page);
        QTest::mouseClick(page, Qt::LeftButton, {}, QPoint(5, 5));
        // Well before the next poll, a minute away.
        QTRY_VERIFY_WITH_TIMEOUT(find<QLabel>(QStringLiteral("runNote"))->text().contains(u"Clicked"), 30'000);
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
        const QList<qint64> ssh = SshHost::sshProcesses();
        QCOMPARE(ssh.size(), 1);
        QSignalSpy finished(&studio(), &Studio::finished);
        studio().quit();
        QTRY_COMPARE(finished.size(), 1);
        QVERIFY(m_fakes->dialogs.shown.isEmpty()); // nothing is lost, so nothing is asked
        QVERIFY(logText().contains(u"quitting: the studio on testhost goes on"));
        // Its ssh ends with the application, not after its own keep-alives (15 s each).
        QTRY_VERIFY_WITH_TIMEOUT(!processRuns(ssh.first()), 30'000);
        QVERIFY(SshHost::sshProcesses().isEmpty());
        QVERIFY(processRuns(hostPid));

        tearDownStudio();
        setUpStudio(remoteLimits());
        m_fakes->tokens.token = kToken; // the same: the studio is not restarted for it
        launch();
        waitForHostPage();
        QTest::qWait(500);
        QCOMPARE(m_ssh->studioPid(), hostPid);
        QTRY_VERIFY_WITH_TIMEOUT(find<QLabel>(QStringLiteral("runNote"))->text().contains(u"Long"), 30'000);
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
                                 40'000);
        waitForHostPage();
        QTRY_VERIFY(!barText().contains(u"another invite token"));
    }

    // A token saved while a run goes on the host asks first; Continue gives it to the host's
    // studio, which restarts with it at once.
    void aTokenSavedDuringARunReachesTheHostAtOnce()
    {
        QSettings().setValue("studioHost", SshHost::destination());
        writeStatus(m_ssh->path("status.json"), R"({"activeRun":{"name":"Smoke"}})");
        setUpStudio(remoteLimits());
        m_fakes->tokens.token = kToken;
        launch();
        waitForHostPage();
        const qint64 hostPid = m_ssh->studioPid();
        QTRY_VERIFY_WITH_TIMEOUT(find<QLabel>(QStringLiteral("runNote"))->text().contains(u"Smoke"), 30'000);
        m_fakes->dialogs.answerToken(QStringLiteral("tok-Saved-52d1"));
        m_fakes->dialogs.answer(QStringLiteral("Restart"));
        trigger(QStringLiteral("actionInviteToken"));
        // The run is asked about first; the saved token's check may tell of its failure after.
        QTRY_VERIFY(!m_fakes->dialogs.shown.isEmpty());
        QCOMPARE(m_fakes->dialogs.shown.first().title, u"A test is running"_qs);
        QCOMPARE(m_fakes->dialogs.shown.first().text,
                 u"Applying the token restarts Studio and ends the run. Continue?"_qs);
        QTRY_VERIFY_WITH_TIMEOUT(m_ssh->studioPid() != hostPid
                                     && readAll(m_ssh->path("studio-record.json")).contains("tok-Saved-52d1"),
                                 30'000);
        QVERIFY(!readAll(m_ssh->path("studio-record.json")).contains(kToken.toUtf8()));
        waitForHostPage();
    }

    // Restart Studio restarts the host's studio, which comes back on another port there: the
    // forward follows it, and the page is shown at the same address here. A manual check is
    // the host's too.
    void restartFollowsTheStudiosNewPort_data()
    {
        QTest::addColumn<int>("restarts");
        QTest::newRow("one restart") << 1;
        QTest::newRow("two back to back: the last port") << 2;
    }
    void restartFollowsTheStudiosNewPort()
    {
        QFETCH(int, restarts);
        QSettings().setValue("studioHost", SshHost::destination());
        setUpStudio(remoteLimits());
        launch();
        waitForHostPage();
        const qint64 hostPid = m_ssh->studioPid();
        const QUrl address = *hostAddress();
        for (int restart = 0; restart < restarts; ++restart)
            trigger(QStringLiteral("actionRestartStudio"));
        const QRegularExpression forwarded(u"the studio's port (\\d+) on testhost is forwarded"_qs);
        const auto forwardedPorts = [&] {
            QStringList ports;
            for (auto match = forwarded.globalMatch(logText()); match.hasNext();)
                ports << match.next().captured(1);
            return ports;
        };
        // The host's studio as the host program tells it, once it runs again.
        const auto hostPort = [&] {
            const QJsonObject state = QJsonDocument::fromJson(m_ssh->hostCommand(u"status"_qs)).object();
            return state.value("state") == "running" && state.value("pid").toInteger() != hostPid
                ? QString::number(state.value("port").toInt())
                : QString();
        };
        QTRY_VERIFY_WITH_TIMEOUT(!hostPort().isEmpty() && forwardedPorts().size() >= 2
                                     && forwardedPorts().last() == hostPort() && hostAddress() && pageShown(),
                                 40'000);
        waitForPageOf(*hostAddress());
        QCOMPARE(*hostAddress(), address);
        const QStringList ports = forwardedPorts();
        QVERIFY(ports.first() != ports.last());
        QTest::qWait(1000); // nothing moves it afterwards
        QCOMPARE(forwardedPorts().last(), hostPort());
        if (restarts > 1)
            return;

        // Check for Updates is the host program's; what it says is told here.
        trigger(QStringLiteral("actionCheckForUpdates"));
        QTRY_COMPARE_WITH_TIMEOUT(m_fakes->dialogs.shown.size(), 1, 30'000);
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
                                         << "tavlo-missing-host was not found on testhost. ssh runs it without";
        // As a Mac's zsh says it: the path to give.
        QTest::newRow("no host program on a Mac")
            << int(SshHost::KnownKey::Right) << "echo 'zsh:1: command not found: tavlo-studio-host' >&2; exit 127; :"
            << "/usr/bin:/bin:/usr/sbin:/sbin on the PATH, so Homebrew's /opt/homebrew/bin and the host program's own "
               "folder are not searched. Give the host program's full path as Command on the host in Connect to "
               "Host…, such as /opt/tavlo/bin/tavlo-studio-host.";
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
        QTRY_VERIFY_WITH_TIMEOUT(seen(QStringLiteral("hostCover")) && seen(QStringLiteral("hostTryAgain")), 40'000);
        const QString text = find<QLabel>(QStringLiteral("hostNoteText"))->text();
        QVERIFY2(text.contains(told), qPrintable(text));
        QVERIFY2(!text.contains(u"ssh said: ssh:"), qPrintable(text));
        if (SshHost::KnownKey(known) == SshHost::KnownKey::Changed) {
            // The command that removes the old key, for the name ssh looks it up by, and the new key.
            const QString command = u"ssh-keygen -f '"_qs + m_ssh->knownHostsFile() + u"' -R '[127.0.0.1]:"
                + QString::number(m_ssh->port()) + u"'";
            QVERIFY2(text.contains(command), qPrintable(text));
            QVERIFY2(text.contains(QRegularExpression(u"The new key's fingerprint: SHA256:[A-Za-z0-9+/]{43}"_qs)),
                     qPrintable(text));
        }
        QVERIFY(seen(QStringLiteral("hostThisComputer")));
        // One note: nothing of the overlay's beneath it.
        QCOMPARE(overlayText(), QString());
        QVERIFY(!seen(QStringLiteral("overlayButton")));
        QCOMPARE(readAll(m_ssh->knownHostsFile()), knownBefore); // a changed key is never replaced
        QVERIFY(m_ssh->studioPid() == 0); // nothing started there
        QVERIFY(SshHost::sshProcesses().isEmpty()); // and it is not tried again unasked

        // "This Computer" runs the studio here.
        find<QPushButton>(QStringLiteral("hostThisComputer"))->click();
        QTRY_VERIFY_WITH_TIMEOUT(serverAddress() && pageShown(), 40'000);
        QVERIFY(!seen(QStringLiteral("hostCover")));
    }

    // A new attempt after a note: "Try Again" after "not found" shows the connecting note
    // behind ssh's question, not the old note's words and buttons.
    void aNewAttemptLeavesTheOldNote()
    {
        const QByteArray passphrase = "pass-Phrase-4d1e";
        QVERIFY(m_ssh->protectKey(passphrase));
        const auto agent = withoutAgent();
        QSettings().setValue("studioHost", SshHost::destination());
        QSettings().setValue("studioHostCommand", u"tavlo-missing-host"_qs);
        setUpStudio(remoteLimits());
        m_fakes->dialogs.answerLogin(QString::fromUtf8(passphrase));
        m_fakes->dialogs.answerLogin(std::nullopt);
        launch();
        QTRY_VERIFY_WITH_TIMEOUT(seen(QStringLiteral("hostTryAgain")), 40'000);
        QVERIFY2(find<QLabel>(QStringLiteral("hostNoteText"))->text().contains(u"was not found on testhost"),
                 qPrintable(find<QLabel>(QStringLiteral("hostNoteText"))->text()));
        bool noteWhileAsked = true;
        QString overlayWhileAsked;
        m_fakes->dialogs.whileLoginShown = [&](const FakeDialogs::Login &) {
            noteWhileAsked = seen(QStringLiteral("hostCover"));
            overlayWhileAsked = overlayText();
        };
        find<QPushButton>(QStringLiteral("hostTryAgain"))->click();
        QTRY_COMPARE_WITH_TIMEOUT(m_fakes->dialogs.logins.size(), 2, 40'000);
        QVERIFY(!noteWhileAsked);
        QCOMPARE(overlayWhileAsked, u"Connecting to testhost…"_qs);
        // Cancelled, the attempt's own note follows.
        QTRY_COMPARE_WITH_TIMEOUT(find<QLabel>(QStringLiteral("hostNoteText"))->text(),
                                  u"Not connected: the login was cancelled."_qs, 40'000);
    }

    // A studio that ends badly on the host is told in the window's language: the host says what
    // kind of end it was, and only the studio's own output is shown as it came.
    void aFailedStudioIsToldInTheWindowsLanguage()
    {
        const Speaking speaking({u"de-DE"_qs});
        m_ssh->setStudioBehaviour(
            {{"writes", QJsonArray{"err:Error: boom in the studio\n"}}, {"endAfterMs", 1500}, {"exitCode", 3}});
        QSettings().setValue("studioHost", SshHost::destination());
        setUpStudio(remoteLimits());
        launch();
        QTRY_VERIFY_WITH_TIMEOUT(overlayText().contains(u"Error: boom in the studio"), 40'000);
        const QString text = overlayText();
        QVERIFY2(text.startsWith(u"Studio auf testhost beendet: es endete mit einem Fehler:\n"), qPrintable(text));
        QVERIFY2(!text.contains(u"stopped with an error"), qPrintable(text));
    }

    // Hosts as users have them: a locked-down SSH server, a configuration that runs tmux at
    // every login, a command that is not the host program. Each connects, or says plainly why not.
    void meetsUsersHosts_data()
    {
        QTest::addColumn<QByteArray>("sshd"); // an option of the host's SSH server
        QTest::addColumn<QByteArray>("config"); // the user's ssh configuration
        QTest::addColumn<QString>("command");
        QTest::addColumn<QStringList>("told"); // empty: it connects
        QTest::newRow("a server that forwards nothing")
            << QByteArray("AllowTcpForwarding no") << QByteArray() << QString()
            << QStringList{"testhost refused to forward the studio's port", "AllowTcpForwarding"};
        QTest::newRow("tmux at every login")
            << QByteArray() << QByteArray("RemoteCommand tmux new -A -s main\nRequestTTY force") << QString()
            << QStringList();
        QTest::newRow("a command that ends at once")
            << QByteArray() << QByteArray() << "echo preparing the build host; echo 'no build tools here' >&2; exit 3 #"
            << QStringList{"The command on testhost ended at once, with exit status 3", "no build tools here"};
        QTest::newRow("a line too long") << QByteArray() << QByteArray()
                                         << "head -c 300000 /dev/zero | tr '\\0' x; sleep 60; true"
                                         << QStringList{"testhost sent a line too long to be a host program's"};
    }
    void meetsUsersHosts()
    {
        QFETCH(QByteArray, sshd);
        QFETCH(QByteArray, config);
        QFETCH(QString, command);
        QFETCH(QStringList, told);
        if (!sshd.isEmpty()) {
            m_ssh->stop();
            m_ssh->setSshdOption(sshd.split(' ').first(), sshd.split(' ').last());
            QVERIFY(m_ssh->start());
        }
        if (!config.isEmpty())
            m_ssh->addSshConfig(config);
        QSettings().setValue("studioHost", SshHost::destination());
        if (!command.isEmpty())
            QSettings().setValue("studioHostCommand", command);
        setUpStudio(remoteLimits());
        launch();
        if (told.isEmpty())
            return waitForHostPage();
        QTRY_VERIFY_WITH_TIMEOUT(seen(QStringLiteral("hostTryAgain")), 40'000);
        const QString text = find<QLabel>(QStringLiteral("hostNoteText"))->text();
        for (const QString &part : std::as_const(told))
            QVERIFY2(text.contains(part), qPrintable(text + u"\n" + logText()));
        QTRY_VERIFY(SshHost::sshProcesses().isEmpty()); // and it is not tried again unasked
    }

    // The password or passphrase typed wrong, each time ssh asked: told as such, not as keys refused.
    void tellsARefusedAnswer()
    {
        QVERIFY(m_ssh->protectKey("pass-Phrase-4d1e"));
        const QString oldAgent = qEnvironmentVariable("SSH_AUTH_SOCK");
        setEnv("SSH_AUTH_SOCK", QString());
        const auto restore = qScopeGuard([&] { setEnv("SSH_AUTH_SOCK", oldAgent); });
        QSettings().setValue("studioHost", SshHost::destination());
        setUpStudio(remoteLimits());
        for (int i = 0; i < 3; ++i)
            m_fakes->dialogs.answerLogin(QStringLiteral("typed-wrong"));
        launch();
        QTRY_VERIFY_WITH_TIMEOUT(seen(QStringLiteral("hostTryAgain")), 40'000);
        QCOMPARE(m_fakes->dialogs.logins.size(), 3);
        QCOMPARE(find<QLabel>(QStringLiteral("hostNoteText"))->text().section(u'\n', 0, 0),
                 u"The passphrase of your SSH key was not accepted. Connect again to type it once more."_qs);
    }

    // A host whose studio ran at the last launch, reached again while its host program is no
    // longer found (its PATH changed): the studio presumed at the login gives way at once, and
    // the note explains as at a first connection.
    void aHostProgramGoneSinceTheLastLaunchIsTold()
    {
        const QString folder = m_ssh->path("wrapped");
        QVERIFY(QDir().mkpath(folder));
        QFile wrapper(folder + u"/tavlo-wrapped-host");
        QVERIFY(wrapper.open(QIODevice::WriteOnly));
        wrapper.write("#!/bin/sh\nexec tavlo-studio-host \"$@\"\n");
        wrapper.close();
        wrapper.setPermissions(wrapper.permissions() | QFile::ExeOwner);
        QSettings().setValue("studioHost", SshHost::destination());
        QSettings().setValue("studioHostCommand", QString(u"PATH="_qs + folder + u":$PATH tavlo-wrapped-host"));
        setUpStudio(remoteLimits());
        launch();
        waitForHostPage();
        QSignalSpy finished(&studio(), &Studio::finished);
        studio().quit();
        QTRY_COMPARE(finished.size(), 1);
        tearDownStudio();
        QVERIFY(wrapper.remove());

        setUpStudio(remoteLimits());
        launch();
        QTRY_VERIFY_WITH_TIMEOUT(seen(QStringLiteral("hostTryAgain")), 40'000);
        const QString text = find<QLabel>(QStringLiteral("hostNoteText"))->text();
        QVERIFY2(text.contains(u"tavlo-wrapped-host was not found on testhost"), qPrintable(text));
        QVERIFY2(text.contains(u"~/.profile"), qPrintable(text));
        QVERIFY2(!logText().contains(u"nothing heard from testhost"), qPrintable(logText())); // not its silence
    }

    // What the host's shell prints before the host program starts (a banner, a greeting of
    // ~/.bashrc) is passed over and logged once; a host program of another version is still
    // told as such after it.
    void passesOverTheShellsOutput_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<bool>("connects");
        QTest::newRow("a banner") << "echo Welcome to the build host; echo; echo Welcome again; tavlo-studio-host"
                                  << true;
        QTest::newRow("another version after it")
            << R"(echo Welcome to the build host; echo '{"event":"state","protocol":99}'; sleep 30; true)" << false;
    }
    void passesOverTheShellsOutput()
    {
        QFETCH(QString, command);
        QFETCH(bool, connects);
        QSettings().setValue("studioHost", SshHost::destination());
        QSettings().setValue("studioHostCommand", command);
        setUpStudio(remoteLimits());
        launch();
        if (connects) {
            waitForHostPage();
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(seen(QStringLiteral("hostTryAgain")), 40'000);
            const QString text = find<QLabel>(QStringLiteral("hostNoteText"))->text();
            QVERIFY2(text.contains(u"speaks another version"), qPrintable(text));
        }
        QCOMPARE(logText().count(u"printed before the host program's first line is passed over: Welcome to the "
                                 u"build host"_qs),
                 1);
        QVERIFY(!logText().contains(u"Welcome again"));
    }

    // A host program gone wrong floods lines not understood: the log takes the first and a
    // count, not a line for each.
    void aFloodOfBadLinesIsLoggedOnce()
    {
        const QString marker = m_ssh->path("flood.done");
        QSettings().setValue("studioHost", SshHost::destination());
        // Once the studio runs there, 100000 bad lines go out beside the host program's.
        QSettings().setValue("studioHostCommand",
                             QString(u"(until [ -s "_qs + m_ssh->path("studio.pid") + u" ]; do sleep 0.1; done; yes '{bad' | head -n 100000; touch "
                                 + marker + u") & tavlo-studio-host"));
        setUpStudio(remoteLimits());
        launch();
        waitForHostPage();
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(marker), 30'000);
        trigger(QStringLiteral("actionThisComputer"));
        QTRY_VERIFY_WITH_TIMEOUT(logText().contains(u"host: 99999 more lines from testhost were not understood"), 40'000);
        QCOMPARE(logText().count(u"a line not understood"_qs), 1);
    }

    // The user's ssh configuration forwards the agent and the display, and keeps connections
    // open after they end: the host's studio gets neither, and nothing of ssh's is left running
    // once the application has ended.
    void handsNothingToTheHost()
    {
        const QList<qint64> mastersBefore = SshHost::processesWith("[mux]");
        const auto newMasters = [&] {
            QList<qint64> masters = SshHost::processesWith("[mux]");
            masters.removeIf([&](qint64 pid) { return mastersBefore.contains(pid); });
            return masters;
        };
        // Ended whatever the outcome: a master left behind outlives the test's session.
        const auto endMasters = qScopeGuard([&] {
            for (qint64 pid : newMasters())
                ::kill(pid_t(pid), SIGTERM);
        });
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
        m_ssh->addSshConfig("ForwardAgent yes\nForwardX11 yes\nForwardX11Trusted yes\nControlMaster auto\n"
                            "ControlPersist yes\nControlPath "
                            + m_ssh->path("cm-%C").toUtf8());
        QSettings().setValue("studioHost", SshHost::destination());
        setUpStudio(remoteLimits());
        launch();
        waitForHostPage();
        const QJsonObject env =
            QJsonDocument::fromJson(readAll(m_ssh->path("studio-record.json"))).object().value("env").toObject();
        QVERIFY(env.contains("PATH"));
        QVERIFY2(!env.contains("SSH_AUTH_SOCK"), qPrintable(env.value("SSH_AUTH_SOCK").toString()));
        QVERIFY2(!env.contains("DISPLAY"), qPrintable(env.value("DISPLAY").toString()));

        // Not connected (the command is not there): the log is read on a connection of its own.
        trigger(QStringLiteral("actionThisComputer"));
        QTRY_VERIFY_WITH_TIMEOUT(serverAddress() && pageShown(), 40'000);
        QSettings().setValue("hostCommands", QVariantMap{{SshHost::destination(), "tavlo-missing-host"}});
        m_fakes->dialogs.answerHost(HostTarget{SshHost::destination(), "tavlo-missing-host"});
        trigger(QStringLiteral("actionConnectToHost"));
        QTRY_VERIFY_WITH_TIMEOUT(seen(QStringLiteral("hostTryAgain")), 40'000);
        QGuiApplication::clipboard()->clear();
        trigger(QStringLiteral("actionCopyDiagnostics"));
        QTRY_VERIFY_WITH_TIMEOUT(QGuiApplication::clipboard()->text().contains(u"Studio runs on: testhost"), 30'000);
        tearDownStudio();
        // A master's title replaces its command line and environment: it is told by its title
        // alone, as one that was not there before.
        QTRY_VERIFY_WITH_TIMEOUT(newMasters().isEmpty(), 30'000);
    }

    // A host key ssh does not know yet is read through ssh's own road to the host, shown with
    // its fingerprint, and added as ssh would add it, once agreed; refused, nothing is added, no
    // ssh runs, and the note says why.
    void asksAboutAnUnknownHostKey_data()
    {
        QTest::addColumn<QByteArray>("config");
        QTest::addColumn<bool>("jump");
        QTest::addColumn<bool>("trust");
        QTest::newRow("reached directly") << QByteArray() << false << true;
        QTest::newRow("hashed known hosts") << QByteArray("HashKnownHosts yes") << false << true;
        QTest::newRow("through a jump host") << QByteArray() << true << true;
        QTest::newRow("a configuration that keeps none") << QByteArray("UserKnownHostsFile /dev/null") << false << true;
        QTest::newRow("a folder not made yet") << QByteArray("UserKnownHostsFile {made}/known_hosts") << false << true;
        QTest::newRow("cancelled") << QByteArray() << false << false;
    }
    void asksAboutAnUnknownHostKey()
    {
        QFETCH(QByteArray, config);
        QFETCH(bool, jump);
        QFETCH(bool, trust);
        if (jump)
            QVERIFY(m_ssh->startJumpHost());
        const QString knownHosts =
            config.contains("{made}") ? m_ssh->path("made/known_hosts") : m_ssh->knownHostsFile();
        if (!config.isEmpty())
            m_ssh->addSshConfig(config.replace("{made}", m_ssh->path("made").toUtf8()));
        m_ssh->knowHostKey(SshHost::KnownKey::Unknown);
        const QByteArray knownBefore = readAll(m_ssh->knownHostsFile());
        QSettings().setValue("studioHost", SshHost::destination());
        setUpStudio(remoteLimits());
        m_fakes->dialogs.answer(trust ? QStringLiteral("Trust and Connect") : QStringLiteral("Cancel"));
        launch();
        QTRY_COMPARE_WITH_TIMEOUT(m_fakes->dialogs.shown.size(), 1, 40'000);
        const auto &asked = m_fakes->dialogs.shown.first();
        QCOMPARE(asked.title, u"Trust the key of testhost?"_qs);
        // What is true whatever came before (a key removed after a connection, none kept).
        QVERIFY2(asked.text.startsWith(u"ssh does not know the key of testhost."), qPrintable(asked.text));
        QCOMPARE(asked.byDefault, Dialogs::Default::Last); // Enter trusts nothing
        if (!trust) {
            QTRY_VERIFY_WITH_TIMEOUT(seen(QStringLiteral("hostCover")), 30'000);
            QTRY_COMPARE(find<QLabel>(QStringLiteral("hostNoteText"))->text(),
                         u"Not connected: the key of testhost was not trusted."_qs);
            QCOMPARE(readAll(m_ssh->knownHostsFile()), knownBefore);
            QTest::qWait(500); // nothing starts after the answer
            QVERIFY(SshHost::sshProcesses().isEmpty());
            QCOMPARE(m_fakes->dialogs.shown.size(), 1);
            return;
        }
        waitForHostPage();
        // The host's own key, not the jump host's, nor one at the host's name on this side.
        const QString fingerprint = QString::fromLatin1(m_ssh->fingerprint("host_ed25519.pub"));
        QVERIFY2(asked.text.contains(fingerprint + u" (ED25519)"), qPrintable(asked.text));
        const QByteArray known = readAll(m_ssh->knownHostsFile());
        const QByteArray hostKey = readAll(m_ssh->path("host_ed25519.pub")).split(' ').value(1);
        if (config.contains("/dev/null")) {
            QVERIFY2(asked.text.contains(u"your SSH configuration keeps no host keys for testhost"),
                     qPrintable(asked.text));
            QCOMPARE(known, knownBefore);
            // Kept for this session: a reconnection asks nothing.
            const QList<qint64> ssh = SshHost::sshProcesses();
            QCOMPARE(ssh.size(), 1);
            ::kill(pid_t(ssh.first()), SIGKILL);
            QTRY_VERIFY(seen(QStringLiteral("hostCover")));
            QTRY_VERIFY_WITH_TIMEOUT(!seen(QStringLiteral("hostCover")), 30'000);
            QCOMPARE(m_fakes->dialogs.shown.size(), 1);
            return;
        }
        QVERIFY2(asked.text.contains(knownHosts), qPrintable(asked.text));
        if (knownHosts != m_ssh->knownHostsFile()) { // the folder made for it is the user's alone
            const QFile::Permissions made = QFileInfo(m_ssh->path("made")).permissions();
            QVERIFY(made.testFlags(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
            QCOMPARE(made & (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther
                             | QFile::WriteOther | QFile::ExeOther), QFile::Permissions());
            QVERIFY(readAll(knownHosts).contains(hostKey));
            return;
        }
        QVERIFY(known.contains(hostKey));
        if (config.contains("HashKnownHosts")) {
            QVERIFY2(!known.contains(m_ssh->hostKeyName()) && known.startsWith("|1|"), known.constData());
        } else {
            QVERIFY2(known.contains(QByteArray(m_ssh->hostKeyName() + ' ')), known.constData());
        }
    }

    // A key with a passphrase: ssh's prompt is shown in the window as ssh words it, with a
    // hidden field; what is typed reaches ssh and nothing else. Cancel ends the attempt, and
    // nothing is asked again. A reconnection after a loss asks once, and the note says it waits.
    void asksForTheLoginInTheWindow_data()
    {
        QTest::addColumn<bool>("answered");
        QTest::newRow("answered") << true;
        QTest::newRow("cancelled") << false;
    }
    void asksForTheLoginInTheWindow()
    {
        QFETCH(bool, answered);
        const QByteArray passphrase = "pass-Phrase-4d1e";
        QVERIFY(m_ssh->protectKey(passphrase));
        const auto agent = withoutAgent();
        QSettings().setValue("studioHost", SshHost::destination());
        setUpStudio(remoteLimits());
        m_fakes->dialogs.answerLogin(answered ? std::optional(QString::fromUtf8(passphrase)) : std::nullopt);
        launch();
        QTRY_COMPARE_WITH_TIMEOUT(m_fakes->dialogs.logins.size(), 1, 40'000);
        const auto asked = m_fakes->dialogs.logins.first();
        QCOMPARE(asked.host, SshHost::destination());
        QVERIFY2(asked.prompt.startsWith(u"Enter passphrase for key '"_qs + m_ssh->path("client_ed25519")),
                 qPrintable(asked.prompt));
        QCOMPARE(asked.kind, LoginKind::Secret);
        if (!answered) {
            QTRY_VERIFY_WITH_TIMEOUT(seen(QStringLiteral("hostTryAgain")), 40'000);
            QCOMPARE(find<QLabel>(QStringLiteral("hostNoteText"))->text(), u"Not connected: the login was cancelled."_qs);
            // ssh is gone, and its program with it: nothing can ask again.
            QTRY_VERIFY(SshHost::sshProcesses().isEmpty());
            QTRY_VERIFY_WITH_TIMEOUT(SshHost::processesWith("tavlo-studio-askpass", true).isEmpty(), 30'000);
            QCOMPARE(m_fakes->dialogs.logins.size(), 1);
            return;
        }
        waitForHostPage();
        QCOMPARE(m_fakes->dialogs.logins.size(), 1);
        QVERIFY(SshHost::processesWith(passphrase).isEmpty());
        QVERIFY(!logText().contains(QString::fromUtf8(passphrase)));

        // The connection goes: the reconnection asks once, and waits for the answer.
        QString noteWhileAsked;
        m_fakes->dialogs.whileLoginShown = [&](const FakeDialogs::Login &) {
            noteWhileAsked = find<QLabel>(QStringLiteral("hostNoteText"))->text();
        };
        m_fakes->dialogs.answerLogin(QString::fromUtf8(passphrase));
        ::kill(pid_t(SshHost::sshProcesses().value(0)), SIGKILL);
        QTRY_COMPARE_WITH_TIMEOUT(m_fakes->dialogs.logins.size(), 2, 40'000);
        QCOMPARE(noteWhileAsked, u"Reconnecting to testhost waits for your login."_qs);
        QTRY_VERIFY_WITH_TIMEOUT(!seen(QStringLiteral("hostCover")), 30'000);
        waitForHostPage();
        QCOMPARE(m_fakes->dialogs.logins.size(), 2);
    }

    // "Stop Studio on Host" asks while a run goes, then ends the host's studio; Start Studio
    // starts it again there. Cancelled, the host's studio and its run go on.
    void stopsTheStudioOnTheHost_data()
    {
        QTest::addColumn<bool>("stop");
        QTest::newRow("stopped") << true;
        QTest::newRow("cancelled") << false;
    }
    void stopsTheStudioOnTheHost()
    {
        QFETCH(bool, stop);
        QSettings().setValue("studioHost", SshHost::destination());
        writeStatus(m_ssh->path("status.json"), R"({"activeRun":{"name":"Smoke"}})");
        setUpStudio(remoteLimits());
        launch();
        waitForHostPage();
        const qint64 hostPid = m_ssh->studioPid();
        QTRY_VERIFY_WITH_TIMEOUT(find<QLabel>(QStringLiteral("runNote"))->text().contains(u"Smoke"), 30'000);
        m_fakes->dialogs.answer(stop ? QStringLiteral("Stop Studio") : QStringLiteral("Cancel"));
        trigger(QStringLiteral("actionStopStudioOnHost"));
        QTRY_COMPARE(m_fakes->dialogs.shown.size(), 1);
        QCOMPARE(m_fakes->dialogs.shown.first().title, u"A test is running"_qs);
        QCOMPARE(m_fakes->dialogs.shown.first().byDefault, Dialogs::Default::Last);
        if (!stop) {
            QTest::qWait(1500); // a stop would have begun by now
            QVERIFY(processRuns(hostPid));
            QCOMPARE(m_ssh->studioPid(), hostPid);
            QVERIFY(pageShown());
            QVERIFY(!seen(QStringLiteral("hostCover")));
            QVERIFY(find<QLabel>(QStringLiteral("runNote"))->text().contains(u"Smoke"));
            return;
        }
        QTRY_VERIFY_WITH_TIMEOUT(!processRuns(hostPid), 30'000);
        QTRY_COMPARE_WITH_TIMEOUT(overlayText(), u"Studio stopped on testhost."_qs, 30'000);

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
        if (killed) {
            launchDuringARunOnTheHost();
            QVERIFY(mainWindow()->windowTitle().contains(u"27 of 40"));
        } else {
            QSettings().setValue("studioHost", SshHost::destination());
            setUpStudio(remoteLimits());
            launch();
            waitForHostPage();
        }
        const qint64 hostPid = m_ssh->studioPid();
        const qint64 supervisor = SshHost::processesWith("supervise", true).value(0);
        QVERIFY(supervisor > 0);
        if (killed)
            QCOMPARE(::kill(pid_t(supervisor), SIGKILL), 0);
        else
            m_ssh->hostCommand(QStringLiteral("stop"));
        QTRY_VERIFY_WITH_TIMEOUT(SshHost::sshProcesses().isEmpty(), 30'000);
        if (killed) {
            // Told at once, not after the connection's silence; the run went with its studio.
            QTRY_VERIFY(seen(QStringLiteral("hostCover")));
            QCOMPARE(find<QLabel>(QStringLiteral("hostNoteText"))->text(), u"The host program on testhost ended."_qs);
            QVERIFY2(!logText().contains(u"nothing heard from testhost"), qPrintable(logText()));
            QTRY_VERIFY2(!mainWindow()->windowTitle().contains(u"Test running"),
                         qPrintable(mainWindow()->windowTitle()));
            QTRY_VERIFY(find<QLabel>(QStringLiteral("runNote"))->isHidden());
            find<QPushButton>(QStringLiteral("hostTryAgain"))->click();
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(overlayText(), u"Studio stopped on testhost."_qs, 30'000);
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
        QTRY_VERIFY_WITH_TIMEOUT(logText().contains(u"nothing heard from testhost for 10 s"), 40'000);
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
        launchDuringARunOnTheHost();
        const qint64 hostPid = m_ssh->studioPid();
        QVERIFY(find<QAction>(QStringLiteral("actionRestartStudio"))->isEnabled());
        m_ssh->stop(); // reconnecting finds nothing
        QCOMPARE(SshHost::sshProcesses().size(), 1);
        ::kill(pid_t(SshHost::sshProcesses().first()), SIGKILL);
        QTRY_VERIFY_WITH_TIMEOUT(seen(QStringLiteral("hostCover")), 30'000);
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

    // "Use Previous Version" follows the bundle the host's studio runs, as the bar's version
    // does: its built-in one has no earlier version to go back to, whatever runs here.
    void usePreviousVersionFollowsTheHostsBundle()
    {
        QSettings().setValue("studioHost", SshHost::destination());
        setUpStudio(remoteLimits());
        launch();
        waitForHostPage();
        QVERIFY(find<QAction>(QStringLiteral("actionRestartStudio"))->isEnabled());
        QVERIFY(!find<QAction>(QStringLiteral("actionUsePreviousVersion"))->isEnabled());
    }

    // A run going on the host, the connection lost and then failed: the window cannot know how
    // the run went and tells no end. Once it is connected again and the host says the run
    // ended, that end is told, once.
    void tellsARunsEndOnlyOnTheHostsWord()
    {
        launchDuringARunOnTheHost();
        auto *connection = studio().findChild<HostConnection *>();
        QTRY_VERIFY_WITH_TIMEOUT(connection->state().run, 30'000); // the host's supervisor sees it too

        // The reconnection meets a changed host key, which is never tried again unasked.
        m_ssh->knowHostKey(SshHost::KnownKey::Changed);
        QCOMPARE(SshHost::sshProcesses().size(), 1);
        ::kill(pid_t(SshHost::sshProcesses().first()), SIGKILL);
        QTRY_VERIFY_WITH_TIMEOUT(connection->stage() == HostConnection::Stage::Failed, 30'000);
        QTRY_VERIFY(find<QLabel>(QStringLiteral("hostNoteText"))->text().contains(u"has changed"));
        writeStatus(m_ssh->path("status.json"), R"({"activeRun":null,"lastRun":{"result":"passed","passed":40}})");
        QVERIFY2(!logText().contains(u"test run "), qPrintable(logText()));

        m_ssh->knowHostKey(SshHost::KnownKey::Right);
        find<QPushButton>(QStringLiteral("hostTryAgain"))->click();
        waitForHostPage();
        QTRY_VERIFY2_WITH_TIMEOUT(logText().contains(u"test run passed (40 passed)"), qPrintable(logText()), 30'000);
        QTRY_VERIFY(find<QLabel>(QStringLiteral("runNote"))->isHidden());
        QTest::qWait(1500); // a second telling would have come by now: the status is read every 500 ms
        QCOMPARE(logText().count(u"test run "), 1);
    }

    // During a run on the host, its studio is asked its status by the host program alone, which
    // follows the run for the window too: two asks a round would come at least four times as often.
    void asksTheStudioOnceDuringARun()
    {
        const QString asks = m_ssh->path("asks.log");
        m_ssh->setStudioBehaviour({{"statusFile", m_ssh->path("status.json")}, {"statusLog", asks}});
        launchDuringARunOnTheHost(); // the window would ask every 500 ms, the host program every 2 s
        QFile::remove(asks);
        QTRY_VERIFY_WITH_TIMEOUT(readAll(asks).count('\n') >= 4, 60'000);
        const QByteArrayList times = readAll(asks).split('\n');
        const qint64 span = times.at(3).toLongLong() - times.at(0).toLongLong();
        QVERIFY2(span > 4'000, qPrintable(QString::number(span))); // three rounds of 2 s
        QVERIFY(find<QLabel>(QStringLiteral("runNote"))->text().contains(u"27 of 40"));
    }

    // Moving to this computer while a run goes on the host tells nothing of it: it goes on
    // there, and is no longer this window's.
    void leavingAHostTellsNothingOfItsRun()
    {
        launchDuringARunOnTheHost();
        const qint64 hostPid = m_ssh->studioPid();
        trigger(QStringLiteral("actionThisComputer"));
        QTRY_VERIFY_WITH_TIMEOUT(serverAddress() && pageShown(), 40'000);
        QVERIFY(m_fakes->dialogs.shown.isEmpty()); // nothing of this computer's was asked about
        QTRY_VERIFY(find<QLabel>(QStringLiteral("runNote"))->isHidden());
        QVERIFY2(!logText().contains(u"test run "), qPrintable(logText()));
        QVERIFY(processRuns(hostPid));
    }

private:
    // The hosts listed in the menu, in order.
    QStringList menuHosts()
    {
        QStringList hosts;
        for (const QAction *action : find<QMenu>(QStringLiteral("menuApp"))->actions()) {
            if (action->objectName().startsWith(u"actionHost:"))
                hosts << action->text();
        }
        return hosts;
    }

    std::optional<QUrl> hostAddress() { return studio().findChild<HostConnection *>()->address(); }

    // The host's studio page, through the forward, loaded in the view.
    // The window shows the host's studio with a run going there (Smoke, 27 of 40).
    void launchDuringARunOnTheHost()
    {
        QSettings().setValue("studioHost", SshHost::destination());
        writeStatus(m_ssh->path("status.json"), R"({"activeRun":{"name":"Smoke","done":27,"total":40}})");
        setUpStudio(remoteLimits());
        launch();
        waitForHostPage();
        QTRY_VERIFY_WITH_TIMEOUT(find<QLabel>(QStringLiteral("runNote"))->text().contains(u"Smoke"), 30'000);
    }

    void waitForHostPage()
    {
        QTRY_VERIFY_WITH_TIMEOUT(hostAddress() && pageShown(), 40'000);
        waitForPageOf(*hostAddress());
    }
};

TAVLO_GUI_TEST_MAIN(TestRemote)
#include "tst_remote.moc"
