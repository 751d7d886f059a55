#pragma once

#include "server/codebundle.h"
#include "server/outputscanner.h"

#include <QProcess>

#include <chrono>

namespace tavlo {

// One launch of the studio server with what its exit step needs to know.
class ServerProcess : public QProcess
{
    Q_OBJECT

public:
    ServerProcess(int port, CodeBundle bundle, std::chrono::steady_clock::time_point startedAt, QObject *parent)
        : QProcess(parent)
        , port(port)
        , bundle(std::move(bundle))
        , startedAt(startedAt)
    { }

    const int port;
    const CodeBundle bundle;
    const std::chrono::steady_clock::time_point startedAt;
    OutputScanner output;
    bool addressAnnounced = false;
};

} // namespace tavlo
