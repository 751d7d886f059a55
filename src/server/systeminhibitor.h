#pragma once

#include "server/keepawake.h"

#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>

#include <chrono>

class QTimer;

namespace tavlo {

// Linux's form (base/hostforms.h): holds the system awake on behalf of the application: through the desktop portal when
// the session has one that agrees (suspend, idle and logout, so the desktop names us when the user logs out), else
// through logind on the system bus (sleep and idle). The portal answers on a request object: only its Response 0 holds
// anything. Any other answer, an error, or none within `portalAnswer` is a refusal, said once, and logind is asked
// instead. Nothing waits for either; when neither holds, that is said once and nothing is claimed. Letting go closes
// exactly what was taken, also a request given up on before the portal answered, wherever the
// portal says it is.
class SystemInhibitor final : public AwakeHold
{
    Q_OBJECT

public:
    explicit SystemInhibitor(std::chrono::milliseconds portalAnswer = std::chrono::seconds(5),
                             QObject *parent = nullptr);
    ~SystemInhibitor() override;

    void hold() override;
    void release() override;

private Q_SLOTS:
    void onPortalResponse(const QDBusMessage &response);

private:
    void takeThroughPortal();
    void portalRefused(const QString &why);
    void takeThroughLogind();
    void taken(const char *through);
    void failed(const QString &why);
    void letGo();
    // Response signals are listened for on the requests that may still answer, and on no other:
    // a request given up on is closed, and no longer listened to, in one step.
    void listenForResponse(const QString &path);
    void stopListening(const QString &path);
    void closePortalRequest(const QString &path);

    enum class State { Released, Taking, Held } m_state = State::Released;
    bool m_wanted = false;
    bool m_saidFailure = false;
    bool m_saidHeld = false; // the log says it holds: it says so when it lets go
    bool m_portalRefused = false; // said once; from then on logind is asked at once
    quint64 m_requests = 0; // names each portal request's handle
    QString m_portalAsking; // the request whose answer decides the current attempt
    QTimer *m_portalLimit;
    QString m_portalRequest; // held through the portal: closing it lets go
    QDBusUnixFileDescriptor m_logindLock; // held through logind: closing it lets go
};

} // namespace tavlo
