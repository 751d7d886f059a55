/*
 * Sorts the arguments into an answer to print at once or nothing, which lets the launch go on. The
 * parser learns two options of its own plus the toolkit's, the latter only so that they do not
 * count as errors. The arguments before --webEngineArgs are parsed, then the outcomes are tested
 * in a fixed order: parse error, stray argument, version, help. No application object is needed
 * for this.
 */
#include "commandline.h"

#include <QCommandLineParser>

namespace tavlo {

namespace {

// Options QGuiApplication and QApplication take for themselves.
const char *const kQtOptionsWithValue[] = {"platform",
                                           "platformpluginpath",
                                           "platformtheme",
                                           "plugin",
                                           "qmljsdebugger",
                                           "qwindowgeometry",
                                           "qwindowtitle",
                                           "qwindowicon",
                                           "display",
                                           "geometry",
                                           "style",
                                           "stylesheet",
                                           "session",
                                           "name",
                                           "title",
                                           "visual",
                                           "im",
                                           "inputstyle"};
// These take no value, and an option must stand in the right list. "platform" placed here would
// leave the "xcb" of "-platform xcb" as an unexpected argument; "sync" placed above would swallow
// whatever follows it.
const char *const kQtFlags[] = {"reverse", "widgetcount", "nograb", "dograb", "sync", "no-sandbox"};

} // namespace

std::optional<CommandLineAnswer> readCommandLine(const QStringList &arguments, const QString &logPath)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Tavlo Studio: a local test studio in a window of its own."));
    // Qt's options are written with one dash: without this mode "-platform" would be read as the
    // bundled short options p, l, a and so on. It also makes "-version" work like "--version".
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Shows this help and exits."));
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                     QStringLiteral("Shows the version and exits."));
    parser.addOption(help);
    parser.addOption(version);
    for (const char *name : kQtOptionsWithValue) {
        // Giving a value name is what makes the parser expect a value after the option; the flags
        // below are made without one.
        QCommandLineOption option(QString::fromLatin1(name), QString(), QStringLiteral("value"));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
    for (const char *name : kQtFlags) {
        QCommandLineOption option(QString::fromLatin1(name));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }

    // The web engine's own arguments follow --webEngineArgs and are its business.
    QStringList ours{QStringLiteral("tavlo-studio")};
    for (const QString &argument : arguments) {
        // Parsing stops here because the parser would reject the engine's switches as unknown. In
        // "--version --webEngineArgs --foo" only "--version" is looked at.
        if (argument == u"--webEngineArgs")
            break;
        ours << argument;
    }
    const QString tryHelp = QStringLiteral("Try 'tavlo-studio --help'.\n");
    // parse() skips the first entry as the program's name, hence the one put in front of `ours`.
    // Unlike process(), it reports an error without ending the program, so the caller decides what
    // to print and return.
    if (!parser.parse(ours))
        return CommandLineAnswer{2, u"tavlo-studio: " + parser.errorText() + u"\n" + tryHelp};
    // Tested before the options, so "--version foo" is a usage error with status 2 and prints no
    // version.
    if (!parser.positionalArguments().isEmpty())
        return CommandLineAnswer{
            2, u"tavlo-studio: unexpected argument '" + parser.positionalArguments().first() + u"'.\n" + tryHelp};
    // With both --version and --help given, the version wins.
    if (parser.isSet(version))
        return CommandLineAnswer{0, QStringLiteral("Tavlo Studio " TAVLO_VERSION "\n")};
    if (parser.isSet(help)) {
        QString text = parser.helpText();
        // The parser writes this placeholder when there is no application object to take the
        // program's name from.
        text.replace(QStringLiteral("<executable_name>"), QStringLiteral("tavlo-studio"));
        text += QStringLiteral(
            "\nEnvironment:\n"
            "  TAVLO_RESOURCES   The folder with Studio's code, Node and app.json, instead of the one\n"
            "                    installed beside the application.\n"
            "  TAVLO_XCRUN       An Xcode tool runner (xcrun) to check the simulator tools with; without\n"
            "                    it, this system has no Xcode to check.\n"
            "  TAVLO_DEVTOOLS    When set, the page's context menu offers Inspect.\n"
            "  QT_LOGGING_RULES  Qt's logging rules; tavlo.startup.debug=true prints the launch's milestones.\n");
        text += u"\nLog: " + logPath + u"\n";
        return CommandLineAnswer{0, text};
    }
    return std::nullopt;
}

} // namespace tavlo
