#pragma once

#include "base/config.h"
#include "base/hostprotocol.h"
#include "base/limits.h"
#include "base/platform.h"
#include "base/sessionmark.h"
#include "server/exitaction.h"

#include <QHash>
#include <QLocalServer>
#include <QObject>

#include <chrono>

class QLocalSocket;
class QTimer;

namespace tavlo {

class HostTokenStore;
class KeepAwake;
class Preflight;
struct PreflightFailure;
class RunWatch;
class ServerSupervisor;
class UpdateChecker;

// The host's one supervisor for its user: it keeps the studio running without a window, as the
// window does on a desktop (the checks, the bundle's choice, the launch, the restarts, the run
// watch, the updates, keeping the host awake during a run), and serves the windows that attach
// to it over a local socket, one JSON line at a time. It outlives them: an attach that ends
// changes nothing for the studio. It ends at `quit`, on a termination signal, or after `idle`
// with nothing attached and no run going.
class HostSupervisor : public QObject
{
    Q_OBJECT

public:
    HostSupervisor(Locations where, HostTokenStore &tokens, Clock &clock, Limits limits, std::chrono::milliseconds idle,
                   LastSession last, QObject *parent = nullptr);
    ~HostSupervisor() override;

    // Listens at `socketPath` (a stale socket there is replaced: the caller holds the lock);
    // false, with the reason in the log, when it cannot.
    bool listen(const QString &socketPath);
    // The checks begin at once; the first start waits for the first attach's first line (a
    // token sent at once reaches it), but not long.
    void begin();
    // Stops the studio and its whole tree, then `finished`.
    void quit(const QString &why);

    // How long the first start waits for the first attach's first line.
    static constexpr auto kFirstLineWait = std::chrono::milliseconds(1500);
    // What a window that does not read may leave unread before it is let go.
    static constexpr qsizetype kMaxUnread = 1024 * 1024;

Q_SIGNALS:
    void finished();

private:
    void onConnection();
    void onLine(QLocalSocket *peer, const QByteArray &line);
    void run(const HostCommand &command, QLocalSocket *peer);
    void saveToken(const QString &token, QLocalSocket *peer);
    void checkFor(QLocalSocket *peer);
    void startWhenReady();
    void startStudio();
    void onPreflightFailed(const PreflightFailure &failure);
    void onServerEnded(ExitAction action, const QString &detail);
    void setState(StudioState state, const QString &why = {});
    HostState hostState() const;
    void send(QLocalSocket *peer, const QByteArray &line);
    void broadcast(const QByteArray &line);
    void followIdle();
    void followRun();

    const Locations m_where;
    const Limits m_limits;
    HostTokenStore &m_tokens;
    ServerSupervisor *m_server;
    Preflight *m_preflight;
    UpdateChecker *m_updates;
    RunWatch *m_runWatch;
    KeepAwake *m_keepAwake;
    QLocalServer m_listener;
    QList<QLocalSocket *> m_peers;
    QHash<QLocalSocket *, LineSplitter> m_splitters; // each attach's own reading of what it sends
    QTimer *m_idle;
    QTimer *m_firstLine;
    const LastSession m_last;

    StudioState m_state = StudioState::Starting;
    QString m_why;
    bool m_preflightPassed = false;
    bool m_holding = true; // the first start waits for the first attach's first line
    bool m_attachedOnce = false;
    bool m_startWanted = true; // the checks' end starts the studio
    bool m_checkedOnce = false; // the first update check follows the first start
    bool m_quitting = false;
    bool m_updateReady = false;
    QString m_updateNote;
    std::optional<RunEnd> m_lastRun;
    QLocalSocket *m_checkAsker = nullptr; // the attach that asked for the check under way
};

} // namespace tavlo
