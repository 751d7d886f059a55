// The window, its chrome, the menu and the page's policies, with the real widgets and web view.
#include "app/application.h"
#include "app/studio.h"
#include "base/config.h"
#include "base/log.h"
#include "server/serversupervisor.h"
#include "support/fixtureresources.h"
#include "support/studiofixture.h"
#include "support/testmain.h"
#include "ui/chrome.h"
#include "ui/colorscheme.h"
#include "ui/labels.h"
#include "ui/studiowindow.h"
#include "ui/webpage.h"
#include "update/updatechecker.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTest>
#include <QTranslator>
#include <QWebEngineCookieStore>
#include <QWebEngineHistory>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <QWheelEvent>

#include <csignal>

using namespace tavlo;
using namespace tavlo::test;

namespace {

// A port nothing listens on.
int closedPort()
{
    // listen() without a port lets the system pick a free one. The probe is destroyed on return,
    // which closes the port again, so a connection to it is refused at once instead of hanging.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    return probe.serverPort();
}

// A page with one of each thing the window has a policy for; PORT names another port.
QString policyPage(const QString &otherPort = "1234")
{
    QFile file(TAVLO_FIXTURES "/policies.html");
    file.open(QIODevice::ReadOnly);
    return QString::fromUtf8(file.readAll()).replace("PORT", otherPort);
}

// How far two colours are apart: the largest difference of a channel.
int distance(QRgb a, QRgb b)
{
    return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
}

// Whether `line` (device pixels of a picture) shows a frame's edge: nine in ten of its pixels
// stand out from the note's `fill` and are alike.
bool isEdge(const QList<QRgb> &line, QRgb fill)
{
    QList<QRgb> sorted = line;
    std::sort(sorted.begin(), sorted.end(), [](QRgb a, QRgb b) { return qGray(a) < qGray(b); });
    const QRgb typical = sorted.value(sorted.size() / 2);
    const auto count = [&](auto test) { return qsizetype(std::count_if(line.begin(), line.end(), test)); };
    return count([&](QRgb pixel) { return distance(pixel, fill) > 24; }) * 10 >= line.size() * 9
        && count([&](QRgb pixel) { return distance(pixel, typical) <= 16; }) * 10 >= line.size() * 9;
}

// What is wrong with `note` in `picture` (the window's, at the window's device pixel ratio), ""
// when nothing: every pixel of it that is not its frame nor one of its texts or buttons is
// `fill`, and each of its four edges shows a frame in its first logical pixel.
QString faultsOf(const QImage &picture, QWidget *note, QWidget *window, QColor fill)
{
    const qreal ratio = picture.devicePixelRatio();
    const QRectF place(QPointF(note->mapTo(window, QPoint(0, 0))) * ratio, QSizeF(note->size()) * ratio);
    QList<QRectF> holes; // in the note's own logical pixels
    for (const QWidget *part : note->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        if (part->isVisible())
            holes << QRectF(part->geometry());
    }
    if (auto *label = qobject_cast<QLabel *>(note))
        holes << QRectF(label->contentsRect());
    QStringList faults;
    // Inside the frame: the note's own colour, nothing of what lies under it.
    int through = 0;
    QPoint first;
    const QRect inside = place.adjusted(3, 3, -3, -3).toAlignedRect().adjusted(1, 1, -1, -1);
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            const QPointF logical = (QPointF(x + 0.5, y + 0.5) - place.topLeft()) / ratio;
            if (std::any_of(holes.begin(), holes.end(),
                            [&](const QRectF &hole) { return hole.adjusted(-2, -2, 2, 2).contains(logical); }))
                continue;
            if (distance(picture.pixel(x, y), fill.rgb()) > 2 && through++ == 0)
                first = QPoint(x, y);
        }
    }
    if (through > 0)
        faults << QString("%1 pixels not the note's colour, the first at %2,%3 (%4)")
                      .arg(through)
                      .arg(first.x())
                      .arg(first.y())
                      .arg(QColor(picture.pixel(first)).name());
    // The edges: any line of device pixels whose centres lie in the note's first logical pixel
    // from that side, along the middle of the side.
    const auto edge = [&](bool across, qreal from, qreal to, qreal begin, qreal end) {
        for (int at = int(std::ceil(from - 0.5)); at + 0.5 < to; ++at) {
            QList<QRgb> line;
            for (int along = int(begin + (end - begin) / 10); along < int(end - (end - begin) / 10); ++along)
                line << (across ? picture.pixel(along, at) : picture.pixel(at, along));
            if (isEdge(line, fill.rgb()))
                return true;
        }
        return false;
    };
    const qreal top = place.top(), bottom = place.bottom(), left = place.left(), right = place.right();
    const std::pair<const char *, bool> edges[] = {
        {"top", edge(true, top, top + ratio, left, right)},
        {"bottom", edge(true, bottom - ratio, bottom, left, right)},
        {"left", edge(false, left, left + ratio, top, bottom)},
        {"right", edge(false, right - ratio, right, top, bottom)},
    };
    for (const auto &[side, drawn] : edges) {
        if (!drawn)
            faults << QString("no %1 edge").arg(side);
    }
    if (!faults.isEmpty())
        faults.prepend(QString("%1 at %2,%3 %4x%5 (device pixels)")
                           .arg(note->objectName())
                           .arg(place.x())
                           .arg(place.y())
                           .arg(place.width())
                           .arg(place.height()));
    return faults.join("; ");
}

} // namespace

class TestWindow : public QObject, private StudioFixture
{
    Q_OBJECT

    // Launches with a fixture server showing `page` and waits until the web view has loaded it.
    void showPage(const QString &page = "<!doctype html><title>studio</title><p>studio page</p>")
    {
        // The behaviour has to be set before the launch starts the server.
        setServerBehaviour({{"listen", true}, {"page", page}});
        launchAndWaitForPage();
    }

    // Launches with a server that ends at once: the overlay says "Studio stopped.".
    void showStopped()
    {
        setServerBehaviour({{"exitCode", 0}});
        launch();
        QTRY_COMPARE_WITH_TIMEOUT(overlayText(), "Studio stopped.", 10'000);
    }

    // An automatic update check that answers `result`.
    void checkAnswers(const QString &result)
    {
        // Without a token an automatic check runs nothing, so one is lent for this check and the
        // former state, often no token, is put back. That is how the bar can show a staged update
        // and the missing token together.
        const std::optional<QString> token = m_fakes->tokens.token;
        m_fakes->tokens.token = "t";
        setEnv("FIXTURE_UPDATER_CHECK", result);
        QSignalSpy checked(studio().findChild<UpdateChecker *>(), &UpdateChecker::checked);
        studio().findChild<UpdateChecker *>()->check(false);
        QVERIFY(checked.wait(10'000));
        m_fakes->tokens.token = token;
        // Coming back to the window looks at the store again.
        QApplication::setActiveWindow(nullptr);
        // Clearing the active window first makes this a real activation. The studio then reads the
        // restored store, and the bar follows it.
        QApplication::setActiveWindow(mainWindow());
    }

    // Null while there is no main window. It is looked up at each call because some tests replace
    // the studio and its window with it.
    StudioWindow *window() { return qobject_cast<StudioWindow *>(mainWindow()); }

    // Runs the test's row of now in a run of this test of its own with QT_SCALE_FACTOR at
    // `scale`, where the window is drawn as on such a screen.
    void runRowAtScale(double scale)
    {
        QVERIFY2(qEnvironmentVariableIsEmpty("QT_SCALE_FACTOR"), "QT_SCALE_FACTOR was not taken");
        QProcess run;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("QT_SCALE_FACTOR", QString::number(scale));
        run.setProcessEnvironment(environment);
        run.setProcessChannelMode(QProcess::MergedChannels);
        QByteArray output; // its last 64 KiB
        connect(&run, &QProcess::readyRead, &run,
                [&] { output = QByteArray(output + run.readAll()).right(64 * 1024); });
        run.start(QCoreApplication::applicationFilePath(),
                  {QString(QTest::currentTestFunction()) + ':' + QTest::currentDataTag()});
        QTRY_VERIFY_WITH_TIMEOUT(run.state() == QProcess::NotRunning, 180'000);
        QVERIFY2(run.exitStatus() == QProcess::NormalExit && run.exitCode() == 0, output.constData());
    }

private Q_SLOTS:
    void init()
    {
        // A frame saved by an earlier test would be restored here and change the sizes tests
        // compare, such as the 1280 by 860 in faceWhileStarting().
        QSettings().remove("TavloStudioMain");
        configurePool();
        Limits limits = testLimits();
        // Tests that wait for the limit, or wait past it, count on these three seconds. A studio
        // that a test builds itself from testLimits() does not have this change.
        limits.pageLoad = std::chrono::seconds(3);
        setUpStudio(limits);
        setEnv("FIXTURE_UPDATER_CHOOSE", R"({"path":")" + m_res->res() + R"(/tavlo","version":"1.0.0"})");
    }

    void cleanup() { tearDownStudio(); }

    // The real binary on a small screen: its first frame fits the screen, and so does a frame
    // restored from a larger one; the menu and the bar stay on it.
    void theWindowFitsItsScreen_data()
    {
        QTest::addColumn<QByteArray>("screen"); // width, height, scale
        QTest::addColumn<QRect>("saved"); // none: the first launch
        QTest::newRow("a 1366 by 768 laptop") << QByteArray(R"("width":1366,"height":768)") << QRect();
        QTest::newRow("1920 by 1080 at 150 %") << QByteArray(R"("width":1280,"height":720,"dpr":1.5)") << QRect();
        QTest::newRow("a frame from a larger screen")
            << QByteArray(R"("width":1366,"height":768)") << QRect(600, 300, 1280, 885);
    }
    void theWindowFitsItsScreen()
    {
        QFETCH(QByteArray, screen);
        QFETCH(QRect, saved);
        QFile config(m_res->path("screen.json"));
        QVERIFY(config.open(QIODevice::WriteOnly));
        config.write(R"({"screens":[{"name":"small","x":0,"y":0,"logicalDpi":96,)" + screen + "}]}");
        config.close();
        if (saved.isValid()) {
            QWidget larger;
            larger.setGeometry(saved);
            QSettings().setValue("TavloStudioMain", larger.saveGeometry());
        }
        setServerBehaviour({{"listen", true}});
        QProcess app;
        app.setProcessChannelMode(QProcess::MergedChannels);
        startAppBinary(app, m_res->res(),
                       {{"QT_QPA_PLATFORM", "offscreen:configfile=" + config.fileName()},
                        {"QT_LOGGING_RULES", "tavlo.window.debug=true"}});
        QString said;
        QTRY_VERIFY_WITH_TIMEOUT((said += QString::fromUtf8(app.readAll())).contains("tavlo.window: page shown"),
                                 30'000);
        ::kill(pid_t(app.processId()), SIGTERM);
        QVERIFY(app.waitForFinished(15'000));
        QSettings().remove("TavloStudioMain");
        static const QRegularExpression frameLine(
            R"(tavlo\.window: frame: (\d+)x(\d+)([+-]\d+)([+-]\d+) in (\d+)x(\d+)\+0\+0\n)");
        const QRegularExpressionMatch frame = frameLine.match(said);
        QVERIFY2(frame.hasMatch(), qPrintable(said));
        const auto at = [&](int i) { return frame.captured(i).toInt(); };
        const QRect window(at(3), at(4), at(1), at(2));
        const QRect room = QRect(0, 0, at(5), at(6)).marginsRemoved(QMargins(32, 32, 32, 32));
        QVERIFY2(room.contains(window), qPrintable(frame.captured(0)));
        QVERIFY(window.height() < 860); // it had to give way
    }

    // The frame the window was left with comes back at the next launch, as the user left it.
    void aSavedFrameComesBack()
    {
        setServerBehaviour({{"listen", true}});
        launch();
        const QRect frame(70, 50, 1000, 700);
        mainWindow()->setGeometry(frame);
        QTRY_COMPARE(mainWindow()->geometry(), frame);
        const auto savedFrame = [] {
            QWidget probe;
            return probe.restoreGeometry(QSettings().value("TavloStudioMain").toByteArray()) ? probe.geometry()
                                                                                             : QRect();
        };
        QTRY_COMPARE_WITH_TIMEOUT(savedFrame(), frame, 10'000);
        tearDownStudio();
        QVERIFY(!mainWindow());

        Limits limits = testLimits();
        limits.pageLoad = std::chrono::seconds(3);
        setUpStudio(limits);
        launch();
        QCOMPARE(mainWindow()->geometry(), frame);
    }

    void faceWhileStarting()
    {
        setServerBehaviour({{"writes", QJsonArray{"still starting\n"}}}); // never names its page
        launch();
        QCOMPARE(window()->windowTitle(), "Tavlo Studio");
        QVERIFY(seen("overlay"));
        QTRY_COMPARE(overlayText(), "Starting…");
        QVERIFY(!seen("webView"));
        QVERIFY(!seen("bar"));
        // This is the size of the content; the menu bar's height is not part of it.
        QCOMPARE(window()->centralWidget()->size(), QSize(1280, 860));
        QCOMPARE(window()->minimumSize(), QSize(900, 600));
    }

    void bar_data()
    {
        // clang-format off
        QTest::addColumn<bool>("hasToken");
        QTest::addColumn<bool>("staged");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("tokenButton");
        QTest::addColumn<bool>("updateButton");
        // The note is a UTF-8 constant from the application, so the expected text follows a change
        // of its wording.
        const QString noToken = QString::fromUtf8(kNoTokenNote);
        QTest::newRow("token, nothing ready: the label alone") << true << false << "Studio 1.0.0" << false << false;
        QTest::newRow("no token: the token button") << false << false << "Studio 1.0.0 · " + noToken << true << false;
        QTest::newRow("token, update ready: the update button") << true << true << "Studio 1.0.0 · Update 2.0.0 is ready." << false << true;
        QTest::newRow("no token, update ready: both, token first")
            << false << true << "Studio 1.0.0 · " + noToken + " · Update 2.0.0 is ready." << true << true;
        // clang-format on
    }
    void bar()
    {
        QFETCH(bool, hasToken);
        QFETCH(bool, staged);
        QFETCH(bool, tokenButton);
        QFETCH(bool, updateButton);
        QFETCH(QString, text);
        const QString result = staged ? R"({"status":"staged","version":"2.0.0"})" : R"({"status":"up-to-date"})";
        // Has to be set before the launch, since the first automatic check starts without the
        // test's doing once the studio is up.
        setEnv("FIXTURE_UPDATER_CHECK", result); // for the first check, which runs with a token
        if (hasToken)
            m_fakes->tokens.token = "t";
        showPage();
        // In this row the first check ran nothing for want of a token, so the staged result has to
        // be brought in with a lent one.
        if (staged && !hasToken)
            checkAnswers(result);
        // The check ends some time after the page is shown. The text is waited for first, so that
        // the button checks below see the final state of the bar.
        QTRY_COMPARE_WITH_TIMEOUT(barText(), text, 10'000);
        QVERIFY(seen("webView"));
        QVERIFY(seen("bar"));
        QVERIFY(!seen("overlay"));
        QCOMPARE(seen("tokenButton"), tokenButton);
        QCOMPARE(seen("updateButton"), updateButton);
        // Left to right: label, token button, update button; the bar at the bottom.
        const QRect label = find<ElidedLabel>("barLabel")->geometry();
        if (tokenButton)
            QVERIFY(label.right() < find<QPushButton>("tokenButton")->geometry().left());
        if (tokenButton && updateButton)
            QVERIFY(find<QPushButton>("tokenButton")->geometry().right()
                    < find<QPushButton>("updateButton")->geometry().left());
        const QWidget *content = window()->centralWidget();
        QCOMPARE(find<QWidget>("bar")->geometry().bottom(), content->rect().bottom());
        // QRect::bottom() is top + height - 1, so adjoining widgets differ by one: a view from 0
        // with a height of 800 has its bottom at 799, and the bar starts at 800.
        QCOMPARE(find<QWebEngineView>("webView")->geometry().bottom() + 1, find<QWidget>("bar")->geometry().top());
    }

    void longBarTextIsCutWhileButtonsKeepTheirSize()
    {
        showPage();
        // A version of 400 letters is far wider than the 900-pixel window set next. The token is
        // missing as well, so both buttons compete with the label for the room.
        checkAnswers(R"({"status":"staged","version":")" + QString(400, 'x') + R"("})");
        window()->resize(900, 600);
        QTRY_COMPARE(window()->width(), 900);
        QVERIFY(find<ElidedLabel>("barLabel")->shownText().endsWith(QChar(0x2026)));
        // At exactly its size hint a button has given up nothing: the label alone takes the loss.
        QCOMPARE(find<QPushButton>("updateButton")->width(), find<QPushButton>("updateButton")->sizeHint().width());
        QCOMPARE(find<QPushButton>("tokenButton")->width(), find<QPushButton>("tokenButton")->sizeHint().width());
        QVERIFY(find<QPushButton>("updateButton")->geometry().right() < find<QWidget>("bar")->width());
    }

    void longStatusWrapsCentred()
    {
        setServerBehaviour({{"writes", QJsonArray{"still starting\n"}}}); // no button under the text
        launch();
        // The text is set by hand below. Waiting for the server and a moment more lets the
        // launch's own status settle, so that it does not overwrite the text.
        QTRY_VERIFY_WITH_TIMEOUT(serverPid() > 0, 10'000);
        QTest::qWait(200);
        QLabel *overlay = find<QLabel>("overlay");
        // Sixty times "word " makes 300 characters, enough to need several lines at the width of
        // 520.
        overlay->setText(QString("Studio's page could not be loaded: ") + QString(60, 'w').replace("w", "word ")
                         + "\nQuit.");
        QTRY_COMPARE(overlay->width(), 520);
        QVERIFY(overlay->height() > 3 * overlay->fontMetrics().height());
        QWidget *content = window()->centralWidget();
        const QPoint centre = content->rect().center();
        // Two pixels of tolerance cover the rounding of centres when a width or height is odd.
        QVERIFY((overlay->mapTo(content, overlay->rect().center()) - centre).manhattanLength() <= 2);
        QVERIFY(overlay->textInteractionFlags() & Qt::TextSelectableByMouse);
    }

    void linksLeavingTheStudioGoToTheBrowser()
    {
        showPage(policyPage("1234"));
        const QUrl page = find<QWebEngineView>("webView")->url();
        js("document.getElementById('other-port').click()");
        QTRY_COMPARE_WITH_TIMEOUT(m_fakes->desktop.opened.size(), 1, 10'000);
        QCOMPARE(m_fakes->desktop.opened[0], QUrl("http://127.0.0.1:1234/elsewhere"));
        js("document.getElementById('outside').click()");
        QTRY_COMPARE_WITH_TIMEOUT(m_fakes->desktop.opened.size(), 2, 10'000);
        QCOMPARE(m_fakes->desktop.opened[1], QUrl("https://example.com/docs"));

        // A refused navigation is no failure: the page stays and nothing is logged.
        QTest::qWait(300);
        QCOMPARE(find<QWebEngineView>("webView")->url(), page);
        QVERIFY(!logText().contains("page failed"));
        QVERIFY(pageShown());

        // A frame with another loopback address loads in place: only the page's own links
        // open the browser.
        js("const f = document.createElement('iframe'); f.onload = () => { window.framed = true; };"
           "f.src = 'http://localhost:"
           + QString::number(serverAddress()->port())
           + "/framed';"
             "document.body.appendChild(f);");
        QTRY_VERIFY_WITH_TIMEOUT(js("window.framed === true").toBool(), 10'000);
        QCOMPARE(m_fakes->desktop.opened.size(), 2);

        js("document.getElementById('inside').click()");
        QTRY_COMPARE_WITH_TIMEOUT(find<QWebEngineView>("webView")->url().path(), "/inside", 10'000);
        QCOMPARE(m_fakes->desktop.opened.size(), 2);
    }

    void newWindowGoesToTheBrowser()
    {
        showPage(policyPage());
        // Counted before the clicks, to show at the end that neither the link nor window.open()
        // left a window of the application's own.
        const int windows = QApplication::topLevelWidgets().size();
        js("document.getElementById('new-window').click()");
        QTRY_COMPARE_WITH_TIMEOUT(m_fakes->desktop.opened.size(), 1, 10'000);
        // The link points at the studio itself, so it is the request for a new window, not the
        // address, that sends it to the browser.
        QCOMPARE(m_fakes->desktop.opened[0], serverAddress()->resolved(QUrl("/")));
        js("window.open('https://example.com/popup')");
        QTRY_COMPARE_WITH_TIMEOUT(m_fakes->desktop.opened.size(), 2, 10'000);
        QCOMPARE(QApplication::topLevelWidgets().size(), windows);
    }

    // The web engine starts with an empty page of its own; a page asked for while that one
    // loads used to be dropped by the engine.
    void aPageAskedForWhileTheEngineWarmsUpIsLoaded_data()
    {
        QTest::addColumn<int>("delay");
        // The delays are spread so that the request falls at different moments of the engine's
        // start, from right after prepareWebView() to 150 ms later.
        for (int delay : {0, 5, 20, 60, 150})
            QTest::newRow(qPrintable(QString("%1 ms after").arg(delay))) << delay;
    }
    void aPageAskedForWhileTheEngineWarmsUpIsLoaded()
    {
        QFETCH(int, delay);
        // A window without a studio around it, so the test alone decides when the engine is
        // prepared and when the page is asked for.
        StudioWindow window(m_fakes->dialogs, m_fakes->desktop, std::chrono::seconds(3));
        window.prepareWebView();
        QTest::qWait(delay);
        QSignalSpy failed(&window, &StudioWindow::pageFailed);
        // A closed port refuses at once, which tells the two cases apart: a page that was tried
        // fails with a network error, while one the engine dropped ends only at the three-second
        // limit as "The request timed out."
        window.loadPage(QUrl("http://127.0.0.1:" + QString::number(closedPort())));
        QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 1, 10'000);
        QVERIFY2(failed[0][0].toString() != "The request timed out.", "the engine never tried the page");
        QVERIFY(!window.showsPage());
    }

    void pageThatCannotLoadShowsTheOverlay()
    {
        const QString address = "http://127.0.0.1:" + QString::number(closedPort());
        // The server only names its page's address with this line. Nothing listens there, so the
        // launch succeeds and the page's load fails.
        setServerBehaviour({{"writes", QJsonArray{QString("serving " + address + "\n")}}});
        launch();
        QTRY_VERIFY_WITH_TIMEOUT(overlayText().startsWith("Studio's page could not be loaded: "), 20'000);
        QVERIFY(!pageShown());
        QVERIFY(overlayText().endsWith("\nQuit Tavlo Studio and open it again."));
        QVERIFY(seen("overlay"));
        QVERIFY(!seen("bar"));
        // Takes the first line and drops the opening "Studio's page could not be loaded: ", which
        // is 35 characters long. What remains is the engine's description, and the log must have
        // that same text exactly once.
        const QString description = overlayText().section('\n', 0, 0).mid(35);
        QVERIFY(!description.isEmpty());
        QCOMPARE(logText().count("page failed to load: " + description + "\n"), 1);

        trigger("actionReloadPage"); // does not bring the page back
        QTest::qWait(300);
        QVERIFY(!pageShown());
        QVERIFY(seen("overlay"));
    }

    void backNeverLeadsToTheWarmUpPage()
    {
        showPage(policyPage());
        auto *view = find<QWebEngineView>("webView");
        // The engine's own first page must not become a history entry, or Back would lead from the
        // studio to an empty page.
        QVERIFY(!view->history()->canGoBack());
        js("document.getElementById('inside').click()");
        QTRY_COMPARE_WITH_TIMEOUT(view->url().path(), "/inside", 10'000);
        QVERIFY(view->history()->canGoBack()); // within the studio, Back works as ever
    }

    // The old document of a server restarted on the same port never ends the new load's limit.
    void aRestartOnTheSamePortArmsALimitOfItsOwn()
    {
        // usePort gives both servers the same port, so the addresses before and after the restart
        // are equal and cannot tell the old document from the new load. streamPage answers but
        // keeps the request open, so the old document is still loading when the restart comes.
        setServerBehaviour({{"listen", true}, {"usePort", true}, {"streamPage", true}});
        launch();
        QTRY_VERIFY_WITH_TIMEOUT(pageShown(), 20'000);
        QTest::qWait(1000); // the server answered: the first limit is over
        // This server accepts the request and does not answer it, so only a limit armed for the
        // new load can end the wait.
        setServerBehaviour({{"listen", true}, {"usePort", true}, {"hangPage", true}});
        trigger("actionRestartStudio");
        QTRY_COMPARE_WITH_TIMEOUT(overlayText(),
                                  "Studio's page could not be loaded: The request timed out.\nQuit Tavlo Studio and "
                                  "open it again.",
                                  20'000);
        // Confirms that the restart took the same port; on another one the test would not show
        // what it is for.
        QCOMPARE(serverAddress()->port(), testLimits().firstPort);
    }

    void alertsAndConfirms()
    {
        showPage();
        js("alert('hello from the page')");
        QCOMPARE(m_fakes->dialogs.shown.size(), 1);
        QCOMPARE(m_fakes->dialogs.shown[0].title, "Tavlo Studio");
        QCOMPARE(m_fakes->dialogs.shown[0].text, "hello from the page");
        QCOMPARE(m_fakes->dialogs.shown[0].buttons, QStringList{"OK"});
        // Answers are queued in advance, because confirm() holds the page's script, and with it
        // js(), until the dialog is answered.
        m_fakes->dialogs.answer("Cancel");
        QCOMPARE(js("confirm('Sure?')"), QVariant(false));
        QCOMPARE(m_fakes->dialogs.shown[1].buttons, (QStringList{"OK", "Cancel"}));
        m_fakes->dialogs.answer("OK");
        QCOMPARE(js("confirm('Really?')"), QVariant(true));
    }

    void fileChooserOffersWhatTheInputAsks()
    {
        showPage(policyPage());
        const QString file = m_res->path("chosen.txt");
        // The file only has to exist. The temporary QFile closes it again at the end of this line.
        QFile(file).open(QIODevice::WriteOnly);
        // The answers are used in the order the choosers open: a file for the first input, then
        // Cancel for the other two.
        m_fakes->dialogs.answerFiles(QStringList{file});
        m_fakes->dialogs.answerFiles(std::nullopt);
        m_fakes->dialogs.answerFiles(std::nullopt);
        // Chromium asks for a user's click before it opens a chooser.
        for (const char *id : {"file", "files", "dir"}) {
            // Returns the middle of the input in page coordinates. At a zoom of 1 these are also
            // the widget's coordinates, so the numbers can be clicked as they are.
            const QVariantList box = js(QString("(r => [r.x + r.width / 2, r.y + r.height / 2])"
                                                "(document.getElementById('%1').getBoundingClientRect())")
                                            .arg(id))
                                         .toList();
            // The engine's inner widget takes the input; a mouse event sent to the view itself
            // would not reach the page.
            QWidget *target = find<QWebEngineView>("webView")->focusProxy();
            QTest::mouseClick(target, Qt::LeftButton, {}, QPoint(box.value(0).toInt(), box.value(1).toInt()));
            // Lets each chooser be answered before the next click, which keeps the queued answers
            // and the recorded choices in the order of the ids.
            QTest::qWait(300);
        }
        QTRY_COMPARE_WITH_TIMEOUT(m_fakes->dialogs.fileChoices.size(), 3, 10'000);
        using Choice = Dialogs::FileChoice;
        QCOMPARE(m_fakes->dialogs.fileChoices, (QList<Choice>{Choice::OneFile, Choice::ManyFiles, Choice::Directory}));
        QTRY_COMPARE_WITH_TIMEOUT(js("document.getElementById('file').files.length").toInt(), 1, 5000);
        QCOMPARE(js("document.getElementById('files').files.length").toInt(), 0); // cancel hands back nothing
    }

    void menuOffersEveryCommand()
    {
        showStopped();
        QStringList seenItems;
        for (QAction *top : find<QMenuBar>("menuBar")->actions()) {
            QStringList items;
            for (QAction *item : top->menu()->actions()) {
                if (!item->isVisible())
                    continue; // "Stop Studio on Host" while the studio runs here
                items << (item->isSeparator()
                              ? QString("-")
                              : QString(item->text()
                                        + (item->shortcut().isEmpty() ? QString()
                                                                      : QString(" " + item->shortcut().toString()))));
            }
            seenItems << top->text() + ": " + items.join(" | ");
        }
        QCOMPARE(seenItems,
                 (QStringList{
                     "Tavlo Studio: Invite Token… Ctrl+, | Check for Updates Ctrl+U | Restart to Update | "
                     "Restart Studio Ctrl+Shift+R | Use Previous Version | - | Connect to Host… | This Computer | - | "
                     "Keep Awake During Tests | Notify When a Test Run Ends | - | Show "
                     "Tests Folder | Open in Browser "
                     "Ctrl+O | Print… Ctrl+P | Save as PDF… | - "
                     "| Hide Tavlo Studio Ctrl+H | Quit Tavlo Studio Ctrl+Q",
                     "Edit: Undo Ctrl+Z | Redo Ctrl+Shift+Z | - | Cut Ctrl+X | Copy Ctrl+C | Paste Ctrl+V | Select All "
                     "Ctrl+A | - | Find… Ctrl+F",
                     "View: Reload Page Ctrl+R | Studio Home Alt+Home | - | Zoom In Ctrl++ | Zoom Out Ctrl+- | Actual "
                     "Size Ctrl+0 | - | "
                     "Enter Full Screen F11",
                     "Window: Minimize Ctrl+M | Close", // closing quits here: no Ctrl+W
                     "Help: Show Log | Copy Diagnostics | - | About Tavlo Studio",
                 }));
    }

    // What a browser tab gives a page: zoom that outlives the launch, find, PDF, and its own
    // storage kept across launches.
    void zoomInBrowserStepsKeptAcrossLaunches()
    {
        showPage();
        auto *view = find<QWebEngineView>("webView");
        QCOMPARE(view->zoomFactor(), 1.0);
        // On many keyboards plus is Shift with the equals key, so the same key without Shift has
        // to zoom in too.
        QCOMPARE(find<QAction>("actionZoomIn")->shortcuts().contains(QKeySequence(Qt::CTRL | Qt::Key_Equal)), true);
        trigger("actionZoomIn");
        QCOMPARE(view->zoomFactor(), 1.1);
        trigger("actionActualSize");
        QCOMPARE(view->zoomFactor(), 1.0);
        // Ctrl with the mouse wheel, over the page.
        QWidget *target = view->focusProxy();
        // An angle of -120 is one notch of a common wheel, turned towards the user: one step out,
        // from 1.0 to 0.9. "Zoom Out" then goes on from there to 0.8, so wheel and menu share one
        // zoom.
        QWheelEvent wheel(QPointF(100, 100), target->mapToGlobal(QPointF(100, 100)), {}, QPoint(0, -120), Qt::NoButton,
                          Qt::ControlModifier, Qt::NoScrollPhase, false);
        // sendEvent() delivers the event before it returns, so the factor can be compared without
        // waiting.
        QApplication::sendEvent(target, &wheel);
        QCOMPARE(view->zoomFactor(), 0.9);
        trigger("actionZoomOut");
        QCOMPARE(view->zoomFactor(), 0.8);

        // The old studio has to go first. Assigning the new one alone would build it while the old
        // one still exists, and two would use the same settings and web storage at once.
        m_studio.reset(); // a new launch
        m_studio = std::make_unique<Studio>(m_fakes->platform(), m_res->locations(), testLimits());
        showPage();
        QTRY_COMPARE(find<QWebEngineView>("webView")->zoomFactor(), 0.8);
        // The zoom is kept across launches, so it is put back to 1.0 for whatever runs next.
        trigger("actionActualSize");
    }

    void findCountsTheMatches()
    {
        // "apple" is there three times, which is where the "of 3" below comes from.
        showPage("<!doctype html><title>find</title><p>apple pear apple plum apple</p>");
        QVERIFY(!seen("findBar"));
        trigger("actionFind");
        QVERIFY(seen("findBar"));
        auto *field = find<QLineEdit>("findField");
        QTRY_VERIFY(field->hasFocus());
        QTest::keyClicks(field, "apple");
        QTRY_COMPARE_WITH_TIMEOUT(find<QLabel>("findCount")->text(), "1 of 3", 5000);
        // Return goes to the next match and Shift+Return, below, to the one before: 1, 2 and back
        // to 1.
        QTest::keyClick(field, Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(find<QLabel>("findCount")->text(), "2 of 3", 5000);
        QTest::keyClick(field, Qt::Key_Return, Qt::ShiftModifier);
        QTRY_COMPARE_WITH_TIMEOUT(find<QLabel>("findCount")->text(), "1 of 3", 5000);
        field->setText("kiwi");
        QTRY_COMPARE_WITH_TIMEOUT(find<QLabel>("findCount")->text(), "No matches", 5000);
        // The field's name for a screen reader, which has to be there although the bar's field has
        // no text of its own to explain it.
        QCOMPARE(QAccessible::queryAccessibleInterface(field)->text(QAccessible::Name), "Find in page");
        QTest::keyClick(field, Qt::Key_Escape);
        QVERIFY(!seen("findBar"));
    }

    void saveAsPdfWritesThePage()
    {
        showPage("<!doctype html><title>Run 7: a/b?</title><p>the report</p>");
        const QString target = m_res->path("run.pdf");
        // The save dialog opens within the command, so its answer must be waiting before the
        // trigger.
        m_fakes->dialogs.answerFiles(QStringList{target});
        trigger("actionSaveAsPdf");
        QCOMPARE(m_fakes->dialogs.fileChoices.value(0), Dialogs::FileChoice::SaveFile);
        // The suggested name comes from the page's title without the characters that do not belong
        // in file names: "Run 7: a/b?" becomes "Run 7 a b", with single spaces and none at the
        // end.
        QCOMPARE(m_fakes->dialogs.suggestions.value(0),
                 QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + "/Run 7 a b.pdf");
        // The PDF is written some time after the command returns. Its opening bytes are read only
        // once the file has some content.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(target).size() > 0, 20'000);
        QFile pdf(target);
        QVERIFY(pdf.open(QIODevice::ReadOnly));
        QCOMPARE(pdf.read(5), "%PDF-");
        QTRY_COMPARE(find<QLabel>("notice")->text(), "Saved run.pdf.");
    }

    void fullScreenAndBack()
    {
        showPage();
        // Kept to compare with later, since leaving full screen has to bring back the state from
        // before, whatever that was.
        const Qt::WindowStates before = window()->windowState();
        trigger("actionFullScreen");
        QTRY_VERIFY(window()->windowState() & Qt::WindowFullScreen);
        QCOMPARE(find<QAction>("actionFullScreen")->text(), "Exit Full Screen");
        trigger("actionFullScreen");
        QTRY_COMPARE(window()->windowState(), before);
        QCOMPARE(find<QAction>("actionFullScreen")->text(), "Enter Full Screen");
        // The page may ask for it too (the engine keeps that off unless told).
        QVERIFY(js("document.fullscreenEnabled").toBool());

        // The page's own full screen ends with it, but a full screen the user chose stays. The
        // page asks when clicked: a full screen needs the user's gesture.
        js("document.body.innerHTML = '<button id=fs style=\"position:fixed;inset:0\">full screen</button>';"
           "fs.onclick = () => document.fullscreenElement ? document.exitFullscreen()"
           "                                              : document.documentElement.requestFullscreen();");
        // Clicks until the page is in (or out of) its full screen: a click while the window is
        // still changing its size may not reach the button.
        const auto pageFullScreen = [this](bool on) {
            const QString check = on ? "document.fullscreenElement !== null" : "document.fullscreenElement === null";
            // The button toggles, so the state is looked at before each click: a click after the
            // page has already changed would undo it. Each of the at most five clicks gets up to
            // ten waits of 100 ms to take effect.
            for (int attempt = 0; attempt < 5 && !js(check).toBool(); ++attempt) {
                QWidget *target = find<QWebEngineView>("webView")->focusProxy();
                // The button is laid over the whole page, so any point will do.
                QTest::mouseClick(target, Qt::LeftButton, {}, QPoint(20, 20));
                for (int waited = 0; waited < 1000 && !js(check).toBool(); waited += 100)
                    QTest::qWait(100);
            }
            return js(check).toBool();
        };
        QVERIFY(pageFullScreen(true));
        QTRY_VERIFY(window()->windowState() & Qt::WindowFullScreen);
        QVERIFY(pageFullScreen(false));
        QTRY_COMPARE(window()->windowState(), before);
        // Now the user's command comes first and the page's full screen second. Ending the page's
        // must leave the window in the state the user chose.
        trigger("actionFullScreen");
        QTRY_VERIFY(window()->windowState() & Qt::WindowFullScreen);
        QVERIFY(pageFullScreen(true));
        QVERIFY(pageFullScreen(false));
        // A window that wrongly left its full screen would do so a little later, so there is a
        // pause before the state is checked.
        QTest::qWait(200);
        QVERIFY(window()->windowState() & Qt::WindowFullScreen);
    }

    void withoutAPageThereIsNothingToFindZoomOrPrint()
    {
        showStopped();
        for (const char *name :
             {"actionFind", "actionZoomIn", "actionZoomOut", "actionActualSize", "actionPrint", "actionSaveAsPdf"})
            QVERIFY2(!find<QAction>(name)->isEnabled(), name);
        // Full screen belongs to the window, not to the page, and stays on offer while the page
        // commands are off.
        QVERIFY(find<QAction>("actionFullScreen")->isEnabled());
    }

    void thePagesStorageOutlivesTheLaunch()
    {
        setServerBehaviour({{"listen", true}, {"usePort", true}});
        launchAndWaitForPage();
        // The page sets the cookie at once; its store has it a moment later, and only then can
        // it be kept.
        QSignalSpy stored(find<QWebEngineView>("webView")->page()->profile()->cookieStore(),
                          &QWebEngineCookieStore::cookieAdded);
        js("localStorage.setItem('kept', 'yes'); document.cookie = 'session=1; path=/'");
        QTRY_COMPARE(js("localStorage.getItem('kept')").toString(), "yes");
        QTRY_VERIFY(!stored.isEmpty());
        m_studio.reset(); // quit, then a new launch on the same port: the same origin
        QVERIFY(QDir(webDataDir()).exists());
        m_studio = std::make_unique<Studio>(m_fakes->platform(), m_res->locations(), testLimits());
        launchAndWaitForPage();
        QCOMPARE(js("localStorage.getItem('kept')").toString(), "yes");
        QVERIFY(js("document.cookie").toString().contains("session=1")); // a session cookie too
    }

    // A page process that dies is brought back once by itself; dying again soon after is said,
    // with a way back, and never looped.
    void aPageProcessThatDiesTwiceIsSaid()
    {
        showPage();
        auto *view = find<QWebEngineView>("webView");
        const auto killPage = [view] {
            // Asked for at each kill, because the page that was brought back runs in a new process
            // with another pid.
            const qint64 pid = view->page()->renderProcessPid();
            QVERIFY(pid > 0);
            ::kill(pid_t(pid), SIGKILL);
        };
        killPage();
        QTRY_VERIFY_WITH_TIMEOUT(logText().contains("page process was killed (signal 9)\n"), 10'000);
        // js() can only give this answer from a living page process, so "complete" means that the
        // page was loaded again without a command.
        QTRY_COMPARE_WITH_TIMEOUT(js("document.readyState").toString(), "complete", 20'000); // back by itself
        QVERIFY(pageShown());

        killPage();
        QTRY_COMPARE_WITH_TIMEOUT(logText().count("page process was killed"), 2, 10'000);
        QTRY_COMPARE_WITH_TIMEOUT(overlayText(), "The page stopped unexpectedly. It may have run out of memory.",
                                  10'000);
        QVERIFY(!pageShown());
        QVERIFY(!seen("bar"));
        // The ways on: load the page again, restart the server, or read the log. The button names
        // are the object names that seen() looks up.
        for (const char *button : {"reloadPageButton", "restartStudioButton", "showLogButton"})
            QVERIFY2(seen(button), button);
        // Time for an unwanted further reload to show itself. With the count still at 2 and the
        // page not shown, the second death has ended the automatic recovery.
        QTest::qWait(1000);
        QCOMPARE(logText().count("page process was killed"), 2); // no reload loop

        QTest::mouseClick(find<QPushButton>("showLogButton"), Qt::LeftButton);
        QCOMPARE(m_fakes->desktop.opened.value(0), QUrl::fromLocalFile(logFilePath()));
        QTest::mouseClick(find<QPushButton>("reloadPageButton"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(pageShown(), 10'000);
        QTRY_COMPARE_WITH_TIMEOUT(js("document.readyState").toString(), "complete", 20'000);
        // The overlay's buttons go with the failure they belong to.
        QVERIFY(!seen("reloadPageButton"));
    }

    void copyActsOnThePagesFocusedField()
    {
        showPage(policyPage());
        QApplication::clipboard()->clear();
        // The page needs the keyboard focus in the window, and the field needs it in the page; the
        // copy command acts on the field only with both.
        find<QWebEngineView>("webView")->setFocus();
        js("const t = document.getElementById('text'); t.focus(); t.select();");
        QTest::keyClick(find<QWebEngineView>("webView")->focusProxy(), Qt::Key_C, Qt::ControlModifier);
        QTRY_COMPARE_WITH_TIMEOUT(QApplication::clipboard()->text(), "copy me please", 5000);

        // The menu's command goes to the same place.
        QApplication::clipboard()->setText("sentinel");
        QTRY_COMPARE(QApplication::clipboard()->text(), "sentinel");
        // Selects the first four letters of "copy me please", so the expected "copy" also differs
        // from the first result.
        js("document.getElementById('text').setSelectionRange(0, 4);");
        trigger("actionCopy");
        QTRY_COMPARE_WITH_TIMEOUT(QApplication::clipboard()->text(), "copy", 5000);
    }

    void windowCommandsAndReopen()
    {
        showPage();
        StudioWindow *shown = window();
        trigger("actionMinimize");
        QTRY_VERIFY(shown->isMinimized());
        // reopen() has to bring back the window that is there, not make another: the pointer taken
        // before the minimising is the one checked.
        studio().reopen(); // back from the task bar too
        QTRY_VERIFY(!shown->isMinimized());
        trigger("actionHide"); // minimises: no application hiding here
        QTRY_VERIFY(shown->isMinimized());
    }

    void everyVisibleTextReachesAssistiveTechnology()
    {
        showPage();
        // 300 letters do not fit into 900 pixels, so the label has to cut its text on the screen.
        // The accessible name and the tooltip must still have all of it.
        checkAnswers(R"({"status":"staged","version":")" + QString(300, 'x') + R"("})");
        window()->resize(900, 600);
        auto *label = find<ElidedLabel>("barLabel");
        QTRY_VERIFY(label->shownText().endsWith(QChar(0x2026))); // cut on the screen
        const auto accessible = [](QObject *object) { return QAccessible::queryAccessibleInterface(object); };
        QCOMPARE(accessible(label)->role(), QAccessible::StaticText);
        QCOMPARE(accessible(label)->text(QAccessible::Name), label->text()); // whole, not cut
        QVERIFY(label->text().endsWith(QString(300, 'x') + " is ready."));
        QCOMPARE(label->toolTip(), label->text());
        QCOMPARE(accessible(find<QPushButton>("updateButton"))->text(QAccessible::Name), "Restart to Update");
        QCOMPARE(accessible(find<QPushButton>("tokenButton"))->text(QAccessible::Name), "Invite Token…");

        trigger("actionRestartStudio");
        // The restart puts the overlay back in place of the page, and its accessible name has to
        // follow the new text.
        QTRY_COMPARE(overlayText(), "Starting…");
        QCOMPARE(accessible(find<QLabel>("overlay"))->text(QAccessible::Name), "Starting…");

        // Reads the menu as assistive technology does, child by child. The lookups below need
        // whole matches, so the names must be free of shortcuts and other additions.
        QAccessibleInterface *menu = accessible(find<QMenu>("menuApp"));
        QStringList items;
        for (int i = 0; i < menu->childCount(); ++i)
            items << menu->child(i)->text(QAccessible::Name);
        QVERIFY2(items.contains("Check for Updates") && items.contains("Quit Tavlo Studio"),
                 qPrintable(items.join('|')));
    }

    void aLabelOfSeveralLinesShowsItsFirst()
    {
        showPage();
        // The manual check ends in an error, which opens an alert; this is the answer to it.
        m_fakes->dialogs.answer("OK");
        // In a raw string \n stays a backslash and an n, so the updater prints one line of JSON.
        // The line breaks arise only when the reason is decoded; real ones in the output would
        // split the result and leave an unreadable last line.
        setEnv("FIXTURE_UPDATER_CHECK", R"({"status":"error","reason":"first line\nsecond\nthird"})");
        m_fakes->tokens.token = "t";
        trigger("actionCheckForUpdates");
        // The last part of the reason is waited for, so the label already has the whole text when
        // its shown first line is checked.
        QTRY_VERIFY_WITH_TIMEOUT(find<ElidedLabel>("barLabel")->text().contains("third"), 10'000);
        auto *label = find<ElidedLabel>("barLabel");
        QVERIFY(label->shownText().endsWith("first line"));
        QVERIFY(!label->shownText().contains("second"));
        QCOMPARE(label->toolTip(), label->text());
        QCOMPARE(label->sizeHint().height(), label->fontMetrics().height()); // one line
    }

    void copyAndSelectAllInTheOverlay()
    {
        showStopped();
        auto *overlay = find<QLabel>("overlay");
        // Keys and the Edit menu act on the widget with the focus, so the overlay has to have it
        // before either is tried.
        overlay->setFocus();
        QTRY_VERIFY(overlay->hasFocus());
        QTest::keyClick(overlay, Qt::Key_A, Qt::ControlModifier);
        QCOMPARE(overlay->selectedText(), "Studio stopped.");
        QApplication::clipboard()->clear();
        QTest::keyClick(overlay, Qt::Key_C, Qt::ControlModifier);
        QTRY_COMPARE(QApplication::clipboard()->text(), "Studio stopped.");
        // The first six letters, "Studio", differ from the copy made before, so the clipboard
        // shows which command filled it.
        overlay->setSelection(0, 6);
        trigger("actionCopy"); // Edit > Copy does the same
        QTRY_COMPARE(QApplication::clipboard()->text(), "Studio");
        trigger("actionSelectAll");
        QCOMPARE(overlay->selectedText(), "Studio stopped.");
    }

    void thePageHasItsOwnMenuWithoutSourceOrDeveloperTools()
    {
        showPage();
        QWidget *target = find<QWebEngineView>("webView")->focusProxy();
        const auto shownMenu = [] {
            for (QWidget *widget : QApplication::topLevelWidgets())
                if (widget->objectName() == "pageMenu" && widget->isVisible())
                    return qobject_cast<QMenu *>(widget);
            return static_cast<QMenu *>(nullptr);
        };
        // A page just loaded may not take input yet: as a user would, click again while no menu came.
        QMenu *menu = nullptr;
        for (int click = 0; click < 5; ++click) {
            QTest::mouseClick(target, Qt::RightButton, {}, QPoint(200, 200));
            if (QTest::qWaitFor([&] { return (menu = shownMenu()) != nullptr; }, 2000))
                break;
        }
        QVERIFY(menu);
        QStringList items;
        for (QAction *action : menu->actions())
            if (!action->isSeparator() && action->isVisible())
                items << action->text();
        QVERIFY2(items.contains("Back") && items.contains("Reload"), qPrintable(items.join('|')));
        QVERIFY2(!items.contains("View page source") && !items.contains("Inspect"), qPrintable(items.join('|')));
        menu->close();
    }

    void theLoadLimitEndsWhenTheServerAnswers()
    {
        // A page that keeps its request open is never stopped once the server has answered.
        setServerBehaviour({{"listen", true}, {"streamPage", true}});
        launch();
        QTRY_VERIFY_WITH_TIMEOUT(pageShown(), 20'000);
        QTest::qWait(5000); // past the 3-second limit
        QVERIFY(pageShown());
        QVERIFY(!logText().contains("page failed"));
    }

    // The window says it in the user's language; the log in English, whatever the language.
    void aServerThatNeverAnswersThePageFailsItsLoad_data()
    {
        QTest::addColumn<QStringList>("languages");
        QTest::addColumn<QString>("overlay");
        QTest::newRow("English") << QStringList{"en-US"}
                                 << "Studio's page could not be loaded: The request timed out.\nQuit Tavlo Studio and "
                                    "open it again.";
        QTest::newRow("German") << QStringList{"de-DE"} << "Die Anfrage hat zu lange gedauert.";
    }
    void aServerThatNeverAnswersThePageFailsItsLoad()
    {
        QFETCH(QStringList, languages);
        QFETCH(QString, overlay);
        // The translators there before the test are noted, so that the guard removes just those
        // that loadTranslations() adds to the application.
        const QList<QTranslator *> before = QCoreApplication::instance()->findChildren<QTranslator *>();
        // Runs on every way out, a failed check included. A German translation left loaded would
        // change the English texts that later tests compare.
        const auto unload = qScopeGuard([&] {
            for (QTranslator *loaded : QCoreApplication::instance()->findChildren<QTranslator *>()) {
                if (!before.contains(loaded))
                    delete loaded;
            }
        });
        // Loaded before the launch, so that the texts made from then on are in the chosen
        // language.
        loadTranslations(languages);
        setServerBehaviour({{"listen", true}, {"hangPage", true}});
        launch();
        // The web view is already shown while its request is still waiting; the three-second limit
        // then puts the overlay in its place.
        QTRY_VERIFY_WITH_TIMEOUT(pageShown(), 20'000);
        // Only part of the text is needed, so the German row can give the reason without the
        // sentences around it.
        QTRY_VERIFY_WITH_TIMEOUT(overlayText().contains(overlay), 10'000);
        QVERIFY(!pageShown());
        QVERIFY(serverAddress()); // the server still runs
        QCOMPARE(logText().count("page failed to load: The request timed out.\n"), 1);
    }

    void aSaveRequestGetsASaveDialog()
    {
        // The using lines make the page's protected chooseFiles() callable from here and take over
        // its constructors, so the save mode can be asked for directly, with no web page behind
        // it.
        struct Probe : StudioPage
        {
            using StudioPage::chooseFiles;
            using StudioPage::StudioPage;
        };
        Probe page(m_fakes->dialogs, m_fakes->desktop, std::chrono::seconds(3), QWebEngineProfile::defaultProfile(),
                   nullptr);
        m_fakes->dialogs.answerFiles(QStringList{"/tmp/out.json"});
        QCOMPARE(page.chooseFiles(QWebEnginePage::FileSelectSave, {"suggested.json"}, {}),
                 QStringList{"/tmp/out.json"});
        QCOMPARE(m_fakes->dialogs.fileChoices.value(0), Dialogs::FileChoice::SaveFile);
        // The name offered by the page is handed on as it is, with no folder put before it.
        QCOMPARE(m_fakes->dialogs.suggestions.value(0), "suggested.json");
    }

    void downloadsAskWhereAndSave()
    {
        showPage(policyPage());
        const QString target = m_res->path("saved/kept.txt");
        // The folder has to exist before the download is saved into it.
        QDir().mkpath(QFileInfo(target).path());
        m_fakes->dialogs.answerFiles(QStringList{target});
        js("document.getElementById('download').click()");
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(target).size() > 0, 10'000);
        QFile saved(target);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(saved.readAll(), "the report\n");
        QCOMPARE(m_fakes->dialogs.fileChoices.value(0), Dialogs::FileChoice::SaveFile);
        // The suggestion joins the user's download folder with the name the page gives. The answer
        // then chooses another folder and name, and the file and the notice both follow the
        // answer.
        QCOMPARE(m_fakes->dialogs.suggestions.value(0),
                 QStandardPaths::writableLocation(QStandardPaths::DownloadLocation) + "/report.txt");
        QTRY_COMPARE(find<QLabel>("notice")->text(), "Saved kept.txt.");
        QVERIFY(seen("notice"));

        m_fakes->dialogs.answerFiles(std::nullopt); // Cancel saves nothing
        js("document.getElementById('download').click()");
        QTRY_COMPARE_WITH_TIMEOUT(m_fakes->dialogs.fileChoices.size(), 2, 10'000);
        // After the dialog has been cancelled, a file written all the same would appear within
        // this time.
        QTest::qWait(500);
        // Neither place may have a new file: not the folder used before, nor the suggested
        // download folder checked next.
        QCOMPARE(QDir(QFileInfo(target).path()).entryList(QDir::Files), QStringList{"kept.txt"});
        QVERIFY(!QDir(QStandardPaths::writableLocation(QStandardPaths::DownloadLocation)).exists("report.txt"));
    }

    void onlyWebAndMailAddressesLeaveForTheDesktop()
    {
        showPage(policyPage());
        js("window.open('smb://server/share')");
        js("window.open('mailto:team@example.com')");
        // The smb address was asked for first. With one address opened, and that the mail one, the
        // first was dropped and not merely late.
        QTRY_COMPARE_WITH_TIMEOUT(m_fakes->desktop.opened.size(), 1, 10'000);
        QCOMPARE(m_fakes->desktop.opened[0], QUrl("mailto:team@example.com"));
        QTRY_VERIFY(logText().contains("refused to open smb://server/share: not a web or mail address\n"));
        QVERIFY(pageShown());
    }

    void frameIsKeptAcrossRuns()
    {
        showStopped();
        // Differs from the default 1280 by 860 and lies above the minimum of 900 by 600, so the
        // size found later can only be the saved one.
        window()->resize(1000, 700);
        window()->move(40, 30);
        QTRY_COMPARE(window()->size(), QSize(1000, 700));
        // The frame is saved with a delay while the window is still in use. Waiting for it here
        // shows that it does not take a quit to save it.
        QTRY_VERIFY(QSettings().contains("TavloStudioMain")); // once the window rests
        m_studio.reset(); // a second run of the application
        m_studio = std::make_unique<Studio>(m_fakes->platform(), m_res->locations(), testLimits());
        // A new studio has no window until it is launched, so the size checked below was really
        // restored and not left over.
        QVERIFY(!mainWindow());
        showStopped();
        QCOMPARE(window()->size(), QSize(1000, 700));
    }

    // Every note over the page is opaque in the window's colour, so that nothing of the page
    // shows through it, and framed on all four sides, in a light and a dark scheme, at 100 % and
    // at 150 % (a run of its own), wherever the note falls on the screen's device pixels.
    void aNoteOverThePageIsOpaqueAndFramed_data()
    {
        QTest::addColumn<QString>("note");
        QTest::addColumn<bool>("dark");
        QTest::addColumn<double>("scale");
        for (const char *note : {"reconnecting", "not connected", "notice"}) {
            for (const bool dark : {false, true}) {
                for (const double scale : {1.0, 1.5})
                    QTest::addRow("%s, %s, at %d", note, dark ? "dark" : "light", int(scale * 100))
                        << QString(note) << dark << scale;
            }
        }
    }
    void aNoteOverThePageIsOpaqueAndFramed()
    {
        QFETCH(QString, note);
        QFETCH(bool, dark);
        QFETCH(double, scale);
        if (!qFuzzyCompare(qApp->devicePixelRatio(), scale))
            return runRowAtScale(scale);
        const QPalette platform = QApplication::palette();
        const auto restore = qScopeGuard([&] { QApplication::setPalette(platform); });
        if (dark)
            QApplication::setPalette(paletteFor(ColorScheme::Dark, platform));
        // Text all over the page, also under the notes' margins.
        showPage("<!doctype html><title>studio</title><body style='font: 40px serif; color: #777'>"
                 + QString("(no test files yet) ").repeated(80) + "</body>");
        const QColor fill = QApplication::palette().color(QPalette::Window);
        for (int grow = 0; grow < 4; ++grow) {
            // The note on whole and on half device pixels.
            const QSize size(1100 + grow, 700 + grow);
            window()->resize(size);
            if (note == "reconnecting")
                window()->showHostLoss("buildhost", "connection refused", QDeadlineTimer(std::chrono::minutes(1)),
                                       true);
            else if (note == "not connected")
                window()->showHostNote("Not connected: the login was cancelled.", true, false);
            else
                window()->showNotice("Saved checkout.pdf.");
            QWidget *shown = find<QWidget>(note == "notice" ? "notice" : "hostNote");
            QTRY_VERIFY(window()->size() == size && shown->isVisible());
            QCoreApplication::sendPostedEvents(); // the layouts
            const QImage picture = window()->grab().toImage();
            QCOMPARE(picture.devicePixelRatio(), scale);
            const QString faults = faultsOf(picture, shown, window(), fill);
            QVERIFY2(faults.isEmpty(),
                     qPrintable(QString("window %1x%2: %3").arg(size.width()).arg(size.height()).arg(faults)));
        }
    }

    void userCommands()
    {
        showPage(policyPage());
        js("document.getElementById('inside').click()");
        QTRY_COMPARE_WITH_TIMEOUT(find<QWebEngineView>("webView")->url().path(), "/inside", 10'000);
        trigger("actionOpenInBrowser"); // the studio's address, not where the view went
        QCOMPARE(m_fakes->desktop.opened.value(0), *serverAddress());

        const QString folder = QDir::homePath() + "/tavlo-tests";
        // The folder is removed first, so that finding it afterwards proves that the command made
        // it.
        QDir(folder).removeRecursively();
        trigger("actionShowTestsFolder");
        QVERIFY(QFileInfo(folder).isDir());
        QCOMPARE(m_fakes->desktop.opened.value(1), QUrl::fromLocalFile(folder));
        trigger("actionShowTestsFolder"); // an existing folder is no error
        // The browser command and the two folder commands make three; the second folder command
        // opened the existing folder again.
        QCOMPARE(m_fakes->desktop.opened.size(), 3);
    }
};

// The .moc file included next holds the meta-object code that Q_OBJECT needs. It has to come after
// the class, since the class is declared in this source and not in a header.
TAVLO_GUI_TEST_MAIN(TestWindow)
#include "tst_window.moc"
