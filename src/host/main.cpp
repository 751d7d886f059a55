#include "base/log.h"
#include "host/hostcommands.h"
#include "host/hostplaces.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char *argv[])
{
    using namespace tavlo;
    setLogFileName(kHostLogFileName);
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("TavloStudio"));
    QCoreApplication::setApplicationName(QStringLiteral("TavloStudio"));

    QString error;
    const std::optional<HostCommandLine> line = readHostCommandLine(QCoreApplication::arguments().mid(1), &error);
    if (!line) {
        std::fprintf(stderr, "tavlo-studio-host: %s\nTry 'tavlo-studio-host --help'.\n", qPrintable(error));
        return 2;
    }
    switch (line->verb) {
    case HostCommandLine::Help:
        std::fputs(hostHelpText().toLocal8Bit().constData(), stdout);
        return 0;
    case HostCommandLine::Version:
        std::puts("tavlo-studio-host " TAVLO_VERSION);
        return 0;
    case HostCommandLine::Attach:
        return runAttach(*line);
    case HostCommandLine::Status:
        return runStatus();
    case HostCommandLine::Stop:
        return runStop();
    case HostCommandLine::Log:
        return runLog();
    case HostCommandLine::Supervise:
        return runSupervisor(*line);
    }
    return 2;
}
