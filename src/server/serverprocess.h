#pragma once

#include "server/outputscanner.h"

#include <QProcess>

namespace tavlo {

// One launch of the studio server with what its exit step needs to know.
class ServerProcess : public QProcess
{
    Q_OBJECT

public:
    ServerProcess(int port, QObject *parent)
        : QProcess(parent)
        , m_port(port)
    { }

    int port() const { return m_port; }
    OutputScanner &output() { return m_output; }

private:
    const int m_port;
    OutputScanner m_output;
};

} // namespace tavlo
