#pragma once

#include "base/platform.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>

namespace tavlo {

class Command;

// A command beside a connection's attach (the host's log, the scan of its key): an ssh of its
// own, given nothing of this computer's, leaving no connection of its own behind, its prompts
// asked in the window as its own attempt's.
struct OneOffSsh
{
    QString ssh; // the program ("" when there is none)
    HostTarget target;
    std::chrono::milliseconds limit;
    QString knownHosts = {}; // the key agreed to for this session ("": the configuration's)
    QString controlPath = {}; // the connection that is up ("": none)
    // ssh (or another program) with `arguments`, not yet started.
    std::function<Command *(const QString &program, const QStringList &arguments)> command;
};

// ssh's options for every such command: nothing handed to the host, and no connection of
// theirs left behind (a ControlPersist master would outlive the application, unreachable).
QStringList oneOffOptions();

// The last line ssh wrote that says something, without its line end (and without "ssh: ").
QString sshLastLine(QByteArrayView errors);

} // namespace tavlo
