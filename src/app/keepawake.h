#pragma once

#include "server/statusdocument.h"

#include <QDBusObjectPath>
#include <QDBusUnixFileDescriptor>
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
// session has one (suspend, idle and logout, so the desktop names us when the user logs out),
// else through logind on the system bus (sleep and idle). Nothing waits for either; a failure
// is logged once and changes nothing else.
class SystemInhibitor : public QObject
{
    Q_OBJECT

public:
    explicit SystemInhibitor(QObject *parent = nullptr);
    ~SystemInhibitor() override;

    void hold();
    void release();

private:
    void takeThroughPortal();
    void takeThroughLogind();
    void taken();
    void failed(const QString &why);
    void letGo();

    enum class State { Released, Taking, Held } m_state = State::Released;
    bool m_wanted = false;
    bool m_saidFailure = false;
    QDBusObjectPath m_portalRequest; // held through the portal: closing it lets go
    QDBusUnixFileDescriptor m_logindLock; // held through logind: closing it lets go
};

// While a test runs, the computer stays awake. While the studio's page is shown its status is
// asked every `interval` (one request at a time, with the run question's bound and answers),
// and the inhibitor follows what it says; the server's end, a restart or the quit let go.
class KeepAwake : public QObject
{
    Q_OBJECT

public:
    using StatusRead = std::function<void(std::function<void(RunState)>)>;
    KeepAwake(std::chrono::milliseconds interval, StatusRead readStatus, QObject *parent = nullptr);

    // The user's setting; off lets go at once.
    void setEnabled(bool enabled);
    // The studio's page is shown: its status is asked. `serverRuns`: a server with its address
    // is there; without one, nothing is held.
    void follow(bool pageShown, bool serverRuns);
    // What the status said last, for a question that cannot wait for it (the logout's).
    RunState lastAnswer() const { return m_lastAnswer; }

private:
    void ask();
    void apply(AwakeState next);

    const StatusRead m_readStatus;
    QTimer *m_poll;
    SystemInhibitor *m_inhibitor;
    bool m_enabled = true;
    bool m_asking = false;
    quint64 m_generation = 0; // an answer for a server that is gone is not used
    AwakeState m_state;
    RunState m_lastAnswer = RunState::None;
};

} // namespace tavlo
