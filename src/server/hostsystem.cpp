#include "hostsystem.h"

namespace tavlo {

bool hostLooksLikeMac(const QString &knownSystem, QByteArrayView errors)
{
    if (!knownSystem.isEmpty())
        return knownSystem == u"macos";
    return QByteArrayView(errors).contains("zsh:1: command not found:");
}

} // namespace tavlo
