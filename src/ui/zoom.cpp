/*
 * Walks the ascending zoom table to the next entry; the 0.001 tolerance lets 0.6699 count as 0.67,
 * so stepping up from it gives 0.75.
 */
#include "zoom.h"

#include <iterator>

namespace tavlo {

double zoomStep(double current, int direction)
{
    constexpr double tolerance = 0.001;
    if (direction > 0) {
        for (double step : kZoomSteps)
            if (step > current + tolerance)
                return step;
        return std::end(kZoomSteps)[-1];
    }
    for (auto step = std::rbegin(kZoomSteps); step != std::rend(kZoomSteps); ++step)
        if (*step < current - tolerance)
            return *step;
    return kZoomSteps[0];
}

} // namespace tavlo
