#pragma once

#include "base/hostforms.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace tavlo {

// Where the application's resources are. Paths are joined as plain text, never normalised.
struct Locations
{
    QString res;
    QString home; // the user's home directory
    QString supportDir; // the updater's data folder; the application never reads it
    // The program the studio server runs under, which ends the server's process group with
    // it (tavlo-server-guard); empty: the server runs without it.
    QString serverGuard = {};
    // The program ssh runs for its prompts, which asks the window (tavlo-studio-askpass); empty:
    // ssh asks nothing, and a login that needs a prompt fails.
    QString askpass = {};

    QString node() const { return res + u"/node"; }
    QString builtinHome() const { return res + u"/tavlo"; }
    QString simPool() const { return res + u"/sim-pool"; }
    QString updater() const { return res + u"/updater.mjs"; }
    QString appJson() const { return res + u"/app.json"; }
    QString releaseKey() const { return res + u"/release-public.pem"; }
    QString simPoolConfig() const { return home + u"/.agent-sim-pool/config.json"; }
    QString testsFolder() const { return home + u"/tavlo-tests"; }
};

// The folder an XDG variable names, else the fallback below the home folder.
QString xdgFolder(const char *variable, const QString &fallbackInHome);

// ${XDG_DATA_HOME:-~/.local/share}/TavloStudio
QString defaultSupportDir();

// ${XDG_DATA_HOME:-~/.local/share}/tavlo-studio/web: the page's own storage (local storage,
// IndexedDB, cookies), apart from the updater's folder.
QString webDataDir();

// TAVLO_RESOURCES when set (made absolute), else the first of `resourceCandidates` that holds a
// node and the built-in bundle; empty when none does.
QString findResourceDir(const QString &executableDir);
// Where the resources may be, in order: next to the executable in the build tree
// (<bin>/resources), in a Mac's application bundle (Contents/MacOS/../Resources), or in the
// install tree (<prefix>/share/tavlo-studio).
QStringList resourceCandidates(HostForms::Layout layout, const QString &executableDir);

// The running executable's folder. Linux tells it at any time; elsewhere it is known once the
// application object exists, and empty before.
QString executableDir();

// tavlo-server-guard beside the executable (the build tree) or in <prefix>/lib/tavlo-studio
// (the install tree); empty when neither holds it.
QString findServerGuard(const QString &executableDir);
// tavlo-studio-askpass, beside the executable or in <prefix>/lib/tavlo-studio; "" when neither.
QString findAskpass(const QString &executableDir);

// The members of <res>/app.json, or the empty object when it is missing, unreadable,
// larger than 1 MiB, not JSON, or not an object at its top.
QJsonObject appConfig(const QString &res);

// The user default `hubUrl` when it is a string (even empty), else app.json's, else "".
QString hubURL(const QString &res);
QString hubURL(const std::optional<QString> &userDefault, const QJsonObject &config);

// app.json's `appVersion` when it is a string, else "0.0.0".
QString appVersion(const QString &res);

// The settings file is the user's alone (it holds the page's place, with its query): made so
// before anything is written to it, and made so again when an earlier version left it open.
// QSettings keeps a file's permissions when it replaces it.
void keepSettingsPrivate();

// The user default `hubUrl`, when it holds a string.
std::optional<QString> userDefaultHubUrl();

} // namespace tavlo
