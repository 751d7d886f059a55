// The least a program can do to show the studio page: ask the updater which bundle to run,
// start its server, wait for the address line, and load that page into a bare web view.
// The server's output is appended to BARE_VIEW_LOG, as the application appends it to its log.
// With BARE_VIEW_URL it only loads that address in the bare view.
#include "app/application.h"
#include "base/commandrunner.h"
#include "base/trace.h"
#include "server/codebundle.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QWebEngineView>

using namespace tavlo;

int main(int argc, char *argv[])
{
    prepareWebEngine();
    QApplication app(argc, argv);
    const Locations where{
        .res = qEnvironmentVariable("TAVLO_RESOURCES"), .home = QDir::homePath(), .supportDir = defaultSupportDir()};

    fprintf(stderr, "launching %lld\n", monotonicMicros());
    // BARE_VIEW_URL: only the view, loading that address (a forward made by hand, say).
    if (qEnvironmentVariableIsSet("BARE_VIEW_URL")) {
        QWebEngineView view;
        view.resize(1280, 860);
        view.show();
        view.load(QUrl(qEnvironmentVariable("BARE_VIEW_URL")));
        fprintf(stderr, "address found %lld\n", monotonicMicros());
        return QApplication::exec();
    }
    // One step after the other, as the simplest program would: "choose", then the server.
    QProcess choose;
    choose.setProcessChannelMode(QProcess::MergedChannels);
    choose.start(where.node(), chooseArgs(where, QStringLiteral("1.0.0")));
    choose.waitForFinished(-1);
    const CodeBundle bundle = chosenBundle(parseLine(QString::fromUtf8(choose.readAll())))
                                  .value_or(CodeBundle{where.builtinHome(), {}, true});

    fprintf(stderr, "bundle chosen %lld\n", monotonicMicros());
    QFile log(qEnvironmentVariable("BARE_VIEW_LOG"));
    log.open(QIODevice::Append);
    QWebEngineView view;
    view.resize(1280, 860);
    view.show();

    QProcess server;
    server.setProcessChannelMode(QProcess::MergedChannels);
    server.setWorkingDirectory(bundle.home);
    QString output;
    bool loaded = false;
    QObject::connect(&server, &QProcess::readyRead, &view, [&] {
        const QByteArray chunk = server.readAll();
        log.write(chunk);
        log.flush();
        if (loaded)
            return;
        output += QString::fromUtf8(chunk);
        const QRegularExpressionMatch match =
            QRegularExpression(QStringLiteral("http://127\\.0\\.0\\.1:\\d+")).match(output);
        if (match.hasMatch()) {
            loaded = true;
            view.load(QUrl(match.captured()));
            fprintf(stderr, "address found %lld\n", monotonicMicros());
        }
    });
    server.start(where.node(), serverArgs(bundle.home, kStudioPort));
    server.waitForStarted();
    fprintf(stderr, "server started %lld\n", monotonicMicros());
    const int status = QApplication::exec();
    server.closeWriteChannel();
    server.waitForFinished(5000);
    return status;
}
