#pragma once

#include "base/config.h"
#include "base/limits.h"
#include "base/platform.h"
#include "server/codebundle.h"
#include "ui/chrome.h"
#include "ui/mainmenu.h"

#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

class QTimer;

namespace tavlo {

class MainMenu;
class Preflight;
struct PreflightFailure;
class ServerSupervisor;
class StudioWindow;
class UpdateChecker;

// The application object. It owns the components (the server supervisor, the update
// checker, the preflight, the window and the menu), wires them, and makes the application's
// decisions: the launch sequence, the questions before ending a run, the restarts, the token
// change and the face of the window. Everything here runs on the main thread and nothing
// waits: the components report by signals.
class Studio : public QObject
{
    Q_OBJECT

public:
    static constexpr std::chrono::seconds kFirstCheckLatest{10};

    Studio(Platform platform, Locations where, Limits limits = {}, QObject *parent = nullptr);
    ~Studio() override;

    // Launch: "choose" and the preflight start at once; the menu and window are built while
    // they run; the server starts once both have answered.
    void applicationDidFinishLaunching();
    // Asks before ending an active run, stops the server, then `finished`.
    void quit();
    // A request from outside (SIGTERM and the like): stops the server without asking.
    void terminate();
    // Brings the window back, also after it was closed.
    void reopen();

    // Server supervision.
    void start(int port = kStudioPort);
    void stop();
    void activeRun(std::function<void(bool)> answer);

    // Updates and the invite token.
    void checkForUpdate(bool manual);
    void onUpdateResult(const QJsonObject &result, bool manual);
    void checkNow();
    void restartForUpdate();
    void setToken();

    // The window and its menu, built once.
    void buildMenu();
    void buildWindow();

    // The window's face and the small user commands.
    void updateChrome();
    void setStatus(const QString &text);
    void refreshStatus();
    void openInBrowser();
    void reloadPage();
    void showTests();

    // Recovery and diagnostics.
    void restartStudio();
    void usePreviousVersion();
    void tryAgain();
    void showLog();
    void copyDiagnostics();
    void about();

    // State.
    const std::optional<QUrl> &url() const { return m_url; }
    const QString &statusText() const { return m_statusText; }
    bool updateReady() const { return m_updateReady; }
    const QString &updateNote() const { return m_updateNote; }
    const CodeBundle &bundle() const;
    const QString &homeVersion() const { return bundle().version; }
    bool homeIsBuiltin() const { return bundle().builtin; }

Q_SIGNALS:
    // An update result was shown.
    void updateResultHandled();
    // quit() or terminate() has ended everything: the event loop may end.
    void finished();

private:
    void onMenuCommand(MenuCommand command);
    void onPreflightPassed();
    void onPreflightFailed(const PreflightFailure &failure);
    void onAddressFound(const QUrl &address);
    void onServerExited();
    void onServerStopped(int status, const QString &tail);
    void onLaunchFailed(const QString &reason);
    void onPageFailed(const QUrl &page, const QString &description);
    // Asks "A test is running" when one is, then goes on with `then` unless cancelled.
    void confirmEndingRun(const QString &message, const QString &goOn, std::function<void()> then);
    void restartServer();
    void endApplication();
    void firstCheckMayStart();
    void applyFace(bool hasToken);
    void onOverlayButton();
    bool alert(const QString &title, const QString &text, const QStringList &buttons = {QStringLiteral("OK")});
    bool isStudioPage(const QUrl &url) const;

    Platform m_platform;
    const Locations m_where;
    const Limits m_limits;
    ServerSupervisor *m_server;
    UpdateChecker *m_updates;
    Preflight *m_preflight;
    MainMenu *m_menu = nullptr;
    QPointer<StudioWindow> m_window;
    QTimer *m_firstCheckLatest;

    std::optional<QUrl> m_url;
    QString m_statusText;
    bool m_updateReady = false;
    QString m_updateNote;
    enum class FirstCheck { NotDue, Due, Done } m_firstCheck = FirstCheck::NotDue;
    PreflightState m_preflightState = PreflightState::Running;
    bool m_ending = false;
};

} // namespace tavlo
