#pragma once

#include "base/platform.h"
#include "ui/chrome.h"

#include <QLabel>
#include <QMainWindow>
#include <QUrl>
#include <QWebEnginePage>

#include <optional>

class QGridLayout;
class QMenuBar;
class QPushButton;
class QTimer;
class QWebEngineDownloadRequest;
class QWebEngineLoadingInfo;
class QWebEngineProfile;
class QWebEngineView;

namespace tavlo {

class StudioPage;
class StudioView;

// A one-line label that cuts its text at the end with an ellipsis when it is too narrow, and
// gives up its width before anything beside it does. A text of several lines shows its first.
// It is a QLabel, so assistive technology reads its whole text; when the text is cut or has
// more lines, its tooltip shows all of it.
class ElidedLabel : public QLabel
{
    Q_OBJECT

public:
    explicit ElidedLabel(QWidget *parent = nullptr);

    void setText(const QString &text);
    // The text as it is drawn at the current width.
    QString shownText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void updateToolTip();
};

// The status overlay: as wide as its text needs, up to its maximum width, then wrapped.
class StatusOverlay : public QLabel
{
    Q_OBJECT

public:
    using QLabel::QLabel;
    QSize sizeHint() const override;
};

// The main window: the studio page, the status overlay while no page is shown, and the bar
// with the version, the notes and two buttons. It decides nothing about the application: it
// shows the face and texts it is given and reports what the user and the page do. Closing it
// only hides it; its frame is kept under "TavloStudioMain".
class StudioWindow : public QMainWindow
{
    Q_OBJECT

public:
    // `pageLoadLimit`: how long the server has to answer the page's own request.
    StudioWindow(Dialogs &dialogs, Desktop &desktop, std::chrono::milliseconds pageLoadLimit,
                 QWidget *parent = nullptr);
    ~StudioWindow() override;

    // Takes the menu bar in, keeping 1280 by 860 of content below it.
    void adoptMenuBar(QMenuBar *menuBar);
    // Restores the frame saved at an earlier run, else centres the window; from then on
    // every move and resize is saved.
    void restoreFrame();

    void showFace(const ChromeFace &face, const QString &statusText, OverlayAction action);
    void setBarText(const QString &text);

    // Builds the web view and starts the web engine, which takes a while; done at the latest
    // when the first page is loaded, earlier when the window is told to.
    void prepareWebView();
    // Loads the studio page; the view keeps to its host and port from now on.
    void loadPage(const QUrl &page);
    // No studio page any more: every navigation is allowed, nothing more is reported for it.
    void forgetPage();
    void reloadPage();

    // An editing command for whatever holds the keyboard: the page, or a text of our own.
    void editCommand(QWebEnginePage::WebAction action);

    // A short note over the page or the overlay ("notice") that goes after a few seconds.
    void showNotice(const QString &text);

Q_SIGNALS:
    void tokenButtonClicked();
    void updateButtonClicked();
    void overlayButtonClicked(); // "Start Studio" or "Try Again"
    // A load of the studio page ended; `url` is the address that was loaded.
    void pageLoaded(const QUrl &url);
    void pageFailed(const QUrl &url, const QString &description);

protected:
    void closeEvent(QCloseEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void onLoadingChanged(const QWebEngineLoadingInfo &info);
    void onLoadTimeout();
    void checkCommitted();
    void onDownloadRequested(QWebEngineDownloadRequest *download);
    void frameChanged();
    void saveFrame();

    Dialogs &m_dialogs;
    Desktop &m_desktop;
    QGridLayout *m_layout;
    ChromeFace m_face{};
    QWebEngineProfile *m_profile = nullptr;
    StudioView *m_view = nullptr;
    StudioPage *m_page = nullptr;
    QWidget *m_overlayPanel;
    StatusOverlay *m_overlay;
    QPushButton *m_overlayButton;
    QWidget *m_bar;
    ElidedLabel *m_barLabel;
    QPushButton *m_tokenButton;
    QPushButton *m_updateButton;
    QLabel *m_notice;
    QTimer *m_noticeTimer;
    QTimer *m_loadLimit; // until the server answers the page's own request
    QTimer *m_commitCheck; // looks whether it has
    QTimer *m_frameSave; // a drag moves the window many times: save once it rests
    bool m_savesFrame = false;
    bool m_warmingUp = false; // the web engine's first, empty page is loading
};

} // namespace tavlo
