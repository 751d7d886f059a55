#include "loadoutcome.h"

#include "ui/navigation.h"

namespace tavlo {

LoadOutcome loadOutcome(LoadStatus status, const QUrl &url, bool httpError, bool warmingUp,
                        const std::optional<QUrl> &studio, bool began)
{
    if (status != LoadStatus::Started && warmingUp && url.scheme() == u"about")
        return LoadOutcome::WarmedUp;
    if (!studio || !onStudioServer(url, *studio))
        return LoadOutcome::Ignore;
    if (status == LoadStatus::Started)
        return LoadOutcome::Began;
    if (!began)
        return LoadOutcome::Ignore;
    if (status == LoadStatus::Succeeded)
        return LoadOutcome::Loaded;
    // A refused or replaced navigation stops with ERR_ABORTED, and an HTTP error status means
    // an answer arrived: neither is a load that failed before any content.
    if (status != LoadStatus::Failed || httpError)
        return LoadOutcome::Answered;
    return LoadOutcome::Failed;
}

} // namespace tavlo
