#pragma once

#include "base/config.h"
#include "base/platform.h"

#include <QJsonObject>
#include <QObject>

#include <chrono>

class QTimer;

namespace tavlo {

inline constexpr auto kUpdateInterval = std::chrono::hours(6);

// Runs the updater's "check" with the invite token beside the event loop and reports the
// result line; checks may overlap, and each reports on its own. Also keeps the 6-hour timer
// of the automatic checks.
class UpdateChecker : public QObject
{
    Q_OBJECT

public:
    UpdateChecker(Locations where, TokenStore &tokens, QObject *parent = nullptr);

    enum class Started { Yes, NoToken };
    // Reads the token and starts a check; without a token nothing runs.
    Started check(bool manual);

    // Starts the repeating automatic checks ("updateTimer"); the first comes one interval
    // from now.
    void startTimer();

    // Kills the checks under way; they report nothing.
    void cancelAll();

Q_SIGNALS:
    // The result line of a check, or {"status":"error","reason":<output>} without one.
    void resultReady(const QJsonObject &result, bool manual);

private:
    const Locations m_where;
    TokenStore &m_tokens;
    QTimer *m_timer;
};

} // namespace tavlo
