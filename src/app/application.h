#pragma once

#include <QByteArray>
#include <QList>
#include <QSet>

#include <utility>

namespace tavlo {

// Process entry: sets the process-wide values, makes the Studio and runs the event loop.
int runApplication(int argc, char *argv[]);

// Settings for the web engine that must be in place before the application object exists.
void prepareWebEngine();

// An environment variable's name and value.
using EnvironmentSetting = std::pair<QByteArray, QByteArray>;

// The environment variables prepareWebEngine() sets, in order: for the root user, and for a
// machine without a GPU (no render node), each unless it is set already.
QList<EnvironmentSetting> webEngineEnvironment(bool root, bool renderNode, const QSet<QByteArray> &alreadySet);

} // namespace tavlo
