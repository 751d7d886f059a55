#pragma once

#include <QString>

namespace tavlo {

// ${XDG_STATE_HOME:-~/.local/state}/TavloStudio/TavloStudio.log, worked out at each call; the
// host program's is TavloStudio-host.log in the same folder (setLogFileName).
QString logFilePath();
// The log file's name in that folder, for the process: set once, before anything is logged.
void setLogFileName(const char *name);

inline constexpr qint64 kLogRotationSize = 10 * 1024 * 1024;

// Appends exactly the UTF-8 bytes of `text`: no time stamp, no line end of its own.
// Safe from any thread; one call's text is never interleaved with another's.
// A log that cannot be written loses the message silently. At 10 MB the file moves to
// TavloStudio.log.1 (replacing the older one) and a new one starts, at a line's end.
void log(const QString &text);
void logBytes(const QByteArray &bytes);

} // namespace tavlo
