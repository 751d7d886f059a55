// Update checks, their outcomes, and the restarts for an update or a new token.
#include "app/commandrunner.h"
#include "app/log.h"
#include "app/studio.h"
#include "update/updateoutcome.h"

#include <QProcess>

namespace tavlo {

void Studio::checkForUpdate(bool manual)
{
    const std::optional<QString> token = m_platform.tokens.readKey();
    if (!token) {
        if (manual)
            alert(
                QStringLiteral("No invite token"),
                QStringLiteral("Choose Invite Token… and paste the token you were sent. It is needed to get updates."));
        return;
    }
    // The token travels in the environment only: never on a command line, never in the log.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TAVLO_HUB_TOKEN"), *token);

    // The updater may take long on the network; it runs beside the event loop, and checks
    // that overlap each report on their own. A check still running when the application
    // ends is ended with it.
    auto *updater = new QProcess(this);
    prepareCommand(*updater, m_where.node(), checkArgs(m_where, hubURL(m_where.res)), env);
    const auto deliver = [this, updater, manual] {
        updater->disconnect(this);
        updater->deleteLater();
        const CommandResult result = commandResult(*updater);
        log(u"update check: " + result.out);
        onUpdateResult(parseLine(result.out).value_or(checkError(result.out)), manual);
    };
    connect(updater, &QProcess::finished, this, deliver);
    connect(updater, &QProcess::errorOccurred, this, [deliver](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            deliver();
    });
    updater->start(QIODevice::ReadOnly);
}

void Studio::onUpdateResult(const QJsonObject &result, bool manual)
{
    const UpdateOutcome outcome = updateOutcome(result, manual, m_homeVersion);
    m_updateNote = outcome.note;
    if (outcome.setReady)
        m_updateReady = true;
    if (!outcome.alertTitle.isEmpty())
        alert(outcome.alertTitle, outcome.alertMessage);
    refreshStatus();
    Q_EMIT updateResultHandled();
}

void Studio::checkNow()
{
    checkForUpdate(true);
}

namespace {

bool confirmRestart(Studio &studio, const QString &message)
{
    return studio.alert(QStringLiteral("A test is running"), message,
                        {QStringLiteral("Restart"), QStringLiteral("Cancel")});
}

} // namespace

void Studio::restartForUpdate()
{
    if (activeRun() && !confirmRestart(*this, QStringLiteral("Updating restarts Studio and ends the run. Continue?")))
        return;
    stop();
    m_updateNote.clear();
    m_updateReady = false;
    start(kStudioPort);
}

void Studio::setToken()
{
    const std::optional<QString> typed = m_platform.dialogs.askToken();
    if (!typed)
        return;
    m_platform.tokens.saveKey(typed->trimmed());
    if (activeRun()
        && !confirmRestart(*this, QStringLiteral("Applying the token restarts Studio and ends the run. Continue?")))
        return;
    stop();
    start(kStudioPort);
    checkForUpdate(true);
}

} // namespace tavlo
