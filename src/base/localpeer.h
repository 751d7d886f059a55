#pragma once

#include <QtGlobal>

namespace tavlo {

// Whether the process at the other end of a local socket is the user's own (the kernel says
// which user opened it; on Linux SO_PEERCRED, elsewhere getpeereid).
bool localPeerIsOurs(qintptr descriptor);

} // namespace tavlo
