#pragma once

#include <QPointer>
#include <QWidget>

class QLabel;
class QLineEdit;
class QWebEngineFindTextResult;
class QWebEnginePage;

namespace tavlo {

// Find in page: a text field, "N of M" from the engine's result, Enter or Find Next for the
// next match, Shift+Enter or Find Previous for the one before, Esc to close it and clear the
// highlight.
class FindBar : public QWidget
{
    Q_OBJECT

public:
    explicit FindBar(QWidget *parent = nullptr);

    // Shows the bar for `page`, with its text selected, ready to type.
    void open(QWebEnginePage *page);
    void close();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void find(bool backward);
    void onFound(const QWebEngineFindTextResult &result);

    QPointer<QWebEnginePage> m_page; // the window's page may be replaced by another place's
    QLineEdit *m_field;
    QLabel *m_count;
};

} // namespace tavlo
