#pragma once

#include "base/config.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <optional>

class QObject;

namespace tavlo {

// Everything the diagnostics report tells, gathered by the application.
struct DiagnosticsFacts
{
    QString appVersion;
    QString bundleVersion;
    bool bundleBuiltin = true;
    QString bundleHome;
    QString qtVersion;
    QString webEngineVersion;
    QString chromiumVersion;
    QString nodeVersion;
    QString system;
    QString resources;
    QString supportDir;
    QString logPath;
    QString hubUrl;
    bool tokenStored = false;
    QString serverAddress; // empty: none known
    QString serverState;
    QString lastSession; // how the session before this one ended
    QStringList logTail; // the last lines of the log
    // A studio on another machine, told first: the host, the command that runs its program,
    // the program's version, the host's system as its program tells it ("" until it does),
    // and its log's last lines (or why they could not be read).
    QString host; // "" for this computer
    QString hostCommand;
    QString hostVersion;
    QString hostSystem; // as the host program says it ("macos", "linux")
    QStringList hostLogTail;
};

inline constexpr int kDiagnosticsLogLines = 200;

// Completes `facts` with what the components do not know (the versions, the system, the
// locations, the log's end, and Node's own version, which it is given `nodeLimit` to tell),
// then calls `done` in `context`. Nothing waits.
void gatherDiagnostics(DiagnosticsFacts facts, const Locations &where, std::chrono::milliseconds nodeLimit,
                       QObject *context, std::function<void(const DiagnosticsFacts &)> done);

// The plain-text report "Copy Diagnostics" puts on the clipboard, with no secrets: every
// occurrence of `token` and the value of every TAVLO_HUB_TOKEN= or ORVANE_API_KEY=
// assignment reads "[token]".
QString diagnosticsReport(const DiagnosticsFacts &facts, const std::optional<QString> &token);

// `text` with the token and the token assignments replaced by "[token]".
QString redactSecrets(QString text, const std::optional<QString> &token);

// The last `count` lines of `text`.
QStringList lastLines(const QString &text, int count);

} // namespace tavlo
