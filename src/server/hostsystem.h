#pragma once

#include <QByteArrayView>
#include <QString>

namespace tavlo {

// Whether a host whose program was not found is a Mac, as far as the window can tell: the
// system its host program named in an earlier first line ("macos", "linux"), else the words of
// the shell that did not find it. zsh, macOS's login shell, says "zsh:1: command not found:
// tavlo-studio-host"; bash, Debian's, "bash: line 1: tavlo-studio-host: command not found".
bool hostLooksLikeMac(const QString &knownSystem, QByteArrayView errors);

// Where a Mac's host program is when installed as the hosts' set-up says (cmake --install with
// the prefix /opt/tavlo): ssh runs a Mac's commands with /usr/bin:/bin:/usr/sbin:/sbin alone.
inline constexpr auto kMacHostProgram = "/opt/tavlo/bin/tavlo-studio-host";

} // namespace tavlo
