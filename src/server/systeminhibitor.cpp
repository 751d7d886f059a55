#include "systeminhibitor.h"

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
const auto kRequestInterface = QStringLiteral("org.freedesktop.portal.Request");

// The portal's flags: logout, suspend and idle.
constexpr uint kPortalLogout = 1, kPortalSuspend = 4, kPortalIdle = 8;

} // namespace

SystemInhibitor::SystemInhibitor(std::chrono::milliseconds portalAnswer, QObject *parent)
    : AwakeHold(parent)
    , m_portalLimit(new QTimer(this))
{
    m_portalLimit->setSingleShot(true);
    m_portalLimit->setInterval(portalAnswer);
    connect(m_portalLimit, &QTimer::timeout, this, [this] {
        const qint64 ms = m_portalLimit->interval();
        portalRefused(
            u"no answer within "_qs
            + (ms % 1000 == 0 ? QString::number(ms / 1000) + u" seconds"_qs : QString::number(ms) + u" ms"_qs));
    });
}

SystemInhibitor::~SystemInhibitor()
{
    release();
    // A request still unanswered is closed: what it would grant is not wanted.
    if (!m_portalAsking.isEmpty())
        closePortalRequest(std::exchange(m_portalAsking, {}));
}

void SystemInhibitor::hold()
{
    m_wanted = true;
    if (m_state != State::Released)
        return;
    m_state = State::Taking;
    if (m_portalRefused)
        return takeThroughLogind();
    takeThroughPortal();
}

void SystemInhibitor::release()
{
    m_wanted = false;
    if (m_state == State::Held)
        return letGo();
    // A request the portal has not answered yet is closed now: closed, it never holds. A logind
    // hold being taken is let go once held.
    if (m_state == State::Taking && !m_portalAsking.isEmpty()) {
        m_portalLimit->stop();
        closePortalRequest(std::exchange(m_portalAsking, {}));
        m_state = State::Released;
    }
}

void SystemInhibitor::takeThroughPortal()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return takeThroughLogind();
    // The portal names the request after the caller and the handle it is given, so its answer
    // is listened for before the call: it may come before the call's reply.
    const QString handle = u"tavlo"_qs + QString::number(++m_requests);
    QString sender = bus.baseService().mid(1);
    sender.replace(u'.', u'_');
    const QString predicted = u"/org/freedesktop/portal/desktop/request/"_qs + sender + u'/' + handle;
    listenForResponse(predicted);
    m_portalAsking = predicted;
    m_portalLimit->start();

    QDBusMessage call =
        QDBusMessage::createMethodCall(kPortalService, QStringLiteral("/org/freedesktop/portal/desktop"),
                                       QStringLiteral("org.freedesktop.portal.Inhibit"), QStringLiteral("Inhibit"));
    call << QString() << (kPortalLogout | kPortalSuspend | kPortalIdle)
         << QVariantMap{{QStringLiteral("handle_token"), handle},
                        {QStringLiteral("reason"), tr("A test is running in Tavlo Studio.")}};
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, predicted](QDBusPendingCallWatcher *finished) {
        finished->deleteLater();
        const QDBusPendingReply<QDBusObjectPath> reply = *finished;
        const QString path = reply.isError() ? QString() : reply.value().path();
        if (m_portalAsking != predicted) {
            // Answered, refused or no longer wanted meanwhile. A portal that names a request of
            // its own has told only now where it is: given up on, it is closed there.
            if (!path.isEmpty() && path != predicted && m_portalRequest != path)
                closePortalRequest(path);
            return;
        }
        if (reply.isError()) {
            // No portal on this bus is no refusal: logind is asked without a word.
            if (reply.error().type() == QDBusError::ServiceUnknown) {
                m_portalLimit->stop();
                m_portalAsking.clear();
                m_portalRefused = true;
                return takeThroughLogind();
            }
            return portalRefused(reply.error().message());
        }
        // A portal older than handle tokens names a request of its own: its answer is awaited there.
        if (path != predicted) {
            stopListening(predicted);
            listenForResponse(path);
            m_portalAsking = path;
        }
    });
}

void SystemInhibitor::onPortalResponse(const QDBusMessage &response)
{
    const QString path = response.path();
    stopListening(path);
    const QList<QVariant> arguments = response.arguments();
    const uint code = arguments.isEmpty() ? 2 : arguments.first().toUInt();
    if (path != m_portalAsking) {
        // Granted after it was given up on (its Close and its answer crossed): closed at once.
        if (code == 0)
            closePortalRequest(path);
        return;
    }
    m_portalLimit->stop();
    m_portalAsking.clear();
    if (code != 0) {
        return portalRefused(code == 1 ? u"it answered 1 (cancelled)"_qs
                                       : u"it answered "_qs + QString::number(code) + u" (not supported here)"_qs);
    }
    m_portalRequest = path;
    taken("desktop portal");
}

void SystemInhibitor::portalRefused(const QString &why)
{
    // What the portal may grant later is closed when it does.
    if (!m_portalAsking.isEmpty())
        closePortalRequest(std::exchange(m_portalAsking, {}));
    m_portalLimit->stop();
    if (!std::exchange(m_portalRefused, true))
        log(u"the desktop portal refused to keep the computer awake: " + why + u"; asking logind\n");
    if (!m_wanted) {
        m_state = State::Released;
        return;
    }
    takeThroughLogind();
}

void SystemInhibitor::listenForResponse(const QString &path)
{
    QDBusConnection::sessionBus().connect(kPortalService, path, kRequestInterface, QStringLiteral("Response"), this,
                                          SLOT(onPortalResponse(QDBusMessage)));
}

void SystemInhibitor::stopListening(const QString &path)
{
    QDBusConnection::sessionBus().disconnect(kPortalService, path, kRequestInterface, QStringLiteral("Response"), this,
                                             SLOT(onPortalResponse(QDBusMessage)));
}

void SystemInhibitor::closePortalRequest(const QString &path)
{
    stopListening(path);
    const QDBusMessage close =
        QDBusMessage::createMethodCall(kPortalService, path, kRequestInterface, QStringLiteral("Close"));
    QDBusConnection::sessionBus().asyncCall(close);
}

void SystemInhibitor::takeThroughLogind()
{
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected())
        return failed(QStringLiteral("no desktop portal that agreed, and no system bus for logind"));
    QDBusMessage call =
        QDBusMessage::createMethodCall(kLogindService, QStringLiteral("/org/freedesktop/login1"),
                                       QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("Inhibit"));
    call << QStringLiteral("sleep:idle") << QStringLiteral("Tavlo Studio") << tr("A test is running.")
         << QStringLiteral("block");
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *finished) {
        finished->deleteLater();
        const QDBusPendingReply<QDBusUnixFileDescriptor> reply = *finished;
        if (reply.isError())
            return failed(u"logind: "_qs + reply.error().message());
        // The descriptor also closes when the application is killed: nothing outlives it.
        m_logindLock = reply.value();
        taken("logind");
    });
}

void SystemInhibitor::taken(const char *through)
{
    m_state = State::Held;
    if (!m_wanted)
        return letGo();
    m_saidHeld = true;
    log(u"keeping the computer awake (" + QLatin1StringView(through) + u"): a test is running\n");
}

void SystemInhibitor::failed(const QString &why)
{
    m_state = State::Released;
    if (!std::exchange(m_saidFailure, true))
        log(u"could not keep the computer awake: " + why + u"\n");
}

void SystemInhibitor::letGo()
{
    if (!m_portalRequest.isEmpty())
        closePortalRequest(std::exchange(m_portalRequest, {}));
    m_logindLock = QDBusUnixFileDescriptor();
    m_state = State::Released;
    if (std::exchange(m_saidHeld, false))
        log(QStringLiteral("no longer keeping the computer awake\n"));
}

} // namespace tavlo
