#pragma once

#include "base/config.h"
#include "base/limits.h"
#include "base/platform.h"
#include "server/codebundle.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QUrl>

#include <chrono>
#include <functional>
#include <optional>

class QNetworkAccessManager;

namespace tavlo {

class BundleChooser;
class ServerProcess;

// Owns the studio server: chooses its bundle, launches it, finds its page address, handles its
// end (a free port when its port was taken, a failing new bundle marked bad, otherwise
// "stopped"), stops it and asks it whether a run is active. Nothing here waits: every outside
// program runs beside the event loop with a time limit, and the results come as signals.
class ServerSupervisor : public QObject
{
    Q_OBJECT

public:
    ServerSupervisor(Locations where, TokenStore &tokens, Clock &clock, Limits limits = {}, QObject *parent = nullptr);
    // Ends what still runs, within the stop grace.
    ~ServerSupervisor() override;

    // Starts "choose" ahead of the first start, so its answer is ready when the start comes.
    void prepare();
    // Forgets a prepared choice (the launch it was for will not happen).
    void dropPrepared();

    // Chooses the bundle (or takes the prepared choice) and launches the server on `port`;
    // a server still ending is waited for first, so the new one finds its port free.
    void start(int port = kStudioPort);
    // Asks the current server to end: its input closes and it gets SIGTERM, then SIGKILL
    // after the grace. What it prints meanwhile goes only to the log.
    void stop();
    // stop(), then start() once the old server has ended.
    void restart();
    // stop(), and no start from now on; `stopped` when nothing runs any more.
    void shutDown();

    // The current server, launched and not yet ended or stopped.
    bool hasServer() const { return !m_current.isNull(); }
    // A start under way: choosing, waiting for the old server, or launched without an address.
    bool isStarting() const;
    // Sets the running bundle aside: stops its server, marks its version bad through the
    // updater, and starts again, so that "choose" names the next one. Nothing for the
    // built-in bundle.
    void setAside();
    qint64 serverPid() const;
    // The bundle of the latest launch (its home, version and kind).
    const CodeBundle &bundle() const { return m_bundle; }

    // Whether the server at `page` has a test run active; false without a page.
    void queryActiveRun(const std::optional<QUrl> &page, QObject *context, std::function<void(bool)> answer);

Q_SIGNALS:
    void launching(int port); // a start has begun
    void launched(int port); // the server process runs
    void addressFound(const QUrl &address); // once per launch
    // The current server ended; it is gone before what follows (a retry, or `serverStopped`).
    void exited();
    // The server could not be started at all.
    void launchFailed(const QString &reason);
    // The server ended on its own and nothing follows; `tail` is the end of its output.
    void serverStopped(int status, const QString &tail);
    // After stop() or shutDown(): every server has ended.
    void stopped();

private:
    void onChosen(const CodeBundle &bundle);
    void launchWhenReady();
    void launch(int port, const CodeBundle &bundle);
    void readOutput(ServerProcess *process);
    void onFailedToStart(ServerProcess *process);
    void onFinished(ServerProcess *process, int status, int reason);
    void markBadAndRestart(const QString &version);

    const Locations m_where;
    const Limits m_limits;
    TokenStore &m_tokens;
    Clock &m_clock;
    BundleChooser *m_chooser;
    QNetworkAccessManager *m_network = nullptr;

    QPointer<ServerProcess> m_current; // `child`
    QSet<ServerProcess *> m_ending; // stopped, not yet ended
    CodeBundle m_bundle{{}, {}, true};
    std::optional<CodeBundle> m_prepared;
    std::optional<int> m_pendingPort; // a start waiting for its bundle or for the old server
    bool m_shutDown = false;
};

} // namespace tavlo
