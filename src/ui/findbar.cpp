/*
 * Drives the web engine's text search from a small bar. Typing, the buttons and the keys all lead
 * to find(), which starts a search on the current page; the engine answers later through
 * onFound(), which fills in the count. The page is set by open(), and before that find() does
 * nothing.
 */
#include "findbar.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QWebEngineFindTextResult>
#include <QWebEnginePage>

namespace tavlo {

FindBar::FindBar(QWidget *parent)
    : QWidget(parent)
    , m_field(new QLineEdit(this))
    , m_count(new QLabel(this))
{
    setObjectName(QStringLiteral("findBar"));
    m_field->setObjectName(QStringLiteral("findField"));
    m_field->setPlaceholderText(tr("Find in page"));
    m_field->setAccessibleName(tr("Find in page"));
    m_field->setClearButtonEnabled(true);
    // Lets eventFilter() see the field's keys before the field handles them itself.
    m_field->installEventFilter(this);
    m_count->setObjectName(QStringLiteral("findCount"));
    m_count->setTextFormat(Qt::PlainText);
    auto *previous = new QPushButton(tr("Previous"), this);
    previous->setObjectName(QStringLiteral("findPrevious"));
    auto *next = new QPushButton(tr("Next"), this);
    next->setObjectName(QStringLiteral("findNext"));
    auto *done = new QPushButton(tr("Done"), this);
    done->setObjectName(QStringLiteral("findDone"));
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 4, 12, 4);
    layout->addWidget(m_field, 1);
    layout->addWidget(m_count);
    layout->addWidget(previous);
    layout->addWidget(next);
    layout->addWidget(done);
    // Each edit searches at once; emptying the field, also with its clear button, takes find()'s
    // branch that removes the highlight and the count.
    connect(m_field, &QLineEdit::textChanged, this, [this] { find(false); });
    connect(previous, &QPushButton::clicked, this, [this] { find(true); });
    connect(next, &QPushButton::clicked, this, [this] { find(false); });
    connect(done, &QPushButton::clicked, this, &FindBar::close);
    hide();
}

void FindBar::open(QWebEnginePage *page)
{
    // Connects once per page: a second connection to the same page would deliver each result
    // twice. On a switch, the old page is disconnected so that its late results do not reach the
    // count.
    if (m_page != page) {
        if (m_page)
            m_page->disconnect(this);
        m_page = page;
        connect(m_page, &QWebEnginePage::findTextFinished, this, &FindBar::onFound);
    }
    show();
    m_field->setFocus();
    m_field->selectAll();
    // close() cleared the highlight but left the text in the field, so reopening has to search for
    // it again.
    if (!m_field->text().isEmpty())
        find(false);
}

void FindBar::close()
{
    if (m_page)
        m_page->findText(QString()); // clears the highlight
    m_count->clear();
    hide();
}

void FindBar::find(bool backward)
{
    if (!m_page)
        return;
    if (m_field->text().isEmpty()) {
        m_page->findText(QString());
        m_count->clear();
        return;
    }
    m_page->findText(m_field->text(), backward ? QWebEnginePage::FindBackward : QWebEnginePage::FindFlags());
}

void FindBar::onFound(const QWebEngineFindTextResult &result)
{
    // Results arrive asynchronously. One that comes after the bar was closed or the field emptied
    // would put back a count that has just been cleared.
    if (!isVisible() || m_field->text().isEmpty())
        return;
    m_count->setText(result.numberOfMatches() == 0
                         ? tr("No matches")
                         : tr("%1 of %2").arg(result.activeMatch()).arg(result.numberOfMatches()));
}

bool FindBar::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_field && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Escape) {
            close();
            // Returning true ends the key press here, so neither the field nor a parent widget
            // acts on it as well.
            return true;
        }
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
            find(key->modifiers() & Qt::ShiftModifier);
            return true;
        }
        if (key->matches(QKeySequence::FindNext) || key->matches(QKeySequence::FindPrevious)) {
            // Both shortcuts land here, and the second match picks the direction: FindPrevious
            // searches backward, FindNext forward.
            find(key->matches(QKeySequence::FindPrevious));
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace tavlo
