#include "updatechecker.h"

#include "base/commandrunner.h"
#include "base/log.h"

#include <QProcessEnvironment>
#include <QTimer>

namespace tavlo {

UpdateChecker::UpdateChecker(Locations where, TokenStore &tokens, Limits limits, std::function<QString()> homeVersion,
                             QObject *parent)
    : QObject(parent)
    , m_where(std::move(where))
    , m_tokens(tokens)
    , m_limits(limits)
    , m_homeVersion(std::move(homeVersion))
    , m_timer(new QTimer(this))
    , m_readLimit(new QTimer(this))
{
    m_readLimit->setSingleShot(true);
    m_readLimit->setInterval(m_limits.tokenRead);
    connect(m_readLimit, &QTimer::timeout, this, [this] {
        // Given up on: its answer, if it ever comes, is not used for this check.
        ++m_generation;
        m_reading = false;
        log(QStringLiteral("update check: the keyring did not answer\n"));
        setToken(TokenState::Silent);
        if (std::exchange(m_runningManual, false))
            Q_EMIT noToken(TokenState::Silent);
    });
    m_timer->setObjectName(QStringLiteral("updateTimer"));
    m_timer->setInterval(m_limits.updateInterval);
    m_timer->setTimerType(Qt::VeryCoarseTimer);
    connect(m_timer, &QTimer::timeout, this, [this] { check(false); });
}

// A manual check that meets one under way just raises m_runningManual, so the automatic check's
// result is then reported as a manual one. The token read already begun keeps the unlock policy it
// started with.
void UpdateChecker::check(bool manual)
{
    if (m_running || m_reading) {
        // Checks never pile up behind a hub that is slow to answer.
        if (manual)
            m_runningManual = true;
        else
            log(QStringLiteral("update check skipped: one is under way\n"));
        return;
    }
    m_reading = true;
    m_runningManual = manual;
    // Started before the read, so that an answer arriving at once still stops it.
    m_readLimit->start();
    using Unlock = TokenStore::Unlock;
    // The lambda keeps the generation it began with. If that is 4 and the time limit raises
    // m_generation to 5, the late answer no longer matches and cannot start the updater.
    m_tokens.readKey(manual ? Unlock::ForTheUser : Unlock::OnItsOwn, this,
                     [this, generation = m_generation](const TokenStore::Read &read) {
                         if (generation != m_generation)
                             return;
                         m_reading = false;
                         m_readLimit->stop();
                         const TokenState token = read.token ? TokenState::Present
                             : read.locked                   ? TokenState::Locked
                                                             : TokenState::Absent;
                         setToken(token);
                         if (read.token)
                             return run(*read.token);
                         if (std::exchange(m_runningManual, false))
                             Q_EMIT noToken(token);
                     });
}

void UpdateChecker::run(const QString &token)
{
    // The token travels in the environment only: never on a command line, never in the log.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TAVLO_HUB_TOKEN"), token);
    m_running = runCommand(
        m_where.node(), checkArgs(m_where, hubURL(m_where.res)), env, m_limits.updateCheck, this,
        [this](const CommandResult &result) {
            // Cleared before the result is reported, because a slot on `changed` or `checked` may
            // call check(), which would otherwise take this check as still running.
            m_running.clear();
            if (result.timedOut) {
                const long long seconds = wholeSeconds(m_limits.updateCheck);
                log(u"update check: the updater did not answer within " + QString::number(seconds) + u" seconds\n");
                return onResult(
                    {CheckResult::Status::Error, {}, tr("The updater did not answer within %1 seconds.").arg(seconds)});
            }
            log(u"update check: " + result.out);
            onResult(checkResult(result.out));
        });
}

// Covers both halves: the new generation disowns a pending read, and the delete ends a running
// command or does nothing on null. m_runningManual can stay, since the next check() assigns it
// anew.
void UpdateChecker::abandonCheck()
{
    ++m_generation;
    m_reading = false;
    m_readLimit->stop();
    delete m_running;
}

void UpdateChecker::onResult(const CheckResult &result)
{
    const UpdateOutcome outcome = updateOutcome(result, std::exchange(m_runningManual, false), m_homeVersion());
    m_lastResult = result;
    m_note = outcome.note;
    m_ready = m_ready || outcome.setReady;
    Q_EMIT changed();
    Q_EMIT checked(outcome);
}

void UpdateChecker::startTimer()
{
    m_timer->start();
}

void UpdateChecker::cancelAll()
{
    m_timer->stop();
    m_readLimit->stop();
    ++m_generation;
    m_reading = false;
    qDeleteAll(findChildren<Command *>(Qt::FindDirectChildrenOnly));
}

void UpdateChecker::clearReady()
{
    m_note.clear();
    m_ready = false;
    Q_EMIT changed();
}

void UpdateChecker::recheckToken()
{
    m_tokens.hasKey(this, [this](TokenStore::Presence presence) {
        using Presence = TokenStore::Presence;
        setToken(presence == Presence::Stored       ? TokenState::Present
                     : presence == Presence::Locked ? TokenState::Locked
                                                    : TokenState::Absent);
    });
}

void UpdateChecker::setToken(TokenState token)
{
    if (token == m_token)
        return;
    m_token = token;
    Q_EMIT changed();
}

void UpdateChecker::saveToken(const QString &token, std::function<void(const TokenStore::Saved &)> done)
{
    m_tokens.saveKey(token, this, [this, done = std::move(done)](const TokenStore::Saved &saved) {
        // With a store that answers asynchronously, `done` runs before the token state is
        // refreshed, so `done` should rely on `saved` and not on token().
        recheckToken();
        done(saved);
    });
}

} // namespace tavlo
