#pragma once

#include <QString>

// Where the host program keeps what it needs while it runs.
namespace tavlo {

// The supervisor's folder in the user's runtime folder ($XDG_RUNTIME_DIR, else the system's
// temporary folder for this user), made the user's alone; or why it cannot be used.
struct RuntimeFolder
{
    QString path; // empty when it cannot be used
    QString error; // then, why
};
RuntimeFolder hostRuntimeFolder();

// In that folder: the socket attaches connect to, and the lock that makes one supervisor a user.
QString hostSocketPath(const QString &runtimeFolder);
QString hostLockPath(const QString &runtimeFolder);

// ${XDG_STATE_HOME:-~/.local/state}/TavloStudio/host.running: the running supervisor's mark,
// left behind when it did not end cleanly.
QString hostMarkPath();

inline constexpr auto kHostLogFileName = "TavloStudio-host.log";

} // namespace tavlo
