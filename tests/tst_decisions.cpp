// The decisions that need no toolkit, each as a table of cases.
#include "server/codebundle.h"
#include "server/exitaction.h"
#include "server/statusdocument.h"
#include "ui/chrome.h"
#include "ui/navigation.h"
#include "update/updateoutcome.h"

#include <QJsonDocument>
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

Q_DECLARE_METATYPE(tavlo::ExitAction)
Q_DECLARE_METATYPE(tavlo::ChromeFace)
Q_DECLARE_METATYPE(tavlo::Navigation)
Q_DECLARE_METATYPE(tavlo::UpdateOutcome)

class TestDecisions : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void exitAction_data()
    {
        QTest::addColumn<bool>("current");
        QTest::addColumn<bool>("portTaken");
        QTest::addColumn<int>("port");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("builtin");
        QTest::addColumn<int>("seconds");
        QTest::addColumn<ExitAction>("action");
        // clang-format off
        // current child, port taken, port, status, built-in, seconds it ran, action
        QTest::newRow("stopped or replaced child: log only")      << false << true  << 4777 << 1 << true  << 60 << ExitAction::Ignore;
        QTest::newRow("port taken on 4777: retry on 0")           << true  << true  << 4777 << 1 << true  << 60 << ExitAction::RetryFreePort;
        QTest::newRow("the marker decides, not the status")       << true  << true  << 4777 << 0 << true  << 60 << ExitAction::RetryFreePort;
        QTest::newRow("port taken on 0: no second retry")         << true  << true  << 0    << 1 << true  << 60 << ExitAction::StoppedWithAlert;
        QTest::newRow("new bundle fails after 3 s: marked bad")   << true  << false << 4777 << 1 << false << 3  << ExitAction::MarkBadAndRestart;
        QTest::newRow("new bundle fails after 12 s: stopped")     << true  << false << 4777 << 1 << false << 12 << ExitAction::StoppedWithAlert;
        QTest::newRow("exactly 10 s is not at once")              << true  << false << 4777 << 1 << false << 10 << ExitAction::StoppedWithAlert;
        QTest::newRow("new bundle ends cleanly at once: not bad") << true  << false << 4777 << 0 << false << 1  << ExitAction::Stopped;
        QTest::newRow("built-in fails at once: never marked")     << true  << false << 4777 << 1 << true  << 1  << ExitAction::StoppedWithAlert;
        QTest::newRow("a signal's number counts as a failure")    << true  << false << 4777 << 9 << true  << 60 << ExitAction::StoppedWithAlert;
        QTest::newRow("status 0, no marker")                      << true  << false << 4777 << 0 << true  << 60 << ExitAction::Stopped;
        // clang-format on
    }
    void exitAction()
    {
        QFETCH(bool, current);
        QFETCH(bool, portTaken);
        QFETCH(int, port);
        QFETCH(int, status);
        QFETCH(bool, builtin);
        QFETCH(int, seconds);
        const ExitFacts facts{.isCurrentChild = current,
                              .portTaken = portTaken,
                              .port = port,
                              .status = status,
                              .builtin = builtin,
                              .ranFor = std::chrono::seconds(seconds)};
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
        QTest::addColumn<bool>("active");
        QTest::newRow("activeRun null") << QByteArray(R"({"activeRun":null})") << false;
        QTest::newRow("activeRun missing") << QByteArray(R"({"version":"1"})") << false;
        QTest::newRow("empty object") << QByteArray("{}") << false;
        QTest::newRow("activeRun an object") << QByteArray(R"({"activeRun":{"id":3}})") << true;
        QTest::newRow("activeRun false still counts") << QByteArray(R"({"activeRun":false})") << true;
        QTest::newRow("activeRun a string") << QByteArray(R"({"activeRun":""})") << true;
        QTest::newRow("top-level array") << QByteArray(R"([{"activeRun":1}])") << false;
        QTest::newRow("not JSON") << QByteArray("<html>") << false;
        // clang-format on
    }
    void statusDocument()
    {
        QFETCH(QByteArray, body);
        QTEST(runIsActive(body), "active");
    }

    void chromeFace_data()
    {
        // clang-format off
        QTest::addColumn<bool>("hasUrl");
        QTest::addColumn<bool>("updateReady");
        QTest::addColumn<bool>("hasToken");
        QTest::addColumn<ChromeFace>("face");
        QTest::newRow("no page: overlay only") << false << false << false << ChromeFace{true, false, true, true, false};
        QTest::newRow("no page, update ready: button set, bar hidden")
            << false << true << true << ChromeFace{true, false, true, false, true};
        QTest::newRow("page, token, nothing ready: label only")
            << true << false << true << ChromeFace{false, true, false, true, true};
        QTest::newRow("page, no token: token button")
            << true << false << false << ChromeFace{false, true, false, true, false};
        QTest::newRow("page, update ready, no token: both buttons")
            << true << true << false << ChromeFace{false, true, false, false, false};
        // clang-format on
    }
    void chromeFace()
    {
        QFETCH(bool, hasUrl);
        QFETCH(bool, updateReady);
        QFETCH(bool, hasToken);
        QTEST(tavlo::chromeFace(hasUrl, updateReady, hasToken), "face");
    }

    void barText_data()
    {
        // clang-format off
        QTest::addColumn<QString>("version");
        QTest::addColumn<bool>("hasToken");
        QTest::addColumn<QString>("note");
        QTest::addColumn<QString>("text");
        const QString noToken = QString::fromUtf8(kNoTokenNote);
        QTest::newRow("token, no note") << "1.2" << true << ""
                                        << "Studio 1.2";
        QTest::newRow("no token, no note") << "1.2" << false << "" << QString(u"Studio 1.2 \u00B7 " + noToken);
        QTest::newRow("token and note") << "1.2" << true << "Update 2.0 is ready."
                                        << u"Studio 1.2 \u00B7 Update 2.0 is ready."_s;
        QTest::newRow("no token and note")
            << "1.2" << false << "x" << QString(u"Studio 1.2 \u00B7 " + noToken + u" \u00B7 x");
        QTest::newRow("empty version keeps the space") << "" << true << ""
                                                       << "Studio ";
        // clang-format on
    }
    void barText()
    {
        QFETCH(QString, version);
        QFETCH(bool, hasToken);
        QFETCH(QString, note);
        QTEST(tavlo::barText(version, hasToken, note), "text");
    }

    void navigation_data()
    {
        // clang-format off
        QTest::addColumn<QUrl>("request");
        QTest::addColumn<QString>("page"); // empty: no page known
        QTest::addColumn<Navigation>("decision");
        const QString page = QStringLiteral("http://127.0.0.1:4777");
        const auto browser = Navigation::OpenInBrowser, allow = Navigation::Allow;
        QTest::newRow("no address") << QUrl() << page << allow;
        QTest::newRow("no page known: anything goes")
            << QUrl(QStringLiteral("https://example.com")) << QString() << allow;
        QTest::newRow("about:blank") << QUrl(QStringLiteral("about:blank")) << page << allow;
        QTest::newRow("same host and port, a path")
            << QUrl(QStringLiteral("http://127.0.0.1:4777/runs/3")) << page << allow;
        QTest::newRow("same host and port, other scheme")
            << QUrl(QStringLiteral("ws://127.0.0.1:4777/live")) << page << allow;
        QTest::newRow("other port") << QUrl(QStringLiteral("http://127.0.0.1:4778/")) << page << browser;
        QTest::newRow("no port is not the page's port") << QUrl(QStringLiteral("http://127.0.0.1/")) << page << browser;
        QTest::newRow("localhost is another host") << QUrl(QStringLiteral("http://localhost:4777/")) << page << browser;
        QTest::newRow("outside site") << QUrl(QStringLiteral("https://example.com/docs")) << page << browser;
        // The engine hands schemes it cannot load to the desktop itself: they go through our
        // guard instead, which opens mail addresses and refuses the rest.
        QTest::newRow("mailto leaves for the desktop") << QUrl(QStringLiteral("mailto:a@b.c")) << page << browser;
        QTest::newRow("a scheme the engine cannot load leaves too")
            << QUrl(QStringLiteral("smb://server/share")) << page << browser;
        QTest::newRow("file to another host stays") << QUrl(QStringLiteral("file:///tmp/x")) << page << allow;
        QTest::newRow("data stays") << QUrl(QStringLiteral("data:text/plain,hi")) << page << allow;
        // clang-format on
    }
    void navigation()
    {
        QFETCH(QUrl, request);
        QFETCH(QString, page);
        QTEST(decideNavigation(request, page.isEmpty() ? std::nullopt : std::optional(QUrl(page))), "decision");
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
        QTest::addColumn<QByteArray>("result");
        QTest::addColumn<bool>("manual");
        QTest::addColumn<UpdateOutcome>("outcome");
        const QString reason = QStringLiteral("the hub said no");
        const QString ok = QStringLiteral("Up to date"), none = QStringLiteral("No update"),
                      failed = QStringLiteral("Could not check for updates");
        const QString newest = QStringLiteral("You have the newest version of Studio (1.0.0).");
        QTest::newRow("staged, manual: no alert") << QByteArray(R"({"status":"staged","version":"2.0"})") << true
                                                  << UpdateOutcome{u"Update 2.0 is ready."_s, true, {}, {}};
        QTest::newRow("staged without version")
            << QByteArray(R"({"status":"staged"})") << false << UpdateOutcome{u"Update  is ready."_s, true, {}, {}};
        QTest::newRow("up-to-date, manual")
            << QByteArray(R"({"status":"up-to-date"})") << true << UpdateOutcome{{}, false, ok, newest};
        QTest::newRow("up-to-date, automatic") << QByteArray(R"({"status":"up-to-date"})") << false << UpdateOutcome{};
        QTest::newRow("unauthorized, automatic: still alerted")
            << QByteArray(R"({"status":"unauthorized","reason":"the hub said no"})") << false
            << UpdateOutcome{reason, false, none, reason};
        QTest::newRow("needs-new-app, manual") << QByteArray(R"({"status":"needs-new-app","reason":"the hub said no"})")
                                               << true << UpdateOutcome{reason, false, none, reason};
        QTest::newRow("rejected, automatic: note only")
            << QByteArray(R"({"status":"rejected","reason":"the hub said no"})") << false
            << UpdateOutcome{reason, false, {}, {}};
        QTest::newRow("error, manual") << QByteArray(R"({"status":"error","reason":"the hub said no"})") << true
                                       << UpdateOutcome{reason, false, failed, reason};
        QTest::newRow("error, automatic: clears the note")
            << QByteArray(R"({"status":"error","reason":"the hub said no"})") << false << UpdateOutcome{};
        QTest::newRow("other letter case is an error")
            << QByteArray(R"({"status":"Staged","reason":"the hub said no"})") << true
            << UpdateOutcome{reason, false, failed, reason};
        QTest::newRow("status a number is an error") << QByteArray(R"({"status":3,"reason":"the hub said no"})") << true
                                                     << UpdateOutcome{reason, false, failed, reason};
        QTest::newRow("reason not a text is empty")
            << QByteArray(R"({"status":"rejected","reason":7})") << true << UpdateOutcome{{}, false, none, {}};
        // clang-format on
    }
    void updateOutcome()
    {
        QFETCH(QByteArray, result);
        QFETCH(bool, manual);
        QTEST(tavlo::updateOutcome(QJsonDocument::fromJson(result).object(), manual, QStringLiteral("1.0.0")),
              "outcome");
    }
};

QTEST_APPLESS_MAIN(TestDecisions)
#include "tst_decisions.moc"
