#include "serversupervisor.h"

#include "base/log.h"
#include "base/trace.h"
#include "server/bundlechooser.h"
#include "server/childenv.h"
#include "server/serverrun.h"

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QProcessEnvironment>
#include <QTimer>

namespace tavlo {

// The chooser is built from m_where and m_limits, not from the parameters: `where` has been moved
// from by then. Both members must therefore stay declared before m_chooser.
ServerSupervisor::ServerSupervisor(Locations where, TokenStore &tokens, Clock &clock, Limits limits,
                                   EarlyCommands *early, QObject *parent)
    : QObject(parent)
    , m_where(std::move(where))
    , m_limits(limits)
    , m_tokens(tokens)
    , m_clock(clock)
    , m_chooser(new BundleChooser(m_where, m_limits, early, this))
    , m_tokenLimit(new QTimer(this))
{
    connect(m_chooser, &BundleChooser::chosen, this, &ServerSupervisor::onChosen);
    // A keyring that does not answer (an unlock prompt left open, a service that hangs) never
    // keeps the studio from starting: it starts without the token, which may follow later.
    m_tokenLimit->setSingleShot(true);
    m_tokenLimit->setInterval(m_limits.tokenRead);
    connect(m_tokenLimit, &QTimer::timeout, this, [this] {
        if (!m_readingToken)
            return;
        log(u"the keyring did not answer within " + QString::number(wholeSeconds(m_limits.tokenRead))
            + u" seconds: starting without the invite token\n");
        m_readingToken = false;
        // The read keeps its number, so an answer that comes after all is recognised and reported
        // through lateToken instead of being used.
        m_givenUpRead = m_tokenRead;
        // The outer optional is set and the inner one empty: the read counts as done, which
        // launchWhenReady asks for, yet it gave no token. A plain reset would leave the launch
        // waiting.
        m_token = std::optional<QString>();
        Q_EMIT keyringSilent();
        launchWhenReady();
    });
}

ServerSupervisor::~ServerSupervisor()
{
    // The application ends servers with shutDown() and waits for `stopped`; a run still going
    // now is ended by its own destructor, so that nothing outlives us.
    for (ServerRun *run : findChildren<ServerRun *>(Qt::FindDirectChildrenOnly)) {
        // Disconnected first, so that a signal sent while the run is destroyed cannot reach
        // onRunEnded and begin another launch.
        run->disconnect(this);
        delete run;
    }
}

void ServerSupervisor::prepare()
{
    if (m_shutDown)
        return;
    if (!m_prepared)
        m_chooser->choose();
    readToken();
}

void ServerSupervisor::readToken()
{
    // One read serves one launch: prepare() followed by start() shares it, whether it is still
    // going or already answered.
    if (m_readingToken || m_token)
        return;
    m_readingToken = true;
    m_tokenLimit->start();
    // The keyring answers while "choose" runs; a locked one is asked to unlock once a launch.
    m_tokens.readKey(TokenStore::Unlock::OnItsOwn, this, [this, read = ++m_tokenRead](const TokenStore::Read &token) {
        // Tested before the check for the latest read, because the given-up read may still be the
        // latest and would otherwise be stored for the next launch. Reads count from 1, so 0 in
        // m_givenUpRead matches none.
        if (read == m_givenUpRead) {
            m_givenUpRead = 0;
            Q_EMIT lateToken(token.token.has_value());
            return;
        }
        if (read != m_tokenRead)
            return;
        m_readingToken = false;
        m_tokenLimit->stop();
        m_token = token.token;
        launchWhenReady();
    });
}

void ServerSupervisor::dropPrepared()
{
    m_chooser->cancel();
    m_prepared.reset();
    forgetToken();
}

void ServerSupervisor::rereadToken()
{
    if (!m_readingToken && !m_token)
        return; // the next launch reads it anyway
    forgetToken();
    readToken();
}

void ServerSupervisor::forgetToken()
{
    m_token.reset();
    m_readingToken = false;
    m_tokenLimit->stop();
    // Makes an answer still on its way outdated: if read 3 is going, the count becomes 4 and the
    // callback of read 3 returns without touching m_token.
    ++m_tokenRead;
}

void ServerSupervisor::start()
{
    startOn(m_limits.firstPort);
}

void ServerSupervisor::startOn(int port)
{
    if (m_shutDown)
        return;
    if (m_current)
        stop();
    // Set after stop(), which clears the pending port; the other way round the start would be
    // lost.
    m_pendingPort = port;
    Q_EMIT launching(port);
    if (!m_prepared)
        m_chooser->choose();
    readToken();
    // Needed even though both answers call it: with a prepared bundle and a token already read, no
    // further answer would come to set off the launch.
    launchWhenReady();
}

void ServerSupervisor::restart()
{
    stop();
    // Must come before start(), whose readToken() does nothing while a token is held or being
    // read.
    forgetToken(); // it may have changed: it is read anew
    start();
}

void ServerSupervisor::onChosen(const CodeBundle &bundle)
{
    TAVLO_TRACE("bundle chosen");
    m_prepared = bundle;
    launchWhenReady();
}

void ServerSupervisor::launchWhenReady()
{
    if (!m_pendingPort || !m_prepared || !m_token || !m_ending.isEmpty() || m_markingBad)
        return;
    const int port = *std::exchange(m_pendingPort, std::nullopt);
    const CodeBundle bundle = *std::exchange(m_prepared, std::nullopt);
    const std::optional<QString> token = *std::exchange(m_token, std::nullopt);
    launch(port, bundle, token);
    runAfterStart();
}

void ServerSupervisor::launch(int port, const CodeBundle &bundle, const std::optional<QString> &token)
{
    m_bundle = bundle;
    log(u"start port " + QString::number(port) + u" code " + bundle.version + u" " + bundle.home + u"\n");
    auto *run = new ServerRun(port, bundle, m_clock, m_limits.stopGrace, this);
    connect(run, &ServerRun::addressFound, this, [this, run](const QUrl &address) {
        if (run == m_current)
            Q_EMIT addressFound(address);
    });
    connect(run, &ServerRun::ended, this, [this, run](const ExitFacts &facts) { onRunEnded(run, facts); });
    // Set before start(), since the handlers above compare against it: a run that fails at once
    // must already be the current one for its end to be acted on.
    m_current = run;
    run->start(m_where.node(), m_where.serverGuard,
               childEnv(QProcessEnvironment::systemEnvironment(), m_where, token, hubURL(m_where.res)));
    if (m_current == run) { // it may have failed to start at once
        TAVLO_TRACE("server started");
        Q_EMIT launched(port);
    }
}

void ServerSupervisor::onRunEnded(ServerRun *run, ExitFacts facts)
{
    run->deleteLater();
    if (m_ending.remove(run)) {
        if (m_ending.isEmpty() && !m_current) {
            if (m_pendingPort)
                launchWhenReady();
            else
                emitStopped();
        }
        return;
    }
    facts.isCurrentChild = run == m_current;
    const ExitAction action = exitAction(facts);
    if (action == ExitAction::Ignore)
        return;
    m_current.clear();
    switch (action) {
    case ExitAction::Ignore:
        break;
    case ExitAction::RetryFreePort:
        startOn(0);
        break;
    case ExitAction::MarkBadAndRestart:
        markBadAndRestart(run->bundle().version, QStringLiteral("failed to start"));
        break;
    case ExitAction::Stopped:
    case ExitAction::StoppedWithAlert:
    case ExitAction::CouldNotStart:
        Q_EMIT ended(action, facts.detail);
        break;
    }
}

void ServerSupervisor::markBadAndRestart(const QString &version, const QString &why)
{
    log(u"bundle " + version + u" " + why + u": marking it bad\n");
    // The new start chooses again, once the updater has recorded it.
    m_pendingPort = m_limits.firstPort;
    // A choice made earlier could name the very bundle being marked.
    m_prepared.reset();
    // Holds back any launch until the callback below, even if a bundle and a token arrive sooner.
    m_markingBad = true;
    Q_EMIT launching(m_limits.firstPort);
    m_chooser->markBad(version, [this] {
        m_markingBad = false;
        // stop() or shutDown() may have cleared the port in the meantime; then nothing is started.
        if (m_pendingPort) {
            m_chooser->choose();
            readToken();
            launchWhenReady();
        }
    });
}

void ServerSupervisor::stop()
{
    log(QStringLiteral("stop() called by app\n"));
    m_pendingPort.reset();
    if (ServerRun *run = m_current.data()) {
        m_current.clear(); // no longer the current child: what it writes while it ends only goes to the log
        m_ending.insert(run);
        run->stop();
    }
    // Nothing to wait for: `stopped` comes later all the same, unless a start followed.
    if (m_ending.isEmpty()) {
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (m_ending.isEmpty() && !m_current && !m_pendingPort)
                    emitStopped();
            },
            Qt::QueuedConnection);
    }
}

void ServerSupervisor::emitStopped()
{
    runAfterStart(); // no start follows
    Q_EMIT stopped();
}

void ServerSupervisor::afterStart(QObject *context, std::function<void()> then)
{
    if (!m_pendingPort && !m_markingBad)
        return then();
    m_afterStart.append({context, std::move(then)});
}

void ServerSupervisor::runAfterStart()
{
    for (const auto &[context, then] : std::exchange(m_afterStart, {})) {
        if (context)
            then();
    }
}

void ServerSupervisor::shutDown()
{
    m_shutDown = true;
    m_afterStart.clear();
    dropPrepared();
    stop();
}

bool ServerSupervisor::isStarting() const
{
    return m_pendingPort.has_value() || (m_current && !m_current->address());
}

std::optional<QUrl> ServerSupervisor::address() const
{
    return m_current ? m_current->address() : std::nullopt;
}

void ServerSupervisor::setAside()
{
    if (m_bundle.builtin || m_shutDown)
        return;
    // Comes before markBadAndRestart(), which sets the pending port that stop() clears.
    stop();
    markBadAndRestart(m_bundle.version, QStringLiteral("set aside by the user"));
}

qint64 ServerSupervisor::serverPid() const
{
    return m_current ? m_current->pid() : 0;
}

void ServerSupervisor::queryActiveRun(QObject *context, std::function<void(RunState)> answer)
{
    queryStatus(context, [answer = std::move(answer)](const RunStatus &status) { answer(status.state); });
}

void ServerSupervisor::queryStatus(QObject *context, std::function<void(const RunStatus &)> answer)
{
    const std::optional<QUrl> page = address();
    if (!page) {
        // Queued, so the answer comes after this method has returned, with or without a server.
        QMetaObject::invokeMethod(
            context, [answer = std::move(answer)] { answer({}); }, Qt::QueuedConnection);
        return;
    }
    if (!m_network) {
        m_network = new QNetworkAccessManager(this);
        m_network->setProxy(QNetworkProxy::NoProxy); // the server is on this machine's loopback
    }
    readActiveRun(*m_network, *page, m_limits.statusRead, context, std::move(answer));
}

RunState ServerSupervisor::readActiveRunNow() const
{
    const std::optional<QUrl> page = address();
    return page ? tavlo::readActiveRunNow(*page, m_limits.statusRead) : RunState::None;
}

} // namespace tavlo
