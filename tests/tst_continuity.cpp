// Continuity: the page's place survives restarts and launches, and the application's own crash
// is told at the next launch. The place's decision as a table, the window driven as a user
// drives it, and the real binary where a crash or a launch crosses processes.
#include "app/studio.h"
#include "base/log.h"
#include "base/sessionmark.h"
#include "support/fixtureresources.h"
#include "support/studiofixture.h"
#include "support/testmain.h"
#include "ui/pageplace.h"

#include <QAction>
#include <QClipboard>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileSystemWatcher>
#include <QJsonArray>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEngineView>

#include <csignal>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace tavlo;
using namespace tavlo::test;

Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

const QUrl kStudio("http://127.0.0.1:4777/");

QString storedPlace()
{
    return QSettings().value("pagePlace").toString();
}

} // namespace

class TestContinuity : public QObject, private StudioFixture
{
    Q_OBJECT

    // Where the page is: its path, query and fragment.
    QString pagePlace() { return js("location.pathname + location.search + location.hash").toString(); }
    // What the page's script says, or nothing when its document goes before it answers.
    QVariant evaluate(const QString &script)
    {
        QVariant result;
        bool done = false;
        find<QWebEngineView>("webView")->page()->runJavaScript(script, [&](const QVariant &value) {
            result = value;
            done = true;
        });
        [[maybe_unused]] const bool answered = QTest::qWaitFor([&] { return done; }, 2000);
        return result;
    }
    // The page shows `place` in a document its server sent after `since` (ms since the epoch).
    void waitForPlace(const QString &place, qint64 since)
    {
        const QString script = "document.readyState === 'complete' && performance.timeOrigin > %1 ? "
                               "location.pathname + location.search + location.hash : ''";
        QTRY_COMPARE_WITH_TIMEOUT(evaluate(script.arg(since)).toString(), place, 20'000);
    }

    // The application binary, with the fixture resources and a passing preflight.
    void startApp(QProcess &app, const QMap<QString, QString> &extra = {})
    {
        app.setProcessChannelMode(QProcess::MergedChannels);
        startAppBinary(app, m_res->res(), extra);
    }
    void endApp(QProcess &app)
    {
        ::kill(pid_t(app.processId()), SIGTERM);
        QVERIFY(app.waitForFinished(15'000));
        QCOMPARE(app.exitStatus(), QProcess::NormalExit);
    }

private Q_SLOTS:
    void init()
    {
        configurePool();
        QSettings().remove("pagePlace");
        QFile::remove(sessionMarkPath());
        setUpStudio();
    }
    void cleanup() { tearDownStudio(); }

    void placeOf_data()
    {
        QTest::addColumn<QUrl>("url");
        QTest::addColumn<std::optional<QString>>("place");
        // clang-format off
        QTest::newRow("a path, its query and fragment") << QUrl("http://127.0.0.1:4777/runs/7?tab=log#end") << std::optional<QString>("/runs/7?tab=log#end");
        QTest::newRow("the home") << QUrl("http://127.0.0.1:4777/") << std::optional<QString>("/");
        QTest::newRow("no path is the home") << QUrl("http://127.0.0.1:4777") << std::optional<QString>("/");
        QTest::newRow("kept encoded") << QUrl("http://127.0.0.1:4777/a b?q=ä") << std::optional<QString>("/a%20b?q=%C3%A4");
        QTest::newRow("another port: not the studio's") << QUrl("http://127.0.0.1:4778/runs") << std::optional<QString>();
        QTest::newRow("another host") << QUrl("http://localhost:4777/runs") << std::optional<QString>();
        QTest::newRow("another scheme") << QUrl("https://127.0.0.1:4777/runs") << std::optional<QString>();
        QTest::newRow("credentials: never kept") << QUrl("http://user:pass@127.0.0.1:4777/runs") << std::optional<QString>();
        QTest::newRow("over 2 KiB") << QUrl("http://127.0.0.1:4777/" + QString(2048, 'x')) << std::optional<QString>();
        QTest::newRow("2 KiB") << QUrl("http://127.0.0.1:4777/" + QString(2047, 'x')) << std::optional<QString>("/" + QString(2047, 'x'));
        QTest::newRow("about:blank") << QUrl("about:blank") << std::optional<QString>();
        // clang-format on
    }
    void placeOf()
    {
        QFETCH(QUrl, url);
        QTEST(tavlo::placeOf(url, kStudio), "place");
    }

    void whatIsLoaded_data()
    {
        QTest::addColumn<QString>("place");
        QTest::addColumn<QUrl>("url");
        QTest::addColumn<bool>("refused");
        // clang-format off
        QTest::newRow("no place: the home") << "" << kStudio << false;
        QTest::newRow("the place") << "/runs/7?tab=log#end" << QUrl("http://127.0.0.1:4777/runs/7?tab=log#end") << false;
        QTest::newRow("another origin") << "http://example.com/x" << kStudio << true;
        QTest::newRow("another host by //") << "//example.com/x" << kStudio << true;
        QTest::newRow("a script") << "javascript:alert(1)" << kStudio << true;
        QTest::newRow("control characters") << "/runs\u0007\n" << kStudio << true;
        QTest::newRow("100 KB") << "/" + QString(100 * 1024, 'x') << kStudio << true;
        QTest::newRow("not encoded") << "/a b" << kStudio << true;
        QTest::newRow("up and out of the root is still the studio") << "/../../etc/passwd" << QUrl("http://127.0.0.1:4777/etc/passwd") << false;
        // clang-format on
    }
    void whatIsLoaded()
    {
        QFETCH(QString, place);
        QFETCH(QUrl, url);
        QFETCH(bool, refused);
        const PageToLoad load = pageToLoad(kStudio, place);
        QCOMPARE(load.url, url);
        QCOMPARE(!load.refused.isEmpty(), refused);
        QCOMPARE(load.restoresPlace, url != kStudio);
    }

    // Whenever a new address comes, the page comes back where the user was; a place the server
    // does not have, or a remembered one that is not sound, gives way to the home, once.
    void thePlaceComesBack_data()
    {
        QTest::addColumn<QVariant>("remembered"); // in the settings at the launch
        QTest::addColumn<QString>("then"); // what the user does once the page is there
        QTest::addColumn<QString>("shown"); // where the page is in the end
        QTest::addColumn<QString>("kept"); // what the settings hold in the end
        QTest::addColumn<QString>("logged");
        const QString deeper = "/runs/7?tab=log#end";
        // clang-format off
        QTest::newRow("a launch") << QVariant(deeper) << "" << deeper << deeper << "";
        QTest::newRow("a move to a free port") << QVariant(deeper) << "port taken" << deeper << deeper << "";
        QTest::newRow("Restart Studio, after the page's own history change") << QVariant() << "pushState, actionRestartStudio" << deeper << deeper << "";
        QTest::newRow("Start Studio, after a navigation") << QVariant() << "navigate, server ends, overlayButton" << "/runs/8" << "/runs/8" << "";
        QTest::newRow("Studio Home") << QVariant(deeper) << "actionStudioHome" << "/" << "" << "";
        QTest::newRow("a place the server does not have: the home") << QVariant("/gone?x=1") << "" << "/" << "" << "the page's remembered place could not be loaded (HTTP 404): loading the studio's home\n";
        QTest::newRow("another origin: the home") << QVariant("http://example.com/x") << "" << "/" << "" << "the page's remembered place is not used (not a path on the studio): loading the studio's home\n";
        QTest::newRow("a script: the home") << QVariant("javascript:alert(1)") << "" << "/" << "" << "the page's remembered place is not used (not a path on the studio): loading the studio's home\n";
        QTest::newRow("100 KB: the home") << QVariant(QString("/" + QString(100 * 1024, 'x'))) << "" << "/" << "" << "the page's remembered place is not used (longer than 2048 characters): loading the studio's home\n";
        QTest::newRow("control characters: the home") << QVariant("/runs\u0007") << "" << "/" << "" << "the page's remembered place is not used (not an encoded address): loading the studio's home\n";
        QTest::newRow("not text: ignored") << QVariant(42) << "" << "/" << "" << "";
        // clang-format on
    }
    void thePlaceComesBack()
    {
        QFETCH(QVariant, remembered);
        QFETCH(QString, then);
        QFETCH(QString, shown);
        QFETCH(QString, kept);
        QFETCH(QString, logged);
        if (remembered.isValid())
            QSettings().setValue("pagePlace", remembered);
        const QString end = m_res->path("end");
        setServerBehaviour(
            {{"listen", true}, {"usePort", true}, {"endWhenFile", end}, {"missingPages", QJsonArray{"/gone"}}});
        QTcpServer taken; // the first port, taken by another program
        if (then == "port taken")
            QVERIFY(taken.listen(QHostAddress::LocalHost, quint16(testLimits().firstPort)));
        launchAndWaitForPage();
        if (then == "port taken")
            QVERIFY(serverAddress()->port() != testLimits().firstPort);
        qint64 since = 0; // the last document asked for comes after this

        for (const QString &step : then.split(", ", Qt::SkipEmptyParts)) {
            if (step != "pushState" && step != "server ends" && step != "port taken")
                since = QDateTime::currentMSecsSinceEpoch(); // a new document is asked for
            if (step == "pushState") {
                js("history.pushState({}, '', '/runs/7?tab=log#end')");
                QTRY_COMPARE(storedPlace(), "/runs/7?tab=log#end"); // kept at once
            } else if (step == "navigate") {
                js("location.href = '/runs/8'");
                QTRY_COMPARE(storedPlace(), "/runs/8");
            } else if (step == "server ends") {
                QFile(end).open(QIODevice::WriteOnly);
                QTRY_COMPARE_WITH_TIMEOUT(overlayText(), "Studio stopped.", 10'000);
            } else if (step == "overlayButton") {
                QTest::mouseClick(find<QPushButton>(step), Qt::LeftButton);
                QTRY_VERIFY_WITH_TIMEOUT(serverAddress() && pageShown(), 15'000);
            } else if (step != "port taken") {
                trigger(step);
            }
        }
        waitForPlace(shown, since);
        QTRY_COMPARE(storedPlace(), kept);
        if (logged.isEmpty())
            QVERIFY2(!logText().contains("remembered place"), qPrintable(logText()));
        else
            QCOMPARE(logText().count(logged), 1);
    }

    // Copy Diagnostics, from the note about the last session, holds how it ended and the line the
    // crash wrote.
    void theCrashNoteOffersTheDiagnostics()
    {
        log("Tavlo Studio ended by SIGSEGV (a segmentation fault)\n");
        studio().tellLastSession({true, "SIGSEGV"});
        launchAndWaitForPage();
        QVERIFY(seen("crashNote"));
        QCOMPARE(find<QLabel>("crashNoteText")->text(),
                 "Tavlo Studio quit unexpectedly last time. It ended with SIGSEGV.");
        QApplication::clipboard()->clear();
        QTest::mouseClick(find<QPushButton>("crashNoteCopyDiagnostics"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(QApplication::clipboard()->text().startsWith("Tavlo Studio diagnostics"), 10'000);
        const QString report = QApplication::clipboard()->text();
        QVERIFY(report.contains("Last session: ended unexpectedly, by SIGSEGV\n"));
        QVERIFY(report.contains("Tavlo Studio ended by SIGSEGV (a segmentation fault)\n"));
        QVERIFY(logText().contains("the last session ended unexpectedly, by SIGSEGV\n"));
        QTest::mouseClick(find<QPushButton>("crashNoteShowLog"), Qt::LeftButton);
        QCOMPARE(m_fakes->desktop.opened.value(0), QUrl::fromLocalFile(logFilePath()));
        QTest::mouseClick(find<QPushButton>("crashNoteDismiss"), Qt::LeftButton);
        QVERIFY(!seen("crashNote"));
    }

    // The real binary, ended by a signal, and launched again: the signal is in the log, the
    // server's tree is gone, and the next launch says the last one ended badly; a clean end
    // and launch say nothing.
    void aCrashIsToldAtTheNextLaunch_data()
    {
        QTest::addColumn<int>("signal");
        QTest::addColumn<QString>("line"); // in the log; none for SIGKILL
        QTest::addColumn<QString>("note");
        QTest::addColumn<bool>("logRemoved"); // by something else while it ran
        const QString note = "Tavlo Studio quit unexpectedly last time.";
        QTest::newRow("SIGSEGV") << int(SIGSEGV) << "Tavlo Studio ended by SIGSEGV (a segmentation fault)\n"
                                 << note + " It ended with SIGSEGV." << false;
        QTest::newRow("SIGABRT") << int(SIGABRT) << "Tavlo Studio ended by SIGABRT (an abort)\n"
                                 << note + " It ended with SIGABRT." << false;
        // How the web engine's own checks end the process.
        QTest::newRow("SIGTRAP") << int(SIGTRAP) << "Tavlo Studio ended by SIGTRAP (a trap)\n"
                                 << note + " It ended with SIGTRAP." << false;
        QTest::newRow("SIGSEGV after the log was removed")
            << int(SIGSEGV) << "Tavlo Studio ended by SIGSEGV (a segmentation fault)\n"
            << note + " It ended with SIGSEGV." << true;
        QTest::newRow("SIGKILL: no line, the note all the same") << int(SIGKILL) << "" << note << false;
    }
    void aCrashIsToldAtTheNextLaunch()
    {
        QFETCH(int, signal);
        QFETCH(QString, line);
        QFETCH(QString, note);
        QFETCH(bool, logRemoved);
        const QString pid = m_res->path("server.pid");
        setServerBehaviour({{"listen", true}, {"pidFile", pid}, {"servedFile", m_res->path("served")}});
        const QMap<QString, QString> showWindow{{"QT_LOGGING_RULES", "tavlo.window.debug=true"}};
        QProcess first;
        startApp(first, showWindow);
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(m_res->path("served")), 30'000);
        const qint64 server = readPid(pid);
        QVERIFY(processRuns(server));
        QVERIFY(QFile::exists(sessionMarkPath()));
        if (logRemoved)
            QVERIFY(QFile::remove(logFilePath()));
        ::kill(pid_t(first.processId()), signal);
        QVERIFY(first.waitForFinished(10'000));
        QCOMPARE(first.exitStatus(), QProcess::CrashExit);
        QCOMPARE(first.exitCode(), signal);
        QVERIFY(!QString::fromLocal8Bit(first.readAll()).contains("note:"));
        if (!line.isEmpty())
            QCOMPARE(logText().count(line), 1);
        QVERIFY(!logText().contains("Tavlo Studio ended by SIGKILL"));
        QTRY_VERIFY_WITH_TIMEOUT(!processRuns(server), 3000); // the guard ended its tree

        QProcess second;
        startApp(second, showWindow);
        QString shown;
        QTRY_VERIFY_WITH_TIMEOUT((shown += QString::fromLocal8Bit(second.readAll())).contains("tavlo.window: note: "),
                                 30'000);
        QVERIFY2(shown.contains("tavlo.window: note: " + note + "\n"), qPrintable(shown));
        QVERIFY(logText().contains("the last session ended unexpectedly"));
        endApp(second);
        QVERIFY(!QFile::exists(sessionMarkPath())); // a clean end

        QProcess third;
        startApp(third, showWindow);
        shown.clear();
        QTRY_VERIFY_WITH_TIMEOUT(
            (shown += QString::fromLocal8Bit(third.readAll())).contains("tavlo.window: page shown"), 30'000);
        QTest::qWait(500);
        shown += QString::fromLocal8Bit(third.readAll());
        QVERIFY2(!shown.contains("note:"), qPrintable(shown));
        endApp(third);
        QCOMPARE(logText().count("the last session ended unexpectedly"), 1);
    }

    // Asked to end from outside (a termination, Ctrl+C, the terminal closed), the window ends as
    // a quit does: its studio is stopped, and the next launch tells no crash.
    void askedToEndItEndsCleanly_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGINT") << int(SIGINT);
        QTest::newRow("SIGHUP: the terminal closed") << int(SIGHUP);
    }
    void askedToEndItEndsCleanly()
    {
        QFETCH(int, signal);
        const QString pid = m_res->path("server.pid");
        setServerBehaviour({{"listen", true}, {"pidFile", pid}, {"servedFile", m_res->path("served")}});
        const QMap<QString, QString> showWindow{{"QT_LOGGING_RULES", "tavlo.window.debug=true"}};
        QProcess first;
        startApp(first, showWindow);
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(m_res->path("served")), 30'000);
        const qint64 server = readPid(pid);
        QVERIFY(processRuns(server));
        ::kill(pid_t(first.processId()), signal);
        QVERIFY(first.waitForFinished(15'000));
        QCOMPARE(first.exitStatus(), QProcess::NormalExit);
        QCOMPARE(first.exitCode(), 0);
        QVERIFY(logText().contains("stop() called by app\n"));
        QVERIFY(!processRuns(server));
        QVERIFY(!QFile::exists(sessionMarkPath()));

        QProcess second;
        startApp(second, showWindow);
        QString shown;
        QTRY_VERIFY_WITH_TIMEOUT(
            (shown += QString::fromLocal8Bit(second.readAll())).contains("tavlo.window: page shown"), 30'000);
        QTest::qWait(500);
        shown += QString::fromLocal8Bit(second.readAll());
        endApp(second);
        QVERIFY2(!shown.contains("note:"), qPrintable(shown));
        QVERIFY(!logText().contains("the last session ended unexpectedly"));
    }

    // A page that changes its address many times a second: the place is kept in memory and
    // written once it has rested a moment, not at every change.
    void aRestlessPageIsNotWrittenAtEveryChange()
    {
        setServerBehaviour({{"listen", true},
                            {"page", "<!doctype html><title>studio</title><script>let n = 0; const t = setInterval(() => {"
                                     " history.replaceState({}, '', '/runs/' + (++n)); if (n === 60) clearInterval(t);"
                                     " }, 50);</script>"}});
        const QString folder = QFileInfo(QSettings().fileName()).path();
        QDir().mkpath(folder);
        QFileSystemWatcher watcher({folder});
        int writes = 0;
        connect(&watcher, &QFileSystemWatcher::directoryChanged, this, [&] { ++writes; });
        launchAndWaitForPage();
        // Written a moment after the first change, while the page still changes: not only once
        // it rests.
        QTRY_VERIFY_WITH_TIMEOUT(!storedPlace().isEmpty(), 10'000);
        QVERIFY2(storedPlace() != "/runs/60", qPrintable(storedPlace()));
        QTRY_COMPARE_WITH_TIMEOUT(storedPlace(), "/runs/60", 10'000);
        qInfo() << "the settings' folder changed" << writes << "times for 60 places in 3 seconds";
        QVERIFY2(writes <= 12, qPrintable(QString::number(writes)));
    }

    // A relaunch comes back where the user was: the place is kept as it changes, so a crash
    // keeps it too.
    void aRelaunchComesBackWhereTheUserWas()
    {
        const QString served = m_res->path("served");
        // The studio's page goes deeper by itself, once, as a user would by a click.
        setServerBehaviour({{"listen", true},
                            {"servedFile", served},
                            {"page",
                             "<!doctype html><title>studio</title><script>if (location.pathname === '/') "
                             "history.pushState({}, '', '/runs/7?tab=log#end')</script>"}});
        QProcess first;
        startApp(first);
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(served), 30'000);
        QSettings settings(QSettings::NativeFormat, QSettings::UserScope, "TavloStudio", "TavloStudio");
        QTRY_COMPARE_WITH_TIMEOUT((settings.sync(), settings.value("pagePlace").toString()), "/runs/7?tab=log#end",
                                  10'000);
        // It holds the page's query and fragment: the user's alone.
        QCOMPARE(QFile::permissions(settings.fileName()) & ~(QFile::ReadUser | QFile::WriteUser),
                 QFile::ReadOwner | QFile::WriteOwner);
        ::kill(pid_t(first.processId()), SIGKILL); // kept all the same
        QVERIFY(first.waitForFinished(10'000));
        QFile::remove(served);

        QProcess second;
        startApp(second);
        // The fixture makes the file, then writes its line: the line is waited for.
        const auto firstLine = [&served] {
            QFile file(served);
            const QByteArray line = file.open(QIODevice::ReadOnly) ? file.readLine() : QByteArray();
            return line.endsWith('\n') ? line.trimmed() : QByteArray();
        };
        QTRY_VERIFY_WITH_TIMEOUT(!firstLine().isEmpty(), 30'000);
        QCOMPARE(firstLine(), "/runs/7?tab=log"); // the fragment stays in the page
        endApp(second);
    }

    // A crash while the application object and the web engine are torn down, after a clean
    // quit, is told at the next launch all the same.
    void aCrashDuringTheEndIsTold()
    {
        setServerBehaviour({{"listen", true}, {"servedFile", m_res->path("served")}});
        const QMap<QString, QString> showWindow{{"QT_LOGGING_RULES", "tavlo.window.debug=true"}};
        QProcess first;
        // A preloaded library comes before the sanitizer's runtime in that build.
        startApp(first, {{"LD_PRELOAD", TAVLO_CRASH_AT_TEARDOWN},
                         {"ASAN_OPTIONS", qEnvironmentVariable("ASAN_OPTIONS") + ":verify_asan_link_order=0"}});
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(m_res->path("served")), 30'000);
        ::kill(pid_t(first.processId()), SIGTERM);
        QVERIFY(first.waitForFinished(15'000));
        QCOMPARE(first.exitStatus(), QProcess::CrashExit);
        QCOMPARE(first.exitCode(), int(SIGSEGV));
        QCOMPARE(logText().count("Tavlo Studio ended by SIGSEGV (a segmentation fault)\n"), 1);

        QProcess second;
        startApp(second, showWindow);
        QString shown;
        QTRY_VERIFY_WITH_TIMEOUT((shown += QString::fromLocal8Bit(second.readAll())).contains("tavlo.window: note: "),
                                 30'000);
        QVERIFY2(shown.contains("tavlo.window: note: Tavlo Studio quit unexpectedly last time. It ended with SIGSEGV.\n"),
                 qPrintable(shown));
        endApp(second);
        QVERIFY(!QFile::exists(sessionMarkPath()));
    }

    // A mark that cannot be read or replaced (here a folder of its name) is no crash: every
    // launch works without a mark, shows no note, and says so once.
    void withoutAMarkItWorksAllTheSame()
    {
        QVERIFY(QDir().mkpath(sessionMarkPath())); // a folder where the mark would go
        setServerBehaviour({{"listen", true}});
        for (int launch = 1; launch <= 2; ++launch) {
            QProcess app;
            startApp(app, {{"QT_LOGGING_RULES", "tavlo.window.debug=true"}});
            QString shown;
            QTRY_VERIFY_WITH_TIMEOUT((shown += QString::fromLocal8Bit(app.readAll())).contains("tavlo.window: page shown"),
                                     30'000);
            endApp(app);
            shown += QString::fromLocal8Bit(app.readAll());
            QVERIFY2(!shown.contains("note:"), qPrintable(shown));
            QCOMPARE(logText().count("the session mark at " + sessionMarkPath()
                                     + " cannot be read (it is not a file): going on without one\n"),
                     launch);
        }
        QVERIFY(!logText().contains("the last session ended unexpectedly"));
        QVERIFY(QFileInfo(sessionMarkPath()).isDir()); // left as it was
        QDir(sessionMarkPath()).removeRecursively();
    }

    // A mark that can be read but not removed (its folder read-only, for a user who is not
    // root) is no crash either: the launch shows no note and says once that it goes on
    // without a mark. The real binary runs as an ordinary user, in a home of that user's.
    void aMarkThatCannotBeRemovedTellsNoCrash()
    {
        const passwd *user = ::getpwnam("nobody");
        const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
        if (::geteuid() == 0 && (!user || user->pw_uid == 0 || setpriv.isEmpty()))
            QSKIP("root reads and removes any mark; this needs the user nobody and setpriv to run as another user");
        const uid_t uid = ::geteuid() == 0 ? user->pw_uid : ::geteuid();
        const gid_t gid = ::geteuid() == 0 ? user->pw_gid : ::getegid();
        // The resources, the fixture's behaviour and the home, readable by that user.
        QVERIFY(QFile::setPermissions(QFileInfo(m_res->res()).path(),
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                                          | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther));
        setServerBehaviour({{"listen", true}});
        QTemporaryDir top;
        const QString home = top.filePath(QStringLiteral("home"));
        const QString state = home + u"/.local/state/TavloStudio";
        const QString mark = state + u"/session.running";
        const QString log = state + u'/' + QFileInfo(logFilePath()).fileName();
        QVERIFY(QDir().mkpath(state) && QDir().mkpath(home + u"/run") && QDir().mkpath(home + u"/.agent-sim-pool"));
        QFile(home + u"/.agent-sim-pool/config.json").open(QIODevice::WriteOnly);
        for (const QString &file : {mark, log}) {
            QFile made(file);
            QVERIFY(made.open(QIODevice::WriteOnly));
            made.write(file == mark ? "running\nSIGSEGV\n" : "");
        }
        QDirIterator all(home, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        QVERIFY(::chown(QFile::encodeName(home).constData(), uid, gid) == 0);
        while (all.hasNext())
            QVERIFY(::chown(QFile::encodeName(all.next()).constData(), uid, gid) == 0);
        QVERIFY(::chmod(QFile::encodeName(top.path()).constData(), 0755) == 0);
        QVERIFY(::chmod(QFile::encodeName(home + u"/run").constData(), 0700) == 0);
        QVERIFY(::chmod(QFile::encodeName(state).constData(), 0555) == 0); // the mark cannot go

        QProcess app;
        app.setProcessChannelMode(QProcess::MergedChannels);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", home);
        env.insert("XDG_CONFIG_HOME", home + u"/.config");
        env.insert("XDG_DATA_HOME", home + u"/.local/share");
        env.insert("XDG_STATE_HOME", home + u"/.local/state");
        env.insert("XDG_CACHE_HOME", home + u"/.cache");
        env.insert("XDG_RUNTIME_DIR", home + u"/run");
        env.insert("QT_QPA_PLATFORM", "offscreen"); // the test's screen file is root's alone
        env.insert("QTWEBENGINE_DISABLE_SANDBOX", "1");
        env.insert("TAVLO_RESOURCES", m_res->res());
        env.insert("TAVLO_XCRUN", "/bin/true");
        env.insert("QT_LOGGING_RULES", "tavlo.window.debug=true");
        env.remove("FIXTURE_UPDATER_RECORD"); // root's
        app.setProcessEnvironment(env);
        if (::geteuid() == 0)
            app.start(setpriv,
                      {u"--reuid="_qs + QString::number(uid), u"--regid="_qs + QString::number(gid),
                       QStringLiteral("--clear-groups"), QStringLiteral("--"), QStringLiteral(TAVLO_APP_BINARY)});
        else
            app.start(QStringLiteral(TAVLO_APP_BINARY), {});
        QVERIFY(app.waitForStarted());
        QString shown;
        QTRY_VERIFY2_WITH_TIMEOUT((shown += QString::fromLocal8Bit(app.readAll())).contains("tavlo.window: page shown"),
                                  qPrintable(shown), 30'000);
        endApp(app);
        shown += QString::fromLocal8Bit(app.readAll());
        QVERIFY2(!shown.contains("note:"), qPrintable(shown));
        QFile written(log);
        QVERIFY(written.open(QIODevice::ReadOnly));
        const QString logged = QString::fromUtf8(written.readAll());
        QCOMPARE(logged.count(u"the session mark at " + mark + u" cannot be replaced ("), 1);
        QVERIFY(!logged.contains(u"the last session ended unexpectedly"));
        QVERIFY(QFile::exists(mark)); // left as it was
        QFile::setPermissions(state, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
};

TAVLO_GUI_TEST_MAIN(TestContinuity)
#include "tst_continuity.moc"
