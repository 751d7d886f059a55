#include "desktopplatform.h"

#include "ui/windowlog.h"

#include <QApplication>
#include <QComboBox>
#include <QDesktopServices>
#include <QDialog>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <QVBoxLayout>

namespace tavlo {

namespace {

// Where the token is kept, as the system calls it.
QString secretStoreName()
{
#ifdef Q_OS_MACOS
    return QObject::tr("Keychain");
#else
    return QObject::tr("keyring");
#endif
}

// The window alerts belong to: the application's main window, also while it is hidden or
// in the background.
QWidget *mainWindow()
{
    // The active window may itself be a dialog; a new alert then belongs to that one and opens
    // above it. With no active window and no main window the alert has no parent, which choose()
    // and informativeText() allow for.
    if (QWidget *active = QApplication::activeWindow())
        return active;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (qobject_cast<QMainWindow *>(widget))
            return widget;
    }
    return nullptr;
}

// The frame of an alert: a bold message, an informative text shown as plain text (it may
// hold a server's output) that scrolls when it is taller than half the screen, an optional
// field, and buttons in the order given.
class AlertDialog : public QDialog
{
public:
    AlertDialog(const QString &title, const QString &text, QWidget *field, const QStringList &buttons,
                Dialogs::Default byDefault = Dialogs::Default::First)
        : QDialog(mainWindow())
    {
        setWindowTitle(QObject::tr("Tavlo Studio"));
        setModal(true);
        auto *layout = new QVBoxLayout(this);
        auto *message = new QLabel(title);
        message->setObjectName(QStringLiteral("alertTitle"));
        QFont bold = message->font();
        bold.setBold(true);
        message->setFont(bold);
        message->setTextFormat(Qt::PlainText);
        layout->addWidget(message);
        if (!text.isEmpty())
            layout->addWidget(informativeText(text));
        if (field)
            layout->addWidget(field);
        auto *row = new QHBoxLayout;
        row->addStretch(1);
        for (qsizetype i = 0; i < buttons.size(); ++i) {
            auto *button = new QPushButton(buttons[i]);
            button->setObjectName(buttons[i]);
            button->setAutoDefault(false);
            button->setDefault(i == (byDefault == Dialogs::Default::First ? 0 : buttons.size() - 1));
            connect(button, &QPushButton::clicked, this, [this, i] { done(int(i) + 1); });
            row->addWidget(button);
        }
        layout->addLayout(row);
        layout->setSizeConstraint(QLayout::SetFixedSize);
    }

    // 1 for the first button; 0 when the dialog was closed without a choice.
    int choose()
    {
        if (lcWindow().isDebugEnabled()) {
            // Only the title and the button labels are logged; the informative text and what is
            // typed in the field are left out. The title label is found by its object name, so
            // that name must stay the same in both places.
            QStringList texts{findChild<QLabel *>(QStringLiteral("alertTitle"))->text()};
            for (const QPushButton *button : findChildren<QPushButton *>())
                texts << u'[' + button->text() + u']';
            qCDebug(lcWindow, "alert: %s", qUtf8Printable(texts.join(u' ')));
        }
        // An alert that comes while the window is hidden or in the background brings it forward.
        if (QWidget *owner = parentWidget()) {
            // Takes away the minimized flag alone, so a window that was maximized comes back
            // maximized.
            if (owner->isMinimized())
                owner->setWindowState(owner->windowState() & ~Qt::WindowMinimized);
            owner->show();
            owner->raise();
            owner->activateWindow();
        }
        activateWindow();
        return exec();
    }

private:
    QWidget *informativeText(const QString &text)
    {
        auto *label = new QLabel(text);
        label->setObjectName(QStringLiteral("alertText"));
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        int widest = 0;
        for (const QString &line : text.split(u'\n'))
            widest = std::max(widest, label->fontMetrics().horizontalAdvance(line));
        // The widest unwrapped line sets the width within limits: 100 pixels give 320, 400 give
        // 404, and 900 give 480 with the line wrapped.
        const int width = std::clamp(widest + 4, 320, 480);
        label->setFixedWidth(width);
        const int height = label->heightForWidth(width);
        const QScreen *screen = parentWidget() ? parentWidget()->screen() : QGuiApplication::primaryScreen();
        // On a screen with 1000 usable pixels the text gets at most 500 before it scrolls; 400
        // stands in when no screen is known.
        const int tallest = screen ? screen->availableGeometry().height() / 2 : 400;
        auto *scroll = new QScrollArea;
        scroll->setObjectName(QStringLiteral("alertScroll"));
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->setWidget(label);
        // The scroll bar takes its space from the viewport. Its width is added when the text will
        // scroll, as otherwise the bar would cover the ends of the lines, with no horizontal
        // scrolling to reach them.
        const int scrollBar = height > tallest ? scroll->style()->pixelMetric(QStyle::PM_ScrollBarExtent) : 0;
        scroll->setFixedSize(width + scrollBar, std::min(height, tallest));
        return scroll;
    }
};

} // namespace

bool WidgetDialogs::alert(const QString &title, const QString &text, const QStringList &buttons, Default byDefault)
{
    AlertDialog dialog(title, text, nullptr, buttons.isEmpty() ? QStringList{QObject::tr("OK")} : buttons, byDefault);
    return dialog.choose() == 1;
}

std::optional<QString> WidgetDialogs::askToken()
{
    auto *field = new QLineEdit;
    field->setEchoMode(QLineEdit::Password);
    field->setPlaceholderText(QObject::tr("Invite token"));
    field->setFixedWidth(320);
    AlertDialog dialog(QObject::tr("Invite token"),
                       QObject::tr("Paste the token you were sent. It lets this app get updates and read test "
                                   "lines. It is kept in your %1. Leave empty to remove it.")
                           .arg(secretStoreName()),
                       field, {QObject::tr("Save"), QObject::tr("Cancel")});
    field->setFocus();
    // Callers must tell two answers apart: nullopt means cancelled or closed, while an empty
    // string means Save was pressed on an empty field, which the text above describes as removing
    // the token.
    if (dialog.choose() != 1)
        return std::nullopt;
    return field->text();
}

std::optional<HostTarget> WidgetDialogs::askHost(const HostChoices &choices)
{
    auto *form = new QWidget;
    auto *layout = new QFormLayout(form);
    layout->setContentsMargins(0, 0, 0, 0);
    // The hosts connected to lately, then those of the ssh configuration; any other may be typed.
    auto *destination = new QComboBox(form);
    destination->setObjectName(QStringLiteral("hostDestination"));
    destination->setEditable(true);
    destination->setInsertPolicy(QComboBox::NoInsert);
    destination->setCompleter(nullptr); // what is typed stays as typed
    destination->addItems(choices.recent);
    QStringList configured;
    for (const QString &host : choices.configured) {
        if (!choices.recent.contains(host))
            configured << host;
    }
    if (!choices.recent.isEmpty() && !configured.isEmpty())
        destination->insertSeparator(destination->count());
    destination->addItems(configured);
    destination->setEditText(choices.suggested.destination);
    destination->lineEdit()->setPlaceholderText(QObject::tr("buildmac, me@10.1.2.3"));
    destination->setFixedWidth(320);
    auto *command = new QLineEdit(choices.suggested.command, form);
    command->setObjectName(QStringLiteral("hostCommand"));
    command->setPlaceholderText(QString::fromLatin1(kDefaultHostCommand));
    layout->addRow(QObject::tr("Host:"), destination);
    layout->addRow(QObject::tr("Command on the host:"), command);
    const QString connectTitle = QObject::tr("Connect");
    AlertDialog dialog(QObject::tr("Connect to Host"),
                       QObject::tr("The studio runs on the host, reached with your own ssh: its configuration, "
                                   "keys and agent. Give the host as you would give it to ssh."),
                       form, {connectTitle, QObject::tr("Cancel")});
    QPushButton *connectButton = dialog.findChild<QPushButton *>(connectTitle);
    // Each host its own command: a host connected to before brings its own, a new one the
    // default, unless the user typed one for it.
    bool commandTyped = false;
    QObject::connect(command, &QLineEdit::textEdited, &dialog, [&commandTyped] { commandTyped = true; });
    const auto hostChanged = [&](const QString &text) {
        const QString host = text.trimmed();
        connectButton->setEnabled(!host.isEmpty());
        if (choices.commands.contains(host)) {
            command->setText(choices.commands.value(host));
            commandTyped = false;
        } else if (!commandTyped) {
            command->setText(QString::fromLatin1(kDefaultHostCommand));
        }
    };
    connectButton->setEnabled(!choices.suggested.destination.trimmed().isEmpty());
    QObject::connect(destination, &QComboBox::editTextChanged, &dialog, hostChanged);
    destination->setFocus();
    if (dialog.choose() != 1)
        return std::nullopt;
    const QString typed = command->text().trimmed();
    return HostTarget{destination->currentText().trimmed(),
                      typed.isEmpty() ? QString::fromLatin1(kDefaultHostCommand) : typed};
}

std::optional<QString> WidgetDialogs::askLogin(const QString &host, const QString &prompt, LoginKind kind,
                                               QObject *withdrawn)
{
    // ssh's prompt as it is; the field hides a secret, and shows a code as it is typed.
    QLineEdit *field = nullptr;
    if (kind != LoginKind::Presence) {
        field = new QLineEdit;
        field->setObjectName(QStringLiteral("loginAnswer"));
        field->setEchoMode(kind == LoginKind::Secret ? QLineEdit::Password : QLineEdit::Normal);
        field->setAccessibleName(prompt.trimmed());
        field->setFixedWidth(320);
    }
    const QStringList buttons = kind == LoginKind::Presence ? QStringList{QObject::tr("Cancel")}
                                                            : QStringList{QObject::tr("OK"), QObject::tr("Cancel")};
    AlertDialog dialog(QObject::tr("Connecting to %1").arg(host), prompt.trimmed(), field, buttons);
    dialog.setObjectName(QStringLiteral("loginDialog"));
    if (withdrawn)
        QObject::connect(withdrawn, &QObject::destroyed, &dialog, [&dialog] { dialog.done(0); });
    if (field)
        field->setFocus();
    const int chosen = dialog.choose();
    if (kind == LoginKind::Presence || chosen != 1)
        return std::nullopt;
    QString typed = field->text();
    field->clear(); // nothing typed stays in the widget
    return typed;
}

std::optional<QStringList> WidgetDialogs::chooseFiles(FileChoice choice, const QString &suggested)
{
    QWidget *owner = QApplication::activeWindow();
    QStringList chosen;
    switch (choice) {
    case FileChoice::OneFile:
        if (const QString file = QFileDialog::getOpenFileName(owner); !file.isEmpty())
            chosen << file;
        break;
    case FileChoice::ManyFiles:
        chosen = QFileDialog::getOpenFileNames(owner);
        break;
    case FileChoice::Directory:
        if (const QString dir = QFileDialog::getExistingDirectory(owner); !dir.isEmpty())
            chosen << dir;
        break;
    case FileChoice::SaveFile:
        if (const QString file = QFileDialog::getSaveFileName(owner, {}, suggested); !file.isEmpty())
            chosen << file;
        break;
    }
    // A cancelled file dialog leaves the list empty in all four cases, so this one check covers
    // them; a returned list has at least one entry.
    if (chosen.isEmpty())
        return std::nullopt;
    return chosen;
}

void WidgetDialogs::dismissAll()
{
    // Each one's own wait ends once the one above it has returned.
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        // reject() makes exec() return 0, so a waiting alert() answers false and a waiting
        // askToken() nullopt, as if the user had closed them.
        if (auto *dialog = qobject_cast<QDialog *>(widget); dialog && dialog->isVisible() && dialog->isModal())
            dialog->reject();
    }
}

void SystemDesktop::openUrl(const QUrl &url)
{
    QDesktopServices::openUrl(url);
}

} // namespace tavlo
