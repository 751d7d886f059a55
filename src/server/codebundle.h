#pragma once

#include "base/config.h"

#include <QJsonObject>
#include <QStringList>

#include <optional>

namespace tavlo {

inline constexpr int kStudioPort = 4777;

struct CodeBundle
{
    QString home;
    QString version;
    bool builtin = true;
    bool operator==(const CodeBundle &) const = default;
};

// The updater's "choose" command line, after the updater script itself.
QStringList chooseArgs(const Locations &where, const QString &appVersion);

// The bundle a "choose" result names, or nothing when `path` or `version` is missing or not
// a string. `builtin` counts as true unless it is the boolean false.
std::optional<CodeBundle> chosenBundle(const std::optional<QJsonObject> &result);

QStringList badArgs(const Locations &where, const QString &version);

// The studio server's arguments for `node`: its script in `home`, then the options.
QStringList serverArgs(const QString &home, int port);

} // namespace tavlo
