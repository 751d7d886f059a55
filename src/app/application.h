#pragma once

#include <QByteArray>
#include <QList>
#include <QLocale>
#include <QSet>

#include <utility>

namespace tavlo {

// Process entry: sets the process-wide values, makes the Studio and runs the event loop.
int runApplication(int argc, char *argv[]);

// Settings for the web engine that must be in place before the application object exists.
void prepareWebEngine();

// The user's language for Qt's own texts (its dialogs, the page's context menu) and for the
// application's, from Qt's translations folder and those built in; English where there are none.
// The log, the command line and everything passed to the studio and the updater stay English.
void loadTranslations(const QLocale &locale = QLocale());

// An environment variable's name and value.
using EnvironmentSetting = std::pair<QByteArray, QByteArray>;

// The environment variables prepareWebEngine() sets, in order: for the root user, and for a
// machine without a GPU (no render node), each unless it is set already.
QList<EnvironmentSetting> webEngineEnvironment(bool root, bool renderNode, const QSet<QByteArray> &alreadySet);

} // namespace tavlo
