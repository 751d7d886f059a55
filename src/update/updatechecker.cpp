#include "updatechecker.h"

#include "base/commandrunner.h"
#include "base/log.h"
#include "update/updateoutcome.h"

#include <QProcessEnvironment>
#include <QTimer>

namespace tavlo {

UpdateChecker::UpdateChecker(Locations where, TokenStore &tokens, QObject *parent)
    : QObject(parent)
    , m_where(std::move(where))
    , m_tokens(tokens)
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
                   Q_EMIT resultReady(parseLine(result.out).value_or(checkError(result.out)), manual);
               });
    return Started::Yes;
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

} // namespace tavlo
