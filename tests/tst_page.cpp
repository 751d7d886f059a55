// What the page may do beyond showing itself: notifications through the desktop's service
// (a stand-in on the test's own session bus), and every other permission denied and logged.
#include "base/log.h"
#include "support/desktopstandins.h"
#include "support/studiofixture.h"
#include "support/testmain.h"

#include <QClipboard>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QGuiApplication>
#include <QTest>
#include <QWebEngineView>

using namespace tavlo;
using namespace tavlo::test;

class TestPage : public QObject, private StudioFixture
{
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        configurePool();
        setUpStudio();
        setServerBehaviour({{"listen", true}});
    }

    void cleanup() { tearDownStudio(); }

    void notificationsReachTheDesktopAndBringTheWindowBack()
    {
        NotificationsStandIn desktop;
        launchAndWaitForPage();
        js("Notification.requestPermission().then((p) => { window.permission = p;"
           " if (p === 'granted') new Notification('Run finished', { body: '<b>All 12</b> passed & kept' }); })");
        QTRY_COMPARE_WITH_TIMEOUT(desktop.shown.size(), 1, 10'000);
        // The desktop reads markup: the page's text reaches it as text.
        QCOMPARE(desktop.shown[0],
                 "Tavlo Studio | Run finished | &lt;b&gt;All 12&lt;/b&gt; passed &amp; kept | default,Show");
        QCOMPARE(js("window.permission").toString(), "granted");

        mainWindow()->showMinimized();
        QTRY_VERIFY(mainWindow()->isMinimized());
        desktop.activate(1);
        QTRY_VERIFY_WITH_TIMEOUT(!mainWindow()->isMinimized(), 5000);
        QVERIFY(!logText().contains("denied"));
    }

    // A notification the page closes before the desktop answered is closed there once it does.
    void aNotificationClosedEarlyDoesNotStay()
    {
        NotificationsStandIn desktop;
        desktop.hold = true;
        launchAndWaitForPage();
        js("Notification.requestPermission().then(() => { window.shown = new Notification('Brief'); })");
        QTRY_COMPARE_WITH_TIMEOUT(desktop.held.size(), 1, 10'000);
        js("window.shown.close()");
        QTest::qWait(300);
        desktop.answerHeld();
        QTRY_COMPARE_WITH_TIMEOUT(desktop.closed, QList<uint>{1}, 5000);
    }

    // The engine asks for a camera only where the machine has one, and this one has none: the
    // request comes here as the engine would send it.
    void otherRequestsAreDeniedAndLoggedOnce()
    {
        launchAndWaitForPage();
        QWebEnginePage *page = find<QWebEngineView>("webView")->page();
        const QUrl origin = serverAddress()->resolved(QUrl("/"));
        for (int i = 0; i < 2; ++i)
            Q_EMIT page->featurePermissionRequested(origin, QWebEnginePage::MediaVideoCapture);
        Q_EMIT page->featurePermissionRequested(QUrl("https://example.com/"), QWebEnginePage::Notifications);
        QVERIFY2(logText().count("denied camera to " + serverAddress()->toString() + "\n") == 1,
                 qPrintable(logText().right(600)));
        QCOMPARE(logText().count("denied notifications to https://example.com\n"), 1);
        // The page itself sees the camera refused.
        js("navigator.mediaDevices.getUserMedia({ video: true })"
           ".then(() => window.camera = 'granted', (e) => window.camera = e.name)");
        QTRY_VERIFY_WITH_TIMEOUT(js("window.camera").toString() != "", 10'000);
        QVERIFY(js("window.camera").toString() != "granted");
    }

    // The page reads the clipboard only on the user's own paste: a script that reads it
    // unasked gets nothing, while Paste in the page (the menu's, or the keys) still pastes.
    void readsTheClipboardOnlyOnTheUsersPaste()
    {
        QGuiApplication::clipboard()->setText("what the user copied");
        launchAndWaitForPage();
        QTRY_VERIFY(QGuiApplication::clipboard()->text() == "what the user copied");
        find<QWebEngineView>("webView")->setFocus();
        js("window.read = ''; navigator.clipboard.readText().then((t) => window.read = 'read: ' + t,"
           " (e) => window.read = 'refused: ' + e.name)");
        QTRY_VERIFY_WITH_TIMEOUT(js("window.read").toString() != "", 10'000);
        QVERIFY2(js("window.read").toString().startsWith("refused"), qPrintable(js("window.read").toString()));
        js("window.field = document.createElement('textarea'); document.body.appendChild(window.field);"
           " window.field.addEventListener('paste', (e) => window.pasted = e.clipboardData.getData('text'));"
           " window.field.focus()");
        QCOMPARE(js("document.execCommand('paste')").toBool(), false);
        QCOMPARE(js("window.field.value").toString(), "");

        trigger("actionPaste");
        QTRY_COMPARE_WITH_TIMEOUT(js("window.field.value").toString(), "what the user copied", 10'000);
        QCOMPARE(js("window.pasted").toString(), "what the user copied"); // the page's own paste handler
    }
};

TAVLO_GUI_TEST_MAIN(TestPage)
#include "tst_page.moc"
