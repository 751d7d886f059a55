#include "studiowindow.h"

#include <QCloseEvent>
#include <QPainter>
#include <QScreen>
#include <QSettings>

namespace tavlo {

namespace {

const auto kFrameKey = QStringLiteral("TavloStudioMain");

} // namespace

ElidedLabel::ElidedLabel(QWidget *parent)
    : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

void ElidedLabel::setText(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    updateGeometry();
    update();
}

QString ElidedLabel::shownText() const
{
    return fontMetrics().elidedText(m_text, Qt::ElideRight, contentsRect().width());
}

QSize ElidedLabel::sizeHint() const
{
    return {fontMetrics().horizontalAdvance(m_text), fontMetrics().height()};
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

QSize StatusOverlay::sizeHint() const
{
    int widest = 0;
    for (const QString &line : text().split(u'\n'))
        widest = std::max(widest, fontMetrics().horizontalAdvance(line));
    const QMargins margins = contentsMargins();
    const int width = std::min(maximumWidth(), widest + margins.left() + margins.right() + 2 * margin() + 1);
    return {width, heightForWidth(width)};
}

StudioWindow::StudioWindow(QWidget *parent)
    : QMainWindow(parent)
    , m_frameSave(new QTimer(this))
{
    m_frameSave->setSingleShot(true);
    m_frameSave->setInterval(300);
    connect(m_frameSave, &QTimer::timeout, this, &StudioWindow::saveFrame);
}

StudioWindow::~StudioWindow()
{
    if (m_frameSave->isActive())
        saveFrame();
}

void StudioWindow::restoreFrame()
{
    const QByteArray saved = QSettings().value(kFrameKey).toByteArray();
    if (saved.isEmpty() || !restoreGeometry(saved)) {
        const QRect available = screen() ? screen()->availableGeometry() : QRect();
        QRect frame({}, size());
        frame.moveCenter(available.center());
        move(frame.topLeft());
    }
    m_savesFrame = true;
}

void StudioWindow::frameChanged()
{
    if (m_savesFrame && isVisible())
        m_frameSave->start();
}

void StudioWindow::saveFrame()
{
    m_frameSave->stop();
    QSettings().setValue(kFrameKey, saveGeometry());
}

void StudioWindow::closeEvent(QCloseEvent *event)
{
    // The application goes on without its window; launching it again brings it back.
    if (m_frameSave->isActive())
        saveFrame();
    event->ignore();
    hide();
}

void StudioWindow::moveEvent(QMoveEvent *event)
{
    QMainWindow::moveEvent(event);
    frameChanged();
}

void StudioWindow::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    frameChanged();
}

} // namespace tavlo
