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

// The update state: runs the updater's "check" with the invite token beside the event loop,
// keeps the note and the "ready" flag the results leave, knows whether a token is stored, and
// keeps the timer of the automatic checks (every 6 hours, `Limits::updateInterval`). One check
// runs at a time, within its time limit. `changed` follows every change of the note, the flag
// or the token's presence.
class UpdateChecker : public QObject
{
    Q_OBJECT

public:
    // `homeVersion` names the bundle that runs now, for the "up to date" message.
    UpdateChecker(Locations where, TokenStore &tokens, Limits limits, std::function<QString()> homeVersion,
                  QObject *parent = nullptr);

    // Reads the token and starts a check; without a token nothing runs, and a manual check says
    // so (`noToken`). While a check runs, an automatic one is skipped and a manual one waits
    // for it and reports its outcome. A manual check may ask to unlock the keyring.
    void check(bool manual);
    // Ends the check under way without a report (its token changed).
    void abandonCheck();
    // Starts the repeating automatic checks ("updateTimer"); the first comes one interval
    // from now.
    void startTimer();
    // Kills the checks under way; they report nothing.
    void cancelAll();

    const QString &note() const { return m_note; }
    bool isReady() const { return m_ready; }
    // What the latest check's updater said (with `checked`).
    const CheckResult &lastResult() const { return m_lastResult; }
    // The staged update was put into use: nothing is ready any more.
    void clearReady();

    // What is known of the token, as the store said when last asked (or did not say in time).
    // It is asked again at a start, a save, a check, and whenever the user may have changed it
    // outside.
    TokenState token() const { return m_token; }
    bool hasToken() const { return m_token == TokenState::Present; }
    void recheckToken();
    // The keyring did not answer a read in time.
    void keyringSilent() { setToken(TokenState::Silent); }
    // Stores `token` (an empty one removes it), then calls `done` with whether the store kept it.
    void saveToken(const QString &token, std::function<void(const TokenStore::Saved &)> done);

Q_SIGNALS:
    // A check ended; `outcome` says what to tell the user. The state has changed already.
    void checked(const tavlo::UpdateOutcome &outcome);
    // A manual check found no token to check with: absent, locked away, or not given in time.
    void noToken(tavlo::TokenState token);
    void changed();

private:
    void run(const QString &token);
    void onResult(const CheckResult &result);
    void setToken(TokenState token);

    const Locations m_where;
    TokenStore &m_tokens;
    const Limits m_limits;
    const std::function<QString()> m_homeVersion;
    QTimer *m_timer;
    QTimer *m_readLimit; // for the keyring to give the token for a check
    QPointer<Command> m_running;
    bool m_reading = false; // the token for a check is being read
    quint64 m_generation = 0; // a read for an abandoned check is not used
    bool m_runningManual = false; // someone waits for the running check's outcome
    QString m_note;
    bool m_ready = false;
    CheckResult m_lastResult;
    TokenState m_token = TokenState::Unread;
};

} // namespace tavlo
