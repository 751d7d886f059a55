#pragma once

#include "app/config.h"
#include "app/platform.h"
#include "server/serverprocess.h"
#include "ui/studiowindow.h"

#include <QJsonObject>
#include <QLabel>
#include <QMenuBar>
#include <QObject>
#include <QPointer>
#include <QPushButton>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QWebEngineView>

#include <chrono>
#include <optional>

class QTimer;
class QWebEngineLoadingInfo;

namespace tavlo {

inline constexpr int kStudioPort = 4777;
inline constexpr auto kUpdateInterval = std::chrono::hours(6);

// The application object: it holds all state, supervises the studio server, runs the
// updater, and keeps the window's face in step. Everything here runs on the main thread.
class Studio : public QObject
{
    Q_OBJECT

public:
    Studio(Platform platform, Locations where, QObject *parent = nullptr);
    ~Studio() override;

    // Launch: menu, window, preflight, then the server, a first update check and the timer.
    void applicationDidFinishLaunching();
    // Asks before ending an active run, then stops the server. False: the user cancelled.
    bool shouldTerminate();
    // Quit through shouldTerminate(); the event loop ends when it agrees.
    void quit();
    // Brings the window back, also after it was closed.
    void reopen();

    // Server supervision.
    void start(int port = kStudioPort);
    void stop();
    bool activeRun();
    void chooseCode();
    bool preflight();

    // Updates and the invite token.
    void checkForUpdate(bool manual);
    void onUpdateResult(const QJsonObject &result, bool manual);
    void checkNow();
    void restartForUpdate();
    void setToken();

    // Window and commands.
    void buildMenu();
    void buildWindow();
    void updateChrome();
    void setStatus(const QString &text);
    void refreshStatus();
    void openInBrowser();
    void reloadPage();
    void showTests();

    // Answers to the web page.
    bool acceptNavigation(const QUrl &request);
    void openNewWindow(const QUrl &request);
    void onLoadingChanged(const QWebEngineLoadingInfo &info);
    std::optional<QStringList> chooseFiles(Dialogs::FileChoice choice);
    void pageAlert(const QString &message);
    bool pageConfirm(const QString &message);

    bool alert(const QString &title, const QString &text, const QStringList &buttons = {QStringLiteral("OK")});

    // State, read by tests and the window.
    const Locations &locations() const { return m_where; }
    const std::optional<QUrl> &url() const { return m_url; }
    const QString &statusText() const { return m_statusText; }
    bool updateReady() const { return m_updateReady; }
    const QString &updateNote() const { return m_updateNote; }
    const QString &home() const { return m_home; }
    const QString &homeVersion() const { return m_homeVersion; }
    bool homeIsBuiltin() const { return m_homeIsBuiltin; }
    ServerProcess *child() const { return m_child; }
    QTimer *updateTimer() const { return m_updateTimer; }
    StudioWindow *window() const { return m_window; }
    QWebEngineView *webView() const { return m_webView; }
    QLabel *overlay() const { return m_overlay; }
    QWidget *bar() const { return m_bar; }
    ElidedLabel *barLabel() const { return m_barLabel; }
    QPushButton *updateButton() const { return m_updateButton; }
    QPushButton *tokenButton() const { return m_tokenButton; }
    QMenuBar *menuBar() const { return m_menuBar; }

Q_SIGNALS:
    // For tests and benchmarks: a server was launched, and a result was handled.
    void serverStarted(int port);
    void serverExited();
    void updateResultHandled();

private:
    void onOutput(ServerProcess *process);
    void loadPage(const QUrl &url);
    void onLoadTimeout();
    void readOutput(ServerProcess *process);
    void onServerExit(ServerProcess *process, int status, int reason);
    void markBad(const QString &version);
    void editCommand(int webAction, const char *widgetSlot);
    void applyChrome(bool hasToken);

    Platform m_platform;
    const Locations m_where;

    QPointer<ServerProcess> m_child;
    QPointer<ServerProcess> m_stdinPipe; // the process whose input pipe we hold open
    std::optional<QUrl> m_url;
    QPointer<StudioWindow> m_window;
    QPointer<QWebEngineView> m_webView;
    QPointer<QLabel> m_overlay;
    QPointer<QWidget> m_bar;
    QPointer<ElidedLabel> m_barLabel;
    QPointer<QPushButton> m_updateButton;
    QPointer<QPushButton> m_tokenButton;
    QPointer<QMenuBar> m_menuBar;
    QTimer *m_updateTimer = nullptr;
    QTimer *m_loadTimer = nullptr; // the page's 60-second load limit
    QString m_statusText;
    bool m_updateReady = false;
    QString m_home;
    QString m_homeVersion;
    bool m_homeIsBuiltin = true;
    std::chrono::steady_clock::time_point m_startedAt;
    QString m_updateNote;

    // Versions this process marked bad; "choose" naming one again falls back to the
    // built-in bundle, so a broken updater cannot cause an endless restart loop.
    QSet<QString> m_markedBad;
    long long m_outputArrived = 0; // when the last chunk arrived, while launches are traced
};

} // namespace tavlo
