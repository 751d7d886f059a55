#pragma once

#include "base/config.h"
#include "base/limits.h"
#include "base/platform.h"
#include "update/updateoutcome.h"

#include <QObject>
#include <QPointer>

#include <chrono>
#include <functional>

class QTimer;

namespace tavlo {

class Command;

inline constexpr auto kUpdateInterval = std::chrono::hours(6);

// The update state: runs the updater's "check" with the invite token beside the event loop,
// keeps the note and the "ready" flag the results leave, knows whether a token is stored, and
// keeps the 6-hour timer of the automatic checks. One check runs at a time, within its time
// limit. `changed` follows every change of the note, the flag or the token's presence.
class UpdateChecker : public QObject
{
    Q_OBJECT

public:
    // `homeVersion` names the bundle that runs now, for the "up to date" message.
    UpdateChecker(Locations where, TokenStore &tokens, Limits limits, std::function<QString()> homeVersion,
                  QObject *parent = nullptr);

    enum class Started { Yes, NoToken };
    // Reads the token and starts a check; without a token nothing runs. While a check runs, an
    // automatic one is skipped and a manual one waits for it and reports its outcome.
    Started check(bool manual);
    // Ends the check under way without a report (its token changed).
    void abandonCheck();
    // Starts the repeating automatic checks ("updateTimer"); the first comes one interval
    // from now.
    void startTimer();
    // Kills the checks under way; they report nothing.
    void cancelAll();

    const QString &note() const { return m_note; }
    bool isReady() const { return m_ready; }
    // The staged update was put into use: nothing is ready any more.
    void clearReady();

    // Whether a token is stored, as the store said when last asked. It is asked again here:
    // at a start, a save, a check, and whenever the user may have changed it outside.
    bool hasToken() const { return m_hasToken; }
    void recheckToken();
    // Stores `token` (an empty one removes it) and says whether the store kept it.
    TokenStore::Saved saveToken(const QString &token);

Q_SIGNALS:
    // A check ended; `outcome` says what to tell the user. The state has changed already.
    void checked(const tavlo::UpdateOutcome &outcome);
    void changed();

private:
    void onResult(const CheckResult &result);
    void setHasToken(bool has);

    const Locations m_where;
    TokenStore &m_tokens;
    const Limits m_limits;
    const std::function<QString()> m_homeVersion;
    QTimer *m_timer;
    QPointer<Command> m_running;
    bool m_runningManual = false; // someone waits for the running check's outcome
    QString m_note;
    bool m_ready = false;
    bool m_hasToken = false;
};

} // namespace tavlo
