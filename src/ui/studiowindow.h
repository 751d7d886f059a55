#pragma once

#include "base/platform.h"
#include "ui/chrome.h"

#include <QLabel>
#include <QMainWindow>
#include <QUrl>
#include <QWebEnginePage>

#include <optional>

class QMenuBar;
class QPushButton;
class QTimer;
class QWebEngineLoadingInfo;
class QWebEngineProfile;
class QWebEngineView;

namespace tavlo {

class StudioPage;

// A one-line label that cuts its text at the end with an ellipsis when it is too narrow, and
// gives up its width before anything beside it does. It is a QLabel, so assistive technology
// reads its whole text; when the text is cut, its tooltip shows all of it.
class ElidedLabel : public QLabel
{
    Q_OBJECT

public:
    explicit ElidedLabel(QWidget *parent = nullptr);

    void setText(const QString &text);
    // The text as it is drawn at the current width.
    QString shownText() const;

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
    static constexpr std::chrono::seconds kPageLoadLimit{60};

    StudioWindow(Dialogs &dialogs, Desktop &desktop, QWidget *parent = nullptr);
    ~StudioWindow() override;

    // Takes the menu bar in, keeping 1280 by 860 of content below it.
    void adoptMenuBar(QMenuBar *menuBar);
    // Restores the frame saved at an earlier run, else centres the window; from then on
    // every move and resize is saved.
    void restoreFrame();

    void showFace(const ChromeFace &face, const QString &statusText);
    void setBarText(const QString &text);

    // Loads the studio page; the view keeps to its host and port from now on.
    void loadPage(const QUrl &page);
    // No studio page any more: every navigation is allowed, nothing more is reported for it.
    void forgetPage();
    void reloadPage();

    // An editing command for whatever holds the keyboard: the page, or a text of our own.
    void editCommand(QWebEnginePage::WebAction action);

Q_SIGNALS:
    void tokenButtonClicked();
    void updateButtonClicked();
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
    void frameChanged();
    void saveFrame();

    QWebEngineProfile *m_profile;
    QWebEngineView *m_view;
    StudioPage *m_page;
    StatusOverlay *m_overlay;
    QWidget *m_bar;
    ElidedLabel *m_barLabel;
    QPushButton *m_tokenButton;
    QPushButton *m_updateButton;
    QTimer *m_loadLimit; // the studio page's 60-second load limit
    QTimer *m_frameSave; // a drag moves the window many times: save once it rests
    bool m_savesFrame = false;
};

} // namespace tavlo
