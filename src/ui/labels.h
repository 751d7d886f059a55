#pragma once

#include <QLabel>

namespace tavlo {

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

} // namespace tavlo
