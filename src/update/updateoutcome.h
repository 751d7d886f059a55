#pragma once

#include "base/config.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

namespace tavlo {

// What one update-check result does to the window.
struct UpdateOutcome
{
    QString note; // the new updateNote
    bool setReady = false; // updateReady becomes true (it is never cleared here)
    QString alertTitle; // empty: no alert
    QString alertMessage;
    bool operator==(const UpdateOutcome &) const = default;
};

UpdateOutcome updateOutcome(const QJsonObject &result, bool manual, const QString &homeVersion);

// The result of a check whose output held no result line.
QJsonObject checkError(const QString &output);

// The updater's "check" command line, after nothing: the script is its first entry.
QStringList checkArgs(const Locations &where, const QString &hubUrl);

} // namespace tavlo
