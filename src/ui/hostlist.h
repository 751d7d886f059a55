#pragma once

#include "base/platform.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QStringView>

namespace tavlo {

// What one ssh configuration file says of its hosts: the names of its `Host` lines, in order,
// each once, leaving out patterns (a name with `*`, `?` or `!` is no host one can connect to),
// and the words of its `Include` lines as written.
struct SshConfigText
{
    QStringList hosts;
    QStringList includes;
    QList<qsizetype> includedAfter; // for each include, how many of `hosts` come before it
};
SshConfigText readSshConfig(QStringView text);

// The `Host` entries of the user's ssh configuration: `file` and the files it includes (a `~`
// and patterns expanded, a relative name taken in `sshDir`, as ssh does), each name once. Files
// are read up to a bound, and includes to a depth of 16.
QStringList sshConfigHosts(const QString &file, const QString &sshDir);
// The same for ~/.ssh/config.
QStringList userSshConfigHosts();

// The name of the folder that keeps the page's storage for the studio on `destination`, under
// the page storage's "hosts" folder: the name itself where it can be one (never "." or "..",
// never a path).
QString pageStorageFolder(const QString &destination);

// The recent hosts with `host` first, each once, at most kRecentHosts of them.
inline constexpr qsizetype kRecentHosts = 5;
QStringList withRecent(QStringList recent, const QString &host);

// What the settings keep of the hosts the user connected to: the recent ones (the latest
// first), each with its own command on the host and its own end of the forward on this
// computer (so that its page keeps its origin, and with it its storage, across launches).
namespace knownhosts {
QStringList recent();
// The target for `destination`: with its own command, or the default one for a new host.
HostTarget target(const QString &destination);
QHash<QString, QString> commands();
// This computer's end of the forward it had last; 0 when none is kept.
int localPort(const QString &destination);
// `target` connected: it goes first among the recent ones, with its command and `localPort`
// (0 keeps the one kept); a host that falls off the list is forgotten. True when the list changed.
bool connected(const HostTarget &target, int localPort);
// Forgets `destination`: its place in the list, its command, its port and its page's place.
void forget(const QString &destination);
// The settings key of the page's place on the studio of `destination` ("" for this computer).
QString placeKey(const QString &destination);
} // namespace knownhosts

} // namespace tavlo
