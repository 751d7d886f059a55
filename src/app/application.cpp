#include "application.h"

#include "app/commandline.h"
#include "app/singleinstance.h"
#include "app/studio.h"
#include "base/config.h"
#include "base/earlycommands.h"
#include "base/log.h"
#include "base/sessionmark.h"
#include "base/termination.h"
#include "base/trace.h"
#include "server/bundlechooser.h"
#include "server/preflight.h"
#include "ui/activation.h"
#include "ui/desktopplatform.h"
#include "update/secretstore.h"

#include <QApplication>
#include <QDir>
#include <QIcon>
#include <QLibraryInfo>
#include <QLoggingCategory>
#include <QSessionManager>
#include <QTimer>
#include <QTranslator>

#include <csignal>
#include <cstdio>
#include <exception>
#include <unistd.h>

namespace tavlo {

namespace {

// A quit asked of the application as a whole (QCoreApplication::quit(), the macOS Dock, a
// session's quit) goes through the same question as the menu's Quit.
class QuitThroughStudio : public QObject
{
public:
    explicit QuitThroughStudio(Studio &studio)
        : QObject(&studio)
        , m_studio(studio)
    { }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == qApp && event->type() == QEvent::Quit) {
            event->ignore();
            m_studio.quitForSession();
            return true;
        }
        return false;
    }

private:
    Studio &m_studio;
};

// Where everything is; nothing while the executable's folder cannot be told yet.
std::optional<Locations> applicationLocations()
{
    const QString bin = executableDir();
    if (bin.isEmpty())
        return std::nullopt;
    return Locations{
        .res = findResourceDir(bin),
        .home = QDir::homePath(),
        .supportDir = defaultSupportDir(),
        .serverGuard = findServerGuard(bin),
        .askpass = findAskpass(bin),
    };
}

// Whether the machine has a GPU that OpenGL can render with.
bool hasRenderNode()
{
    const QDir dri(QStringLiteral("/dev/dri"));
    return !dri.entryList({QStringLiteral("renderD*")}, QDir::System).isEmpty();
}

// Warnings that say what was asked for, written without a category of their own to turn off.
QtMessageHandler g_nextHandler = nullptr;

void dropWarningsOfDrawingWithoutOpenGL()
{
    g_nextHandler = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &context, const QString &text) {
        if (type == QtWarningMsg
            && (text == u"QXcbIntegration: Cannot create platform OpenGL context, neither GLX nor EGL are enabled"
                || text == u"No suitable graphics backend found\n"))
            return;
        g_nextHandler(type, context, text);
    });
}

// What ends the process from inside says why in the log first; the abort that follows writes
// the signal's line (sessionmark.h).
QtMessageHandler g_beforeFatal = nullptr;

void logFatalEnds()
{
    g_beforeFatal = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &context, const QString &text) {
        if (type == QtFatalMsg) // not through log(): what ends the process may hold its lock
            writeFinalLine(QByteArray("qFatal: " + text.toUtf8() + "\n"));
        g_beforeFatal(type, context, text);
    });
    reportTerminations();
}

// The application proper, from its object to the end of its event loop.
int runStudio(QApplication &app, SingleInstance &instance, const Locations &where, const Limits &limits,
              EarlyCommands &early, const LastSession &last)
{
    loadTranslations();
    keepSettingsPrivate();
    WidgetDialogs dialogs;
    SystemDesktop desktop;
    SystemClock clock;
    // Where the system has no keyring store of ours (macOS), the token lasts for the launch.
    const std::unique_ptr<TokenStore> keyring = makeTokenStore(QStringLiteral(TAVLO_APP_ID));
    MemoryOnlyTokenStore memory;
    Studio studio({dialogs, desktop, clock, keyring ? *keyring : static_cast<TokenStore &>(memory)}, where, limits,
                  &early);
    studio.tellLastSession(last);

    QObject::connect(&instance, &SingleInstance::activationRequested, &studio, &Studio::reopen);
    QObject::connect(&studio, &Studio::ending, &instance, &SingleInstance::setEnding);
    // The session manager asks before the user's session ends (X11 session management).
    QObject::connect(&app, &QGuiApplication::commitDataRequest, &studio, [&studio](QSessionManager &manager) {
        bool interacting = false;
        if (!studio.confirmLogout([&] { return interacting = manager.allowsInteraction(); }))
            manager.cancel();
        if (interacting)
            manager.release();
    });
    QObject::connect(&studio, &Studio::finished, &app, [] { QCoreApplication::exit(0); });
    app.installEventFilter(new QuitThroughStudio(studio));
    // A termination request from outside (the session ending, kill, Ctrl+C in a terminal) ends
    // the application as a quit does, without the question: the server is stopped and nothing
    // we started outlives us.
    onTerminationSignals(&studio, [&studio] { studio.terminate(); }, {SIGTERM, SIGINT, SIGHUP});
    watchEventLoopStalls(std::chrono::milliseconds(20));
    QTimer::singleShot(0, &studio, &Studio::applicationDidFinishLaunching);
    return QApplication::exec();
}

} // namespace

QString applicationLanguage(const QStringList &uiLanguages)
{
    for (const QString &language : uiLanguages) {
        const QString primary = language.section(u'-', 0, 0).section(u'_', 0, 0).toLower();
        if (kSpokenLanguages.contains(primary))
            return primary;
    }
    return QStringLiteral("en");
}

void loadTranslations(const QStringList &uiLanguages)
{
    // Qt's own translations follow the same choice: never a window in two languages.
    const QString language = applicationLanguage(uiLanguages);
    if (language == u"en")
        return;
    const QString qt = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    for (const auto &[name, folder] :
         {std::pair{QStringLiteral("qtbase"), qt}, std::pair{QStringLiteral("qtwebengine"), qt},
          std::pair{QStringLiteral("tavlo"), QStringLiteral(":/translations")}}) {
        auto *translator = new QTranslator(QCoreApplication::instance());
        if (translator->load(name + u'_' + language, folder))
            QCoreApplication::installTranslator(translator);
        else
            delete translator;
    }
}

QList<EnvironmentSetting> webEngineEnvironment(bool root, bool renderNode, const QSet<QByteArray> &alreadySet)
{
    QList<EnvironmentSetting> settings;
    // Chromium refuses to run its sandbox as root (tests and CI); a normal user keeps it.
    if (root)
        settings.append(EnvironmentSetting("QTWEBENGINE_DISABLE_SANDBOX", "1"));
    // Without a GPU, OpenGL is a software rasteriser that compiles its shaders on the main
    // thread when the page first shows and draws each frame twice; Qt Quick's own software
    // renderer shows the page sooner and in less memory.
    if (renderNode || alreadySet.contains("QT_QUICK_BACKEND"))
        return settings;
    settings.append(EnvironmentSetting("QT_QUICK_BACKEND", "software"));
    // Then nothing draws with OpenGL, and the web engine's page draws without it too; yet the
    // application object would make a shared OpenGL context for the engine, loading the
    // software rasteriser for most of its own construction time. The X11 platform without
    // OpenGL skips it.
    if (!alreadySet.contains("QT_XCB_GL_INTEGRATION"))
        settings.append(EnvironmentSetting("QT_XCB_GL_INTEGRATION", "none"));
    return settings;
}

void prepareWebEngine()
{
    QSet<QByteArray> alreadySet;
    for (const char *name : {"QT_QUICK_BACKEND", "QT_XCB_GL_INTEGRATION"}) {
        if (qEnvironmentVariableIsSet(name))
            alreadySet.insert(name);
    }
#ifdef Q_OS_LINUX
    const bool renderNode = hasRenderNode();
#else
    const bool renderNode = true; // the platform's own drawing is left as it is
#endif
    for (const auto &[name, value] : webEngineEnvironment(::geteuid() == 0, renderNode, alreadySet)) {
        qputenv(name.constData(), value);
        // What the X11 platform and the engine then say about drawing without OpenGL is expected.
        if (name == "QT_XCB_GL_INTEGRATION")
            dropWarningsOfDrawingWithoutOpenGL();
    }
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // The web engine tells its start-up settings on the terminal; QT_LOGGING_RULES, which
    // takes precedence, can still ask for them.
    QLoggingCategory::setFilterRules(QStringLiteral("qt.webenginecontext.debug=false\nqt.webenginecontext.info=false"));
}

int runApplication(int argc, char *argv[])
{
    TAVLO_TRACE("process start");
    // The session's mark goes at the very end, after the toolkit and the web engine are gone.
    SessionMark mark;
    mark.removeAtExitWhenClean();
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    if (const std::optional<CommandLineAnswer> answer = readCommandLine(arguments, logFilePath())) {
        std::fputs(answer->text.toLocal8Bit().constData(), answer->exitCode == 0 ? stdout : stderr);
        return answer->exitCode;
    }

    // A later launch in the session only brings the running one's window forward: it starts
    // nothing. The lock needs no event loop, so it is taken before the toolkit loads.
    SingleInstance instance(QStringLiteral("TavloStudio-" TAVLO_APP_ID));
    const bool firstInstance = instance.takeLock();
    // The toolkit takes the launcher's token for itself: a later launch reads it first.
    const QByteArray activationToken = firstInstance ? QByteArray() : launchActivationToken();

    // "choose" and the Node check take about as long as the toolkit and the web engine take to
    // load, on another core: they start now, and the parts that need them take them over.
    std::optional<Locations> where = applicationLocations();
    EarlyCommands early(where ? where->serverGuard : QString());
    if (firstInstance && where && !where->res.isEmpty()) {
        Preflight::startEarly(early, *where);
        BundleChooser::startEarly(early, *where);
        TAVLO_TRACE("early commands started");
    }

    prepareWebEngine();
    QApplication app(argc, argv);
    TAVLO_TRACE("application made");
    QCoreApplication::setOrganizationName(QStringLiteral("TavloStudio"));
    QCoreApplication::setApplicationName(QStringLiteral("TavloStudio"));
    // No display name: Qt would add it to every title, and the window's says it already.
    // The launcher entry's name: the task bar groups the window under its icon.
    QGuiApplication::setDesktopFileName(QStringLiteral(TAVLO_APP_ID));
    // The same pictures the launcher shows, built in: no search through the icon theme.
    QIcon icon;
    for (int size : {48, 128, 256})
        icon.addFile(u":/icons/icon-" + QString::number(size) + u".png", QSize(size, size));
    QGuiApplication::setWindowIcon(icon);
    // Closing the window only hides it; the studio goes on until the user quits.
    QApplication::setQuitOnLastWindowClosed(false);

    const Limits limits;
    if (!firstInstance) {
        switch (instance.askRunningToShow(limits.endingWait, activationToken)) {
        case SingleInstance::Answer::Shown:
            return 0;
        case SingleInstance::Answer::TookOver:
            break; // the one before has ended: this launch starts as the first would
        case SingleInstance::Answer::StillEnding:
            std::fputs("Tavlo Studio is still ending. Open it again in a moment.\n", stderr);
            return 1;
        case SingleInstance::Answer::NoAnswer:
            std::fputs("Tavlo Studio is already running but does not answer.\n", stderr);
            return 1;
        }
    }
    instance.answerLaterLaunches();

    // This session is the one: it marks itself as running until it ends cleanly, and a crash
    // is told at the next launch.
    const LastSession last = mark.begin();
    reportFatalSignals(logFilePath(), sessionMarkPath());
    logFatalEnds();

    if (!where)
        where = applicationLocations();
    const int status = runStudio(app, instance, where.value_or(Locations{}), limits, early, last);
    // A clean end, however it came (Quit, the window, the session, a termination): the mark
    // goes once the application object and the web engine are gone too.
    mark.endAtExit();
    return status;
}

} // namespace tavlo
