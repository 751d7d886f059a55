#include "hostsupervisor.h"

#include "base/hostforms.h"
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

// Three significant digits: 5,400,000 ms gives "1.5 hours", and 3,600,000 ms gives "1 hour".
QString hoursText(std::chrono::milliseconds span)
{
    const double hours = double(span.count()) / 3'600'000.0;
    return QString::number(hours, 'g', 3) + (hours == 1 ? u" hour"_qs : u" hours"_qs);
}

// What a check found, as a window is told it; `running`: the bundle that runs.
CheckFound checkFound(const CheckResult &result, const QString &running)
{
    CheckFound found{.version = result.version, .reason = result.reason, .cause = result.cause, .needs = result.needs};
    switch (result.status) {
    case CheckResult::Status::Staged:
        // An updater may still call the bundle that already runs "staged": it is no news.
        found.kind = result.version == running ? CheckFound::UpToDate : CheckFound::Staged;
        break;
    case CheckResult::Status::UpToDate:
        found.kind = CheckFound::UpToDate;
        found.version = running;
        break;
    case CheckResult::Status::Unauthorized:
        found.kind = CheckFound::Unauthorized;
        break;
    case CheckResult::Status::NeedsNewApp:
        found.kind = CheckFound::NeedsNewApp;
        break;
    case CheckResult::Status::Rejected:
        found.kind = CheckFound::Rejected;
        break;
    case CheckResult::Status::Error:
        found.kind = CheckFound::Error;
        break;
    }
    return found;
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
    , m_beat(new QTimer(this))
    , m_last(std::move(last))
{
    m_server->setObjectName(QStringLiteral("serverSupervisor"));
    m_idle->setSingleShot(true);
    m_idle->setInterval(idle);
    connect(m_idle, &QTimer::timeout, this,
            [this] { quit(u"nothing attached and no run for "_qs + hoursText(m_idle->intervalAsDuration())); });
    m_firstLine->setSingleShot(true);
    m_firstLine->setInterval(kFirstLineWait);
    connect(m_firstLine, &QTimer::timeout, this, [this] { handle({StudioInput::FirstLine}); });
    m_beat->setInterval(kHostBeat);
    connect(m_beat, &QTimer::timeout, this, [this] { broadcast(beatLine()); });

    connect(m_preflight, &Preflight::passed, this, [this] { handle({StudioInput::ChecksPassed}); });
    connect(m_preflight, &Preflight::failed, this, [this](const PreflightFailure &failure) {
        log(u"the checks failed: " + failure.text + u"\n");
        const StudioFailure::Kind kind = failure.kind == PreflightFailure::NodeUnusable ? StudioFailure::NodeUnusable
            : failure.kind == PreflightFailure::NoSimulatorTools ? StudioFailure::NoSimulatorTools
                                                                 : StudioFailure::PoolNotSetUp;
        handle({.kind = StudioInput::ChecksFailed, .text = failure.text, .failure = {kind, failure.detail}});
    });

    connect(m_server, &ServerSupervisor::launching, this, [this] { handle({StudioInput::Launching}); });
    connect(m_server, &ServerSupervisor::launched, this, [this] {
        handle({.kind = StudioInput::Launched,
                .token = tokenFingerprint(m_tokens.current()),
                .version = m_server->bundle().version});
    });
    connect(m_server, &ServerSupervisor::addressFound, this, [this] { handle({StudioInput::AddressFound}); });
    connect(m_server, &ServerSupervisor::ended, this, [this](ExitAction action, const QString &detail) {
        switch (action) {
        case ExitAction::StoppedWithAlert:
            return handle({.kind = StudioInput::ServerEnded,
                           .flag = true,
                           .text = u"Studio stopped with an error:\n"_qs + detail,
                           .failure = {StudioFailure::EndedWithError, detail}});
        case ExitAction::CouldNotStart:
            return handle({.kind = StudioInput::ServerEnded,
                           .flag = true,
                           .text = detail,
                           .failure = {StudioFailure::CouldNotStart, detail}});
        default:
            return handle({StudioInput::ServerEnded});
        }
    });
    connect(m_server, &ServerSupervisor::stopped, this, [this] { handle({StudioInput::AllStopped}); });
    connect(m_server, &ServerSupervisor::lateToken, this, [](bool token) {
        if (token)
            log(QStringLiteral("the invite token arrived late; it is used at the studio's next start\n"));
    });

    // The note goes with what the check that left it found: each window words it in its own language.
    connect(m_updates, &UpdateChecker::changed, this, [this] {
        const CheckResult &found = m_updates->lastResult();
        handle({.kind = StudioInput::UpdateChanged,
                .flag = m_updates->isReady(),
                .version = found.status == CheckResult::Status::Staged ? found.version : QString(),
                .text = m_updates->note(),
                .found = m_updates->note().isEmpty() ? CheckFound() : checkFound(found, m_server->bundle().version)});
    });
    connect(m_updates, &UpdateChecker::checked, this, [this] {
        handle(
            {.kind = StudioInput::Checked, .found = checkFound(m_updates->lastResult(), m_server->bundle().version)});
    });
    connect(m_updates, &UpdateChecker::noToken, this,
            [this](TokenState) { handle({.kind = StudioInput::Checked, .found = {CheckFound::NoToken}}); });

    connect(m_runWatch, &RunWatch::runState, m_keepAwake, &KeepAwake::follow);
    connect(m_runWatch, &RunWatch::changed, this, [this] {
        handle({.kind = StudioInput::RunGoes, .flag = m_runWatch->going().has_value()});
        broadcast(runLine(m_runWatch->going()));
        followIdle();
    });
    connect(m_runWatch, &RunWatch::ended, this, [this](const RunEnd &end) {
        log(u"test run " + runEndForLog(end) + u"\n");
        handle({.kind = StudioInput::RunEnded, .end = end});
        broadcast(runEndedLine(end));
        followIdle();
    });

    connect(&m_listener, &QLocalServer::newConnection, this, &HostSupervisor::onConnection);
}

// The sockets are children of m_listener and go when it does, after this body. A `disconnected`
// signal at that point would reach a handler that uses members already destroyed, so they are cut
// off first.
HostSupervisor::~HostSupervisor()
{
    for (QLocalSocket *peer : std::exchange(m_peers, {}))
        peer->disconnect(this);
}

bool HostSupervisor::listen(const QString &socketPath)
{
    // The lock is ours: a socket left there belongs to a supervisor that has gone.
    QLocalServer::removeServer(socketPath);
    // Must be set before listen(), which creates the socket with these access rights: this user
    // only.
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
    m_beat->start();
    if (m_where.res.isEmpty()) {
        handle({.kind = StudioInput::NoResources,
                .text = QStringLiteral("The folder with Studio's code and Node was not found next to "
                                       "tavlo-studio-host. Set TAVLO_RESOURCES to that folder, or install "
                                       "Tavlo Studio again."),
                .failure = {StudioFailure::NoResources}});
        followIdle();
        return;
    }
    m_firstLine->start();
    carryOut(StudioEffect::RunChecks, 0);
    followIdle();
}

void HostSupervisor::quit(const QString &why)
{
    if (m_life.phase == StudioPhase::Ending)
        return;
    log(u"the host's supervisor ends: " + why + u"\n");
    broadcast(endingLine(why));
    handle({.kind = StudioInput::Quit, .text = why});
}

void HostSupervisor::handle(const StudioInput &input)
{
    const HostState before = hostState();
    const bool readyBefore = m_life.updateReady;
    const QString noteBefore = m_life.updateNote;
    const CheckFound foundBefore = m_life.updateFound;
    const StudioStep step = studioNext(m_life, input);
    m_life = step.state;
    for (StudioEffect effect : step.effects)
        carryOut(effect, step.peer);
    if (m_life.phase == StudioPhase::Ending)
        return;
    if (m_life.updateReady != readyBefore || m_life.updateNote != noteBefore || m_life.updateFound != foundBefore)
        broadcast(updateLine(m_life.updateReady, m_life.updateNote, m_life.updateFound));
    const HostState after = hostState();
    if (after.state != before.state || after.why != before.why || after.failure != before.failure
        || after.version != before.version || after.studioToken != before.studioToken
        || input.kind == StudioInput::Launching) {
        broadcast(stateLine(after));
        followRun();
        followIdle();
    }
}

void HostSupervisor::carryOut(StudioEffect effect, int peer)
{
    switch (effect) {
    case StudioEffect::RunChecks:
        m_server->prepare();
        return m_preflight->run();
    case StudioEffect::CancelChecks:
        m_preflight->cancel();
        m_server->dropPrepared();
        return;
    case StudioEffect::DropPrepared:
        return m_server->dropPrepared();
    case StudioEffect::StartServer:
        return m_server->start();
    case StudioEffect::RestartServer:
        if (m_life.runningToken != m_life.token && m_life.phase == StudioPhase::Running)
            log(QStringLiteral("the invite token changed: restarting the studio with it\n"));
        return m_server->restart();
    case StudioEffect::SetAside:
        return m_server->setAside();
    case StudioEffect::StopServer:
        return m_server->stop();
    case StudioEffect::ShutDown:
        return shutDown();
    case StudioEffect::Finish:
        return Q_EMIT finished();
    case StudioEffect::RereadToken:
        return m_server->rereadToken();
    case StudioEffect::AbandonCheck:
        return m_updates->abandonCheck();
    case StudioEffect::CheckAfterStart:
        // After a start under way has chosen its bundle (a token's restart): a bundle the check
        // stages is then told as ready. The one who asked is named once the check runs, so that
        // no check under way meanwhile answers for it.
        m_server->afterStart(this, [this, peer] {
            if (peerOf(peer))
                handle({.kind = StudioInput::CheckDue, .peer = peer});
        });
        return;
    case StudioEffect::CheckManually:
        return m_updates->check(true);
    case StudioEffect::CheckAutomatically:
        return m_updates->check(false);
    case StudioEffect::StartTimer:
        return m_updates->startTimer();
    case StudioEffect::ClearReady:
        return m_updates->clearReady();
    case StudioEffect::RecheckToken:
        return m_updates->recheckToken();
    case StudioEffect::AnswerCheck:
        if (QLocalSocket *asker = peerOf(peer))
            send(asker, checkedLine(m_life.lastCheck));
        return;
    case StudioEffect::TellState:
        if (QLocalSocket *asker = peerOf(peer))
            send(asker, stateLine(hostState()));
        return;
    case StudioEffect::RefuseUsePrevious:
        if (QLocalSocket *asker = peerOf(peer))
            send(asker,
                 errorLine(QStringLiteral("the built-in version runs: there is no earlier one to go back to"),
                           HostRefusal::NoEarlierVersion));
        return;
    }
}

void HostSupervisor::shutDown()
{
    m_idle->stop();
    m_firstLine->stop();
    m_beat->stop();
    for (QLocalSocket *peer : m_peers)
        peer->flush();
    m_preflight->cancel();
    m_updates->cancelAll();
    // Whatever the studio ran ends with it, and nobody is left to tell.
    m_runWatch->endingQuietly();
    m_server->shutDown(); // `stopped` follows, and with it `finished`
}

QLocalSocket *HostSupervisor::peerOf(int id) const
{
    if (id == 0)
        return nullptr;
    for (auto it = m_peerIds.cbegin(); it != m_peerIds.cend(); ++it) {
        if (it.value() == id)
            return it.key();
    }
    return nullptr;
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
        m_peerIds.insert(peer, ++m_lastPeerId);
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
            const int id = m_peerIds.take(peer);
            peer->deleteLater();
            handle({.kind = StudioInput::PeerGone, .peer = id});
            followRun();
            followIdle();
        });
        // From the first attach on, a line it sends at once arrives well within this.
        if (m_life.holding && m_firstLine->isActive() && !std::exchange(m_attachedOnce, true))
            m_firstLine->start();
        send(peer, stateLine(hostState()));
        followRun();
        followIdle();
    }
}

void HostSupervisor::onLine(QLocalSocket *peer, const QByteArray &line)
{
    const auto parsed = parseHostCommand(line);
    const bool first = m_life.holding;
    if (first)
        m_firstLine->stop();
    if (const QString *error = std::get_if<QString>(&parsed))
        send(peer, errorLine(*error));
    else
        run(std::get<HostCommand>(parsed), peer);
    // The first start waited for this line: a token in it is already kept.
    if (first)
        handle({StudioInput::FirstLine});
}

void HostSupervisor::saveToken(const HostCommand &command, QLocalSocket *peer)
{
    // Kept in memory at once, so that a start that follows takes it; the keyring answers later.
    QPointer<QLocalSocket> asker(peer);
    m_tokens.saveKey(command.token, this, [this, asker](const TokenStore::Saved &saved) {
        if (asker && m_peers.contains(asker.data()))
            send(asker, tokenLine(saved.ok, saved.reason));
    });
    const QString given = tokenFingerprint(command.token);
    if (m_life.runGoing && studioServerMayRun(m_life.phase) && given != m_life.runningToken && !command.now)
        log(QStringLiteral("the invite token changed; a run goes, so the studio keeps its own until its next "
                           "start\n"));
    handle({.kind = StudioInput::Token, .flag = command.now, .peer = m_peerIds.value(peer), .token = given});
}

void HostSupervisor::run(const HostCommand &command, QLocalSocket *peer)
{
    if (m_life.phase == StudioPhase::Ending)
        return send(peer, errorLine(QStringLiteral("the supervisor is ending"), HostRefusal::Ending));
    const int id = m_peerIds.value(peer);
    switch (command.kind) {
    case HostCommand::Token:
        return saveToken(command, peer);
    case HostCommand::Restart:
        return handle({.kind = StudioInput::Restart, .peer = id});
    case HostCommand::UsePrevious:
        return handle({.kind = StudioInput::UsePrevious,
                       .flag = m_server->bundle().builtin || !m_server->hasServer(),
                       .peer = id});
    case HostCommand::Check:
        return handle({.kind = StudioInput::Check, .peer = id});
    case HostCommand::Start:
        return handle({.kind = StudioInput::Start, .peer = id});
    case HostCommand::Stop:
        return handle({.kind = StudioInput::Stop, .peer = id});
    case HostCommand::Quit:
        return quit(QStringLiteral("asked to stop"));
    }
}

StudioState HostSupervisor::studioState() const
{
    switch (m_life.phase) {
    case StudioPhase::Checking:
    case StudioPhase::Starting:
        return StudioState::Starting;
    case StudioPhase::Running:
        return StudioState::Running;
    case StudioPhase::Failed:
        return StudioState::Failed;
    case StudioPhase::Stopped:
    case StudioPhase::Ending:
        return StudioState::Stopped;
    }
    return StudioState::Stopped;
}

HostState HostSupervisor::hostState() const
{
    HostState state;
    state.state = studioState();
    state.version = m_server->bundle().version;
    state.builtin = m_server->bundle().builtin;
    if (state.state == StudioState::Running) {
        if (const std::optional<QUrl> address = m_server->address())
            state.port = address->port();
        state.pid = m_server->serverPid();
    }
    state.why = m_life.why;
    state.failure = m_life.failure;
    state.run = m_runWatch->going();
    state.lastRun = m_life.lastRun;
    if (m_last.endedBadly)
        state.lastSupervisor =
            m_last.signal.isEmpty() ? u"ended unexpectedly"_qs : u"ended unexpectedly, by " + m_last.signal;
    state.supervisorPid = QCoreApplication::applicationPid();
    state.updateReady = m_life.updateReady;
    state.updateNote = m_life.updateNote;
    state.updateFound = m_life.updateFound;
    state.lastCheck = m_life.lastCheck;
    state.studioToken = studioServerMayRun(m_life.phase) ? m_life.runningToken : QString();
    state.system = QString::fromLatin1(kHostSystem);
    return state;
}

void HostSupervisor::send(QLocalSocket *peer, const QByteArray &line)
{
    if (peer->state() != QLocalSocket::ConnectedState)
        return;
    // Counts what is queued and not yet sent: with 1,048,500 bytes waiting, a line of 100 would
    // pass the limit of 1,048,576, and the attach is dropped. The abort can run the `disconnected`
    // handler at once, so a caller must not assume the peer is still attached afterwards.
    if (peer->bytesToWrite() + line.size() > kMaxUnread) {
        log(QStringLiteral("an attach did not read what it was sent: letting it go\n"));
        peer->abort();
        return;
    }
    peer->write(line);
}

void HostSupervisor::broadcast(const QByteArray &line)
{
    // Goes through a copy of the list, because send can drop a peer and so take it out of m_peers
    // during the loop.
    for (QLocalSocket *peer : QList<QLocalSocket *>(m_peers))
        send(peer, line);
}

void HostSupervisor::followIdle()
{
    if (m_life.phase == StudioPhase::Ending || !m_peers.isEmpty() || m_runWatch->going())
        return m_idle->stop();
    if (!m_idle->isActive())
        m_idle->start();
}

void HostSupervisor::followRun()
{
    m_runWatch->follow(m_life.phase == StudioPhase::Running, !m_peers.isEmpty());
}

} // namespace tavlo
