#pragma once

#include "server/oneoffssh.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>

namespace tavlo {

// The host's key when ssh does not know it, read by ssh through its own road to the host
// (a jump host's included): its fingerprints, and the lines ssh writes for it (under the
// name it looks for, hashed when the configuration says so) for the known-hosts file it
// reads for that host (as `ssh -G` names it).
struct HostKey
{
    QString fingerprints = {}; // "SHA256:... (ED25519)", a line each
    QByteArray knownHostsLines = {};
    QString knownHostsFile = {}; // "": the configuration keeps no host keys (/dev/null, none)
    QString error = {}; // why it could not be read
};

// Reads it, its commands owned by `owner`; `done` in `context`. The scan logs in with nothing:
// the host is told nothing but that a connection came.
void readHostKey(const OneOffSsh &ssh, QObject *owner, QObject *context, std::function<void(const HostKey &)> done);

// Adds the key the user agreed to to `path`; false with `error` when the file could not be
// written. Folders made for it are the user's alone.
bool addHostKey(const HostKey &key, const QString &path, QString *error);

} // namespace tavlo
