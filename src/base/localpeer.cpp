/*
 * Compares the effective user at a local socket's other end with this process's own; a failed
 * query counts as no match.
 */
#include "localpeer.h"

#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

namespace tavlo {

bool localPeerIsOurs(qintptr descriptor)
{
    if (descriptor < 0)
        return false;
#ifdef Q_OS_LINUX
    ucred peer = {};
    socklen_t size = sizeof peer;
    // The kernel recorded these credentials when the connection was made, not at this call.
    return ::getsockopt(int(descriptor), SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == ::geteuid();
#else
    uid_t uid = 0;
    gid_t gid = 0;
    return ::getpeereid(int(descriptor), &uid, &gid) == 0 && uid == ::geteuid();
#endif
}

} // namespace tavlo
