#pragma once

#include <QStringList>

#include <optional>

namespace tavlo {

// What the command line asks for: nothing but to run, or an answer printed right away.
struct CommandLineAnswer
{
    int exitCode; // 0 for --version and --help, 2 for a usage error
    QString text; // for standard output (exitCode 0) or standard error
};

// Reads the arguments (without the program's name) before anything else starts, so that
// --version and --help need no display and never reach a running instance. Qt's own options
// (-platform and the like) and everything after --webEngineArgs pass untouched.
std::optional<CommandLineAnswer> readCommandLine(const QStringList &arguments, const QString &logPath);

} // namespace tavlo
