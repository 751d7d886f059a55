// The decisions that need no toolkit, each as a table of cases.
#include "server/codebundle.h"
#include "server/exitaction.h"
#include "server/statusdocument.h"
#include "server/statusreader.h"
#include "ui/chrome.h"
#include "ui/hostlist.h"
#include "ui/loadoutcome.h"
#include "ui/mainmenu.h"
#include "ui/navigation.h"
#include "ui/pdffilename.h"
#include "ui/permissions.h"
#include "ui/studiowindow.h"
#include "ui/zoom.h"
#include "update/secretstore.h"
#include "update/updateoutcome.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>

using namespace tavlo;
using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace {

std::optional<QJsonObject> json(const char *text)
{
    if (!text)
        return std::nullopt;
    return QJsonDocument::fromJson(text).object();
}

} // namespace

Q_DECLARE_METATYPE(tavlo::ChromeFace)
Q_DECLARE_METATYPE(tavlo::Navigation)
Q_DECLARE_METATYPE(tavlo::UpdateOutcome)
Q_DECLARE_METATYPE(tavlo::LoadStatus)
Q_DECLARE_METATYPE(tavlo::LoadOutcome)
Q_DECLARE_METATYPE(tavlo::RunState)
Q_DECLARE_METATYPE(tavlo::TokenState)

Q_DECLARE_METATYPE(std::optional<QRect>)

class TestDecisions : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The window's frame fits its screen, with a margin on each side.
    void fittedFrame_data()
    {
        QTest::addColumn<std::optional<QRect>>("restored");
        QTest::addColumn<QRect>("available");
        QTest::addColumn<QRect>("frame");
        // clang-format off
        QTest::newRow("first, a large screen: centred") << std::optional<QRect>() << QRect(0, 0, 1920, 1200) << QRect(320, 157, 1280, 885);
        QTest::newRow("first, a 1366 by 768 laptop") << std::optional<QRect>() << QRect(0, 0, 1366, 768) << QRect(43, 32, 1280, 704);
        QTest::newRow("first, 1920 by 1080 at 150 %") << std::optional<QRect>() << QRect(0, 0, 1280, 720) << QRect(32, 32, 1216, 656);
        QTest::newRow("first, below a panel") << std::optional<QRect>() << QRect(0, 27, 1366, 741) << QRect(43, 59, 1280, 677);
        QTest::newRow("restored, fits: kept") << std::optional(QRect(100, 100, 1280, 885)) << QRect(0, 0, 1920, 1200) << QRect(100, 100, 1280, 885);
        QTest::newRow("restored from a larger screen") << std::optional(QRect(600, 300, 1280, 885)) << QRect(0, 0, 1366, 768) << QRect(54, 32, 1280, 704);
        QTest::newRow("restored off the screen's edge") << std::optional(QRect(1800, -400, 1000, 700)) << QRect(0, 0, 1920, 1200) << QRect(888, 32, 1000, 700);
        QTest::newRow("restored on a screen to the left") << std::optional(QRect(-1800, 50, 1280, 885)) << QRect(-1920, 0, 1920, 1080) << QRect(-1800, 50, 1280, 885);
        // clang-format on
    }
    void fittedFrame()
    {
        QFETCH(std::optional<QRect>, restored);
        QFETCH(QRect, available);
        QFETCH(QRect, frame);
        QCOMPARE(tavlo::fittedFrame(restored, QSize(1280, 885), available), frame);
    }

    void exitAction_data()
    {
        QTest::addColumn<bool>("current");
        QTest::addColumn<bool>("startFailed");
        QTest::addColumn<bool>("portTaken");
        QTest::addColumn<int>("port");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("crashed");
        QTest::addColumn<bool>("builtin");
        QTest::addColumn<int>("seconds");
        QTest::addColumn<ExitAction>("action");
        // clang-format off
        // current child, could not start, port taken, port, status, crashed, built-in, seconds it ran, action
        QTest::newRow("stopped or replaced child: log only")      << false << false << true  << 4777 << 1 << false << true  << 60 << ExitAction::Ignore;
        QTest::newRow("port taken on 4777: retry on 0")           << true  << false << true  << 4777 << 1 << false << true  << 60 << ExitAction::RetryFreePort;
        QTest::newRow("the marker decides, not the status")       << true  << false << true  << 4777 << 0 << false << true  << 60 << ExitAction::RetryFreePort;
        QTest::newRow("port taken on 0: no second retry")         << true  << false << true  << 0    << 1 << false << true  << 60 << ExitAction::StoppedWithAlert;
        QTest::newRow("new bundle fails after 3 s: marked bad")   << true  << false << false << 4777 << 1 << false << false << 3  << ExitAction::MarkBadAndRestart;
        QTest::newRow("new bundle fails after 12 s: stopped")     << true  << false << false << 4777 << 1 << false << false << 12 << ExitAction::StoppedWithAlert;
        QTest::newRow("exactly 10 s is not at once")              << true  << false << false << 4777 << 1 << false << false << 10 << ExitAction::StoppedWithAlert;
        QTest::newRow("new bundle ends cleanly at once: not bad") << true  << false << false << 4777 << 0 << false << false << 1  << ExitAction::Stopped;
        QTest::newRow("built-in fails at once: never marked")     << true  << false << false << 4777 << 1 << false << true  << 1  << ExitAction::StoppedWithAlert;
        QTest::newRow("a signal's number counts as a failure")    << true  << false << false << 4777 << 9 << true  << true  << 60 << ExitAction::StoppedWithAlert;
        QTest::newRow("new bundle killed at once: marked bad")    << true  << false << false << 4777 << 9 << true  << false << 1  << ExitAction::MarkBadAndRestart;
        QTest::newRow("new bundle killed after 12 s: stopped")    << true  << false << false << 4777 << 9 << true  << false << 12 << ExitAction::StoppedWithAlert;
        QTest::newRow("a signal fails even without a number")     << true  << false << false << 4777 << 0 << true  << false << 1  << ExitAction::MarkBadAndRestart;
        QTest::newRow("status 0, no marker")                      << true  << false << false << 4777 << 0 << false << true  << 60 << ExitAction::Stopped;
        QTest::newRow("built-in cannot start: said")              << true  << true  << false << 4777 << 127 << false << true  << 0 << ExitAction::CouldNotStart;
        QTest::newRow("a new bundle cannot start: marked bad")    << true  << true  << false << 4777 << 127 << false << false << 0 << ExitAction::MarkBadAndRestart;
        QTest::newRow("a stopped child that could not start")    << false << true  << false << 4777 << 127 << false << false << 0 << ExitAction::Ignore;
        // clang-format on
    }
    void exitAction()
    {
        QFETCH(bool, current);
        QFETCH(bool, startFailed);
        QFETCH(bool, portTaken);
        QFETCH(int, port);
        QFETCH(int, status);
        QFETCH(bool, crashed);
        QFETCH(bool, builtin);
        QFETCH(int, seconds);
        const ExitFacts facts{.isCurrentChild = current,
                              .startFailed = startFailed,
                              .portTaken = portTaken,
                              .port = port,
                              .status = status,
                              .crashed = crashed,
                              .builtin = builtin,
                              .ranFor = std::chrono::seconds(seconds),
                              .detail = {}};
        QTEST(tavlo::exitAction(facts), "action");
    }

    void chosenBundle_data()
    {
        // clang-format off
        QTest::addColumn<QString>("output");
        QTest::addColumn<bool>("chosen");
        QTest::addColumn<QString>("home");
        QTest::addColumn<QString>("version");
        QTest::addColumn<bool>("builtin");
        QTest::newRow("no builtin member: built-in") << R"({"path":"/b/2","version":"2.0"})" << true << "/b/2"
                                                     << "2.0" << true;
        QTest::newRow("builtin false") << R"({"path":"/b/2","version":"2.0","builtin":false})" << true << "/b/2"
                                       << "2.0" << false;
        QTest::newRow("builtin as a string counts as true")
            << R"({"path":"/b/2","version":"2.0","builtin":"false"})" << true << "/b/2"
            << "2.0" << true;
        QTest::newRow("version a number") << R"({"path":"/b/2","version":2})" << false << ""
                                          << "" << true;
        QTest::newRow("path missing") << R"({"version":"2.0"})" << false << ""
                                      << "" << true;
        QTest::newRow("no result line") << "" << false << ""
                                        << "" << true;
        // clang-format on
    }
    void chosenBundle()
    {
        QFETCH(QString, output);
        QFETCH(bool, chosen);
        const std::optional<CodeBundle> bundle =
            tavlo::chosenBundle(output.isEmpty() ? std::nullopt : json(output.toUtf8().constData()));
        QCOMPARE(bundle.has_value(), chosen);
        if (bundle) {
            QTEST(bundle->home, "home");
            QTEST(bundle->version, "version");
            QTEST(bundle->builtin, "builtin");
        }
    }

    void updaterCommandLines()
    {
        const Locations where{
            .res = QStringLiteral("/r"), .home = QStringLiteral("/h"), .supportDir = QStringLiteral("/h/s")};
        QCOMPARE(chooseArgs(where, QStringLiteral("1.0.0")),
                 QStringList({u"/r/updater.mjs"_s, u"choose"_s, u"--dir"_s, u"/h/s"_s, u"--builtin"_s, u"/r/tavlo"_s,
                              u"--builtin-version"_s, u"1.0.0"_s, u"--node-modules"_s, u"/r/tavlo/node_modules"_s}));
        QCOMPARE(checkArgs(where, QString()),
                 QStringList({u"/r/updater.mjs"_s, u"check"_s, u"--hub"_s, u""_s, u"--dir"_s, u"/h/s"_s, u"--app"_s,
                              u"/r/app.json"_s, u"--key"_s, u"/r/release-public.pem"_s}));
        QCOMPARE(badArgs(where, QStringLiteral("2.0")),
                 QStringList({u"/r/updater.mjs"_s, u"bad"_s, u"--dir"_s, u"/h/s"_s, u"--version"_s, u"2.0"_s}));
    }

    void statusDocument_data()
    {
        // clang-format off
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<RunState>("run");
        QTest::newRow("activeRun null") << QByteArray(R"({"activeRun":null})") << RunState::None;
        QTest::newRow("activeRun missing") << QByteArray(R"({"version":"1"})") << RunState::None;
        QTest::newRow("empty object") << QByteArray("{}") << RunState::None;
        QTest::newRow("activeRun an object") << QByteArray(R"({"activeRun":{"id":3}})") << RunState::Active;
        QTest::newRow("activeRun false still counts") << QByteArray(R"({"activeRun":false})") << RunState::Active;
        QTest::newRow("activeRun a string") << QByteArray(R"({"activeRun":""})") << RunState::Active;
        QTest::newRow("top-level array: cannot be read") << QByteArray(R"([{"activeRun":1}])") << RunState::Unknown;
        QTest::newRow("not JSON: cannot be read") << QByteArray("<html>") << RunState::Unknown;
        QTest::newRow("empty: cannot be read") << QByteArray() << RunState::Unknown;
        // clang-format on
    }
    void statusDocument()
    {
        QFETCH(QByteArray, body);
        QTEST(runStateOf(body), "run");
    }

    // The status read that answers the session manager at once speaks HTTP itself.
    void statusResponse_data()
    {
        // clang-format off
        QTest::addColumn<QByteArray>("response");
        QTest::addColumn<bool>("ended"); // the connection closed after it
        QTest::addColumn<RunState>("run");
        const QByteArray run = R"({"activeRun":{"id":1}})";
        QTest::newRow("by its length") << "HTTP/1.1 200 OK\r\nContent-Length: 22\r\n\r\n" + run << false << RunState::Active;
        QTest::newRow("to the connection's end") << "HTTP/1.1 200 OK\r\n\r\n" + run << true << RunState::Active;
        QTest::newRow("no length, not ended: cut short") << "HTTP/1.1 200 OK\r\n\r\n" + run << false << RunState::Unknown;
        QTest::newRow("shorter than its length") << "HTTP/1.1 200 OK\r\ncontent-length: 40\r\n\r\n" + run << true << RunState::Unknown;
        QTest::newRow("in chunks") << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4\r\n{\"ac\r\n12;x=1\r\ntiveRun\":{\"id\":1}}\r\n0\r\n\r\n") << true << RunState::Active;
        QTest::newRow("chunks cut short") << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n16\r\n{\"activeRun\"") << true << RunState::Unknown;
        QTest::newRow("no run") << QByteArray("HTTP/1.0 200 OK\r\n\r\n{\"activeRun\":null}") << true << RunState::None;
        QTest::newRow("an HTTP error may hide a run") << QByteArray("HTTP/1.1 500 Internal Server Error\r\n\r\n{}") << true << RunState::Unknown;
        QTest::newRow("a redirect is no answer") << QByteArray("HTTP/1.1 302 Found\r\nLocation: /\r\n\r\n") << true << RunState::Unknown;
        QTest::newRow("no head's end") << QByteArray("HTTP/1.1 200 OK\r\nContent-") << true << RunState::Unknown;
        QTest::newRow("not HTTP") << QByteArray("hello\r\n\r\n{}") << true << RunState::Unknown;
        QTest::newRow("nothing") << QByteArray() << true << RunState::Unknown;
        // clang-format on
    }
    void statusResponse()
    {
        QFETCH(QByteArray, response);
        QFETCH(bool, ended);
        QTEST(runStateOfResponse(response, ended), "run");
    }

    void chromeFace_data()
    {
        // clang-format off
        QTest::addColumn<bool>("hasUrl");
        QTest::addColumn<bool>("updateReady");
        QTest::addColumn<bool>("tokenWanted");
        QTest::addColumn<ChromeFace>("face");
        QTest::newRow("no page: overlay only") << false << false << true << ChromeFace{true, false, true, true, false};
        QTest::newRow("no page, update ready: button set, bar hidden")
            << false << true << false << ChromeFace{true, false, true, false, true};
        QTest::newRow("page, token, nothing ready: label only")
            << true << false << false << ChromeFace{false, true, false, true, true};
        QTest::newRow("page, no token: token button")
            << true << false << true << ChromeFace{false, true, false, true, false};
        QTest::newRow("page, update ready, no token: both buttons")
            << true << true << true << ChromeFace{false, true, false, false, false};
        // clang-format on
    }
    void chromeFace()
    {
        QFETCH(bool, hasUrl);
        QFETCH(bool, updateReady);
        QFETCH(bool, tokenWanted);
        QTEST(tavlo::chromeFace(hasUrl, updateReady, tokenWanted), "face");
    }

    void barText_data()
    {
        // clang-format off
        QTest::addColumn<QString>("version");
        QTest::addColumn<TokenState>("token");
        QTest::addColumn<QString>("note");
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("text");
        const QString noToken = QString::fromUtf8(kNoTokenNote);
        const QString locked = QString::fromUtf8(kKeyringLockedNote);
        const QString silent = QString::fromUtf8(kKeyringSilentNote);
        QTest::newRow("token, no note") << "1.2" << TokenState::Present << "" << QString() << "Studio 1.2";
        QTest::newRow("not read yet: nothing said") << "1.2" << TokenState::Unread << "" << QString() << "Studio 1.2";
        QTest::newRow("no token, no note") << "1.2" << TokenState::Absent << "" << QString() << QString(u"Studio 1.2 \u00B7 " + noToken);
        QTest::newRow("token and note") << "1.2" << TokenState::Present << "Update 2.0 is ready." << QString() << u"Studio 1.2 \u00B7 Update 2.0 is ready."_s;
        QTest::newRow("no token and note") << "1.2" << TokenState::Absent << "x" << QString() << QString(u"Studio 1.2 \u00B7 " + noToken + u" \u00B7 x");
        QTest::newRow("locked away: the keyring's note instead") << "1.2" << TokenState::Locked << "x" << QString() << QString(u"Studio 1.2 \u00B7 " + locked + u" \u00B7 x");
        QTest::newRow("no answer: the keyring's silence") << "1.2" << TokenState::Silent << "" << QString() << QString(u"Studio 1.2 \u00B7 " + silent);
        QTest::newRow("empty version keeps the space") << "" << TokenState::Present << "" << QString() << "Studio ";
        QTest::newRow("on a host") << "1.2" << TokenState::Present << "" << "buildmac" << "Studio 1.2 on buildmac";
        QTest::newRow("on a host, before it said its version") << "" << TokenState::Present << "" << "buildmac" << "Studio on buildmac";
        // clang-format on
    }
    void barText()
    {
        QFETCH(QString, version);
        QFETCH(TokenState, token);
        QFETCH(QString, note);
        QFETCH(QString, host);
        QTEST(tavlo::barText(version, token, note, host), "text");
    }

    void navigation_data()
    {
        // clang-format off
        QTest::addColumn<QUrl>("request");
        QTest::addColumn<QString>("page"); // empty: no page known
        QTest::addColumn<bool>("mainFrame");
        QTest::addColumn<Navigation>("decision");
        const QString page = QStringLiteral("http://127.0.0.1:4777");
        const auto browser = Navigation::OpenInBrowser, allow = Navigation::Allow, refuse = Navigation::Refuse;
        QTest::newRow("no address") << QUrl() << page << true << allow;
        QTest::newRow("about:blank") << QUrl(QStringLiteral("about:blank")) << page << true << allow;
        QTest::newRow("same host and port, a path")
            << QUrl(QStringLiteral("http://127.0.0.1:4777/runs/3")) << page << true << allow;
        QTest::newRow("same host and port, other scheme")
            << QUrl(QStringLiteral("ws://127.0.0.1:4777/live")) << page << true << allow;
        QTest::newRow("other port") << QUrl(QStringLiteral("http://127.0.0.1:4778/")) << page << true << browser;
        QTest::newRow("no port is not the page's port") << QUrl(QStringLiteral("http://127.0.0.1/")) << page << true << browser;
        QTest::newRow("localhost is another host") << QUrl(QStringLiteral("http://localhost:4777/")) << page << true << browser;
        QTest::newRow("outside site") << QUrl(QStringLiteral("https://example.com/docs")) << page << true << browser;
        // The engine hands schemes it cannot load to the desktop itself: they go through our
        // guard instead, which opens mail addresses and refuses the rest.
        QTest::newRow("mailto leaves for the desktop") << QUrl(QStringLiteral("mailto:a@b.c")) << page << true << browser;
        QTest::newRow("a scheme the engine cannot load leaves too")
            << QUrl(QStringLiteral("smb://server/share")) << page << true << browser;
        QTest::newRow("file to another host stays") << QUrl(QStringLiteral("file:///tmp/x")) << page << true << allow;
        QTest::newRow("data stays") << QUrl(QStringLiteral("data:text/plain,hi")) << page << true << allow;
        // A frame inside the page never opens the browser: an embedded site loads in place.
        QTest::newRow("a frame of another site loads in place")
            << QUrl(QStringLiteral("https://example.com/embed")) << page << false << allow;
        QTest::newRow("a frame of the studio loads") << QUrl(QStringLiteral("http://127.0.0.1:4777/f")) << page << false << allow;
        QTest::newRow("a frame's mail address is refused") << QUrl(QStringLiteral("mailto:a@b.c")) << page << false << refuse;
        QTest::newRow("a frame's other scheme is refused") << QUrl(QStringLiteral("smb://server/share")) << page << false << refuse;
        // After the server stopped the old document may still run: it goes nowhere.
        QTest::newRow("no page known: the warm-up page loads") << QUrl(QStringLiteral("about:blank")) << QString() << true << allow;
        QTest::newRow("no page known: data loads") << QUrl(QStringLiteral("data:text/html,x")) << QString() << true << allow;
        QTest::newRow("no page known: the old studio page is refused")
            << QUrl(QStringLiteral("http://127.0.0.1:4777/")) << QString() << true << refuse;
        QTest::newRow("no page known: an outside site is refused, not opened")
            << QUrl(QStringLiteral("https://example.com")) << QString() << true << refuse;
        QTest::newRow("no page known: mail is refused") << QUrl(QStringLiteral("mailto:a@b.c")) << QString() << true << refuse;
        QTest::newRow("no page known: a file is refused") << QUrl(QStringLiteral("file:///etc/passwd")) << QString() << true << refuse;
        QTest::newRow("no page known: a frame is refused")
            << QUrl(QStringLiteral("https://example.com/embed")) << QString() << false << refuse;
        // clang-format on
    }
    void navigation()
    {
        QFETCH(QUrl, request);
        QFETCH(QString, page);
        QFETCH(bool, mainFrame);
        QTEST(decideNavigation(request, page.isEmpty() ? std::nullopt : std::optional(QUrl(page)), mainFrame),
              "decision");
    }

    void mayOpenOutside_data()
    {
        QTest::addColumn<QUrl>("url");
        QTest::addColumn<bool>("opens");
        QTest::newRow("a web page") << QUrl(QStringLiteral("https://example.com/docs")) << true;
        QTest::newRow("plain http") << QUrl(QStringLiteral("http://127.0.0.1:1234/")) << true;
        QTest::newRow("a mail address") << QUrl(QStringLiteral("mailto:team@example.com")) << true;
        QTest::newRow("a local file") << QUrl(QStringLiteral("file:///etc/hostname")) << false;
        QTest::newRow("a network share") << QUrl(QStringLiteral("smb://server/share")) << false;
        QTest::newRow("another application's handler") << QUrl(QStringLiteral("vscode://open?file=/x")) << false;
        QTest::newRow("script") << QUrl(QStringLiteral("javascript:alert(1)")) << false;
    }
    void mayOpenOutside()
    {
        QFETCH(QUrl, url);
        QTEST(tavlo::mayOpenOutside(url), "opens");
    }

    void updateOutcome_data()
    {
        // clang-format off
        QTest::addColumn<QString>("result"); // the check's whole output
        QTest::addColumn<bool>("manual");
        QTest::addColumn<UpdateOutcome>("outcome");
        const QString reason = QStringLiteral("the hub said no");
        const QString ok = QStringLiteral("Up to date"), none = QStringLiteral("No update"),
                      failed = QStringLiteral("Could not check for updates");
        const QString newest = QStringLiteral("You have the newest version of Studio (1.0.0).");
        QTest::newRow("staged, manual: no alert") << QString(R"({"status":"staged","version":"2.0"})") << true
                                                  << UpdateOutcome{u"Update 2.0 is ready."_s, true, {}, {}};
        QTest::newRow("staged, the version that runs: up to date, manual")
            << QString(R"({"status":"staged","version":"1.0.0"})") << true << UpdateOutcome{{}, false, ok, newest};
        QTest::newRow("staged, the version that runs: nothing, automatic")
            << QString(R"({"status":"staged","version":"1.0.0"})") << false << UpdateOutcome{};
        QTest::newRow("staged without version")
            << QString(R"({"status":"staged"})") << false << UpdateOutcome{u"Update  is ready."_s, true, {}, {}};
        QTest::newRow("up-to-date, manual")
            << QString(R"({"status":"up-to-date"})") << true << UpdateOutcome{{}, false, ok, newest};
        QTest::newRow("up-to-date, automatic") << QString(R"({"status":"up-to-date"})") << false << UpdateOutcome{};
        // The outcomes the updater names a kind of are worded here; its own words only for the rest.
        const QString refused = QStringLiteral("The update hub did not accept your invite token.");
        const QString badHere = QStringLiteral("Update 1.1.0 failed to start on this computer and is not used.");
        QTest::newRow("unauthorized, automatic: still alerted, worded here")
            << QString(R"({"status":"unauthorized","reason":"the hub said no"})") << false
            << UpdateOutcome{refused, false, none, refused};
        QTest::newRow("rejected, it failed to start here: worded here, with its version")
            << QString(R"({"status":"rejected","version":"1.1.0","cause":"failed-to-start","reason":"the hub said no"})") << false
            << UpdateOutcome{badHere, false, {}, {}};
        QTest::newRow("rejected, its integrity: worded here, manual")
            << QString(R"({"status":"rejected","version":"1.1.0","cause":"integrity","reason":"the hub said no"})") << true
            << UpdateOutcome{u"Update 1.1.0 did not pass its integrity check and was not installed."_s, false, none, u"Update 1.1.0 did not pass its integrity check and was not installed."_s};
        QTest::newRow("needs-new-app with the version it needs: worded here")
            << QString(R"({"status":"needs-new-app","version":"1.1.0","needs":"2.0.0","reason":"the hub said no"})") << true
            << UpdateOutcome{u"Update 1.1.0 needs Tavlo Studio 2.0.0 or later."_s, false, none, u"Update 1.1.0 needs Tavlo Studio 2.0.0 or later."_s};
        QTest::newRow("rejected for a cause this window does not know: the updater's words")
            << QString(R"({"status":"rejected","version":"1.1.0","cause":"moonPhase","reason":"the hub said no"})") << false
            << UpdateOutcome{reason, false, {}, {}};
        QTest::newRow("needs-new-app, manual") << QString(R"({"status":"needs-new-app","reason":"the hub said no"})")
                                               << true << UpdateOutcome{reason, false, none, reason};
        QTest::newRow("rejected, automatic: note only")
            << QString(R"({"status":"rejected","reason":"the hub said no"})") << false
            << UpdateOutcome{reason, false, {}, {}};
        QTest::newRow("error, manual") << QString(R"({"status":"error","reason":"the hub said no"})") << true
                                       << UpdateOutcome{reason, false, failed, reason};
        QTest::newRow("error, automatic: clears the note")
            << QString(R"({"status":"error","reason":"the hub said no"})") << false << UpdateOutcome{};
        QTest::newRow("other letter case is an error")
            << QString(R"({"status":"Staged","reason":"the hub said no"})") << true
            << UpdateOutcome{reason, false, failed, reason};
        QTest::newRow("status a number is an error") << QString(R"({"status":3,"reason":"the hub said no"})") << true
                                                     << UpdateOutcome{reason, false, failed, reason};
        QTest::newRow("no result line: the whole output is the reason")
            << u"Traceback\nboom\n"_s << true << UpdateOutcome{u"Traceback\nboom\n"_s, false, failed, u"Traceback\nboom\n"_s};
        QTest::newRow("the last line an array") << u"{\"status\":\"staged\"}\n[1]\n"_s << false << UpdateOutcome{};
        QTest::newRow("the last non-empty line counts")
            << u"checking…\n{\"status\":\"up-to-date\"}\n\n"_s << true << UpdateOutcome{{}, false, ok, newest};
        QTest::newRow("reason not a text is empty")
            << QString(R"({"status":"rejected","reason":7})") << true << UpdateOutcome{{}, false, none, {}};
        // clang-format on
    }
    void updateOutcome()
    {
        QFETCH(QString, result);
        QFETCH(bool, manual);
        QTEST(tavlo::updateOutcome(checkResult(result), manual, QStringLiteral("1.0.0")), "outcome");
    }

    void permissions_data()
    {
        // clang-format off
        QTest::addColumn<QString>("origin");
        QTest::addColumn<QWebEnginePage::Feature>("feature");
        QTest::addColumn<bool>("fullScreen");
        QTest::addColumn<QString>("page"); // empty: no studio page known
        QTest::addColumn<bool>("granted");
        const QString studio = QStringLiteral("http://127.0.0.1:4777");
        using P = QWebEnginePage;
        QTest::newRow("notifications from the studio") << studio << P::Notifications << false << studio << true;
        QTest::newRow("notifications from another origin") << "http://127.0.0.1:9999" << P::Notifications << false << studio << false;
        QTest::newRow("the camera") << studio << P::MediaVideoCapture << false << studio << false;
        QTest::newRow("the microphone") << studio << P::MediaAudioCapture << false << studio << false;
        QTest::newRow("location") << studio << P::Geolocation << false << studio << false;
        QTest::newRow("screen capture") << studio << P::DesktopVideoCapture << true << studio << false;
        QTest::newRow("mouse lock in full screen") << studio << P::MouseLock << true << studio << true;
        QTest::newRow("mouse lock outside it") << studio << P::MouseLock << false << studio << false;
        QTest::newRow("no page known: notifications refused") << studio << P::Notifications << false << QString() << false;
        QTest::newRow("no page known: mouse lock refused") << studio << P::MouseLock << true << QString() << false;
        QTest::newRow("no page known: the camera refused") << "http://127.0.0.1:9999" << P::MediaVideoCapture << false << QString() << false;
        // clang-format on
    }
    void permissions()
    {
        QFETCH(QString, origin);
        QFETCH(QWebEnginePage::Feature, feature);
        QFETCH(bool, fullScreen);
        QFETCH(QString, page);
        QTEST(
            grantFeature(QUrl(origin), feature, page.isEmpty() ? std::nullopt : std::optional(QUrl(page)), fullScreen),
            "granted");
    }

    void zoomSteps_data()
    {
        QTest::addColumn<double>("current");
        QTest::addColumn<int>("direction");
        QTest::addColumn<double>("next");
        QTest::newRow("in from 100 %") << 1.0 << 1 << 1.1;
        QTest::newRow("out from 100 %") << 1.0 << -1 << 0.9;
        QTest::newRow("in from between steps: the next step up") << 1.17 << 1 << 1.25;
        QTest::newRow("out from between steps: the next step down") << 1.17 << -1 << 1.1;
        QTest::newRow("500 % is the most") << 5.0 << 1 << 5.0;
        QTest::newRow("25 % is the least") << 0.25 << -1 << 0.25;
        QTest::newRow("below the least, in") << 0.1 << 1 << 0.25;
    }
    void zoomSteps()
    {
        QFETCH(double, current);
        QFETCH(int, direction);
        QTEST(zoomStep(current, direction), "next");
    }

    void pdfFileName_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("name");
        QTest::newRow("a plain title") << "Studio"
                                       << "Studio.pdf";
        QTest::newRow("separators and what no name holds") << "Run 7: a/b?"
                                                           << "Run 7 a b.pdf";
        QTest::newRow("no title") << ""
                                  << "Studio.pdf";
        QTest::newRow("only dots") << ".."
                                   << "Studio.pdf";
        QTest::newRow("a leading dot would hide it") << ".hidden"
                                                     << "hidden.pdf";
        QTest::newRow("a line break") << "two\nlines"
                                      << "two lines.pdf";
    }
    void pdfFileName()
    {
        QFETCH(QString, title);
        QTEST(tavlo::pdfFileName(title), "name");
    }

    void loadOutcome_data()
    {
        // clang-format off
        QTest::addColumn<LoadStatus>("status");
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("httpError");
        QTest::addColumn<bool>("warmingUp");
        QTest::addColumn<QString>("studio"); // empty: no studio page
        QTest::addColumn<bool>("began");     // the load asked for last has begun
        QTest::addColumn<LoadOutcome>("outcome");
        const QString studio = QStringLiteral("http://127.0.0.1:4777/");
        using S = LoadStatus;
        using O = LoadOutcome;
        QTest::newRow("the studio page's load began")       << S::Started   << studio << false << false << studio << false << O::Began;
        QTest::newRow("another page's load began")          << S::Started   << "http://127.0.0.1:1/" << false << false << studio << false << O::Ignore;
        QTest::newRow("the warm-up page loaded")            << S::Succeeded << "about:blank" << false << true << studio << false << O::WarmedUp;
        QTest::newRow("the warm-up ends even without a page") << S::Succeeded << "about:blank" << false << true << "" << false << O::WarmedUp;
        QTest::newRow("after the warm-up, about:blank is nothing") << S::Succeeded << "about:blank" << false << false << studio << true << O::Ignore;
        QTest::newRow("the studio page loaded")             << S::Succeeded << studio + "runs" << false << false << studio << true << O::Loaded;
        QTest::newRow("nothing from the server: failed")    << S::Failed    << studio << false << false << studio << true << O::Failed;
        QTest::newRow("an HTTP error is an answer")         << S::Failed    << studio << true  << false << studio << true << O::Answered;
        QTest::newRow("a stopped navigation is an answer")  << S::Stopped   << studio << false << false << studio << true << O::Answered;
        QTest::newRow("the end of a load before ours, on the same port") << S::Stopped << studio << false << false << studio << false << O::Ignore;
        QTest::newRow("an old document's late success")    << S::Succeeded << studio << false << false << studio << false << O::Ignore;
        QTest::newRow("a page of a server that is gone")    << S::Failed    << "http://127.0.0.1:1/" << false << false << studio << true << O::Ignore;
        QTest::newRow("no studio page: nothing counts")     << S::Failed    << studio << false << false << "" << true << O::Ignore;
        // clang-format on
    }
    void loadOutcome()
    {
        QFETCH(LoadStatus, status);
        QFETCH(QString, url);
        QFETCH(bool, httpError);
        QFETCH(bool, warmingUp);
        QFETCH(QString, studio);
        QFETCH(bool, began);
        QTEST(tavlo::loadOutcome(status, QUrl(url), httpError, warmingUp,
                                 studio.isEmpty() ? std::nullopt : std::optional(QUrl(studio)), began),
              "outcome");
    }

    // A keyring may answer a store with no error and keep nothing: only the look afterwards tells.
    void tokenSaveVerdict_data()
    {
        // clang-format off
        QTest::addColumn<bool>("removing");
        QTest::addColumn<QString>("clearError"); // "-": none
        QTest::addColumn<bool>("stored");
        QTest::addColumn<QString>("storeError");
        QTest::addColumn<bool>("foundAfter");
        QTest::addColumn<QString>("reason"); // empty: saved
        const QString locked = QStringLiteral("The keyring did not keep it: it is locked, or its question to unlock it was dismissed or could not be shown.");
        QTest::newRow("stored and found: saved")             << false << "-" << true  << "-" << true  << "";
        QTest::newRow("stored, said so, but nothing there")  << false << "-" << true  << "-" << false << locked;
        QTest::newRow("not stored, no error")                << false << "-" << false << "-" << true  << locked;
        QTest::newRow("refused with a reason")               << false << "-" << false << "denied" << false << "The keyring refused to keep it: denied";
        QTest::newRow("the old one could not be removed")    << false << "busy" << false << "-" << false << "The keyring did not let the old token be removed: busy";
        QTest::newRow("removed and gone")                    << true  << "-" << false << "-" << false << "";
        QTest::newRow("removed, yet still there")            << true  << "-" << false << "-" << true  << "The keyring kept the old token (it may be locked).";
        // clang-format on
    }
    void tokenSaveVerdict()
    {
        QFETCH(bool, removing);
        QFETCH(QString, clearError);
        QFETCH(bool, stored);
        QFETCH(QString, storeError);
        QFETCH(bool, foundAfter);
        QFETCH(QString, reason);
        const auto error = [](const QString &text) { return text == u"-" ? std::nullopt : std::optional(text); };
        const TokenStore::Saved saved = saveVerdict({.removing = removing,
                                                     .clearError = error(clearError),
                                                     .stored = stored,
                                                     .storeError = error(storeError),
                                                     .foundAfter = foundAfter});
        QCOMPARE(saved.ok, reason.isEmpty());
        QCOMPARE(saved.reason, reason);
    }

    // The hosts the Connect dialog offers from an ssh configuration: its Host names, never
    // its patterns, and the files it includes.
    void sshConfigText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("hosts");
        QTest::addColumn<QStringList>("includes");
        // clang-format off
        QTest::newRow("one host") << "Host buildmac\n    HostName 10.1.2.3\n    User me\n" << QStringList{"buildmac"} << QStringList{};
        QTest::newRow("several, patterns left out") << "Host a b *.lan !c d? e\n" << QStringList{"a", "b", "e"} << QStringList{};
        QTest::newRow("any case, with =, a comment") << "host=one\n\tHOST  two # the old one\n  Host = three\n" << QStringList{"one", "two", "three"} << QStringList{};
        QTest::newRow("quoted") << "Host \"quoted\" plain\n" << QStringList{"quoted", "plain"} << QStringList{};
        QTest::newRow("comments, Match and catch-alls") << "# Host commented\nMatch host x exec \"true\"\n  User me\nHost *\n  ForwardAgent no\n" << QStringList{} << QStringList{};
        QTest::newRow("each once") << "Host a\nHost b a\n" << QStringList{"a", "b"} << QStringList{};
        QTest::newRow("includes") << "Include config.d/* ~/.ssh/work\nHost after\r\n" << QStringList{"after"} << QStringList{"config.d/*", "~/.ssh/work"};
        QTest::newRow("a Host with no name") << "Host\nHostName x\n" << QStringList{} << QStringList{};
        // clang-format on
    }
    void sshConfigText()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, hosts);
        QFETCH(QStringList, includes);
        const SshConfigText read = readSshConfig(text);
        QCOMPARE(read.hosts, hosts);
        QCOMPARE(read.includes, includes);
    }

    // Includes are followed as ssh follows them: relative to the ssh folder, in the order of a
    // pattern's files, and a loop ends.
    void sshConfigFollowsIncludes()
    {
        QTemporaryDir dir;
        const auto write = [&](const QString &name, const QByteArray &text) {
            QDir(dir.path()).mkpath(QFileInfo(dir.filePath(name)).path());
            QFile file(dir.filePath(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(text);
        };
        write("config", "Include conf.d/*.conf\nHost main\nInclude " + dir.filePath("elsewhere").toUtf8() + "\n");
        write("conf.d/20-b.conf", "Host b\nInclude config\n"); // back to the start
        write("conf.d/10-a.conf", "Host a main\n");
        write("conf.d/ignored", "Host ignored\n");
        write("elsewhere", "Host far *.far\n");
        QCOMPARE(sshConfigHosts(dir.filePath("config"), dir.path()), (QStringList{"a", "main", "b", "far"}));
        QCOMPARE(sshConfigHosts(dir.filePath("missing"), dir.path()), QStringList{});
    }

    void pageStorageFolders()
    {
        QCOMPARE(pageStorageFolder("buildmac"), "buildmac");
        QCOMPARE(pageStorageFolder("me@10.1.2.3"), "me@10.1.2.3");
        QCOMPARE(pageStorageFolder(".."), "%2E.");
        QCOMPARE(pageStorageFolder("../../x"), "%2E.%2F..%2Fx");
        QCOMPARE(pageStorageFolder("ssh://me@host:2222"), "ssh%3A%2F%2Fme@host%3A2222");
    }

    void recentHosts()
    {
        QCOMPARE(withRecent({}, "a"), QStringList{"a"});
        QCOMPARE(withRecent({"a", "b", "c"}, "c"), (QStringList{"c", "a", "b"}));
        QCOMPARE(withRecent({"a", "b", "c", "d", "e"}, "f"), (QStringList{"f", "a", "b", "c", "d"}));
    }
};

QTEST_APPLESS_MAIN(TestDecisions)
#include "tst_decisions.moc"
