// The studio on another machine, through a real OpenSSH server started by the test: the
// window connects with the user's ssh, shows the host's studio and its run, keeps them through
// a dropped connection and a relaunch, and tells what went wrong in plain words.

#include "app/systemwakes.h"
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
#include <QMenu>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QWebEngineView>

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

        // Show Log opens this computer's log and a copy of the host's, which its user alone reads.
        m_fakes->desktop.opened.clear();
        trigger(QStringLiteral("actionShowLog"));
        QTRY_COMPARE_WITH_TIMEOUT(m_fakes->desktop.opened.size(), 2, 10'000);
        QCOMPARE(m_fakes->desktop.opened.first(), QUrl::fromLocalFile(logFilePath()));
        const QString copy = m_fakes->desktop.opened.last().toLocalFile();
        QVERIFY2(readAll(copy).contains("supervisor runs"), qPrintable(copy));
        QCOMPARE(QFileInfo(copy).permissions() & ~(QFile::ReadUser | QFile::WriteUser),
                 QFile::ReadOwner | QFile::WriteOwner);

        // Back here: the host's studio, and its run, go on.
        const qint64 hostPid = m_ssh->studioPid();
        trigger(QStringLiteral("actionThisComputer"));
        QCOMPARE(m_fakes->dialogs.shown.size(), 2); // leaving a host ends nothing there, so nothing is asked
        QTRY_VERIFY_WITH_TIMEOUT(serverAddress() && pageShown(), 20'000);
        QTRY_VERIFY(SshHost::sshProcesses().isEmpty());
        QVERIFY(processRuns(hostPid));
        QCOMPARE(QSettings().value("studioHost").toString(), QString());
        QVERIFY(!mainWindow()->windowTitle().contains(u"testhost"));

        // Moved there through its menu entry and back again, it is still one entry, once.
        for (int move = 0; move < 2; ++move) {
            trigger(QStringLiteral("actionHost:testhost"));
            waitForHostPage();
            trigger(QStringLiteral("actionThisComputer"));
            QTRY_VERIFY_WITH_TIMEOUT(serverAddress() && pageShown(), 20'000);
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

    // The connection goes during a run: the page stays, dimmed, with a note; once back it is
    // the same studio with the same run, and nothing started again.
    void keepsTheRunThroughADroppedConnection_data()
    {
        QTest::addColumn<bool>("shortPolls");
        QTest::newRow("the status asked often") << true;
        // What the host says as the connection comes back is told then, not a poll later.
        QTest::newRow("the default polls") << false;
    }
    void keepsTheRunThroughADroppedConnection()
    {
        QFETCH(bool, shortPolls);
        QSettings().setValue("studioHost", SshHost::destination());
        writeStatus(m_ssh->path("status.json"), R"({"activeRun":{"name":"Nightly","done":1,"total":9}})");
        setUpStudio(shortPolls ? remoteLimits() : testLimits());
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
        // Well within a default poll (10 s): told with the connection's first line.
        QTRY_VERIFY_WITH_TIMEOUT(logText().contains(u"test run passed (9 passed)"), 5000);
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
        QTRY_COMPARE_WITH_TIMEOUT(QSettings().value("pagePlace").toString(), u"/runs/here"_qs, 10'000);

        m_fakes->dialogs.answerHost(HostTarget{SshHost::destination()});
        trigger(QStringLiteral("actionConnectToHost"));
        waitForHostPage();
        QTRY_COMPARE(path(), u"/"_qs); // the host's studio has no place yet
        js(QStringLiteral("history.pushState({}, '', '/runs/there'); 0"));
        QTRY_VERIFY_WITH_TIMEOUT(!keyHolding(u"/runs/there"_qs).isEmpty(), 10'000);
        QVERIFY(keyHolding(u"/runs/there"_qs) != u"pagePlace");
        QCOMPARE(QSettings().value("pagePlace").toString(), u"/runs/here"_qs);

        trigger(QStringLiteral("actionThisComputer"));
        QTRY_VERIFY_WITH_TIMEOUT(serverAddress() && pageShown(), 20'000);
        QTRY_COMPARE_WITH_TIMEOUT(path(), u"/runs/here"_qs, 10'000);

        trigger(QStringLiteral("actionHost:testhost"));
        waitForHostPage();
        QTRY_COMPARE_WITH_TIMEOUT(path(), u"/runs/there"_qs, 10'000);
    }

    // Each loss is tried again from the first pause: five drops in a row each come back soon,
    // not after a pause that grew with every drop.
    void dropsInARowEachComeBackSoon()
    {
        QSettings().setValue("studioHost", SshHost::destination());
        setUpStudio(remoteLimits());
        launch();
        waitForHostPage();
        const qint64 hostPid = m_ssh->studioPid();
        for (int drop = 1; drop <= 5; ++drop) {
            QTRY_COMPARE(SshHost::sshProcesses().size(), 1);
            ::kill(pid_t(SshHost::sshProcesses().first()), SIGKILL);
            QTRY_VERIFY(seen(QStringLiteral("hostCover")));
            QElapsedTimer back;
            back.start();
            // A pause grown with each drop would be 8 s at the fifth.
            QTRY_VERIFY_WITH_TIMEOUT(!seen(QStringLiteral("hostCover")), 15'000);
            QVERIFY2(back.elapsed() < 5000,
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
        setUpStudio(remoteLimits());
        launch();
        waitForHostPage();
        // The host's sshd gone, and the connection with it: each try meets a refusal, and the
        // pause grows.
        m_ssh->stop();
        QTRY_COMPARE(SshHost::sshProcesses().size(), 1);
        ::kill(pid_t(SshHost::sshProcesses().first()), SIGKILL);
        QTRY_VERIFY(seen(QStringLiteral("hostCover")));
        QTRY_VERIFY_WITH_TIMEOUT(logText().count(u"host: connecting to testhost"_qs) >= 5, 30'000);
        QVERIFY(m_ssh->start());
        QElapsedTimer back;
        back.start();
        Q_EMIT studio().findChild<SystemWakes *>(QStringLiteral("systemWakes"))->woke();
        QTRY_VERIFY_WITH_TIMEOUT(!seen(QStringLiteral("hostCover")), 15'000);
        // The pause it waited out was 8 s.
        QVERIFY2(back.elapsed() < 5000, qPrintable(QString::number(back.elapsed())));
        waitForHostPage();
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
                                 20'000);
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
        QCOMPARE(readAll(m_ssh->knownHostsFile()), knownBefore); // a changed key is never replaced
        QVERIFY(m_ssh->studioPid() == 0); // nothing started there
        QVERIFY(SshHost::sshProcesses().isEmpty()); // and it is not tried again unasked

        // "This Computer" runs the studio here.
        find<QPushButton>(QStringLiteral("hostThisComputer"))->click();
        QTRY_VERIFY_WITH_TIMEOUT(serverAddress() && pageShown(), 20'000);
        QVERIFY(!seen(QStringLiteral("hostCover")));
    }

    // A host key ssh does not know yet is shown with its fingerprint and added once agreed;
    // refused, nothing is added, no ssh runs, and the note says why.
    void asksAboutAnUnknownHostKey_data()
    {
        QTest::addColumn<bool>("trust");
        QTest::newRow("trusted") << true;
        QTest::newRow("cancelled") << false;
    }
    void asksAboutAnUnknownHostKey()
    {
        QFETCH(bool, trust);
        m_ssh->knowHostKey(SshHost::KnownKey::Unknown);
        const QByteArray knownBefore = readAll(m_ssh->knownHostsFile());
        QSettings().setValue("studioHost", SshHost::destination());
        setUpStudio(remoteLimits());
        m_fakes->dialogs.answer(trust ? QStringLiteral("Trust and Connect") : QStringLiteral("Cancel"));
        launch();
        QTRY_COMPARE_WITH_TIMEOUT(m_fakes->dialogs.shown.size(), 1, 20'000);
        const auto &asked = m_fakes->dialogs.shown.first();
        QCOMPARE(asked.title, u"Trust the key of testhost?"_qs);
        QVERIFY2(asked.text.contains(u"SHA256:") && asked.text.contains(u"ED25519"), qPrintable(asked.text));
        const QByteArray entry = "[127.0.0.1]:" + QByteArray::number(m_ssh->port());
        if (trust) {
            waitForHostPage();
            QVERIFY(readAll(m_ssh->knownHostsFile()).contains(entry));
            return;
        }
        QTRY_VERIFY_WITH_TIMEOUT(seen(QStringLiteral("hostCover")), 10'000);
        QTRY_COMPARE(find<QLabel>(QStringLiteral("hostNoteText"))->text(),
                     u"Not connected: the key of testhost was not trusted."_qs);
        QCOMPARE(readAll(m_ssh->knownHostsFile()), knownBefore);
        QVERIFY(!readAll(m_ssh->knownHostsFile()).contains(entry));
        QTest::qWait(500); // nothing starts after the answer
        QVERIFY(SshHost::sshProcesses().isEmpty());
        QCOMPARE(m_fakes->dialogs.shown.size(), 1);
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
        QTRY_VERIFY_WITH_TIMEOUT(find<QLabel>(QStringLiteral("runNote"))->text().contains(u"Smoke"), 10'000);
        m_fakes->dialogs.answer(stop ? QStringLiteral("Stop Studio") : QStringLiteral("Cancel"));
        trigger(QStringLiteral("actionStopStudioOnHost"));
        QTRY_COMPARE(m_fakes->dialogs.shown.size(), 1);
        QCOMPARE(m_fakes->dialogs.shown.first().title, u"A test is running"_qs);
        if (!stop) {
            QTest::qWait(1500); // a stop would have begun by now
            QVERIFY(processRuns(hostPid));
            QCOMPARE(m_ssh->studioPid(), hostPid);
            QVERIFY(pageShown());
            QVERIFY(!seen(QStringLiteral("hostCover")));
            QVERIFY(find<QLabel>(QStringLiteral("runNote"))->text().contains(u"Smoke"));
            return;
        }
        QTRY_VERIFY_WITH_TIMEOUT(!processRuns(hostPid), 10'000);
        QTRY_COMPARE(overlayText(), u"Studio stopped on testhost."_qs);

        writeStatus(m_ssh->path("status.json"), R"({"activeRun":null})");
        find<QPushButton>(QStringLiteral("overlayButton"))->click();
        waitForHostPage();
        QVERIFY(m_ssh->studioPid() != hostPid);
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
