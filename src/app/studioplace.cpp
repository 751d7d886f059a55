#include "studioplace.h"

#include "app/diagnostics.h"
#include "base/log.h"
#include "server/hostconnection.h"
#include "server/preflight.h"
#include "server/serversupervisor.h"
#include "server/statusreader.h"
#include "server/studiolife.h"
#include "ui/hostlist.h"
#include "update/updatechecker.h"

#include <QMetaObject>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QTimer>

namespace tavlo {

CheckResult checkResultOf(const CheckFound &found)
{
    using Status = CheckResult::Status;
    const Status status = found.kind == CheckFound::Staged ? Status::Staged
        : found.kind == CheckFound::UpToDate               ? Status::UpToDate
        : found.kind == CheckFound::Unauthorized           ? Status::Unauthorized
        : found.kind == CheckFound::NeedsNewApp            ? Status::NeedsNewApp
        : found.kind == CheckFound::Rejected               ? Status::Rejected
                                                           : Status::Error;
    return {status, found.version, found.reason, found.cause, found.needs};
}

// This computer.

LocalPlace::LocalPlace(Locations where, Platform platform, Limits limits, EarlyCommands *early, QObject *parent)
    : StudioPlace(parent)
    , m_server(new ServerSupervisor(where, platform.tokens, platform.clock, limits, early, this))
    , m_preflight(new Preflight(where, limits, early, this))
{
    setObjectName(QStringLiteral("thisComputer"));
    m_server->setObjectName(QStringLiteral("serverSupervisor"));
    m_preflight->setObjectName(QStringLiteral("preflight"));
    connect(m_preflight, &Preflight::passed, this, [this] {
        m_checked = true;
        Q_EMIT checksPassed();
    });
    connect(m_preflight, &Preflight::failed, this, [this](const PreflightFailure &failure) {
        m_server->dropPrepared();
        Q_EMIT checksFailed(failure);
    });
    connect(m_server, &ServerSupervisor::launching, this, &StudioPlace::launching);
    connect(m_server, &ServerSupervisor::launched, this, [this] {
        const CheckResult &staged = m_updates->lastResult();
        Q_EMIT launched(m_server->bundle().builtin,
                        launchTakesUpdate(m_updates->isReady(),
                                          staged.status == CheckResult::Status::Staged ? staged.version : QString(),
                                          m_server->bundle().version));
        m_updates->recheckToken(); // reading the token for it may have unlocked the keyring
    });
    connect(m_server, &ServerSupervisor::addressFound, this, &StudioPlace::addressFound);
    connect(m_server, &ServerSupervisor::ended, this, &StudioPlace::ended);
    connect(m_server, &ServerSupervisor::stopped, this, &StudioPlace::stopped);
    connect(m_server, &ServerSupervisor::lateToken, this, [this](bool token) {
        m_updates->recheckToken();
        Q_EMIT lateToken(token);
    });
}

void LocalPlace::useUpdates(UpdateChecker *updates)
{
    m_updates = updates;
    connect(m_server, &ServerSupervisor::keyringSilent, m_updates, &UpdateChecker::keyringSilent);
}

void LocalPlace::runChecks()
{
    m_server->prepare();
    m_preflight->run();
}

void LocalPlace::cancelChecks()
{
    m_preflight->cancel();
    m_server->dropPrepared();
}

void LocalPlace::start()
{
    m_server->start();
}

void LocalPlace::restart(RestartFor why)
{
    if (why == RestartFor::LateToken)
        log(QStringLiteral("the invite token arrived: restarting Studio with it\n"));
    m_server->restart();
}

void LocalPlace::setAside()
{
    m_server->setAside();
}

void LocalPlace::stop()
{
    m_server->stop();
}

void LocalPlace::leave()
{
    m_server->stop(); // as a restart does
}

void LocalPlace::shutDown()
{
    m_server->shutDown();
}

void LocalPlace::rereadToken()
{
    m_server->rereadToken();
}

void LocalPlace::check(bool manual)
{
    if (!manual)
        return m_updates->check(false);
    // After the start under way has chosen its bundle: one the check stages is then told as
    // ready, not taken by that start while the answer still says it is news. (The end drops
    // what waits; a move to a host meanwhile leaves nothing to check here.)
    m_server->afterStart(this, [this] {
        if (isCurrent())
            m_updates->check(true);
    });
}

void LocalPlace::startTimer()
{
    m_updates->startTimer();
}

void LocalPlace::clearReady()
{
    m_updates->clearReady();
}

void LocalPlace::readStatus(QObject *context, std::function<void(const RunStatus &)> answer)
{
    m_server->queryStatus(context, std::move(answer));
}

RunState LocalPlace::readActiveRunNow() const
{
    return m_server->readActiveRunNow();
}

std::optional<QUrl> LocalPlace::address() const
{
    return m_server->address();
}

QString LocalPlace::version() const
{
    return m_server->bundle().version;
}

bool LocalPlace::builtin() const
{
    return m_server->bundle().builtin;
}

bool LocalPlace::updateReady() const
{
    return m_updates->isReady();
}

QString LocalPlace::updateNote() const
{
    return m_updates->note();
}

bool LocalPlace::hasServer() const
{
    return m_server->hasServer();
}

void LocalPlace::describe(DiagnosticsFacts &facts) const
{
    const CodeBundle &bundle = m_server->bundle();
    const QString state = m_server->isStarting() ? QStringLiteral("starting")
        : m_server->hasServer()                  ? QStringLiteral("running")
                                                 : QStringLiteral("not running");
    facts.bundleVersion = bundle.version;
    facts.bundleBuiltin = bundle.builtin;
    facts.bundleHome = bundle.home;
    facts.serverAddress = m_server->address() ? m_server->address()->toString() : QString();
    facts.serverState =
        m_server->hasServer() ? state + u" (process " + QString::number(m_server->serverPid()) + u")" : state;
}

// A host.

HostPlace::HostPlace(Limits limits, TokenStore &tokens, QObject *parent)
    : StudioPlace(parent)
    , m_limits(limits)
    , m_tokens(tokens)
    , m_host(new HostConnection(limits, this))
{
    setObjectName(QStringLiteral("host"));
    m_host->setObjectName(QStringLiteral("hostConnection"));
    connect(m_host, &HostConnection::connecting, this, &StudioPlace::connecting);
    connect(m_host, &HostConnection::stateChanged, this, &HostPlace::onState);
    connect(m_host, &HostConnection::lost, this, &StudioPlace::lost);
    connect(m_host, &HostConnection::failed, this, &StudioPlace::failed);
    connect(m_host, &HostConnection::hostEvent, this, &HostPlace::onEvent);
    connect(m_host, &HostConnection::closed, this, &StudioPlace::stopped);
}

void HostPlace::setTarget(const std::optional<HostTarget> &target)
{
    m_target = target;
    forgetUpdate();
}

void HostPlace::forgetUpdate()
{
    m_updateReady = false;
    m_updateNote.clear();
    m_updateFound = {};
    m_checkAsked = false;
}

QString HostPlace::host() const
{
    return m_target ? m_target->destination : QString();
}

bool HostPlace::tellsProblem() const
{
    return m_host->stage() == HostConnection::Stage::Failed && m_host->problem() != HostProblem::None;
}

void HostPlace::runChecks()
{
    // Its host program runs its own.
    QTimer::singleShot(0, this, [this] { Q_EMIT checksPassed(); });
}

void HostPlace::start()
{
    if (!m_target)
        return;
    sendToken();
    if (m_host->stage() == HostConnection::Stage::Connected)
        return m_host->send({HostCommand::Start});
    m_host->open(*m_target, knownhosts::localPort(m_target->destination));
}

void HostPlace::restart(RestartFor why)
{
    // A token saved restarts the host's studio there, once it has it.
    if (why == RestartFor::TokenSaved)
        return sendToken(true);
    if (why == RestartFor::LateToken)
        return sendToken();
    if (m_host->stage() != HostConnection::Stage::Connected)
        return start();
    m_host->send({HostCommand::Restart});
}

void HostPlace::setAside()
{
    m_host->send({HostCommand::UsePrevious});
}

void HostPlace::stop()
{
    log(u"stopping the studio on "_qs + host() + u"\n");
    m_host->send({HostCommand::Stop});
}

void HostPlace::leave()
{
    m_host->close();
}

void HostPlace::shutDown()
{
    m_host->close();
}

void HostPlace::rereadToken()
{
    sendToken();
}

void HostPlace::tokenRead(TokenState token)
{
    // A token the keyring gave late (it was locked) goes to the host's studio too.
    if (token == TokenState::Present)
        sendToken();
}

void HostPlace::sendToken(bool saved)
{
    m_tokens.readKey(TokenStore::Unlock::OnItsOwn, this, [this, saved](const TokenStore::Read &read) {
        if (!isCurrent())
            return;
        // A token read goes; none read leaves the host's own as it is, unless the user removed it.
        if (read.token)
            m_host->setToken(read.token, saved);
        else if (saved && !read.locked)
            m_host->setToken(QString(), true);
    });
}

void HostPlace::check(bool manual)
{
    if (!manual)
        return; // the host program checks on its own
    m_checkAsked = true;
    m_host->send({HostCommand::Check});
}

void HostPlace::retryNow()
{
    m_host->retryNow();
}

void HostPlace::readStatus(QObject *context, std::function<void(const RunStatus &)> answer)
{
    const std::optional<QUrl> page = m_host->address();
    if (!page || m_host->stage() != HostConnection::Stage::Connected) {
        // No answer from a host out of reach: "a test may be running" when one was seen.
        const RunState known = m_host->state().run ? RunState::Unknown : RunState::None;
        QMetaObject::invokeMethod(
            context,
            [answer = std::move(answer), known] { answer({.state = known, .refused = known == RunState::None}); },
            Qt::QueuedConnection);
        return;
    }
    if (!m_network) {
        m_network = new QNetworkAccessManager(this);
        m_network->setProxy(QNetworkProxy::NoProxy); // the forward's end is on this machine's loopback
    }
    readActiveRun(*m_network, *page, m_limits.statusRead, context, std::move(answer));
}

std::optional<QUrl> HostPlace::address() const
{
    return m_host->address();
}

QString HostPlace::version() const
{
    return m_host->state().version;
}

bool HostPlace::builtin() const
{
    return m_host->state().builtin;
}

QString HostPlace::updateNote() const
{
    return noteText(m_updateNote, m_updateFound, host());
}

QString HostPlace::noteText(const QString &note, const CheckFound &found, const QString &host)
{
    // An older host's note, and one the updater gave no kind of (an error), is told in the
    // host's words.
    switch (found.kind) {
    case CheckFound::Staged:
    case CheckFound::Unauthorized:
    case CheckFound::NeedsNewApp:
    case CheckFound::Rejected:
        if (!note.isEmpty())
            return updateOutcome(checkResultOf(found), true, QString(), host).note;
        break;
    default:
        break;
    }
    return note;
}

bool HostPlace::tokenDiffers() const
{
    return m_host->studioTokenDiffers();
}

bool HostPlace::offersOwnToken() const
{
    return m_host->studioTokenDiffers() && m_host->hasToken();
}

void HostPlace::describe(DiagnosticsFacts &facts) const
{
    const HostState &state = m_host->state();
    if (m_target) {
        facts.host = m_target->destination;
        facts.hostCommand = m_target->command;
    }
    facts.hostVersion = m_host->hostVersion();
    facts.hostSystem = state.system;
    facts.bundleVersion = state.version;
    facts.serverAddress = m_host->address() ? m_host->address()->toString() : QString();
    facts.serverState = u"on the host: "_qs + studioStateName(state.state)
        + (state.pid ? u" (process " + QString::number(state.pid) + u")" : QString()) + u", connection "
        + (m_host->stage() == HostConnection::Stage::Connected ? u"up"_qs : u"down"_qs);
}

bool HostPlace::readLog(QObject *context, std::function<void(const QString &text, const QString &error)> done)
{
    m_host->readHostLog(context, std::move(done));
    return true;
}

void HostPlace::onState()
{
    const HostState &state = m_host->state();
    // A host joins the recent ones once it connected, with its command and its end of the forward.
    if (knownhosts::connected(m_host->target(), m_host->address() ? m_host->address()->port() : 0))
        Q_EMIT recentHostsChanged();
    Q_EMIT stateChanged();
    // Every state line says the update's readiness and note: a relaunch shows what the last
    // window showed.
    if (state.updateReady != m_updateReady || state.updateNote != m_updateNote || state.updateFound != m_updateFound) {
        m_updateReady = state.updateReady;
        m_updateNote = state.updateNote;
        m_updateFound = state.updateFound;
        Q_EMIT updateChanged();
    }
    switch (state.state) {
    case StudioState::Starting:
        Q_EMIT launching();
        return;
    case StudioState::Running:
        // Once its forward is made: a start's studio, one seen again after a loss, or its state
        // said again (the window knows which).
        if (m_host->address())
            Q_EMIT back();
        return;
    case StudioState::Failed:
    case StudioState::Stopped:
        Q_EMIT ended(ExitAction::Stopped, state.state == StudioState::Failed ? failureText(state) : QString());
        return;
    }
}

QString HostPlace::failureText(const HostState &state)
{
    // The host says what kind of end it was; it is worded here, in this window's language, and
    // only what the studio or a tool said is shown as it came.
    const QString &detail = state.failure.detail;
    switch (state.failure.kind) {
    case StudioFailure::None:
        break;
    case StudioFailure::EndedWithError:
        return detail.isEmpty() ? tr("it ended with an error.") : tr("it ended with an error:\n%1").arg(detail);
    case StudioFailure::CouldNotStart:
        return detail.isEmpty() ? tr("it could not be started.") : tr("it could not be started: %1").arg(detail);
    case StudioFailure::NodeUnusable:
        return (detail.isEmpty() ? tr("its Node.js does not run.") : tr("its Node.js is version %1.").arg(detail))
            + u' '
            + tr("Install Node.js %1 or newer there (the nodejs package), then start Studio again.")
                  .arg(Preflight::kMinimumNodeMajor);
    case StudioFailure::NoSimulatorTools:
        return tr("it runs tests on the iOS Simulator, which comes with Xcode. Install Xcode there from the App "
                  "Store, open it once to finish setup, then start Studio again.");
    case StudioFailure::PoolNotSetUp:
        return detail.isEmpty() ? tr("the simulators could not be set up there in time.")
                                : tr("the simulators could not be set up there:\n%1").arg(detail);
    case StudioFailure::NoResources:
        return tr("the folder with Studio's code and Node.js was not found next to tavlo-studio-host there. Set "
                  "TAVLO_RESOURCES to that folder, or install Tavlo Studio there again.");
    }
    return state.why; // a host that does not say its kind, or says one this window does not know
}

QString HostPlace::refusalText(const HostEvent &error, const QString &host)
{
    switch (error.refusal) {
    case HostRefusal::None:
        break;
    case HostRefusal::NoEarlierVersion:
        return tr("Studio on %1 runs its built-in version: there is no earlier one to go back to.").arg(host);
    case HostRefusal::Ending:
        return tr("The host program on %1 is ending and takes no more commands.").arg(host);
    }
    return error.text; // a line the host did not take, or a kind this window does not know
}

void HostPlace::onEvent(const HostEvent &event)
{
    switch (event.kind) {
    case HostEvent::Update:
        m_updateReady = event.ready;
        m_updateNote = event.text;
        m_updateFound = event.found;
        Q_EMIT updateChanged();
        return;
    case HostEvent::RunEnded:
        Q_EMIT runEnded(event.end);
        return;
    case HostEvent::Run:
        if (event.run)
            Q_EMIT runHeard(*event.run);
        return;
    case HostEvent::Checked:
        if (std::exchange(m_checkAsked, false))
            Q_EMIT checkFound(event.found);
        return;
    case HostEvent::Token:
        if (!event.ready)
            Q_EMIT tokenNotSaved(event.text);
        return;
    case HostEvent::Error:
        log(u"host: "_qs + event.text + u"\n");
        Q_EMIT error(refusalText(event, host()));
        return;
    default:
        return;
    }
}

} // namespace tavlo
