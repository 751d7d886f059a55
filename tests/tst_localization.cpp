// The desktop's language and colours: every shipped language has every text, its menus keep
// unique accelerators and the standard shortcuts, Qt's own texts follow the language, the real
// binary speaks German on a German desktop while its log stays English, and the window follows
// the desktop portal's colour scheme (a stand-in on the test's own bus), the page too.
#include "app/application.h"
#include "app/studio.h"
#include "app/studioplace.h"
#include "server/preflight.h"
#include "support/desktopstandins.h"
#include "support/fixtureresources.h"
#include "support/studiofixture.h"
#include "support/testmain.h"
#include "ui/colorscheme.h"
#include "ui/labels.h"
#include "ui/mainmenu.h"
#include "ui/studiowindow.h"
#include "update/updateoutcome.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTranslator>
#include <QXmlStreamReader>

#include <csignal>

using namespace tavlo;
using namespace tavlo::test;

namespace {

struct Message
{
    QString context;
    QString source;
    QString translation;
    bool finished = false;
};

QList<Message> messagesOf(const QString &tsFile)
{
    QList<Message> messages;
    QFile file(tsFile);
    if (!file.open(QIODevice::ReadOnly))
        return messages;
    QXmlStreamReader xml(&file);
    QString context;
    Message message;
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement())
            continue;
        if (xml.name() == u"name") {
            context = xml.readElementText();
        } else if (xml.name() == u"message") {
            message = {context, {}, {}, false};
        } else if (xml.name() == u"source") {
            message.source = xml.readElementText();
        } else if (xml.name() == u"translation") {
            const QString type = xml.attributes().value(QStringLiteral("type")).toString();
            message.finished = type.isEmpty();
            message.translation = xml.readElementText();
            if (type != u"vanished" && type != u"obsolete")
                messages << message;
        }
    }
    return messages;
}

QStringList placeholders(const QString &text)
{
    QStringList found;
    static const QRegularExpression placeholder(QStringLiteral("%\\d+"));
    for (const QRegularExpressionMatch &match : placeholder.globalMatch(text))
        found << match.captured();
    found.sort();
    return found;
}

// Each menu: its title, then its items' texts.
QList<QStringList> menus(const MainMenu &menu)
{
    QList<QStringList> all;
    for (const QAction *title : menu.menuBar()->actions()) {
        QStringList items{title->text()};
        for (const QAction *item : title->menu()->actions()) {
            if (!item->isSeparator())
                items << item->text();
        }
        all << items;
    }
    return all;
}

} // namespace

class TestLocalization : public QObject, private StudioFixture
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QCOMPARE(QLocale().language(), QLocale::C); } // the tests' own language: English

    // The page prefers dark colours when the desktop did as the engine started, and the
    // window's palette follows the desktop's changes. (First: the engine starts once a process.)
    void theWindowFollowsTheDesktopsColours()
    {
        configurePool();
        PortalSettingsStandIn portal(1); // dark
        setUpStudio();
        const QPalette platform = QGuiApplication::palette();
        QVERIFY(!isDark(platform));
        auto *scheme = studio().findChild<DesktopColorScheme *>("colorScheme");
        QTRY_VERIFY(scheme && scheme->known());
        setServerBehaviour({{"listen", true}});
        launchAndWaitForPage();
        QVERIFY(isDark(QGuiApplication::palette()));
        QVERIFY(isDark(mainWindow()->palette()));
        // The bar's secondary text stays readable: light on dark.
        auto *bar = find<QLabel>("barLabel");
        QVERIFY(bar->palette().color(QPalette::WindowText).lightness() > 128);
        QCOMPARE(js("matchMedia('(prefers-color-scheme: dark)').matches"), QVariant(true));

        portal.change(2); // light
        QTRY_VERIFY(!isDark(QGuiApplication::palette()));
        QCOMPARE(QGuiApplication::palette(), platform);
        QTRY_VERIFY(bar->palette().color(QPalette::WindowText).lightness() < 128);
        portal.change(1);
        QTRY_VERIFY(isDark(QGuiApplication::palette()));
        // Another of the desktop's settings, whose value would read as "light": not the scheme.
        portal.changeOther("org.freedesktop.appearance", "contrast", 2);
        portal.changeOther("org.gnome.desktop.interface", "color-scheme", 2);
        QTest::qWait(300);
        QVERIFY(isDark(QGuiApplication::palette()));
        portal.change(0); // no preference: the platform's
        QTRY_COMPARE(QGuiApplication::palette(), platform);
        tearDownStudio();
    }

    void paletteFor_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<int>("scheme");
        QTest::newRow("1 prefers dark") << QVariant(1u) << int(ColorScheme::Dark);
        QTest::newRow("2 prefers light") << QVariant(2u) << int(ColorScheme::Light);
        QTest::newRow("0 no preference") << QVariant(0u) << int(ColorScheme::NoPreference);
        QTest::newRow("7: no preference") << QVariant(7u) << int(ColorScheme::NoPreference);
        QTest::newRow("text: no preference") << QVariant("dark") << int(ColorScheme::NoPreference);
    }
    void paletteFor()
    {
        QFETCH(QVariant, value);
        QTEST(int(colorSchemeOf(value)), "scheme");
        const QPalette light = QGuiApplication::palette();
        QPalette alreadyDark = light;
        alreadyDark.setColor(QPalette::Window, Qt::black);
        alreadyDark.setColor(QPalette::WindowText, Qt::white);
        const ColorScheme scheme = colorSchemeOf(value);
        QCOMPARE(isDark(tavlo::paletteFor(scheme, light)), scheme == ColorScheme::Dark);
        QCOMPARE(tavlo::paletteFor(scheme, alreadyDark), alreadyDark); // the platform's own dark stays
    }

    // Every text of the code, as lupdate finds it now, has a finished translation with the same
    // placeholders in every shipped language.
    void everyTextIsTranslated_data()
    {
        QTest::addColumn<QString>("language");
        for (const char *language : {"de", "fr", "es"})
            QTest::newRow(language) << QString(language);
    }
    void everyTextIsTranslated()
    {
        QFETCH(QString, language);
        QTemporaryDir work;
        const QString ts = work.filePath("tavlo_" + language + ".ts");
        QVERIFY(QFile::copy(TAVLO_SOURCE_DIR "/translations/tavlo_" + language + ".ts", ts));
        QProcess lupdate;
        lupdate.start(TAVLO_LUPDATE, {"-no-obsolete", "-locations", "none", TAVLO_SOURCE_DIR "/src", "-ts", ts});
        QVERIFY(lupdate.waitForFinished(60'000));
        QCOMPARE(lupdate.exitCode(), 0);
        const QList<Message> messages = messagesOf(ts);
        QVERIFY(messages.size() > 100);
        for (const Message &message : messages) {
            const QString where = message.context + ": " + message.source;
            QVERIFY2(message.finished && !message.translation.isEmpty(), qPrintable("untranslated: " + where));
            QVERIFY2(placeholders(message.translation) == placeholders(message.source),
                     qPrintable("placeholders differ: " + where + " -> " + message.translation));
        }
    }

    // The menus in every language: each menu's accelerators unique, the shortcuts the standard
    // ones, whatever the texts.
    void theMenusInEveryLanguage_data() { everyTextIsTranslated_data(); }
    void theMenusInEveryLanguage()
    {
        QFETCH(QString, language);
        const MainMenu english;
        QTranslator translator;
        QVERIFY(translator.load(":/translations/tavlo_" + language + ".qm"));
        QCoreApplication::installTranslator(&translator);
        const MainMenu translated;
        QCoreApplication::removeTranslator(&translator);
        const QList<QStringList> texts = menus(translated);
        QCOMPARE(texts.size(), menus(english).size());
        QVERIFY(texts != menus(english));
        for (const QStringList &menu : texts) {
            QSet<QKeySequence> accelerators;
            for (const QString &text : menu.mid(1)) {
                const QKeySequence accelerator = QKeySequence::mnemonic(text);
                QVERIFY2(accelerator.isEmpty() || !accelerators.contains(accelerator),
                         qPrintable(menu[0] + ": " + text));
                accelerators.insert(accelerator);
            }
        }
        for (int command = 0; command <= int(MenuCommand::StudioHome); ++command) {
            QAction *before = english.action(MenuCommand(command));
            QAction *after = translated.action(MenuCommand(command));
            QVERIFY(before && after);
            QCOMPARE(after->shortcuts(), before->shortcuts());
        }
    }

    // Qt's own texts follow the language: its dialogs' buttons, and the page's context menu
    // where Qt ships the web engine's (not French in Qt 6.4's packages).
    void qtsOwnTextsFollow_data()
    {
        QTest::addColumn<QStringList>("languages");
        QTest::addColumn<QString>("cancel"); // a dialog's standard button
        QTest::addColumn<QString>("copy"); // the page's context menu
        QTest::newRow("German") << QStringList{"de-DE"} << "Abbrechen"
                                << "Kopieren";
        // Qt 6.4's Spanish and French translations of the engine lack its context menu.
        QTest::newRow("Spanish") << QStringList{"es-ES"} << "Cancelar"
                                 << "Copy";
        QTest::newRow("French") << QStringList{"fr-FR"} << "Annuler"
                                << "Copy";
        QTest::newRow("English") << QStringList{"en-US"} << "Cancel"
                                 << "Copy";
        // A list decides by its first language spoken here, for every text alike.
        QTest::newRow("French, then German") << QStringList{"fr-FR", "de-DE"} << "Annuler"
                                             << "Copy";
        QTest::newRow("English, then German") << QStringList{"en-US", "de"} << "Cancel"
                                              << "Copy";
        QTest::newRow("Portuguese, then German") << QStringList{"pt-BR", "de-AT"} << "Abbrechen"
                                                 << "Kopieren";
    }
    void qtsOwnTextsFollow()
    {
        QFETCH(QStringList, languages);
        const Speaking speaking(languages);
        QTEST(QCoreApplication::translate("QPlatformTheme", "Cancel"), "cancel");
        QTEST(QCoreApplication::translate("RenderViewContextMenuQt", "Copy"), "copy");
    }

    // A countdown that wraps keeps its number and unit on one line, in every language: the
    // host's note with reasons of every length, so that its lines break at every place near
    // the end, never leaves the unit alone on the last line it draws.
    void aCountdownThatWrapsKeepsItsUnit_data()
    {
        QTest::addColumn<QString>("language");
        for (const char *language : {"en", "de", "fr", "es"})
            QTest::newRow(language) << QString(language);
    }
    void aCountdownThatWrapsKeepsItsUnit()
    {
        QFETCH(QString, language);
        QTranslator translator;
        if (language != "en") {
            QVERIFY(translator.load(":/translations/tavlo_" + language + ".qm"));
            QCoreApplication::installTranslator(&translator);
        }
        const auto unload = qScopeGuard([&] { QCoreApplication::removeTranslator(&translator); });
        configurePool();
        setUpStudio();
        const auto down = qScopeGuard([&] { tearDownStudio(); });
        setServerBehaviour({{"exitCode", 0}});
        launch();
        auto *window = qobject_cast<StudioWindow *>(mainWindow());
        QVERIFY(window);
        int wrapped = 0;
        for (int length = 1; length <= 70; ++length) {
            const QString reason = "ssh: connect to host " + QString(length, 'h') + " port 22: Connection refused";
            window->showHostLoss("buildhost", reason, QDeadlineTimer(std::chrono::minutes(1)), true);
            QCoreApplication::sendPostedEvents(); // the layouts
            auto *text = find<QLabel>("hostNoteText");
            QVERIFY(text->height() >= text->heightForWidth(text->width()));
            // The lines as drawn: bands of rows with ink, and how wide the last one's ink is.
            const QImage picture = text->grab().toImage();
            const QRgb paper = picture.pixel(0, 0);
            QList<std::pair<int, int>> lines; // each line's ink from left to right
            bool inLine = false;
            for (int y = 0; y < picture.height(); ++y) {
                int left = picture.width(), right = -1;
                for (int x = 0; x < picture.width(); ++x) {
                    if (qAbs(qGray(picture.pixel(x, y)) - qGray(paper)) > 48) {
                        left = std::min(left, x);
                        right = x;
                    }
                }
                if (right < 0) {
                    inLine = false;
                    continue;
                }
                if (!inLine)
                    lines << std::pair(left, right);
                inLine = true;
                lines.back() = {std::min(lines.back().first, left), std::max(lines.back().second, right)};
            }
            QVERIFY2(lines.size() >= 2, qPrintable(text->text()));
            wrapped += lines.size() > 2;
            const int last = lines.back().second - lines.back().first + 1;
            QVERIFY2(last > text->fontMetrics().horizontalAdvance("s.") * 3 / 2,
                     qPrintable(QString("the last line is %1 pixels wide: %2").arg(last).arg(text->text())));
        }
        QVERIFY(wrapped > 10);
    }

    // What the updater, the host program and the checks before the launch name by its kind is
    // worded in the window's language, with its version; what the studio or a tool said stays
    // as it came.
    void theWindowWordsWhatOthersName_data()
    {
        QTest::addColumn<QStringList>("languages");
        QTest::addColumn<QString>("rejected"); // the bar's note for an update that failed here before
        QTest::addColumn<QString>("ended"); // why the studio on a host ended
        QTest::addColumn<QString>("hostNote"); // the note a host's check left
        QTest::addColumn<QString>("oldNode"); // the local check's alert on a Node.js too old
        QTest::addColumn<QString>("poolSlow"); // ... on a pool tool that did not finish
        QTest::addColumn<QString>("refused"); // a host's refusal of Use Previous Version
        QTest::newRow("German")
            << QStringList{"de-DE"}
            << "Update 1.1.0 ließ sich auf diesem Computer nicht starten und wird nicht verwendet."
            << "es endete mit einem Fehler:\nError: boom"
            << "Update 1.1.0 ließ sich auf buildhost nicht starten und wird nicht verwendet."
            << "Tavlo Studio führt Studio mit Node.js 18 oder neuer unter /opt/node aus, dort ist aber Version "
               "v16.20.0 "
               "installiert. Installieren Sie Node.js 18 oder neuer (das Paket nodejs) und öffnen Sie Tavlo Studio "
               "dann "
               "erneut."
            << "Das Werkzeug für den Simulator-Pool ist nicht innerhalb von 90 Sekunden fertig geworden.\nworking\n"
            << "Studio auf buildhost läuft in seiner eingebauten Version: Es gibt keine frühere, zu der es zurückgehen "
               "könnte.";
        QTest::newRow("French")
            << QStringList{"fr-FR"}
            << "La mise à jour 1.1.0 n’a pas pu démarrer sur cet ordinateur et n’est pas utilisée."
            << "il s’est terminé sur une erreur :\nError: boom"
            << "La mise à jour 1.1.0 n’a pas pu démarrer sur buildhost et n’est pas utilisée."
            << "Tavlo Studio exécute Studio avec Node.js 18 ou une version plus récente, situé à /opt/node, qui est en "
               "version v16.20.0. Installez Node.js 18 ou une version plus récente (le paquet nodejs), puis rouvrez "
               "Tavlo Studio."
            << "L’outil du pool de simulateurs n’a pas terminé en 90 secondes.\nworking\n"
            << "Studio sur buildhost exécute sa version intégrée : il n’y en a pas de plus ancienne à laquelle "
               "revenir.";
        QTest::newRow("Spanish")
            << QStringList{"es-ES"} << "La actualización 1.1.0 no pudo iniciarse en este ordenador y no se usa."
            << "terminó con un error:\nError: boom"
            << "La actualización 1.1.0 no pudo iniciarse en buildhost y no se usa."
            << "Tavlo Studio ejecuta Studio con Node.js 18 o posterior en /opt/node, que tiene la versión v16.20.0. "
               "Instale Node.js 18 o posterior (el paquete nodejs) y vuelva a abrir Tavlo Studio."
            << "La herramienta del grupo de simuladores no terminó en 90 segundos.\nworking\n"
            << "Studio en buildhost ejecuta su versión integrada: no hay ninguna anterior a la que volver.";
    }
    void theWindowWordsWhatOthersName()
    {
        QFETCH(QStringList, languages);
        const Speaking speaking(languages);
        const CheckResult rejected = checkResult(
            R"({"status":"rejected","version":"1.1.0","cause":"failed-to-start","reason":"Update 1.1.0 failed to start on this computer and is not used."})");
        QTEST(updateOutcome(rejected, false, "1.0.0").note, "rejected");
        const HostState ended{.state = StudioState::Failed,
                              .why = "Studio stopped with an error:\nError: boom",
                              .failure = {StudioFailure::EndedWithError, "Error: boom"}};
        QTEST(HostPlace::failureText(ended), "ended");
        const CheckFound found{.kind = CheckFound::Rejected,
                               .version = "1.1.0",
                               .reason = "Update 1.1.0 failed to start on this computer and is not used.",
                               .cause = "failed-to-start"};
        QTEST(HostPlace::noteText(found.reason, found, "buildhost"), "hostNote");
        const PreflightFailure oldNode{.kind = PreflightFailure::NodeUnusable,
                                       .text = "Tavlo Studio runs Studio with Node.js 18 or newer at /opt/node, …",
                                       .detail = "v16.20.0",
                                       .node = "/opt/node"};
        QTEST(Studio::checksText(oldNode), "oldNode");
        const PreflightFailure poolSlow{.kind = PreflightFailure::PoolNotSetUp,
                                        .text = "The simulator pool tool did not finish within 90 seconds.\nworking\n",
                                        .detail = "working\n",
                                        .waited = 90};
        QTEST(Studio::checksText(poolSlow), "poolSlow");
        HostEvent refusal;
        refusal.kind = HostEvent::Error;
        refusal.text = "the built-in version runs: there is no earlier one to go back to";
        refusal.refusal = HostRefusal::NoEarlierVersion;
        QTEST(HostPlace::refusalText(refusal, "buildhost"), "refused");
    }

    // The real binary on a German desktop: its menus and questions in German, its log in English.
    void theRealBinarySpeaksTheDesktopsLanguage()
    {
        configurePool();
        setUpStudio();
        const auto run = [&](const QString &xcrun, const QString &until, const QString &lang = "de_DE.UTF-8",
                             const QString &language = {}) -> QString {
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert("TAVLO_RESOURCES", m_res->res());
            env.insert("TAVLO_XCRUN", xcrun);
            env.insert("LANG", lang);
            if (language.isEmpty())
                env.remove("LANGUAGE");
            else
                env.insert("LANGUAGE", language);
            env.insert("QT_LOGGING_RULES", "tavlo.window.debug=true");
            QProcess app;
            app.setProcessEnvironment(env);
            app.setProcessChannelMode(QProcess::MergedChannels);
            app.start(TAVLO_APP_BINARY, QStringList{});
            QString said;
            [&] { QTRY_VERIFY_WITH_TIMEOUT((said += QString::fromUtf8(app.readAll())).contains(until), 30'000); }();
            ::kill(pid_t(app.processId()), SIGTERM);
            app.waitForFinished(15'000);
            return said + QString::fromUtf8(app.readAll());
        };
        // The checks fail: a question in German, under German menus.
        QString said = run("/bin/false", "tavlo.window: alert:");
        QVERIFY2(said.contains("tavlo.window: menus: Tavlo Studio | Bearbeiten | Ansicht | Fenster | Hilfe\n"),
                 qPrintable(said));
        QVERIFY2(said.contains("tavlo.window: alert: Xcode wird benötigt [App Store öffnen] [Schließen]\n"),
                 qPrintable(said));
        // A studio that ends badly: told in German, logged in English.
        setServerBehaviour({{"listen", true}, {"endAfterMs", 1500}, {"exitCode", 3}});
        said = run("/bin/true", "tavlo.window: alert: Studio wurde beendet");
        QVERIFY2(said.contains("tavlo.window: overlay: Studio wurde beendet.\n"), qPrintable(said));
        const QString log = logText();
        for (const char *line : {"start port ", "studio exited: status 3 reason 1\n", "stop() called by app\n"})
            QVERIFY2(log.contains(line), qPrintable(log));
        QVERIFY2(!log.contains("Studio wurde") && !log.contains("beendet"), qPrintable(log));
        // An English-first user with German second: English throughout.
        said = run("/bin/false", "tavlo.window: alert:", "en_US.UTF-8", "en_US:de");
        QVERIFY2(said.contains("tavlo.window: menus: Tavlo Studio | Edit | View | Window | Help\n"), qPrintable(said));
        QVERIFY2(said.contains("tavlo.window: alert: Xcode is needed [Open App Store] [Close]\n"), qPrintable(said));
        tearDownStudio();
    }
};

TAVLO_GUI_TEST_MAIN(TestLocalization)
#include "tst_localization.moc"
