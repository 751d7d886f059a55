#include "updatechecker.h"

#include "base/commandrunner.h"
#include "base/log.h"

#include <QProcessEnvironment>
#include <QTimer>

namespace tavlo {

UpdateChecker::UpdateChecker(Locations where, TokenStore &tokens, std::function<QString()> homeVersion, QObject *parent)
    : QObject(parent)
    , m_where(std::move(where))
    , m_tokens(tokens)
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
    // The token travels in the environment only: never on a command line, never in the log.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TAVLO_HUB_TOKEN"), *token);
    // The updater may take long on the network; a check still running when the application
    // ends is ended with it.
    runCommand(m_where.node(), checkArgs(m_where, hubURL(m_where.res)), env, kNoLimit, this,
               [this, manual](const CommandResult &result) {
                   log(u"update check: " + result.out);
                   onResult(checkResult(result.out), manual);
               });
    return Started::Yes;
}

void UpdateChecker::onResult(const CheckResult &result, bool manual)
{
    const UpdateOutcome outcome = updateOutcome(result, manual, m_homeVersion());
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
