/*
 * Keeps the computer from sleeping while a test runs. KeepAwake polls the run state while follow()
 * says the page is shown and the server runs; each answer goes through nextAwake(), and apply()
 * passes the decision to SystemInhibitor. The inhibitor takes its lock asynchronously, from the
 * desktop portal first and from logind if that fails. What is wanted and what is held are
 * therefore tracked apart, and brought together when a reply arrives.
 */
#include "keepawake.h"

#include "base/log.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QTimer>

namespace tavlo {

namespace {

const auto kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const auto kLogindService = QStringLiteral("org.freedesktop.login1");

// The portal's flags: logout, suspend and idle.
constexpr uint kPortalLogout = 1, kPortalSuspend = 4, kPortalIdle = 8;

constexpr int kUnknownAnswersBeforeLettingGo = 3;

} // namespace

// Unknown answers never start a hold, they only wear one out: from {true, 0} they lead to {true,
// 1}, {true, 2} and then {false, 3}. An Active or None answer in between sets the count back to 0.
AwakeState nextAwake(AwakeState state, RunState answer, bool enabled)
{
    if (!enabled)
        return {};
    switch (answer) {
    case RunState::Active:
        return {true, 0};
    case RunState::None:
        return {};
    case RunState::Unknown:
        ++state.unknownInARow;
        if (state.unknownInARow >= kUnknownAnswersBeforeLettingGo)
            state.holding = false;
        return state;
    }
    return state;
}

SystemInhibitor::SystemInhibitor(QObject *parent)
    : QObject(parent)
{ }

SystemInhibitor::~SystemInhibitor()
{
    release();
}

void SystemInhibitor::hold()
{
    m_wanted = true;
    // Callers may repeat hold() with each poll: a lock that is held or being taken serves them
    // too. After a failure the state is Released again, so the next call makes a new attempt.
    if (m_state != State::Released)
        return;
    m_state = State::Taking;
    takeThroughPortal();
}

void SystemInhibitor::release()
{
    m_wanted = false;
    if (m_state == State::Held)
        letGo();
    // One being taken is let go as soon as it is held.
}

void SystemInhibitor::takeThroughPortal()
{
    QDBusMessage call =
        QDBusMessage::createMethodCall(kPortalService, QStringLiteral("/org/freedesktop/portal/desktop"),
                                       QStringLiteral("org.freedesktop.portal.Inhibit"), QStringLiteral("Inhibit"));
    // D-Bus matches argument types exactly, so the flags (1 | 4 | 8 = 13) must stay unsigned.
    call << QString() << (kPortalLogout | kPortalSuspend | kPortalIdle)
         << QVariantMap{{QStringLiteral("reason"), tr("A test is running in Tavlo Studio.")}};
    auto *watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *finished) {
        finished->deleteLater();
        const QDBusPendingReply<QDBusObjectPath> reply = *finished;
        if (reply.isError())
            return takeThroughLogind(); // no portal here
        // The path names the request object, and letGo() needs it to close the request, which is
        // how the portal's hold ends.
        m_portalRequest = reply.value();
        taken();
    });
}

void SystemInhibitor::takeThroughLogind()
{
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected())
        return failed(QStringLiteral("no desktop portal and no system bus"));
    QDBusMessage call =
        QDBusMessage::createMethodCall(kLogindService, QStringLiteral("/org/freedesktop/login1"),
                                       QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("Inhibit"));
    // "block" forbids sleep for as long as the lock lasts, where "delay" would only put it off
    // briefly. Unlike the portal's flags, this does not cover logout.
    call << QStringLiteral("sleep:idle") << QStringLiteral("Tavlo Studio") << tr("A test is running.")
         << QStringLiteral("block");
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *finished) {
        finished->deleteLater();
        const QDBusPendingReply<QDBusUnixFileDescriptor> reply = *finished;
        if (reply.isError())
            return failed(reply.error().message());
        // The descriptor also closes when the application is killed: nothing outlives it.
        m_logindLock = reply.value();
        taken();
    });
}

void SystemInhibitor::taken()
{
    // Held has to be set before m_wanted is looked at. If release() came while the reply was on
    // its way, it only cleared m_wanted, and the lock is let go here.
    m_state = State::Held;
    if (!m_wanted)
        return letGo();
    log(QStringLiteral("keeping the computer awake: a test is running\n"));
}

void SystemInhibitor::failed(const QString &why)
{
    m_state = State::Released;
    // Only the first failure is logged, since each later hold() may fail the same way.
    if (!std::exchange(m_saidFailure, true))
        log(u"could not keep the computer awake: " + why + u"\n");
}

void SystemInhibitor::letGo()
{
    if (m_portalRequest.path().isEmpty() && !m_logindLock.isValid()) {
        m_state = State::Released;
        return;
    }
    if (!m_portalRequest.path().isEmpty()) {
        // The exchange empties the member as its path is read, so the same request is not closed
        // twice.
        const QDBusMessage close =
            QDBusMessage::createMethodCall(kPortalService, std::exchange(m_portalRequest, {}).path(),
                                           QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Close"));
        QDBusConnection::sessionBus().asyncCall(close);
    }
    // logind has no call to release the lock: it ends when the descriptor is closed, which
    // dropping ours does.
    m_logindLock = QDBusUnixFileDescriptor();
    m_state = State::Released;
    log(QStringLiteral("no longer keeping the computer awake\n"));
}

KeepAwake::KeepAwake(std::chrono::milliseconds interval, StatusRead readStatus, QObject *parent)
    : QObject(parent)
    , m_readStatus(std::move(readStatus))
    , m_poll(new QTimer(this))
    , m_inhibitor(new SystemInhibitor(this))
{
    setObjectName(QStringLiteral("keepAwake"));
    m_poll->setInterval(interval);
    m_poll->setTimerType(Qt::VeryCoarseTimer); // a few seconds either way do not matter
    connect(m_poll, &QTimer::timeout, this, &KeepAwake::ask);
}

void KeepAwake::setEnabled(bool enabled)
{
    m_enabled = enabled;
    // Disabling clears m_state, so enabling again holds nothing by itself; the next Active answer
    // does. Polling goes on in the meantime.
    apply(enabled ? m_state : AwakeState{});
}

void KeepAwake::follow(bool pageShown, bool serverRuns)
{
    if (!serverRuns) {
        // The server stopped, restarts or ends, or the application quits: whatever it ran ends.
        m_poll->stop();
        // An answer still on its way belongs to the server that went, and the new number makes
        // ask()'s callback drop it. That callback then returns before clearing m_asking, so it is
        // cleared here; otherwise ask() would never ask again.
        ++m_generation;
        m_asking = false;
        m_lastAnswer = RunState::None;
        apply({});
        return;
    }
    // The page that failed or stopped leaves things as they are: its run may go on.
    if (pageShown && !m_poll->isActive()) {
        // Only an idle timer is started: starting a running one again would put off its next tick.
        m_poll->start();
        ask(); // known at once, not 10 seconds later
    } else if (!pageShown) {
        // The generation stays the same, so an answer already asked for still counts, and a lock
        // that is held stays held.
        m_poll->stop();
    }
}

void KeepAwake::ask()
{
    // One question at a time: when an answer takes longer than the interval, ticks are skipped
    // instead of piling up.
    if (m_asking)
        return;
    m_asking = true;
    m_readStatus([this, generation = m_generation](RunState run) {
        if (generation != m_generation)
            return;
        m_asking = false;
        m_lastAnswer = run;
        apply(nextAwake(m_state, run, m_enabled));
    });
}

void KeepAwake::apply(AwakeState next)
{
    m_state = next;
    // Runs for each answer, changed or not, and relies on hold() and release() doing nothing when
    // repeated.
    if (m_state.holding)
        m_inhibitor->hold();
    else
        m_inhibitor->release();
}

} // namespace tavlo
