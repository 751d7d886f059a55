#pragma once

#include "base/config.h"
#include "base/limits.h"
#include "base/platform.h"
#include "server/exitaction.h"
#include "server/statusreader.h"
#include "ui/chrome.h"
#include "ui/mainmenu.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class QTimer;

namespace tavlo {

class EarlyCommands;
class Preflight;
struct PreflightFailure;
class ServerSupervisor;
class StudioWindow;
class SystemWakes;
class UpdateChecker;
struct UpdateOutcome;

// The application object. It owns the components (the server supervisor, the update checker,
// the preflight, the window and the menu), wires them, and makes the application's decisions:
// the launch sequence, the question before ending a run, the restarts, the token change and
// what the window shows. Everything runs on the main thread and nothing waits: the components
// report by signals.
class Studio : public QObject
{
    Q_OBJECT

public:
    // `early` holds the launch's first commands when main started them (startEarly).
    Studio(Platform platform, Locations where, Limits limits = {}, EarlyCommands *early = nullptr,
           QObject *parent = nullptr);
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

Q_SIGNALS:
    // The application has begun to end: nothing new starts from now on.
    void ending();
    // quit() or terminate() has ended everything: the event loop may end.
    void finished();

private:
    // The launch.
    void buildMenu();
    void buildWindow();
    void onPreflightPassed();
    void onPreflightFailed(const PreflightFailure &failure);
    void firstCheckMayStart();
    void endApplication();

    // The server.
    void start();
    void stop();
    void activeRun(std::function<void(RunState)> answer);
    // Asks "A test is running" when one is, and "A test may be running" when the server did
    // not say, then goes on with `then` unless cancelled. `ends` says what the command ends,
    // `question` asks whether to go on, and `goOn` is its button.
    void confirmEndingRun(const QString &ends, const QString &question, const QString &goOn,
                          std::function<void()> then);
    // The same for the commands that restart the studio.
    void confirmRestart(std::function<void()> then);
    void onAddressFound(const QUrl &address);
    void onServerEnded(ExitAction action, const QString &detail);
    void onPageFailed(const QString &description);
    void onWoke();

    // Updates and the invite token.
    void checkForUpdate(bool manual);
    void onChecked(const UpdateOutcome &outcome);
    void onNoToken(bool locked);
    void restartForUpdate();
    void setToken();

    // What the window and the menu show.
    void setStatus(const QString &text);
    void refreshStatus();
    void updateChrome();
    OverlayAction overlay() const;
    MenuFacts menuFacts() const;

    // The user's commands about the studio.
    void onMenuCommand(MenuCommand command);
    void onOverlayButton();
    void showTests();
    void restartStudio();
    void usePreviousVersion();
    void tryAgain();
    void showLog();
    void copyDiagnostics();
    void about();
    bool alert(const QString &title, const QString &text, const QStringList &buttons = {});

    Platform m_platform;
    const Locations m_where;
    const Limits m_limits;
    ServerSupervisor *m_server;
    UpdateChecker *m_updates;
    Preflight *m_preflight;
    MainMenu *m_menu = nullptr;
    QPointer<StudioWindow> m_window;
    QTimer *m_firstCheckLatest;
    SystemWakes *m_wakes;

    // Studio's own state; the rest belongs to the components. The preflight gates every
    // start; the first automatic check waits for the page (or its end) once the preflight
    // passed; once ending, nothing new starts and nothing more is asked.
    QString m_statusText;
    PreflightState m_preflightState = PreflightState::Running;
    enum class FirstCheck { NotDue, Due, Done } m_firstCheck = FirstCheck::NotDue;
    bool m_ending = false;
    bool m_pageStopped = false; // the page's process died twice; the server may still run
};

} // namespace tavlo
