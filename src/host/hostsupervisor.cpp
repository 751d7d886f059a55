#include "hostsupervisor.h"

#include "base/localpeer.h"
#include "base/log.h"
#include "host/hosttokenstore.h"
#include "server/keepawake.h"
#include "server/preflight.h"
#include "server/runwatch.h"
#include "server/serversupervisor.h"
#include "update/updatechecker.h"

#include <QCoreApplication>
#include <QFile>
#include <QLocalSocket>
#include <QTimer>

namespace tavlo {

namespace {

QString hoursText(std::chrono::milliseconds span)
{
    const double hours = double(span.count()) / 3'600'000.0;
    return QString::number(hours, 'g', 3) + (hours == 1 ? u" hour"_qs : u" hours"_qs);
}

} // namespace

HostSupervisor::HostSupervisor(Locations where, HostTokenStore &tokens, Clock &clock, Limits limits,
                               std::chrono::milliseconds idle, LastSession last, QObject *parent)
    : QObject(parent)
    , m_where(std::move(where))
    , m_limits(limits)
    , m_tokens(tokens)
    , m_server(new ServerSupervisor(m_where, tokens, clock, limits, nullptr, this))
    , m_preflight(new Preflight(m_where, limits, nullptr, this))
    , m_updates(new UpdateChecker(
          m_where, tokens, limits, [this] { return m_server->bundle().version; }, this))
    , m_runWatch(new RunWatch(
          limits.runPoll, limits.runPollWhileRunning,
          [this](std::function<void(const RunStatus &)> answer) { m_server->queryStatus(this, std::move(answer)); },
          this))
    , m_keepAwake(new KeepAwake(limits.portalAnswer, this))
    , m_idle(new QTimer(this))
    , m_firstLine(new QTimer(this))
    , m_last(std::move(last))
{
    m_server->setObjectName(QStringLiteral("serverSupervisor"));
    m_idle->setSingleShot(true);
    m_idle->setInterval(idle);
    connect(m_idle, &QTimer::timeout, this,
            [this] { quit(u"nothing attached and no run for "_qs + hoursText(m_idle->intervalAsDuration())); });
    m_firstLine->setSingleShot(true);
    m_firstLine->setInterval(kFirstLineWait);
    connect(m_firstLine, &QTimer::timeout, this, [this] {
        m_holding = false;
        startWhenReady();
    });

    connect(m_preflight, &Preflight::passed, this, [this] {
        m_preflightPassed = true;
        startWhenReady();
    });
    connect(m_preflight, &Preflight::failed, this, &HostSupervisor::onPreflightFailed);

    connect(m_server, &ServerSupervisor::launching, this, [this] { setState(StudioState::Starting); });
    connect(m_server, &ServerSupervisor::addressFound, this, [this] {
        setState(StudioState::Running);
        if (!std::exchange(m_checkedOnce, true)) {
            m_updates->check(false);
            m_updates->startTimer();
        }
    });
    connect(m_server, &ServerSupervisor::ended, this, &HostSupervisor::onServerEnded);
    connect(m_server, &ServerSupervisor::stopped, this, [this] {
        if (m_quitting)
            return Q_EMIT finished();
        if (!m_startWanted && m_state != StudioState::Failed)
            setState(StudioState::Stopped);
    });
    connect(m_server, &ServerSupervisor::lateToken, this, [](bool token) {
        if (token)
            log(QStringLiteral("the invite token arrived late; it is used at the studio's next start\n"));
    });

    connect(m_updates, &UpdateChecker::changed, this, [this] {
        if (m_updates->isReady() == m_updateReady && m_updates->note() == m_updateNote)
            return;
        m_updateReady = m_updates->isReady();
        m_updateNote = m_updates->note();
        broadcast(updateLine(m_updateReady, m_updateNote));
    });
    connect(m_updates, &UpdateChecker::checked, this, [this](const UpdateOutcome &outcome) {
        if (QLocalSocket *asker = std::exchange(m_checkAsker, nullptr); asker && m_peers.contains(asker))
            send(asker, checkedLine(outcome.alertTitle, outcome.alertMessage));
    });
    connect(m_updates, &UpdateChecker::noToken, this, [this](TokenState) {
        if (QLocalSocket *asker = std::exchange(m_checkAsker, nullptr); asker && m_peers.contains(asker))
            send(asker,
                 checkedLine(QStringLiteral("No invite token"),
                             QStringLiteral("Give the host an invite token first: it is needed to get updates.")));
    });

    connect(m_runWatch, &RunWatch::runState, m_keepAwake, &KeepAwake::follow);
    connect(m_runWatch, &RunWatch::changed, this, [this] {
        broadcast(runLine(m_runWatch->going()));
        followIdle();
    });
    connect(m_runWatch, &RunWatch::ended, this, [this](const RunEnd &end) {
        log(u"test run " + runEndForLog(end) + u"\n");
        m_lastRun = end;
        broadcast(runEndedLine(end));
        followIdle();
    });

    connect(&m_listener, &QLocalServer::newConnection, this, &HostSupervisor::onConnection);
}

HostSupervisor::~HostSupervisor()
{
    for (QLocalSocket *peer : std::exchange(m_peers, {}))
        peer->disconnect(this);
}

bool HostSupervisor::listen(const QString &socketPath)
{
    // The lock is ours: a socket left there belongs to a supervisor that has gone.
    QLocalServer::removeServer(socketPath);
    m_listener.setSocketOptions(QLocalServer::UserAccessOption);
    if (m_listener.listen(socketPath))
        return true;
    log(u"the host's supervisor cannot listen at " + socketPath + u": " + m_listener.errorString() + u"\n");
    return false;
}

void HostSupervisor::begin()
{
    log(u"the host's supervisor runs (process " + QString::number(QCoreApplication::applicationPid())
        + u"), idle end after " + hoursText(m_idle->intervalAsDuration()) + u"\n");
    if (m_last.endedBadly)
        log(m_last.signal.isEmpty() ? u"the last supervisor ended unexpectedly\n"_qs
                                    : u"the last supervisor ended unexpectedly, by " + m_last.signal + u"\n");
    if (m_where.res.isEmpty()) {
        m_startWanted = false;
        setState(StudioState::Failed,
                 QStringLiteral("The folder with Studio's code and Node was not found next to tavlo-studio-host. Set "
                                "TAVLO_RESOURCES to that folder, or install Tavlo Studio again."));
        followIdle();
        return;
    }
    m_firstLine->start();
    m_server->prepare();
    m_preflight->run();
    followIdle();
}

void HostSupervisor::quit(const QString &why)
{
    if (std::exchange(m_quitting, true))
        return;
    log(u"the host's supervisor ends: " + why + u"\n");
    m_idle->stop();
    m_firstLine->stop();
    broadcast(endingLine(why));
    for (QLocalSocket *peer : m_peers)
        peer->flush();
    m_preflight->cancel();
    m_updates->cancelAll();
    // Whatever the studio ran ends with it, and nobody is left to tell.
    m_runWatch->endingQuietly();
    m_server->shutDown(); // `stopped` follows, and with it `finished`
}

void HostSupervisor::onConnection()
{
    while (QLocalSocket *peer = m_listener.nextPendingConnection()) {
        if (!localPeerIsOurs(peer->socketDescriptor())) {
            peer->abort(); // another user's process: not answered at all
            peer->deleteLater();
            continue;
        }
        // What a window sends is read as it comes, a line at most held at a time.
        peer->setReadBufferSize(kMaxHostLine);
        m_peers.append(peer);
        connect(peer, &QLocalSocket::readyRead, this, [this, peer] {
            while (m_peers.contains(peer) && peer->bytesAvailable() > 0) {
                const QByteArray bytes = peer->read(kMaxHostLine);
                for (const LineSplitter::Line &line : m_splitters[peer].feed(bytes)) {
                    if (!m_peers.contains(peer))
                        return;
                    if (line.tooLong)
                        send(peer,
                             errorLine(u"the line is longer than "_qs + QString::number(kMaxHostLine / 1024)
                                       + u" KiB"_qs));
                    else if (!line.text.trimmed().isEmpty())
                        onLine(peer, line.text);
                }
            }
        });
        connect(peer, &QLocalSocket::disconnected, this, [this, peer] {
            m_peers.removeOne(peer);
            m_splitters.remove(peer);
            if (m_checkAsker == peer)
                m_checkAsker = nullptr;
            peer->deleteLater();
            followRun();
            followIdle();
        });
        // From the first attach on, a line it sends at once arrives well within this.
        if (m_holding && m_firstLine->isActive() && !std::exchange(m_attachedOnce, true))
            m_firstLine->start();
        send(peer, stateLine(hostState()));
        followRun();
        followIdle();
    }
}

void HostSupervisor::onLine(QLocalSocket *peer, const QByteArray &line)
{
    const auto parsed = parseHostCommand(line);
    const bool first = std::exchange(m_holding, false);
    if (first)
        m_firstLine->stop();
    if (const QString *error = std::get_if<QString>(&parsed))
        send(peer, errorLine(*error));
    else
        run(std::get<HostCommand>(parsed), peer);
    if (first)
        startWhenReady();
}

void HostSupervisor::saveToken(const QString &token, QLocalSocket *peer)
{
    // Kept in memory at once, so that a start that follows takes it; the keyring answers later.
    const QString before = m_tokens.current();
    QPointer<QLocalSocket> asker(peer);
    m_tokens.saveKey(token, this, [this, asker](const TokenStore::Saved &saved) {
        if (asker && m_peers.contains(asker.data()))
            send(asker, tokenLine(saved.ok, saved.reason));
    });
    m_updates->recheckToken();
    if (before == token)
        return;
    // A check under way with the old token reports nothing.
    m_updates->abandonCheck();
    // A studio that runs was started with what it had: it starts again with this one. A start
    // under way reads it again.
    if (m_server->hasServer() && !m_server->isStarting() && !m_quitting) {
        log(QStringLiteral("the invite token changed: restarting the studio with it\n"));
        m_server->restart();
    } else {
        m_server->rereadToken();
    }
    // The window that waited for the check it dropped is answered by one with this token.
    if (QLocalSocket *asker = std::exchange(m_checkAsker, nullptr))
        checkFor(asker);
}

void HostSupervisor::checkFor(QLocalSocket *peer)
{
    // After a start under way has chosen its bundle (a token's restart): a bundle the check
    // stages is then told as ready. The one who asked is named once the check runs, so that no
    // check under way meanwhile answers for it.
    m_server->afterStart(this, [this, asker = QPointer<QLocalSocket>(peer)] {
        if (!asker || !m_peers.contains(asker.data()))
            return;
        m_checkAsker = asker.data();
        m_updates->check(true);
    });
}

void HostSupervisor::run(const HostCommand &command, QLocalSocket *peer)
{
    if (m_quitting)
        return send(peer, errorLine(QStringLiteral("the supervisor is ending")));
    switch (command.kind) {
    case HostCommand::Token:
        return saveToken(command.token, peer);
    case HostCommand::Restart:
        if (m_updates->isReady())
            m_updates->clearReady(); // the restart puts the staged update into use
        if (!m_server->hasServer() && !m_server->isStarting())
            return startStudio();
        m_startWanted = true;
        return m_server->restart();
    case HostCommand::UsePrevious:
        if (m_server->bundle().builtin || !m_server->hasServer())
            return send(peer,
                        errorLine(QStringLiteral("the built-in version runs: there is no earlier one to go back to")));
        m_startWanted = true;
        return m_server->setAside();
    case HostCommand::Check:
        return checkFor(peer);
    case HostCommand::Start:
        if (m_server->hasServer() || m_server->isStarting() || m_preflight->isRunning())
            return send(peer, stateLine(hostState())); // it runs, or is starting, already
        return startStudio();
    case HostCommand::Stop:
        m_startWanted = false;
        if (m_preflight->isRunning()) {
            m_preflight->cancel();
            m_server->dropPrepared();
            return setState(StudioState::Stopped);
        }
        m_server->stop(); // `stopped` follows
        return;
    case HostCommand::Quit:
        return quit(QStringLiteral("asked to stop"));
    }
}

void HostSupervisor::startStudio()
{
    m_startWanted = true;
    if (!m_preflightPassed) {
        setState(StudioState::Starting);
        m_server->prepare();
        return m_preflight->run();
    }
    startWhenReady();
}

void HostSupervisor::startWhenReady()
{
    if (!m_preflightPassed || m_holding || !m_startWanted || m_quitting || m_server->hasServer()
        || m_server->isStarting())
        return;
    m_server->start();
}

void HostSupervisor::onPreflightFailed(const PreflightFailure &failure)
{
    m_server->dropPrepared();
    log(u"the checks failed: " + failure.text + u"\n");
    setState(StudioState::Failed, failure.text);
}

void HostSupervisor::onServerEnded(ExitAction action, const QString &detail)
{
    switch (action) {
    case ExitAction::StoppedWithAlert:
        return setState(StudioState::Failed, u"Studio stopped with an error:\n"_qs + detail);
    case ExitAction::CouldNotStart:
        return setState(StudioState::Failed, detail);
    default:
        return setState(StudioState::Stopped);
    }
}

void HostSupervisor::setState(StudioState state, const QString &why)
{
    if (m_quitting)
        return;
    m_state = state;
    m_why = why;
    broadcast(stateLine(hostState()));
    followRun();
    followIdle();
}

HostState HostSupervisor::hostState() const
{
    HostState state;
    state.state = m_state;
    state.version = m_server->bundle().version;
    if (m_state == StudioState::Running) {
        if (const std::optional<QUrl> address = m_server->address())
            state.port = address->port();
        state.pid = m_server->serverPid();
    }
    state.why = m_why;
    state.run = m_runWatch->going();
    state.lastRun = m_lastRun;
    if (m_last.endedBadly)
        state.lastSupervisor =
            m_last.signal.isEmpty() ? u"ended unexpectedly"_qs : u"ended unexpectedly, by " + m_last.signal;
    state.supervisorPid = QCoreApplication::applicationPid();
    return state;
}

void HostSupervisor::send(QLocalSocket *peer, const QByteArray &line)
{
    if (peer->state() != QLocalSocket::ConnectedState)
        return;
    if (peer->bytesToWrite() + line.size() > kMaxUnread) {
        log(QStringLiteral("an attach did not read what it was sent: letting it go\n"));
        peer->abort();
        return;
    }
    peer->write(line);
}

void HostSupervisor::broadcast(const QByteArray &line)
{
    for (QLocalSocket *peer : QList<QLocalSocket *>(m_peers))
        send(peer, line);
}

void HostSupervisor::followIdle()
{
    if (m_quitting || !m_peers.isEmpty() || m_runWatch->going())
        return m_idle->stop();
    if (!m_idle->isActive())
        m_idle->start();
}

void HostSupervisor::followRun()
{
    m_runWatch->follow(m_state == StudioState::Running, !m_peers.isEmpty());
}

} // namespace tavlo
