#pragma once

#include <QString>

namespace tavlo {

// ${XDG_STATE_HOME:-~/.local/state}/TavloStudio/TavloStudio.log, worked out at each call.
QString logFilePath();

// Appends exactly the UTF-8 bytes of `text`: no time stamp, no line end of its own.
// Safe from any thread; one call's text is never interleaved with another's.
// A log that cannot be written loses the message silently.
void log(const QString &text);
void logBytes(const QByteArray &bytes);

} // namespace tavlo
