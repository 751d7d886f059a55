// What the page may do beyond showing itself: notifications through the desktop's service
// (a stand-in on the test's own session bus), and every other permission denied and logged.
#include "base/log.h"
#include "support/studiofixture.h"
#include "support/testmain.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QTest>
#include <QWebEngineView>

using namespace tavlo;
using namespace tavlo::test;

namespace {

// org.freedesktop.Notifications as a desktop offers it, on a connection of its own.
class NotificationService : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    NotificationService()
        : m_bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, "notifications"))
    {
        m_bus.registerObject("/org/freedesktop/Notifications", this, QDBusConnection::ExportAllSlots);
        m_bus.registerService("org.freedesktop.Notifications");
    }
    ~NotificationService() override { QDBusConnection::disconnectFromBus("notifications"); }

    void activate(uint id)
    {
        QDBusMessage signal = QDBusMessage::createSignal("/org/freedesktop/Notifications",
                                                         "org.freedesktop.Notifications", "ActionInvoked");
        signal << id << QString("default");
        m_bus.send(signal);
    }

    // Answers the Notify calls held so far.
    void answerHeld()
    {
        for (const QDBusMessage &call : std::exchange(held, {}))
            m_bus.send(call.createReply(uint(shown.size())));
    }

    QStringList shown;
    QList<uint> closed;
    bool hold = false; // Notify answers only at answerHeld()
    QList<QDBusMessage> held;

public Q_SLOTS:
    uint Notify(const QString &app, uint, const QString &, const QString &summary, const QString &body,
                const QStringList &actions, const QVariantMap &, int)
    {
        shown << app + " | " + summary + " | " + body + " | " + actions.join(',');
        if (hold) {
            setDelayedReply(true);
            held << message();
        }
        return uint(shown.size());
    }
    void CloseNotification(uint id) { closed << id; }
    QStringList GetCapabilities() { return {"actions", "body", "body-markup"}; }

private:
    QDBusConnection m_bus;
};

} // namespace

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
        NotificationService desktop;
        launchAndWaitForPage();
        js("Notification.requestPermission().then((p) => { window.permission = p;"
           " if (p === 'granted') new Notification('Run finished', { body: '<b>All 12</b> passed & kept' }); })");
        QTRY_COMPARE_WITH_TIMEOUT(desktop.shown.size(), 1, 10'000);
        // The desktop reads markup: the page's text reaches it as text.
        QCOMPARE(desktop.shown[0], "Tavlo Studio | Run finished | &lt;b&gt;All 12&lt;/b&gt; passed &amp; kept | default,Show");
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
        NotificationService desktop;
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
};

TAVLO_GUI_TEST_MAIN(TestPage)
#include "tst_page.moc"
