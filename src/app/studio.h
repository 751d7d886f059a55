#pragma once

#include "app/lifecycle.h"
#include "base/config.h"
#include "base/hostprotocol.h"
#include "base/limits.h"
#include "base/platform.h"
#include "base/sessionmark.h"
#include "server/exitaction.h"
#include "server/statusreader.h"

#include <QHash>
#include <QObject>
#include <QPalette>
#include <QPointer>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

class QTimer;

namespace tavlo {

class DesktopColorScheme;
class EarlyCommands;
class HostPlace;
class KeepAwake;
class LocalPlace;
class LoginRequest;
struct PreflightFailure;
struct RunEnd;
class RunWatch;
class StudioPlace;
class StudioWindow;
class SystemWakes;
class UpdateChecker;

// The application object. It owns the components (the two places the studio may run in, this
// computer and a host, the update checker, the window, the menu, the run watch and the
// keep-awake), wires them, and carries out the one decision of lifecycle.h: every command and
// every event the components report goes through it, and what it says is done here, through
// the place the studio runs in (the launch sequence, the question before ending a run, the
// restarts, the token change, what the window shows). Everything runs on the main thread and
// nothing waits: the components report by signals.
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
    // The same, asked of the application as a whole (the session's end, the desktop): once the
    // user agreed to log out, the session's end asks nothing more.
    void quitForSession();
    // A request from outside (SIGTERM and the like): stops the server without asking.
    void terminate();
    // The session is about to end (the user logs out): whether it may, having asked when a
    // test may be running and `allowsInteraction` lets us ask. The session manager waits for
    // the answer: the studio's status is read at once, within its bound and without running the
    // event loop, and whatever else wants a dialog meanwhile waits until the answer is given.
    // An application that has begun to end lets the session end and asks nothing.
    bool confirmLogout(const std::function<bool()> &allowsInteraction);
    // Brings the window back, also after it was closed; a later launch hands over its
    // launcher's activation token.
    void reopen(const QByteArray &activationToken = {});
    // How the last session ended, before the launch: one that ended badly is logged, and told
    // in the window's bar until the note is dismissed.
    void tellLastSession(const LastSession &last);
    // What the checks before the first launch found, in this window's language: only what a
    // tool said as its own (Node's version, the pool tool's output) is shown as it came.
    static QString checksText(const PreflightFailure &failure);

Q_SIGNALS:
    // The application has begun to end: nothing new starts from now on.
    void ending();
    // quit() or terminate() has ended everything: the event loop may end.
    void finished();

private:
    // Every command and event goes through the one decision (lifecycle.h); this carries out
    // what it says.
    void handle(const Input &input);
    void carryOut(Effect effect, const Input &input);

    // The launch.
    void buildMenu();
    void buildWindow();
    void onPreflightFailed(const PreflightFailure &failure);
    void runPreflight();
    void endApplication();

    // The place the studio runs in, and what it reports.
    void usePlace(StudioPlace *place);
    void onConnecting();
    void onLaunching();
    void onLaunched(bool builtin, bool takesUpdate);
    void onBack();
    void onHostLost();

    // The server.
    void start();
    void activeRun(std::function<void(RunState)> answer);
    // Asks "A test is running" when one is, and "A test may be running" when the server did
    // not say, then answers Confirmed or Cancelled for `command`.
    void confirmEndingRun(Input::Kind command);
    void onServerEnded(ExitAction action, const QString &detail);
    void onRunEnded(const RunEnd &end);
    // The desktop's colour scheme: the application's palette, and the page's at its start.
    void followColorScheme();
    void loadPage();

    // Updates and the invite token.
    void checkNow();
    void restartForUpdate();
    // The token dialog, then its save; the restart that applies it is the decision's.
    void setToken();
    void onNoToken(TokenState token);

    // What the window and the menu show.
    void setStatus(const QString &text);
    void refreshStatus();
    void updateChrome();

    // The user's commands.
    void onMenuCommand(MenuCommand command);
    void onOverlayButton();
    void showTests();
    void showLog();
    void copyDiagnostics();
    void about();
    void bringForward();

    // Alerts: one that tells, and one that asks, with buttons in order, and answers whether the
    // first was chosen. While the session manager waits for the logout's answer they wait, and
    // come in order once it has it; what still waits when the end begins is not shown.
    void tell(const QString &title, const QString &text);
    void ask(const QString &title, const QString &text, const QStringList &buttons, std::function<void(bool)> answer);
    void showHeldDialogs();
    void askLogout();

    // Where the studio runs: this computer, or a host reached through ssh.
    void readTarget();
    // Moves the studio to `target` (none: this computer), ending the studio here first as
    // Restart does, with its question when a run goes here; leaving a host ends nothing there.
    void switchTo(const std::optional<HostTarget> &target);
    void carryOutSwitch();
    void connectToHost();
    void stopStudioOnHost();
    void onHostState();
    void onHostFailed();
    void showHostProblem(const QString &text);
    void askLogin(LoginRequest *request);
    void tellHostCheck(const CheckFound &found);
    // The run going, as the window shows it: what was seen last while the host is out of reach.
    void showRun();
    // The host's studio runs with another computer's token: this one's is offered, with the run
    // question when a run goes there.
    void giveOwnToken();
    void askHostKey();
    std::optional<QUrl> studioAddress() const;
    void readStatus(std::function<void(const RunStatus &)> answer);
    void showHostInWindow();
    // The end waits for both the server here and the connection to a host.
    void endedPart();

    Platform m_platform;
    const Locations m_where;
    const Limits m_limits;
    LocalPlace *m_here; // this computer
    UpdateChecker *m_updates;
    MainMenu *m_menu = nullptr;
    QPointer<StudioWindow> m_window;
    QTimer *m_firstCheckLatest;
    SystemWakes *m_wakes;
    RunWatch *m_runWatch;
    KeepAwake *m_keepAwake;
    DesktopColorScheme *m_colors;
    const QPalette m_platformPalette; // as the platform gave it

    Lifecycle m_state;
    QString m_statusText;
    QByteArray m_activationToken; // a later launch's, for the window's next bringing forward
    LastSession m_lastSession;

    HostPlace *m_away; // a host
    StudioPlace *m_place = nullptr; // the one the studio runs in: m_here or m_away
    std::optional<HostTarget> m_target; // none: this computer
    // Each host's system as its host program said it this launch: the words for a program not
    // found there follow it.
    QHash<QString, QString> m_hostSystems;
    std::optional<std::optional<HostTarget>> m_switchTo; // a move waiting for the run question
    int m_partsEnding = 0;

    struct HeldDialog
    {
        QString title;
        QString text;
        QStringList buttons;
        std::function<void(bool)> answer; // none for one that only tells
    };
    int m_holdingDialogs = 0; // while the session manager waits for an answer
    QList<HeldDialog> m_heldDialogs;
    // The logout under way: the session manager's leave to ask, and its answer so far.
    const std::function<bool()> *m_allowsInteraction = nullptr;
    bool m_logoutCancelled = false;
};

} // namespace tavlo
