#pragma once

namespace tavlo {

// Process entry: sets the process-wide values, makes the Studio and runs the event loop.
int runApplication(int argc, char *argv[]);

// Settings for the web engine that must be in place before the application object exists.
void prepareWebEngine();

} // namespace tavlo
