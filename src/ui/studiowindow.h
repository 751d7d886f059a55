#pragma once

#include <QLabel>
#include <QMainWindow>
#include <QTimer>
#include <QWidget>

namespace tavlo {

// A one-line label that cuts its text at the end with an ellipsis when it is too narrow,
// and gives up its width before anything beside it does.
class ElidedLabel : public QWidget
{
    Q_OBJECT

public:
    explicit ElidedLabel(QWidget *parent = nullptr);

    void setText(const QString &text);
    QString text() const { return m_text; }
    // The text as it is drawn at the current width.
    QString shownText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_text;
};

// The status overlay: as wide as its text needs, up to its maximum width, then wrapped.
class StatusOverlay : public QLabel
{
    Q_OBJECT

public:
    using QLabel::QLabel;
    QSize sizeHint() const override;
};

// The main window. Closing it only hides it; its frame is kept under "TavloStudioMain".
class StudioWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit StudioWindow(QWidget *parent = nullptr);
    ~StudioWindow() override;

    // Restores the frame saved at an earlier run, else centres the window; from then on
    // every move and resize is saved.
    void restoreFrame();

protected:
    void closeEvent(QCloseEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void frameChanged();
    void saveFrame();
    bool m_savesFrame = false;
    QTimer *m_frameSave; // a drag moves the window many times: save once it rests
};

} // namespace tavlo
