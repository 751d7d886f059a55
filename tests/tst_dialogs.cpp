// The real dialogs: buttons in the order given, the first one's answer, the masked token field.
#include "support/testmain.h"
#include "ui/desktopplatform.h"

#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

using namespace tavlo;

Q_DECLARE_METATYPE(tavlo::Dialogs::Default)

namespace {

// Once the modal dialog is up, lets `act` work on it.
void whenDialogShows(std::function<void(QDialog *)> act)
{
    // Call this before the blocking call that opens the dialog: the zero timer can only fire once
    // an event loop runs, which here is the dialog's own. With qApp as context, the callback runs
    // in the application's thread.
    QTimer::singleShot(0, qApp, [act] {
        auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        // No modal dialog is active yet, so the wait is queued again for a later pass of the event
        // loop instead of handing `act` a null pointer.
        if (!dialog) {
            whenDialogShows(act);
            return;
        }
        act(dialog);
    });
}

// Looks the button up by object name, not by its visible text, so a dialog has to name each button
// after its title for this to find it.
void press(QDialog *dialog, const QString &title)
{
    QPushButton *button = dialog->findChild<QPushButton *>(title);
    QVERIFY2(button, qPrintable(title));
    button->click();
}

QStringList buttonTitles(QDialog *dialog)
{
    QList<QPushButton *> buttons = dialog->findChildren<QPushButton *>();
    // findChildren follows the object tree, which need not match the layout, so sorting by x gives
    // the titles from left to right as the user sees them.
    std::sort(buttons.begin(), buttons.end(), [](auto *a, auto *b) { return a->x() < b->x(); });
    QStringList titles;
    for (QPushButton *button : buttons)
        titles << button->text();
    return titles;
}

} // namespace

class TestDialogs : public QObject
{
    Q_OBJECT

    WidgetDialogs m_dialogs;

private Q_SLOTS:
    void alertAnswersTrueForTheFirstButtonOnly_data()
    {
        // clang-format off
        QTest::addColumn<QStringList>("buttons");
        QTest::addColumn<QString>("pressed");
        QTest::addColumn<bool>("answer");
        QTest::newRow("Close") << QStringList{"Open App Store", "Close"} << "Close" << false;
        QTest::newRow("Open App Store") << QStringList{"Open App Store", "Close"} << "Open App Store" << true;
        QTest::newRow("Quit before Cancel") << QStringList{"Quit", "Cancel"} << "Quit" << true;
        // An empty list still gives one button, OK, and as the first button it answers true.
        QTest::newRow("the default: one OK") << QStringList{} << "OK" << true;
        // clang-format on
    }
    void alertAnswersTrueForTheFirstButtonOnly()
    {
        QFETCH(QStringList, buttons);
        QFETCH(QString, pressed);
        QStringList shown;
        QString informative;
        // The handler is queued first because alert() blocks until a button is pressed; the locals
        // it captures by reference are filled by the time alert() returns.
        whenDialogShows([&](QDialog *dialog) {
            shown = buttonTitles(dialog);
            for (QLabel *label : dialog->findChildren<QLabel *>()) {
                // text() returns the same source string whether the label renders markup or not,
                // so the format is checked as well. A label that isn't plain text leaves
                // `informative` empty and fails the comparison below.
                if (label->text().startsWith("<b>"))
                    informative = label->textFormat() == Qt::PlainText ? label->text() : QString();
            }
            press(dialog, pressed);
        });
        QTEST(m_dialogs.alert("Title", "<b>the server's own words</b>", buttons), "answer");
        QCOMPARE(shown, buttons.isEmpty() ? QStringList{"OK"} : buttons);
        QCOMPARE(informative, "<b>the server's own words</b>"); // shown as it is, not as markup
    }

    // Enter chooses the default: the first button, or Cancel in a question that ends something.
    void enterChoosesTheDefaultButton_data()
    {
        QTest::addColumn<QStringList>("buttons");
        QTest::addColumn<Dialogs::Default>("byDefault");
        QTest::addColumn<bool>("answer");
        QTest::newRow("OK") << QStringList{"OK"} << Dialogs::Default::First << true;
        QTest::newRow("Quit, Cancel") << QStringList{"Quit", "Cancel"} << Dialogs::Default::Last << false;
        QTest::newRow("Trust and Connect, Cancel")
            << QStringList{"Trust and Connect", "Cancel"} << Dialogs::Default::Last << false;
    }
    void enterChoosesTheDefaultButton()
    {
        QFETCH(QStringList, buttons);
        QFETCH(Dialogs::Default, byDefault);
        QString defaultButton;
        whenDialogShows([&](QDialog *dialog) {
            for (QPushButton *button : dialog->findChildren<QPushButton *>()) {
                if (button->isDefault())
                    defaultButton = button->text();
            }
            QTest::keyClick(dialog, Qt::Key_Return);
            if (dialog->isVisible()) // Enter chose nothing: the test says so, and ends the dialog
                dialog->reject();
        });
        QTEST(m_dialogs.alert("Title", "Text", buttons, byDefault), "answer");
        QCOMPARE(defaultButton, byDefault == Dialogs::Default::First ? buttons.first() : buttons.last());
    }

    void aLongTextScrollsWithinTheScreen()
    {
        QString output;
        for (int i = 0; i < 400; ++i)
            output += "line " + QString::number(i) + " of a server's output\n";
        QRect frame;
        QRect screen;
        QString readable;
        whenDialogShows([&](QDialog *dialog) {
            // Geometry is read before the press, while the dialog is still on screen;
            // frameGeometry includes the title bar, so the whole window has to fit.
            frame = dialog->frameGeometry();
            screen = dialog->screen()->availableGeometry();
            readable = dialog->findChild<QLabel *>("alertText")->text();
            press(dialog, "OK");
        });
        m_dialogs.alert("Studio stopped", output, {"OK"});
        QVERIFY2(frame.height() <= screen.height(), qPrintable(QString::number(frame.height())));
        QCOMPARE(readable, output); // all of it, scrolled to
    }

    void alertsBelongToTheWindowAndBringItForward()
    {
        QMainWindow window;
        window.showMinimized();
        QWidget *owner = nullptr;
        // Both start at the failing value, so the test can't pass unless the handler has run.
        bool minimized = true;
        whenDialogShows([&](QDialog *dialog) {
            owner = dialog->parentWidget();
            minimized = window.isMinimized();
            press(dialog, "OK");
        });
        // No window is passed in, so the dialogs have to find the open main window themselves.
        m_dialogs.alert("Token revoked.", "The hub refused the token.", {"OK"});
        QCOMPARE(owner, &window);
        QVERIFY(!minimized);
    }

    void tokenDialogIsMaskedAndGivesWhatWasTyped()
    {
        whenDialogShows([](QDialog *dialog) {
            auto *field = dialog->findChild<QLineEdit *>();
            QVERIFY(field);
            QCOMPARE(field->echoMode(), QLineEdit::Password);
            QCOMPARE(field->placeholderText(), "Invite token");
            QVERIFY(field->text().isEmpty()); // a stored token is never shown
            QCOMPARE(buttonTitles(dialog), (QStringList{"Save", "Cancel"}));
            // The outer spaces show that askToken() returns the text untrimmed.
            QTest::keyClicks(field, " t0k3n ");
            press(dialog, "Save");
        });
        QCOMPARE(m_dialogs.askToken(), std::optional<QString>(" t0k3n "));

        whenDialogShows([](QDialog *dialog) {
            QTest::keyClicks(dialog->findChild<QLineEdit *>(), "typed, then cancelled");
            press(dialog, "Cancel");
        });
        // Cancel gives no value at all, even though text was typed, which keeps it distinct from
        // saving an empty string.
        QCOMPARE(m_dialogs.askToken(), std::nullopt);
    }

    // Connect to Host… offers the recent hosts, then the ssh configuration's; each host brings
    // its own command, a new one the default; Connect is off while the host is empty.
    void hostDialogOffersTheHostsWithTheirCommands()
    {
        const Dialogs::HostChoices choices{
            .suggested = {"buildmac", "/opt/tavlo/bin/tavlo-studio-host"},
            .recent = {"buildmac", "me@10.1.2.3"},
            .commands = {{"buildmac", "/opt/tavlo/bin/tavlo-studio-host"}, {"me@10.1.2.3", "tavlo-studio-host"}},
            .configured = {"me@10.1.2.3", "ci-mac"},
        };
        QStringList offered;
        QStringList commands;
        bool connectWhileEmpty = true;
        bool stayedOpen = false;
        whenDialogShows([&](QDialog *dialog) {
            auto *host = dialog->findChild<QComboBox *>("hostDestination");
            auto *command = dialog->findChild<QLineEdit *>("hostCommand");
            for (int i = 0; i < host->count(); ++i)
                offered << host->itemText(i);
            commands << command->text();
            host->setCurrentIndex(host->findText("me@10.1.2.3"));
            commands << command->text();
            host->lineEdit()->selectAll();
            QTest::keyClick(host->lineEdit(), Qt::Key_Backspace);
            connectWhileEmpty = dialog->findChild<QPushButton *>("Connect")->isEnabled();
            QTest::keyClick(host->lineEdit(), Qt::Key_Return);
            stayedOpen = dialog->isVisible(); // nothing typed is lost
            QTest::keyClicks(host->lineEdit(), "newhost");
            commands << command->text();
            host->setCurrentIndex(host->findText("buildmac"));
            commands << command->text();
            host->setEditText("other");
            command->clear();
            QTest::keyClicks(command, "~/bin/tavlo-studio-host");
            host->setEditText(" typed ");
            commands << command->text(); // what the user typed stays
            QTest::keyClick(host->lineEdit(), Qt::Key_Return);
        });
        const std::optional<HostTarget> chosen = m_dialogs.askHost(choices);
        QCOMPARE(offered, (QStringList{"buildmac", "me@10.1.2.3", "", "ci-mac"})); // a separator between
        QCOMPARE(commands, (QStringList{"/opt/tavlo/bin/tavlo-studio-host", "tavlo-studio-host", "tavlo-studio-host",
                                        "/opt/tavlo/bin/tavlo-studio-host", "~/bin/tavlo-studio-host"}));
        QVERIFY(!connectWhileEmpty);
        QVERIFY(stayedOpen);
        QCOMPARE(chosen, (std::optional<HostTarget>(HostTarget{"typed", "~/bin/tavlo-studio-host"})));
    }

    // ssh's prompt as ssh words it: hidden for a secret, in the clear for a code, no field for
    // a touch; a prompt ssh withdraws closes by itself.
    void loginDialogShowsSshsPrompt_data()
    {
        QTest::addColumn<int>("kind"); // LoginKind
        QTest::addColumn<int>("echo"); // QLineEdit::EchoMode, or -1: no field
        QTest::newRow("secret") << int(LoginKind::Secret) << int(QLineEdit::Password);
        QTest::newRow("code") << int(LoginKind::Code) << int(QLineEdit::Normal);
        QTest::newRow("presence") << int(LoginKind::Presence) << -1;
    }
    void loginDialogShowsSshsPrompt()
    {
        QFETCH(int, kind);
        QFETCH(int, echo);
        const QString prompt = QStringLiteral("Enter passphrase for key '/home/me/.ssh/id_ed25519': ");
        QObject withdrawn;
        whenDialogShows([&](QDialog *dialog) {
            QCOMPARE(dialog->findChild<QLabel *>("alertTitle")->text(), "Connecting to buildmac");
            QCOMPARE(dialog->findChild<QLabel *>("alertText")->text(), prompt.trimmed());
            auto *field = dialog->findChild<QLineEdit *>("loginAnswer");
            if (echo < 0) {
                QVERIFY(!field);
                QCOMPARE(buttonTitles(dialog), (QStringList{"Cancel"}));
                return press(dialog, "Cancel");
            }
            QVERIFY(field);
            QCOMPARE(int(field->echoMode()), echo);
            QCOMPARE(buttonTitles(dialog), (QStringList{"OK", "Cancel"}));
            QTest::keyClicks(field, "s3cret");
            QTest::keyClick(field, Qt::Key_Return); // the answer's default
        });
        const std::optional<QString> typed = m_dialogs.askLogin("buildmac", prompt, LoginKind(kind), &withdrawn);
        QCOMPARE(typed, echo < 0 ? std::nullopt : std::optional<QString>("s3cret"));

        // Withdrawn while it is shown: it closes by itself.
        auto *gone = new QObject;
        whenDialogShows([gone](QDialog *) { delete gone; });
        QCOMPARE(m_dialogs.askLogin("buildmac", prompt, LoginKind(kind), gone), std::nullopt);
        QVERIFY(!QApplication::activeModalWidget());
    }
};

TAVLO_GUI_TEST_MAIN(TestDialogs)
#include "tst_dialogs.moc"
