#pragma once

#include <QStringList>

#include <chrono>
#include <optional>

namespace tavlo {

// What `tavlo-studio-host`'s command line asks for.
struct HostCommandLine
{
    enum Verb { Attach, Status, Stop, Log, Supervise, Help, Version };
    Verb verb = Help;
    std::chrono::milliseconds idle = std::chrono::hours(8);
};

// The command line read, or nothing with `error` saying what is wrong.
std::optional<HostCommandLine> readHostCommandLine(const QStringList &arguments, QString *error);

QString hostHelpText();

// Each verb, run to its end: the exit status.
int runAttach(const HostCommandLine &line);
int runStatus();
int runStop();
// The log's last `lines` lines, read from its end (at most 1 MiB of it).
int runLog(int lines = 200);
int runSupervisor(const HostCommandLine &line);

} // namespace tavlo
