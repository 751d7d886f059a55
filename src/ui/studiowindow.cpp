#include "studiowindow.h"

#include "ui/activation.h"
#include "ui/windowlog.h"

Q_LOGGING_CATEGORY(lcWindow, "tavlo.window", QtWarningMsg)

#include "base/config.h"
#include "base/trace.h"
#include "ui/downloads.h"
#include "ui/findbar.h"
#include "ui/hostlist.h"
#include "ui/labels.h"
#include "ui/launcherentry.h"
#include "ui/mainmenu.h"
#include "ui/notifications.h"
#include "ui/pdffilename.h"
#include "ui/runpresentation.h"
#include "ui/webpage.h"
#include "ui/webview.h"
#include "ui/zoom.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenuBar>
#include <QPainter>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QShortcut>
#include <QStandardPaths>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebEngineFullScreenRequest>
#include <QWebEngineNotification>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>
#include <QWheelEvent>

namespace tavlo {

namespace {

const auto kFrameKey = QStringLiteral("TavloStudioMain");
constexpr auto kPlaceSaveInterval = std::chrono::seconds(1);
constexpr int kScreenMargin = 32;
const auto kZoomKey = QStringLiteral("zoomFactor");

// The platform's secondary-label colour: the text colour at half strength.
void useSecondaryColour(QWidget *widget)
{
    // The alpha is set, not multiplied, so a second call does not fade the text further. The
    // widget then has a text colour of its own and no longer follows the window's;
    // applySecondaryColours makes up for that.
    QPalette palette = widget->palette();
    QColor colour = palette.color(QPalette::WindowText);
    colour.setAlphaF(0.55f);
    palette.setColor(QPalette::WindowText, colour);
    widget->setPalette(palette);
}

QFont systemFont(int pixels)
{
    QFont font;
    font.setPixelSize(pixels);
    return font;
}

QPushButton *barButton(const QString &title, const QString &name, QWidget *parent)
{
    auto *button = new QPushButton(title, parent);
    button->setObjectName(name);
    button->setFont(systemFont(12));
    // Fixed both ways, so spare width in a bar goes to the label beside the button.
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return button;
}

// A note's face: opaque in the colour of the window, whatever shows under it (the palette of a
// dimmed cover, which the note takes too, is translucent), with a frame in a shade between that
// and the text, which shows in a dark scheme as in a light one. Each edge is a whole logical
// pixel wide: at any scale it covers the centre of at least one device pixel inside the note,
// where a style's one-pixel line at half a device pixel falls outside the note and its edge goes.
void paintNote(QWidget &note)
{
    QPainter painter(&note);
    QColor fill = note.palette().color(QPalette::Window);
    fill.setAlpha(255);
    const QColor text = note.palette().color(QPalette::WindowText);
    const auto mixed = [&](int a, int b) { return (a * 7 + b * 3) / 10; };
    const QColor edge(mixed(fill.red(), text.red()), mixed(fill.green(), text.green()),
                      mixed(fill.blue(), text.blue()));
    const QRectF all = note.rect();
    painter.fillRect(all, fill);
    const qreal width = all.width(), height = all.height();
    for (const QRectF &line : {QRectF(0, 0, width, 1), QRectF(0, height - 1, width, 1), QRectF(0, 0, 1, height),
                               QRectF(width - 1, 0, 1, height)})
        painter.fillRect(line, edge);
}

// A note of buttons and texts over the page (see paintNote()).
class NoteFrame : public QFrame
{
public:
    using QFrame::QFrame;

protected:
    void paintEvent(QPaintEvent *) override { paintNote(*this); }
};

// A note of one text over the page (see paintNote()).
class NoteLabel : public QLabel
{
public:
    using QLabel::QLabel;

protected:
    void paintEvent(QPaintEvent *event) override
    {
        paintNote(*this);
        QLabel::paintEvent(event);
    }
};

} // namespace

// Gives a frame that lies wholly inside the screen's available area, less a margin. A restored
// frame keeps its size and place as far as they fit; without one, the given size is centred. On a
// free area of 1366 by 768, a size of 1280 by 860 becomes 1280 by 704.
QRect fittedFrame(const std::optional<QRect> &restored, QSize size, const QRect &available)
{
    // A margin on each side: room for the frame's own title and borders, and for the desktop's.
    const int margin = std::min({kScreenMargin, available.width() / 8, available.height() / 8});
    // An eighth of the shorter side at most, so a small screen is not eaten up by margins: 1920 by
    // 1080 gets 32, while 200 by 160 gets 20.
    const QRect room = available.marginsRemoved(QMargins(margin, margin, margin, margin));
    // The size is cut before the place is worked out. std::clamp below needs its lower bound not
    // above its upper one, and that holds only for a frame no larger than the room. On 1920 by
    // 1080 the room spans 32 to 1887 across, so a frame 1280 wide saved at x 1500 moves to 608.
    QRect frame({}, (restored ? restored->size() : size).boundedTo(room.size()));
    if (!restored) {
        frame.moveCenter(room.center());
        frame.moveTop(std::max(frame.top(), room.top()));
        return frame;
    }
    // Where it was, as far as it fits on this screen.
    frame.moveTopLeft({std::clamp(restored->x(), room.left(), room.right() - frame.width() + 1),
                       std::clamp(restored->y(), room.top(), room.bottom() - frame.height() + 1)});
    return frame;
}

StudioWindow::StudioWindow(Dialogs &dialogs, Desktop &desktop, std::chrono::milliseconds pageLoadLimit, QWidget *parent)
    : QMainWindow(parent)
    , m_dialogs(dialogs)
    , m_desktop(desktop)
    , m_pageLoadLimit(pageLoadLimit)
    , m_noticeTimer(new QTimer(this))
    , m_frameSave(new QTimer(this))
    , m_placeSave(new QTimer(this))
{
    m_launcher = new LauncherEntry(QStringLiteral(TAVLO_APP_ID), this);
    setObjectName(QStringLiteral("studioWindow"));
    setWindowTitle(tr("Tavlo Studio"));
    setMinimumSize(900, 600);

    auto *content = new QWidget;

    // The overlay: the status, and under it a button to start again when there is one.
    m_overlayPanel = new QWidget(content);
    m_overlayPanel->setObjectName(QStringLiteral("overlayPanel"));
    m_overlay = new StatusOverlay(tr("Starting…"), m_overlayPanel);
    m_overlay->setObjectName(QStringLiteral("overlay"));
    m_overlay->setTextFormat(Qt::PlainText);
    m_overlay->setWordWrap(true);
    m_overlay->setAlignment(Qt::AlignCenter);
    m_overlay->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_overlay->setMaximumWidth(520);
    m_overlay->setFont(systemFont(15));
    useSecondaryColour(m_overlay);
    m_overlayButton = new QPushButton(m_overlayPanel);
    m_overlayButton->setObjectName(QStringLiteral("overlayButton"));
    m_overlayButton->hide();
    connect(m_overlayButton, &QPushButton::clicked, this, &StudioWindow::overlayButtonClicked);
    // After the page's process died twice: the menu's own commands, as buttons.
    m_pageStoppedButtons = new QWidget(m_overlayPanel);
    m_pageStoppedButtons->setObjectName(QStringLiteral("pageStoppedButtons"));
    auto *stoppedLayout = new QHBoxLayout(m_pageStoppedButtons);
    stoppedLayout->setContentsMargins(0, 0, 0, 0);
    for (const auto &[command, title, name] :
         {std::tuple{MenuCommand::ReloadPage, tr("Reload Page"), "reloadPageButton"},
          std::tuple{MenuCommand::RestartStudio, tr("Restart Studio"), "restartStudioButton"},
          std::tuple{MenuCommand::ShowLog, tr("Show Log"), "showLogButton"}})
        stoppedLayout->addWidget(menuButton(command, title, QString::fromLatin1(name), m_pageStoppedButtons));
    m_pageStoppedButtons->hide();
    auto *overlayLayout = new QVBoxLayout(m_overlayPanel);
    overlayLayout->setContentsMargins(0, 0, 0, 0);
    overlayLayout->setSpacing(12);
    overlayLayout->addWidget(m_overlay, 0, Qt::AlignHCenter);
    overlayLayout->addWidget(m_overlayButton, 0, Qt::AlignHCenter);
    overlayLayout->addWidget(m_pageStoppedButtons, 0, Qt::AlignHCenter);

    m_bar = new QWidget(content);
    m_bar->setObjectName(QStringLiteral("bar"));
    m_barLabel = new ElidedLabel(m_bar);
    m_barLabel->setObjectName(QStringLiteral("barLabel"));
    m_barLabel->setFont(systemFont(12));
    useSecondaryColour(m_barLabel);
    // The run's note keeps its width; the version and its notes give theirs up first.
    m_runNote = new ElidedLabel(m_bar);
    m_runNote->setObjectName(QStringLiteral("runNote"));
    m_runNote->setFont(systemFont(12));
    m_runNote->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    m_runNote->hide();
    m_tokenButton = barButton(tr("Invite Token…"), QStringLiteral("tokenButton"), m_bar);
    m_updateButton = barButton(tr("Restart to Update"), QStringLiteral("updateButton"), m_bar);
    connect(m_tokenButton, &QPushButton::clicked, this, &StudioWindow::tokenButtonClicked);
    connect(m_updateButton, &QPushButton::clicked, this, &StudioWindow::updateButtonClicked);
    auto *barLayout = new QHBoxLayout(m_bar);
    barLayout->setSpacing(8);
    barLayout->setContentsMargins(12, 5, 12, 5);
    barLayout->addWidget(m_runNote);
    barLayout->addWidget(m_barLabel, 1);
    barLayout->addWidget(m_tokenButton);
    barLayout->addWidget(m_updateButton);

    m_notice = new NoteLabel(content);
    m_notice->setObjectName(QStringLiteral("notice"));
    m_notice->setTextFormat(Qt::PlainText);
    m_notice->setContentsMargins(12, 6, 12, 6);
    m_notice->hide();
    m_noticeTimer->setSingleShot(true);
    m_noticeTimer->setInterval(std::chrono::seconds(4));
    connect(m_noticeTimer, &QTimer::timeout, m_notice, &QWidget::hide);

    // The page above the bar; the overlay centred over both, as wide as its text up to 520;
    // a notice near the top.
    m_layout = new QGridLayout(content);
    auto *layout = m_layout;
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_findBar = new FindBar(content);
    layout->addWidget(m_findBar, 1, 0);
    layout->addWidget(m_bar, 2, 0);
    layout->addWidget(m_overlayPanel, 0, 0, 3, 1, Qt::AlignCenter);
    layout->addWidget(m_notice, 0, 0, Qt::AlignTop | Qt::AlignHCenter);
    layout->setRowStretch(0, 1);
    setCentralWidget(content);
    resize(1280, 860);

    m_zoom = std::clamp(QSettings().value(kZoomKey, 1.0).toDouble(), kZoomSteps[0], std::end(kZoomSteps)[-1]);
    // Esc leaves a full screen the page asked for; in the window's own, Esc is the page's.
    m_leavePageFullScreen = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    m_leavePageFullScreen->setEnabled(false);
    connect(m_leavePageFullScreen, &QShortcut::activated, this, [this] {
        if (m_page)
            m_page->triggerAction(QWebEnginePage::ExitFullScreen);
    });
    m_frameSave->setSingleShot(true);
    m_frameSave->setInterval(300);
    connect(m_frameSave, &QTimer::timeout, this, &StudioWindow::saveFrame);
    m_placeSave->setSingleShot(true);
    m_placeSave->setInterval(kPlaceSaveInterval);
    connect(m_placeSave, &QTimer::timeout, this, &StudioWindow::savePlace);

    showFace(chromeFace(false, false, true), QString(), OverlayAction::None);
}

// Makes a button that stands in for a menu command. The action is looked up at each click, not
// here, because the constructor makes such buttons before adoptMenu has set m_menu; until then a
// click does nothing.
QPushButton *StudioWindow::menuButton(MenuCommand command, const QString &title, const QString &name, QWidget *parent)
{
    auto *button = new QPushButton(title, parent);
    button->setObjectName(name);
    connect(button, &QPushButton::clicked, this, [this, command] {
        if (m_menu && m_menu->action(command))
            m_menu->action(command)->trigger();
    });
    return button;
}

void StudioWindow::showCrashNote(const QString &signal)
{
    if (!m_crashNote) {
        m_crashNote = new NoteFrame(centralWidget());
        m_crashNote->setObjectName(QStringLiteral("crashNote"));
        m_crashNoteText = new ElidedLabel(m_crashNote);
        m_crashNoteText->setObjectName(QStringLiteral("crashNoteText"));
        m_crashNoteText->setFont(systemFont(12));
        auto *dismiss = new QPushButton(tr("Dismiss"), m_crashNote);
        dismiss->setObjectName(QStringLiteral("crashNoteDismiss"));
        dismiss->setFont(systemFont(12));
        connect(dismiss, &QPushButton::clicked, m_crashNote, &QWidget::hide);
        auto *layout = new QHBoxLayout(m_crashNote);
        layout->setContentsMargins(12, 4, 12, 4);
        layout->addWidget(m_crashNoteText, 1);
        for (const auto &[command, title, name] :
             {std::tuple{MenuCommand::ShowLog, tr("Show Log"), "crashNoteShowLog"},
              std::tuple{MenuCommand::CopyDiagnostics, tr("Copy Diagnostics"), "crashNoteCopyDiagnostics"}}) {
            QPushButton *button = menuButton(command, title, QString::fromLatin1(name), m_crashNote);
            button->setFont(systemFont(12));
            layout->addWidget(button);
        }
        layout->addWidget(dismiss);
        m_layout->addWidget(m_crashNote, 3, 0);
    }
    QString said = tr("Tavlo Studio quit unexpectedly last time.");
    if (!signal.isEmpty())
        said += u' ' + tr("It ended with %1.").arg(signal);
    m_crashNoteText->setText(said);
    qCDebug(lcWindow, "note: %s", qUtf8Printable(said));
    m_crashNote->show();
}

// Only remembered here. prepareWebView reads it once, before the engine starts, so a call after
// that does not change the page.
void StudioWindow::useDarkScheme(bool dark)
{
    m_darkScheme = dark;
}

void StudioWindow::applySecondaryColours()
{
    for (QWidget *label : {static_cast<QWidget *>(m_overlay), static_cast<QWidget *>(m_barLabel)}) {
        // The reset is needed first: useSecondaryColour starts from the label's current colour,
        // which would otherwise be the one it set under the old palette.
        label->setPalette(QPalette()); // the window's again
        useSecondaryColour(label);
    }
}

void StudioWindow::prepareWebView()
{
    if (m_view)
        return;
    // The engine takes the desktop's dark preference for the page's prefers-color-scheme when
    // it starts, which it does with the first profile.
    if (m_darkScheme) {
        QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
        if (!flags.contains("--force-dark-mode"))
            qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags + (flags.isEmpty() ? "" : " ") + "--force-dark-mode");
    }
    m_view = new StudioView;
    m_view->setObjectName(QStringLiteral("webView"));
    makePage();
    m_view->installEventFilter(this); // its parts, for Ctrl with the mouse wheel
    m_view->setHidden(m_face.webViewHidden);
    m_layout->addWidget(m_view, 0, 0);
    m_overlayPanel->raise();
    m_notice->raise();
    // Start the web engine's page process now, while the server starts, not once its address
    // is known.
    m_page->warmUp();
    TAVLO_TRACE("web view made");
}

QWebEngineProfile *StudioWindow::profileFor(const QString &host)
{
    if (QWebEngineProfile *made = m_profiles.value(host))
        return made;
    // Each place (this computer, each host) keeps its own local storage, IndexedDB and cookies
    // across launches, as a browser tab does; cookies ignore ports, so no studio sees
    // another's. The HTTP cache stays in memory: a cache on disk would serve an old bundle's
    // files after "Restart to Update".
    const QString folder = pageStorageFolder(host);
    auto *profile = new QWebEngineProfile(host.isEmpty() ? QStringLiteral("studio") : u"host-"_qs + folder, this);
    profile->setPersistentStoragePath(host.isEmpty() ? webDataDir() : webDataDir() + u"/hosts/" + folder);
    profile->setPersistentCookiesPolicy(QWebEngineProfile::ForcePersistentCookies);
    profile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
    QWebEngineSettings *settings = profile->settings();
    settings->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);
    settings->setAttribute(QWebEngineSettings::FullScreenSupportEnabled, true);
    // The page reads the clipboard only when the user pastes (the keys, or Edit > Paste): a
    // script never reads it unasked, as the page may be any host's.
    settings->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, false);
    settings->setAttribute(QWebEngineSettings::JavascriptCanPaste, false);
    // Notifications from the studio's origin (the only one granted them) go to the desktop.
    profile->setNotificationPresenter(
        [notifications = notifications()](std::unique_ptr<QWebEngineNotification> notification) {
            notifications->show(std::move(notification));
        });
    auto *downloads = new Downloads(m_dialogs, profile, profile);
    connect(downloads, &Downloads::notice, this, &StudioWindow::showNotice);
    m_profiles.insert(host, profile);
    return profile;
}

void StudioWindow::makePage()
{
    m_findBar->close();
    const QPointer<StudioPage> old = m_page; // the view may delete the page it owned
    m_page = new StudioPage(m_dialogs, m_desktop, m_pageLoadLimit, profileFor(m_hostName), m_view);
    m_view->setPage(m_page);
    if (old) {
        old->disconnect(this); // nothing more of it is told
        old->deleteLater();
    }
    m_page->setInFullScreen(m_pageFullScreen);
    // Where the user was, kept as it changes (not only at the end: a crash keeps it too).
    const QVariant place = QSettings().value(m_placeKey);
    m_page->setPlace(place.typeId() == QMetaType::QString ? place.toString() : QString());
    // A page may change its address many times a second: the place is written once it has
    // been kept for a moment, and at the end.
    connect(m_page, &StudioPage::placeChanged, this, [this](const QString &changed) {
        m_placeToSave = changed;
        if (!m_placeSave->isActive())
            m_placeSave->start();
    });
    connect(m_page, &StudioPage::studioLoaded, this, &StudioWindow::pageLoaded);
    connect(m_page, &StudioPage::studioFailed, this, &StudioWindow::pageFailed);
    connect(m_page, &StudioPage::processStopped, this, &StudioWindow::pageStopped);
    // The engine forgets the zoom on some navigations: it is set again at every load.
    connect(m_page, &QWebEnginePage::loadFinished, this, [this] { m_page->setZoomFactor(m_zoom); });
    connect(m_page, &QWebEnginePage::fullScreenRequested, this, &StudioWindow::onFullScreenRequested);
    connect(m_page, &QWebEnginePage::pdfPrintingFinished, this, [this](const QString &file, bool saved) {
        const QString name = QFileInfo(file).fileName();
        showNotice(saved ? tr("Saved %1.").arg(name)
                         : tr("Could not save %1: the page could not be printed.").arg(name));
    });
}

StudioWindow::~StudioWindow()
{
    if (m_frameSave->isActive())
        saveFrame();
    if (m_placeSave->isActive())
        savePlace();
    // The page goes before its profiles.
    delete m_view;
    qDeleteAll(m_profiles);
}

// Applies a face as a whole: which parts are hidden, the status and the overlay's buttons. It
// works with or without a web view, since m_face is kept for prepareWebView to use.
void StudioWindow::showFace(const ChromeFace &face, const QString &statusText, OverlayAction action)
{
    // Compared before m_face and the label take their new values; further down there would be no
    // difference left to log.
    if (lcWindow().isDebugEnabled() && (face.webViewHidden != m_face.webViewHidden || statusText != m_overlay->text()))
        qCDebug(lcWindow, "%s", face.webViewHidden ? qUtf8Printable(u"overlay: "_qs + statusText) : "page shown");
    m_face = face;
    if (m_view)
        m_view->setHidden(face.webViewHidden);
    m_overlayPanel->setHidden(face.overlayHidden);
    m_overlay->setText(statusText); // also while hidden, so it shows the latest status
    // The single button serves StartStudio and TryAgain, and the row of three serves PageStopped.
    // For any other action both stay hidden.
    m_overlayButton->setVisible(action == OverlayAction::StartStudio || action == OverlayAction::TryAgain);
    m_pageStoppedButtons->setVisible(action == OverlayAction::PageStopped);
    m_overlayButton->setText(action == OverlayAction::TryAgain ? tr("Try Again") : tr("Start Studio"));
    m_bar->setHidden(face.barHidden);
    m_updateButton->setHidden(face.updateButtonHidden);
    m_tokenButton->setHidden(face.tokenButtonHidden);
}

void StudioWindow::setBarText(const QString &text)
{
    if (text != m_barLabel->text())
        qCDebug(lcWindow, "bar: %s", qUtf8Printable(text));
    m_barLabel->setText(text);
}

void StudioWindow::loadPage(const QUrl &page)
{
    prepareWebView();
    m_page->loadStudio(page);
}

void StudioWindow::forgetPage()
{
    if (m_page)
        m_page->forgetStudio();
}

// Tells whether the page has a studio address, not whether the view can be seen: it may be true
// while the overlay hides the page.
bool StudioWindow::showsPage() const
{
    return m_page && m_page->studioUrl();
}

void StudioWindow::showHost(const QString &host, const QString &placeKey)
{
    if (m_placeSave->isActive())
        savePlace(); // where the user was on the studio left
    const bool otherPlace = host != m_hostName;
    m_hostName = host;
    m_placeKey = placeKey;
    if (m_page && otherPlace) {
        makePage(); // in the place's own profile
    } else if (m_page) {
        const QVariant place = QSettings().value(m_placeKey);
        m_page->setPlace(place.typeId() == QMetaType::QString ? place.toString() : QString());
    }
    showRun(m_going, m_lastSeenOn);
}

QString hostLossText(const QString &host, const QString &reason, std::optional<int> secondsToNextTry)
{
    const QString first = StudioWindow::tr("Reconnecting to %1…").arg(host);
    if (reason.isEmpty())
        return first;
    if (!secondsToNextTry)
        return first + u'\n' + StudioWindow::tr("%1; trying again…").arg(reason);
    // The number and its unit joined by a no-break space: a line that wraps keeps them together.
    return first + u'\n'
        + StudioWindow::tr("%1; the next try in %2 s.").arg(reason).arg(std::max(1, *secondsToNextTry));
}

void StudioWindow::showHostLoss(const QString &host, const QString &reason, std::optional<QDeadlineTimer> nextTry,
                                bool overPage)
{
    m_lossHost = host;
    m_lossReason = reason;
    m_nextTry = nextTry;
    const auto seconds = [this]() -> std::optional<int> {
        if (!m_nextTry || m_nextTry->hasExpired())
            return std::nullopt;
        return int((m_nextTry->remainingTime() + 999) / 1000);
    };
    showHostNote(hostLossText(host, reason, seconds()), false, overPage);
    m_hostTryNow->show();
    if (!m_lossCountdown) {
        m_lossCountdown = new QTimer(this);
        m_lossCountdown->setInterval(std::chrono::seconds(1));
        connect(m_lossCountdown, &QTimer::timeout, this, [this, seconds] {
            if (!seconds())
                m_lossCountdown->stop();
            const QString text = hostLossText(m_lossHost, m_lossReason, seconds());
            m_hostNoteText->setText(text);
            m_hostNoteText->setAccessibleName(text);
        });
    }
    if (seconds())
        m_lossCountdown->start();
    else
        m_lossCountdown->stop();
}

void StudioWindow::showHostNote(const QString &text, bool tryAgain, bool overPage)
{
    if (!m_hostCover) {
        // Over the page and the overlay: the page seen through it, out of reach; the note
        // itself opaque.
        m_hostCover = new QWidget(centralWidget());
        m_hostCover->setObjectName(QStringLiteral("hostCover"));
        m_hostCover->setAutoFillBackground(true);
        auto *note = new NoteFrame(m_hostCover);
        note->setObjectName(QStringLiteral("hostNote"));
        note->setMinimumWidth(360);
        note->setMaximumWidth(560);
        m_hostNoteText = new QLabel(note);
        m_hostNoteText->setObjectName(QStringLiteral("hostNoteText"));
        m_hostNoteText->setTextFormat(Qt::PlainText);
        m_hostNoteText->setWordWrap(true);
        m_hostNoteText->setAlignment(Qt::AlignCenter);
        m_hostNoteText->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        m_hostNoteText->setFont(systemFont(14));
        m_hostTryAgain = new QPushButton(tr("Try Again"), note);
        m_hostTryAgain->setObjectName(QStringLiteral("hostTryAgain"));
        connect(m_hostTryAgain, &QPushButton::clicked, this, &StudioWindow::hostTryAgainClicked);
        m_hostTryNow = new QPushButton(tr("Try Now"), note);
        m_hostTryNow->setObjectName(QStringLiteral("hostTryNow"));
        m_hostTryNow->setToolTip(tr("Try to reconnect now, without waiting"));
        connect(m_hostTryNow, &QPushButton::clicked, this, &StudioWindow::hostTryNowClicked);
        auto *thisComputer = new QPushButton(tr("This Computer"), note);
        thisComputer->setObjectName(QStringLiteral("hostThisComputer"));
        thisComputer->setToolTip(tr("Run the studio on this computer instead"));
        connect(thisComputer, &QPushButton::clicked, this, &StudioWindow::thisComputerClicked);
        auto *buttons = new QHBoxLayout;
        buttons->addStretch();
        buttons->addWidget(m_hostTryAgain);
        buttons->addWidget(m_hostTryNow);
        buttons->addWidget(thisComputer);
        buttons->addStretch();
        auto *noteLayout = new QVBoxLayout(note);
        noteLayout->setContentsMargins(24, 18, 24, 18);
        noteLayout->setSpacing(12);
        noteLayout->addWidget(m_hostNoteText);
        noteLayout->addLayout(buttons);
        auto *coverLayout = new QVBoxLayout(m_hostCover);
        coverLayout->addWidget(note, 0, Qt::AlignCenter);
        m_layout->addWidget(m_hostCover, 0, 0, 2, 1);
    }
    // Dimmed over a page that stays; whole in place of one that is not there.
    QPalette palette = this->palette();
    QColor shade = palette.color(QPalette::Window);
    shade.setAlpha(overPage ? 190 : 255);
    palette.setColor(QPalette::Window, shade);
    m_hostCover->setPalette(palette);
    if (text != m_hostNoteText->text())
        qCDebug(lcWindow, "host note: %s", qUtf8Printable(text));
    m_hostNoteText->setText(text);
    m_hostNoteText->setAccessibleName(text);
    m_hostTryAgain->setVisible(tryAgain);
    m_hostTryNow->hide(); // shown by showHostLoss()
    if (m_lossCountdown)
        m_lossCountdown->stop();
    if (m_view)
        m_view->setEnabled(false);
    m_hostCover->show();
    m_hostCover->raise();
    m_notice->raise();
}

void StudioWindow::hideHostNote()
{
    if (!m_hostCover || m_hostCover->isHidden())
        return;
    qCDebug(lcWindow, "host note hidden");
    m_hostCover->hide();
    if (m_lossCountdown)
        m_lossCountdown->stop();
    if (m_view)
        m_view->setEnabled(true);
}

bool StudioWindow::showsHostNote() const
{
    return m_hostCover && !m_hostCover->isHidden();
}

void StudioWindow::openInBrowser()
{
    // The studio's address, not where the view went.
    if (showsPage())
        m_desktop.openUrl(*m_page->studioUrl());
}

// Sends an edit command down one of three ways: to the page, to a selectable label, or to a
// widget's slot of the same name.
void StudioWindow::editCommand(QWebEnginePage::WebAction action)
{
    // The command goes where the keyboard is: a text of our own, or the page.
    QWidget *focus = QApplication::focusWidget();
    // The engine puts the keyboard focus on a child of the view, so comparing with m_view alone
    // would miss it. With no focused widget at all, the page gets the command.
    if (!focus || (m_view && (focus == m_view || m_view->isAncestorOf(focus)))) {
        if (m_page)
            m_page->triggerAction(action);
        return;
    }
    // A selectable label has no editing slots of its own.
    if (auto *label = qobject_cast<QLabel *>(focus)) {
        if (action == QWebEnginePage::Copy && label->hasSelectedText())
            QApplication::clipboard()->setText(label->selectedText());
        else if (action == QWebEnginePage::SelectAll)
            label->setSelection(0, int(label->text().size()));
        return;
    }
    const char *slot = action == QWebEnginePage::Undo ? "undo"
        : action == QWebEnginePage::Redo              ? "redo"
        : action == QWebEnginePage::Cut               ? "cut"
        : action == QWebEnginePage::Copy              ? "copy"
        : action == QWebEnginePage::Paste             ? "paste"
        : action == QWebEnginePage::SelectAll         ? "selectAll"
                                                      : nullptr;
    // The slot is looked up by its signature, such as "selectAll()", so text fields of any class
    // work without being named here. A widget without it is left alone, where invoking blindly
    // would log a warning.
    if (slot && focus->metaObject()->indexOfMethod(QByteArray(QByteArray(slot) + "()").constData()) >= 0)
        QMetaObject::invokeMethod(focus, slot);
}

// The window takes over the menu bar but keeps only a pointer to the menu, which therefore has to
// outlive the window's use of it. Called once: a second call would connect the commands twice for
// the same menu.
void StudioWindow::adoptMenu(MainMenu &menu)
{
    m_menu = &menu;
    setMenuBar(menu.menuBar());
    if (lcWindow().isDebugEnabled()) {
        QStringList menus;
        for (const QAction *each : menu.menuBar()->actions())
            menus << each->text();
        qCDebug(lcWindow, "menus: %s", qUtf8Printable(menus.join(u" | ")));
    }
    // Adds the bar's height so that the content keeps its 860: a bar 24 high makes the window 884.
    // After restoreFrame this would overwrite the restored size.
    resize(1280, 860 + menu.menuBar()->sizeHint().height());
    connect(&menu, &MainMenu::triggered, this, [this](MenuCommand command) {
        switch (command) {
        case MenuCommand::Undo:
            return editCommand(QWebEnginePage::Undo);
        case MenuCommand::Redo:
            return editCommand(QWebEnginePage::Redo);
        case MenuCommand::Cut:
            return editCommand(QWebEnginePage::Cut);
        case MenuCommand::Copy:
            return editCommand(QWebEnginePage::Copy);
        case MenuCommand::Paste:
            return editCommand(QWebEnginePage::Paste);
        case MenuCommand::SelectAll:
            return editCommand(QWebEnginePage::SelectAll);
        case MenuCommand::ReloadPage:
            if (m_page)
                m_page->triggerAction(QWebEnginePage::Reload);
            return;
        case MenuCommand::StudioHome:
            if (m_page)
                m_page->loadHome();
            return;
        case MenuCommand::OpenInBrowser:
            return openInBrowser();
        case MenuCommand::Hide:
        case MenuCommand::Minimize:
            return showMinimized();
        case MenuCommand::Close:
            // Goes through closeEvent, which refuses the event and decides what closing means on
            // each platform.
            close();
            return;
        case MenuCommand::Find:
            if (m_page)
                m_findBar->open(m_page);
            return;
        case MenuCommand::ZoomIn:
            return setZoom(zoomStep(m_zoom, 1));
        case MenuCommand::ZoomOut:
            return setZoom(zoomStep(m_zoom, -1));
        case MenuCommand::ActualSize:
            return setZoom(1.0);
        case MenuCommand::FullScreen:
            return toggleFullScreen();
        case MenuCommand::Print:
            return print();
        case MenuCommand::SaveAsPdf:
            return saveAsPdf();
        default:
            return; // the studio's commands
        }
    });
}

// Changes of zoom after the start all come through here, so the member, the settings and the page
// agree. Without a page the factor is kept, and the loadFinished handler applies it later.
void StudioWindow::setZoom(double factor)
{
    m_zoom = factor;
    QSettings().setValue(kZoomKey, factor);
    if (m_page)
        m_page->setZoomFactor(factor);
}

void StudioWindow::toggleFullScreen()
{
    if (isFullScreen()) {
        // The page is asked to leave as well; otherwise its element would go on filling the view
        // in a window of normal size.
        if (m_pageFullScreen && m_page)
            m_page->triggerAction(QWebEnginePage::ExitFullScreen);
        // Cleared before the state is set, so that a page's request to leave arriving afterwards
        // does not set the window's state a second time.
        m_fullScreenForPage = false;
        setWindowState(m_stateBeforeFullScreen);
    } else {
        // Kept so that a maximized window comes back maximized and not at its normal size.
        m_stateBeforeFullScreen = windowState();
        showFullScreen();
    }
}

void StudioWindow::onFullScreenRequested(QWebEngineFullScreenRequest request)
{
    // Only the studio's own pages are ever shown here.
    request.accept();
    // Set apart from m_fullScreenForPage: this one says that the page fills the view, the other
    // that the window went full screen for it. If the user's full screen is on when a video asks,
    // only this one is set, and the window stays full screen when the video ends.
    m_pageFullScreen = request.toggleOn();
    if (m_page)
        m_page->setInFullScreen(m_pageFullScreen);
    m_leavePageFullScreen->setEnabled(m_pageFullScreen);
    // The page leaves only a full screen it made: one the user chose stays.
    if (request.toggleOn() && !isFullScreen()) {
        m_stateBeforeFullScreen = windowState();
        m_fullScreenForPage = true;
        showFullScreen();
    } else if (!request.toggleOn() && std::exchange(m_fullScreenForPage, false) && isFullScreen()) {
        // Reached only when the flag was set; std::exchange has cleared it in the same step, so
        // one full screen is undone once.
        setWindowState(m_stateBeforeFullScreen);
    }
}

void StudioWindow::print()
{
    if (!m_view || !showsPage())
        return;
    // On the heap, because print() returns before the job is done and the printer must last until
    // printFinished. A cancelled dialog starts no job, so it is deleted right there.
    auto *printer = new QPrinter(QPrinter::HighResolution);
    QPrintDialog dialog(printer, this);
    if (dialog.exec() != QDialog::Accepted) {
        delete printer;
        return;
    }
    connect(
        m_view, &QWebEngineView::printFinished, this, [printer] { delete printer; }, Qt::SingleShotConnection);
    m_view->print(printer);
}

void StudioWindow::saveAsPdf()
{
    if (!m_page || !showsPage())
        return;
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    const std::optional<QStringList> chosen =
        m_dialogs.chooseFiles(Dialogs::FileChoice::SaveFile, QDir(folder).filePath(pdfFileName(m_page->title())));
    // No answer and an empty list both mean that no file was chosen, and first() needs at least
    // one entry.
    if (!chosen || chosen->isEmpty())
        return;
    // Returns at once; the pdfPrintingFinished handler made in prepareWebView tells the user
    // whether the file was saved.
    m_page->printToPdf(chosen->first());
}

bool StudioWindow::eventFilter(QObject *watched, QEvent *event)
{
    // The view's parts come and go with the engine: each new one is watched too.
    if (event->type() == QEvent::ChildAdded)
        static_cast<QChildEvent *>(event)->child()->installEventFilter(this);
    // A click or a key in the page may start a run.
    if ((event->type() == QEvent::MouseButtonRelease || event->type() == QEvent::KeyRelease) && showsPage())
        Q_EMIT pageTouched();
    if (event->type() == QEvent::Wheel && static_cast<QWheelEvent *>(event)->modifiers() & Qt::ControlModifier) {
        const int delta = static_cast<QWheelEvent *>(event)->angleDelta().y();
        if (delta != 0 && showsPage())
            setZoom(zoomStep(m_zoom, delta > 0 ? 1 : -1));
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

void StudioWindow::bringForward()
{
    bringForwardFor({});
}

void StudioWindow::bringForwardFor(const QByteArray &activationToken)
{
    // Clears only the minimized flag, so a maximized window comes back maximized. Showing comes
    // before raising and activating, as activateWindow() works on a visible window.
    setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    useActivationToken(this, activationToken);
    activateWindow();
    forgetActivationTokens();
}

DesktopNotifications *StudioWindow::notifications()
{
    // Made at first use and then shared. The connection is made together with the object, so one
    // activated notification brings the window forward once.
    if (!m_notifications) {
        m_notifications = new DesktopNotifications(this);
        connect(m_notifications, &DesktopNotifications::activated, this, &StudioWindow::bringForwardFor);
    }
    return m_notifications;
}

void StudioWindow::showRun(const std::optional<RunStatus> &going, const QString &lastSeenOn)
{
    m_going = going;
    m_lastSeenOn = lastSeenOn;
    const QString title = tavlo::windowTitle(going, m_hostName, !lastSeenOn.isEmpty());
    if (title != windowTitle())
        qCDebug(lcWindow, "title: %s", qUtf8Printable(title));
    setWindowTitle(title);
    m_runNote->setText(runNote(going, lastSeenOn));
    m_runNote->setHidden(!going);
    m_launcher->setProgress(runProgress(going));
}

void StudioWindow::tellRunEnded(const RunEnd &end, bool notify)
{
    if (isActiveWindow())
        return; // the user is looking
    QApplication::alert(this);
    m_launcher->setUrgent(true); // until the window is activated
    // Only the desktop notification depends on notify; the alert and the urgent mark are given in
    // either case. changeEvent takes the mark away when the window becomes active.
    if (notify) {
        const RunEndNotice notice = runEndNotice(end);
        notifications()->notify(notice.title, notice.body);
    }
}

void StudioWindow::showNotice(const QString &text)
{
    m_notice->setText(text);
    m_notice->adjustSize();
    m_notice->show();
    m_notice->raise();
    // Starting again sets the time back to zero: a notice that replaces another after three
    // seconds still stays for its own four.
    m_noticeTimer->start();
}

// Puts the window where it was last, or in the middle of its screen, and only then lets frame
// changes be saved.
void StudioWindow::restoreFrame()
{
    const QByteArray saved = QSettings().value(kFrameKey).toByteArray();
    // Nothing saved and data that restoreGeometry refuses come to the same: fittedFrame gets no
    // frame and centres the current size.
    const bool restored = !saved.isEmpty() && restoreGeometry(saved);
    // A maximized or full-screen window is left as restored, since its geometry is the state's and
    // not one to fit.
    if (QScreen *on = screen(); on && !(windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen))) {
        const QRect available = on->availableGeometry();
        const QRect frame = fittedFrame(restored ? std::optional(geometry()) : std::nullopt, size(), available);
        // A screen smaller than the smallest window still gets all of it.
        setMinimumSize(minimumSize().boundedTo(frame.size()));
        // Comes after the minimum was lowered, which would otherwise enlarge the frame again. A
        // free area of 1024 by 600 gives a frame of 960 by 536, and the minimum drops from 900 by
        // 600 to 900 by 536.
        setGeometry(frame);
    }
    // Last on purpose: the resizes during setup are not the user's and must not replace the saved
    // frame.
    m_savesFrame = true;
    if (lcWindow().isDebugEnabled() && screen()) {
        const auto text = [](const QRect &r) {
            return QString::asprintf("%dx%d%+d%+d", r.width(), r.height(), r.x(), r.y());
        };
        qCDebug(lcWindow, "frame: %s in %s", qUtf8Printable(text(geometry())),
                qUtf8Printable(text(screen()->availableGeometry())));
    }
}

void StudioWindow::frameChanged()
{
    // A hidden window's moves are not kept either. start() on a running timer begins the wait
    // anew.
    if (m_savesFrame && isVisible())
        m_frameSave->start();
}

void StudioWindow::leaveDesktop()
{
    m_launcher->clear();
}

void StudioWindow::savePlace()
{
    m_placeSave->stop();
    if (m_placeToSave.isEmpty() || m_placeToSave == u"/")
        QSettings().remove(m_placeKey);
    else
        QSettings().setValue(m_placeKey, m_placeToSave);
}

void StudioWindow::saveFrame()
{
    m_frameSave->stop();
    // saveGeometry also holds the maximized and full-screen states, which a plain rectangle would
    // lose.
    QSettings().setValue(kFrameKey, saveGeometry());
}

void StudioWindow::changeEvent(QEvent *event)
{
    QMainWindow::changeEvent(event);
    // The application's palette changed: the labels' own colour follows once every widget has
    // taken the new palette.
    if (event->type() == QEvent::PaletteChange)
        QMetaObject::invokeMethod(this, &StudioWindow::applySecondaryColours, Qt::QueuedConnection);
    // The event comes for losing activation as well as for gaining it, hence the second test.
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) {
        m_launcher->setUrgent(false);
        Q_EMIT activated();
    }
    // The text is set from the window's state and not in toggleFullScreen, so it is also right
    // when the page or the desktop changed the state.
    if (event->type() == QEvent::WindowStateChange && m_menu) {
        if (QAction *fullScreen = m_menu->action(MenuCommand::FullScreen))
            fullScreen->setText(isFullScreen() ? tr("Exit Full Screen") : tr("Enter Full Screen"));
    }
}

void StudioWindow::paintEvent(QPaintEvent *event)
{
    QMainWindow::paintEvent(event);
    if (!std::exchange(m_painted, true))
        TAVLO_TRACE("window painted"); // its first expose: the launch's first picture
}

void StudioWindow::closeEvent(QCloseEvent *event)
{
    // Written before the window can be hidden, so a move made just before closing is kept.
    if (m_frameSave->isActive())
        saveFrame();
    // Refused on every platform: Qt must not close the window by itself, as what follows is
    // decided below.
    event->ignore();
#ifdef Q_OS_MACOS
    // The application goes on without its window; the Dock brings it back.
    hide();
#else
    // The window goes when the application has ended, after the run question.
    Q_EMIT closeRequested();
#endif
}

void StudioWindow::moveEvent(QMoveEvent *event)
{
    QMainWindow::moveEvent(event);
    // Moves and resizes share one timer, so dragging a top or left edge, which causes both, is
    // saved once.
    frameChanged();
}

void StudioWindow::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    frameChanged();
}

} // namespace tavlo
