#pragma once

#include "base/config.h"
#include "base/hostprotocol.h"
#include "base/limits.h"
#include "base/platform.h"
#include "base/sessionmark.h"
#include "server/exitaction.h"
#include "server/studiolife.h"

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
    // Every command and event goes through the one decision (studiolife.h); this carries out
    // what it says, and tells the attaches what changed.
    void handle(const StudioInput &input);
    void carryOut(StudioEffect effect, int peer);
    void onConnection();
    void onLine(QLocalSocket *peer, const QByteArray &line);
    void run(const HostCommand &command, QLocalSocket *peer);
    void saveToken(const HostCommand &command, QLocalSocket *peer);
    void shutDown();
    HostState hostState() const;
    StudioState studioState() const;
    QLocalSocket *peerOf(int id) const;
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
    QHash<QLocalSocket *, int> m_peerIds; // the decision names the attaches by number
    int m_lastPeerId = 0;
    QTimer *m_idle;
    QTimer *m_firstLine;
    QTimer *m_beat;
    const LastSession m_last;

    StudioLife m_life;
    bool m_attachedOnce = false;
};

} // namespace tavlo
