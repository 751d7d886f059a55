#pragma once

#include <QJsonObject>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <optional>

class QProcess;

namespace tavlo {

struct CommandResult
{
    int status = 0;
    QString out; // stdout and stderr merged in write order; "" when not valid UTF-8
};

inline constexpr int kCannotStartStatus = 127;

// Runs `path` (a file path, never searched along PATH) to its end and gives its status and
// output. `env`, when given, is the child's whole environment. No time limit.
CommandResult run(const QString &path, const QStringList &args,
                  const std::optional<QProcessEnvironment> &env = std::nullopt);

// The same command prepared on `process` without starting it; used by run() and by callers
// that wait asynchronously.
void prepareCommand(QProcess &process, const QString &path, const QStringList &args,
                    const std::optional<QProcessEnvironment> &env);
// Asks the system to end the process's child when the application ends, however it ends.
void endWithParent(QProcess &process);
// The result of a process prepared by prepareCommand that has finished, or failed to start.
CommandResult commandResult(QProcess &process);
CommandResult cannotStart(const QString &path, const QString &reason);

// The whole text as UTF-8, or the empty text when the bytes are not valid UTF-8.
QString decodeStrictUtf8(const QByteArray &bytes);

// The last non-empty line of `text` as a JSON object; nothing when there is no such line, it
// is not JSON, or it is not an object. A line feed right after a carriage return does not end
// a line.
std::optional<QJsonObject> parseLine(const QString &text);

} // namespace tavlo
