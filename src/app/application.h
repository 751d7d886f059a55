#pragma once

#include <QByteArray>
#include <QList>
#include <QLocale>
#include <QSet>
#include <QStringList>

#include <utility>

namespace tavlo {

// Process entry: sets the process-wide values, makes the Studio and runs the event loop.
int runApplication(int argc, char *argv[]);

// Settings for the web engine that must be in place before the application object exists.
void prepareWebEngine();

// The languages the application speaks: English, its source, and those it has translations for.
inline const QStringList kSpokenLanguages{QStringLiteral("en"), QStringLiteral("de"), QStringLiteral("fr"),
                                          QStringLiteral("es")};
// The user's first language that the application speaks ("de" for "de-AT"), in the order of
// their list (QLocale::uiLanguages, from LANGUAGE and LANG); English when it speaks none.
QString applicationLanguage(const QStringList &uiLanguages);

// The user's language for Qt's own texts (its dialogs, the page's context menu) and for the
// application's, from Qt's translations folder and those built in: one language for both, as
// applicationLanguage() chooses it, and none to load for English. The log, the command line and
// everything passed to the studio and the updater stay English.
void loadTranslations(const QStringList &uiLanguages = QLocale().uiLanguages());

// An environment variable's name and value.
using EnvironmentSetting = std::pair<QByteArray, QByteArray>;

// The environment variables prepareWebEngine() sets, in order: for the root user, and for a
// machine without a GPU (no render node), each unless it is set already.
QList<EnvironmentSetting> webEngineEnvironment(bool root, bool renderNode, const QSet<QByteArray> &alreadySet);

} // namespace tavlo
