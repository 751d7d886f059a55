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
{
    m_timer->setObjectName(QStringLiteral("updateTimer"));
    m_timer->setInterval(kUpdateInterval);
    m_timer->setTimerType(Qt::VeryCoarseTimer);
    connect(m_timer, &QTimer::timeout, this, [this] { check(false); });
}

UpdateChecker::Started UpdateChecker::check(bool manual)
{
    const std::optional<QString> token = m_tokens.readKey();
    setHasToken(token.has_value());
    if (!token)
        return Started::NoToken;
    if (m_running) {
        // Checks never pile up behind a hub that is slow to answer.
        if (manual)
            m_runningManual = true;
        else
            log(QStringLiteral("update check skipped: one is under way\n"));
        return Started::Yes;
    }
    m_runningManual = manual;
    // The token travels in the environment only: never on a command line, never in the log.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TAVLO_HUB_TOKEN"), *token);
    m_running = runCommand(
        m_where.node(), checkArgs(m_where, hubURL(m_where.res)), env, m_limits.updateCheck, this,
        [this](const CommandResult &result) {
            m_running.clear();
            if (result.timedOut) {
                const QString reason =
                    tr("The updater did not answer within %1 seconds.").arg(wholeSeconds(m_limits.updateCheck));
                log(u"update check: " + reason + u"\n");
                return onResult({CheckResult::Status::Error, {}, reason});
            }
            log(u"update check: " + result.out);
            onResult(checkResult(result.out));
        });
    return Started::Yes;
}

void UpdateChecker::abandonCheck()
{
    delete m_running;
}

void UpdateChecker::onResult(const CheckResult &result)
{
    const UpdateOutcome outcome = updateOutcome(result, std::exchange(m_runningManual, false), m_homeVersion());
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
    setHasToken(m_tokens.hasKey());
}

void UpdateChecker::setHasToken(bool has)
{
    if (has == m_hasToken)
        return;
    m_hasToken = has;
    Q_EMIT changed();
}

TokenStore::Saved UpdateChecker::saveToken(const QString &token)
{
    const TokenStore::Saved saved = m_tokens.saveKey(token);
    recheckToken();
    return saved;
}

} // namespace tavlo
