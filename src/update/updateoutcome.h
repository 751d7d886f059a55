#pragma once

#include "base/config.h"

#include <QString>
#include <QStringList>

namespace tavlo {

// What the updater's "check" said, read from its result line.
struct CheckResult
{
    enum class Status { Staged, UpToDate, Unauthorized, NeedsNewApp, Rejected, Error };
    Status status = Status::Error;
    QString version; // of a staged update, or of the one rejected or needing a newer application
    QString reason; // the updater's own words, for the outcomes it knows no kind of
    QString cause = {}; // why an update was rejected: "failed-to-start" (here before), "integrity"
    QString needs = {}; // the application's version an update needs (NeedsNewApp)
};

// The check's output read as its result: the last line as a JSON object. Output without a
// result line is an error whose reason is the whole output; a status that is missing, not a
// text or not one of the updater's is an error too.
CheckResult checkResult(const QString &output);

// What one update-check result does to the window. The outcomes the updater names are worded
// here, in the window's language; its own words are told only for those it gives no kind of.
struct UpdateOutcome
{
    QString note; // the new updateNote
    bool setReady = false; // updateReady becomes true (it is never cleared here)
    QString alertTitle; // empty: no alert
    QString alertMessage;
    bool operator==(const UpdateOutcome &) const = default;
};

// `host`: the machine the studio runs on, for the outcomes that name where ("" for this computer).
UpdateOutcome updateOutcome(const CheckResult &result, bool manual, const QString &homeVersion,
                            const QString &host = {});

// The updater's "check" command line, after node: the script is its first entry.
QStringList checkArgs(const Locations &where, const QString &hubUrl);

} // namespace tavlo
