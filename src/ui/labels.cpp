/*
 * Sizes labels by their text: one kind cuts a line short, the other grows to a limit and then
 * wraps. In ElidedLabel, painting and the tooltip both rely on shownText(), so they agree on what
 * is cut.
 */
#include "labels.h"

#include <QPainter>

#include <cmath>

namespace tavlo {

ElidedLabel::ElidedLabel(QWidget *parent)
    : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

// QLabel's setText() is not virtual: called through a QLabel pointer, it bypasses this one and
// leaves the tooltip stale.
void ElidedLabel::setText(const QString &text)
{
    if (text == this->text())
        return;
    QLabel::setText(text);
    updateToolTip();
}

QString ElidedLabel::shownText() const
{
    // One line: a text of several shows its first, and its tooltip the whole.
    const QString firstLine = text().section(u'\n', 0, 0);
    return fontMetrics().elidedText(firstLine, Qt::ElideRight, contentsRect().width());
}

QSize ElidedLabel::sizeHint() const
{
    // Room for the whole text as elidedText() measures it: fractional advances rounded up.
    const QMargins margins = contentsMargins();
    const qreal advance = QFontMetricsF(font()).horizontalAdvance(text().section(u'\n', 0, 0));
    // An advance of 100.2 gives 101, plus one spare pixel: 102 before the margins.
    return {int(std::ceil(advance)) + 1 + margins.left() + margins.right(), fontMetrics().height()};
}

QSize ElidedLabel::minimumSizeHint() const
{
    return {0, fontMetrics().height()};
}

void ElidedLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setPen(palette().color(foregroundRole()));
    painter.drawText(contentsRect(), int(Qt::AlignLeft | Qt::AlignVCenter), shownText());
}

void ElidedLabel::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    updateToolTip();
}

void ElidedLabel::updateToolTip()
{
    // Compared with the whole text, so a second line brings the tooltip even when the first fits.
    setToolTip(shownText() == text() ? QString() : text());
}

QSize StatusOverlay::sizeHint() const
{
    int widest = 0;
    for (const QString &line : text().split(u'\n'))
        widest = std::max(widest, fontMetrics().horizontalAdvance(line));
    const QMargins margins = contentsMargins();
    // With lines up to 300 wide, a margin of 10 and no contents margins, this asks for 321.
    const int width = std::min(maximumWidth(), widest + margins.left() + margins.right() + 2 * margin() + 1);
    return {width, heightForWidth(width)};
}

} // namespace tavlo
