#pragma once

#include "app/config.h"

#include <QJsonObject>
#include <QStringList>

#include <optional>

namespace tavlo {

struct CodeBundle
{
    QString home;
    QString version;
    bool builtin = true;
};

// The updater's "choose" command line, after the updater script itself.
QStringList chooseArgs(const Locations &where, const QString &appVersion);

// The bundle a "choose" result names, or nothing when `path` or `version` is missing or not
// a string. `builtin` counts as true unless it is the boolean false.
std::optional<CodeBundle> chosenBundle(const std::optional<QJsonObject> &result);

QStringList badArgs(const Locations &where, const QString &version);

} // namespace tavlo
