#pragma once

#include "base/hostforms.h"

#include <QString>

#include <optional>

// Where the host program keeps what it needs while it runs.
namespace tavlo {

// The supervisor's folder in the user's runtime folder ($XDG_RUNTIME_DIR on Linux, $TMPDIR on
// macOS, else the system's temporary folder for this user), made the user's alone; or why it
// cannot be used.
struct RuntimeFolder
{
    QString path; // empty when it cannot be used
    QString error; // then, why
};
RuntimeFolder hostRuntimeFolder();
// The variable that names the runtime folder's base on this system.
const char *runtimeBaseVariable();
// The base: what the variable names, unless it is unset or (for $TMPDIR) belongs to another
// user than `user` (`variableOwner`: its owner, when it exists); else /tmp/tavlo-studio-host-<user>.
QString runtimeBase(HostForms::RuntimeBase form, const QString &variable, std::optional<uint> variableOwner, uint user);

// In that folder: the socket attaches connect to, and the lock that makes one supervisor a user.
QString hostSocketPath(const QString &runtimeFolder);
QString hostLockPath(const QString &runtimeFolder);

// ${XDG_STATE_HOME:-~/.local/state}/TavloStudio/host.running: the running supervisor's mark,
// left behind when it did not end cleanly.
QString hostMarkPath();

inline constexpr auto kHostLogFileName = "TavloStudio-host.log";

} // namespace tavlo
