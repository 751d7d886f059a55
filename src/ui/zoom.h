#pragma once

namespace tavlo {

// The page's zoom moves in a browser's steps, from 25 % to 500 %.
inline constexpr double kZoomSteps[] = {0.25, 0.33, 0.5,  0.67, 0.75, 0.8, 0.9, 1.0, 1.1,
                                        1.25, 1.5,  1.75, 2.0,  2.5,  3.0, 4.0, 5.0};

// The next step from `current` towards larger (`direction` > 0) or smaller text; the end
// step stays where it is. A factor between steps moves to the nearest step that way.
double zoomStep(double current, int direction);

} // namespace tavlo
