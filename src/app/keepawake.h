#pragma once

#include "server/statusdocument.h"

#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QElapsedTimer>
#include <QObject>

#include <chrono>
#include <functional>

class QTimer;

namespace tavlo {

// Whether the computer is held awake, after the status said `answer`. A run going holds it, no
// run lets it go; an answer that did not come keeps things as they are, but the third in a row
// lets it go. Off (`enabled` false), nothing is held.
struct AwakeState
{
    bool holding = false;
    int unknownInARow = 0;
    bool operator==(const AwakeState &) const = default;
};
AwakeState nextAwake(AwakeState state, RunState answer, bool enabled);

// Holds the system awake on behalf of the application: through the desktop portal when the
// session has one that agrees (suspend, idle and logout, so the desktop names us when the user
// logs out), else through logind on the system bus (sleep and idle). The portal answers on a
// request object: only its Response 0 holds anything. Any other answer, an error, or none
// within `portalAnswer` is a refusal, said once, and logind is asked instead. Nothing waits for
// either; when neither holds, that is said once and nothing is claimed. Letting go closes
// exactly what was taken, also a request given up on before the portal answered, wherever the
// portal says it is.
class SystemInhibitor : public QObject
{
    Q_OBJECT

public:
    explicit SystemInhibitor(std::chrono::milliseconds portalAnswer = std::chrono::seconds(5),
                             QObject *parent = nullptr);
    ~SystemInhibitor() override;

    void hold();
    void release();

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

// While a test runs, the computer stays awake. While a server with its address runs, whatever
// its page does, its status is asked every `interval` (one request at a time, with the run
// question's bound and answers), and at once when its page shows; the inhibitor follows what it
// says, and the server's end, a restart or the quit let go.
class KeepAwake : public QObject
{
    Q_OBJECT

public:
    using StatusRead = std::function<void(std::function<void(RunState)>)>;
    KeepAwake(std::chrono::milliseconds interval, std::chrono::milliseconds portalAnswer, StatusRead readStatus,
              QObject *parent = nullptr);

    // The user's setting; off lets go at once.
    void setEnabled(bool enabled);
    // `serverRuns`: a server with its address is there, and its status is asked; without one,
    // nothing is held. `pageShown`: its page is shown.
    void follow(bool pageShown, bool serverRuns);
    // What the status said last, when it said so within the last interval; an older answer, or
    // none yet from a server that runs, is Unknown.
    RunState lastAnswer() const;

private:
    void ask();
    void apply(AwakeState next);

    const StatusRead m_readStatus;
    QTimer *m_poll;
    SystemInhibitor *m_inhibitor;
    bool m_enabled = true;
    bool m_asking = false;
    bool m_pageShown = false;
    quint64 m_generation = 0; // an answer for a server that is gone is not used
    AwakeState m_state;
    RunState m_lastAnswer = RunState::None;
    QElapsedTimer m_answered; // when m_lastAnswer came
};

} // namespace tavlo
