#pragma once

#include "base/platform.h"
#include "base/runstatus.h"
#include "ui/chrome.h"
#include "ui/mainmenu.h"

#include <QDeadlineTimer>
#include <QHash>
#include <QMainWindow>
#include <QUrl>
#include <QWebEnginePage>

#include <chrono>
#include <optional>

class QFrame;
class QGridLayout;
class QLabel;
class QPushButton;
class QShortcut;
class QWebEngineFullScreenRequest;
class QTimer;
class QWebEngineProfile;

namespace tavlo {

class DesktopNotifications;
class ElidedLabel;
class FindBar;
class LauncherEntry;
class MainMenu;
class StatusOverlay;
class StudioPage;
class StudioView;

// The main window: the studio page, the status overlay while no page is shown, and the bar
// with the version, the notes and two buttons. It shows the face and texts it is given,
// carries out the editing, view and window commands itself, and reports what the user and the
// page do. Its frame is kept under "TavloStudioMain".
// A Linux desktop has no Dock to bring a closed window back from: closing it asks to quit.
// The window's frame on a screen with `available` room: the first one (`restored` none) of
// `size`, centred, and a restored one where it was; each made to fit, with a margin on each side.
QRect fittedFrame(const std::optional<QRect> &restored, QSize size, const QRect &available);

// The note while the connection to `host` is lost and tried again: why the last try did not get
// through (`reason`, "" before the first has ended) and the seconds to the next (none while a try
// is under way).
QString hostLossText(const QString &host, const QString &reason, std::optional<int> secondsToNextTry);

class StudioWindow : public QMainWindow
{
    Q_OBJECT

public:
    // `pageLoadLimit`: how long the server has to answer the page's own request.
    StudioWindow(Dialogs &dialogs, Desktop &desktop, std::chrono::milliseconds pageLoadLimit,
                 QWidget *parent = nullptr);
    ~StudioWindow() override;

    // Takes the menu bar in, keeping 1280 by 860 of content below it, and carries out its
    // editing, view and window commands.
    void adoptMenu(MainMenu &menu);
    // Restores the frame saved at an earlier run, else centres the window; from then on
    // every move and resize is saved.
    void restoreFrame();
    // Shows the window, also from the task bar, keeping it maximised or full-screen if it was.
    void bringForward();
    // The same for a later launch, with the launcher's activation token (activation.h).
    void bringForwardFor(const QByteArray &activationToken);

    void showFace(const ChromeFace &face, const QString &statusText, OverlayAction action);
    void setBarText(const QString &text);
    // A short note over the page or the overlay ("notice") that goes after a few seconds.
    void showNotice(const QString &text);

    // "Tavlo Studio quit unexpectedly last time.", naming `signal` when known, with "Show Log"
    // and "Copy Diagnostics", until the user dismisses it.
    void showCrashNote(const QString &signal);

    // The desktop prefers dark colours: the page prefers them too, from the web engine's start
    // (Qt 6.4's engine reads it only then); the window's palette is the application's.
    void useDarkScheme(bool dark);

    // The run going, in the title, the bar and the task bar's entry; none: no run.
    // `lastSeenOn`: the host the run was last seen on, now out of reach ("" while it is known).
    void showRun(const std::optional<RunStatus> &going, const QString &lastSeenOn = {});
    // A run's end finds the user: while the window is not the active one, it asks for
    // attention (also on the task bar's entry, until it is activated), and with `notify` the
    // desktop's notification says how it ended; a click on it brings the window forward.
    void tellRunEnded(const RunEnd &end, bool notify);
    // The application ends: the dock's entry shows nothing of it any more (no progress, no
    // request for attention).
    void leaveDesktop();

    // Builds the web view and starts the web engine, which takes a while; done at the latest
    // when the first page is loaded, earlier when the window is told to.
    void prepareWebView();
    // Shows the studio page at `page`; the view keeps to its host and port from now on.
    void loadPage(const QUrl &page);
    // No studio page any more.
    void forgetPage();
    // Whether the studio page is shown or loading (and has not failed).
    bool showsPage() const;

    // The studio runs on another machine (`host`, "" for this computer): its name in the title,
    // and its own remembered place in the page.
    void showHost(const QString &host, const QString &placeKey);
    // A note about the connection to the host, over the page (dimmed, out of reach) or in place
    // of it, with "This Computer" and, with `tryAgain`, "Try Again"; `overPage`: the page stays
    // seen behind it.
    void showHostNote(const QString &text, bool tryAgain, bool overPage);
    // The same for a connection that went and is tried again (hostLossText()), counting down to
    // the next try, with "Try Now" beside "This Computer".
    void showHostLoss(const QString &host, const QString &reason, std::optional<QDeadlineTimer> nextTry, bool overPage);
    void hideHostNote();
    bool showsHostNote() const;

Q_SIGNALS:
    void tokenButtonClicked();
    void updateButtonClicked();
    void overlayButtonClicked(); // "Start Studio" or "Try Again"
    void pageLoaded();
    // The studio page could not be loaded; it is no longer shown. `inEnglish`: for the log.
    void pageFailed(const QString &description, const QString &inEnglish);
    // The user closed the window, where that ends the application (not on macOS, where
    // closing only hides it and the Dock brings it back).
    void closeRequested();
    // The page's process died again soon after it was brought back (see StudioPage).
    void pageStopped(bool killed);
    // The user came back to the window (what the desktop holds may have changed meanwhile).
    void activated();
    // The host note's buttons.
    void hostTryAgainClicked();
    void hostTryNowClicked();
    void thisComputerClicked();
    // The user clicked or typed in the page: what the page did may have started a run.
    void pageTouched();

protected:
    void changeEvent(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void editCommand(QWebEnginePage::WebAction action);
    void setZoom(double factor);
    void toggleFullScreen();
    void onFullScreenRequested(QWebEngineFullScreenRequest request);
    void print();
    void saveAsPdf();
    void openInBrowser();
    void frameChanged();
    void saveFrame();
    void savePlace();
    // The labels drawn in the secondary colour, from the palette of now.
    void applySecondaryColours();
    // A button that carries out one of the menu's commands.
    QPushButton *menuButton(MenuCommand command, const QString &title, const QString &name, QWidget *parent);
    DesktopNotifications *notifications();
    // The web profile of the studio on `host` ("" for this computer's), made when first needed.
    QWebEngineProfile *profileFor(const QString &host);
    // The page of the place shown, in its profile, in place of the one before.
    void makePage();

    Dialogs &m_dialogs;
    Desktop &m_desktop;
    const std::chrono::milliseconds m_pageLoadLimit;
    QGridLayout *m_layout;
    ChromeFace m_face{};
    QHash<QString, QWebEngineProfile *> m_profiles; // by host, "" for this computer
    StudioView *m_view = nullptr;
    StudioPage *m_page = nullptr;
    QWidget *m_overlayPanel;
    StatusOverlay *m_overlay;
    QPushButton *m_overlayButton;
    QWidget *m_bar;
    ElidedLabel *m_barLabel;
    ElidedLabel *m_runNote;
    QPushButton *m_tokenButton;
    QPushButton *m_updateButton;
    QLabel *m_notice;
    QTimer *m_noticeTimer;
    QTimer *m_frameSave; // a drag moves the window many times: save once it rests
    QTimer *m_placeSave; // the page's place, written at most this often
    QString m_placeToSave;
    FindBar *m_findBar;
    QWidget *m_pageStoppedButtons;
    QFrame *m_crashNote = nullptr; // made when first needed
    QWidget *m_hostCover = nullptr; // made when first needed: the host note and what it covers
    QLabel *m_hostNoteText = nullptr;
    QPushButton *m_hostTryAgain = nullptr;
    QPushButton *m_hostTryNow = nullptr;
    QTimer *m_lossCountdown = nullptr; // the note's seconds to the next try
    QString m_lossHost, m_lossReason;
    std::optional<QDeadlineTimer> m_nextTry;
    QString m_hostName; // "" for this computer
    QString m_placeKey = QStringLiteral("pagePlace");
    std::optional<RunStatus> m_going;
    QString m_lastSeenOn;
    ElidedLabel *m_crashNoteText = nullptr;
    LauncherEntry *m_launcher;
    DesktopNotifications *m_notifications = nullptr; // made when first needed
    MainMenu *m_menu = nullptr;
    double m_zoom = 1.0; // kept in the settings
    bool m_pageFullScreen = false; // the page asked for the full screen
    bool m_fullScreenForPage = false; // the window went full screen because the page asked
    Qt::WindowStates m_stateBeforeFullScreen;
    QShortcut *m_leavePageFullScreen;
    bool m_savesFrame = false;
    bool m_darkScheme = false;
    bool m_painted = false;
};

} // namespace tavlo
