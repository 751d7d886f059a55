#pragma once

#include <QByteArray>

namespace tavlo {

// Whether a status document tells of an active test run: a JSON object whose member
// `activeRun` is present and not null. Anything else is no run.
bool runIsActive(const QByteArray &body);

} // namespace tavlo
