#pragma once

#include "base/config.h"
#include "base/limits.h"
#include "base/platform.h"
#include "server/codebundle.h"
#include "server/exitaction.h"
#include "server/statusreader.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QUrl>

#include <functional>
#include <optional>

class QNetworkAccessManager;
class QTimer;

namespace tavlo {

class BundleChooser;
class EarlyCommands;
class ServerRun;

// Keeps the sequence of studio server launches: chooses the bundle, launches a ServerRun,
// decides what its end means (a free port when its port was taken, a failing new bundle marked
// bad, otherwise "stopped") and goes on. It knows the running server's address and asks that
// server whether a run is active. Nothing here waits: every outside program runs beside the
// event loop with a time limit, and the results come as signals.
class ServerSupervisor : public QObject
{
    Q_OBJECT

public:
    // `early`, when given, may hold the first "choose" already started.
    ServerSupervisor(Locations where, TokenStore &tokens, Clock &clock, Limits limits = {},
                     EarlyCommands *early = nullptr, QObject *parent = nullptr);
    ~ServerSupervisor() override;

    // Starts "choose" ahead of the first start, so its answer is ready when the start comes.
    void prepare();
    // Forgets a prepared choice (the launch it was for will not happen).
    void dropPrepared();
    // The token changed in the keyring: one read (or being read) for the next launch is read
    // again, so that the launch takes the new one.
    void rereadToken();

    // Chooses the bundle (or takes the prepared choice) and launches the server on the first
    // port; a server still ending is waited for first, so the new one finds its port free.
    void start();
    // Asks the current server to end; `stopped` once every server has ended.
    void stop();
    // stop(), then start() once the old server has ended.
    void restart();
    // stop(), and no start from now on.
    void shutDown();
    // Sets the latest bundle aside: stops its server, marks its version bad through the
    // updater, and starts again, so that "choose" names the next one. Nothing for the
    // built-in bundle.
    void setAside();
    // Calls `then` once no start waits for its bundle: at once when none does, else when the
    // start under way has launched its server, or given up, or everything stopped. An update
    // check that follows a restart goes through here, so that a bundle it stages is news to
    // the server that runs, not taken by the start it raced. Dropped at shutDown(), and with
    // `context`.
    void afterStart(QObject *context, std::function<void()> then);

    // The current server, launched and not yet ended or stopped.
    bool hasServer() const { return !m_current.isNull(); }
    // A start under way: choosing, marking a bundle bad, waiting for the old server, or
    // launched without an address.
    bool isStarting() const;
    // The page address the current server printed.
    std::optional<QUrl> address() const;
    qint64 serverPid() const;
    // The bundle of the latest launch (its home, version and kind).
    const CodeBundle &bundle() const { return m_bundle; }

    // Whether the current server has a test run active; no run without a server.
    void queryActiveRun(QObject *context, std::function<void(RunState)> answer);
    // The same, with the details its status gives.
    void queryStatus(QObject *context, std::function<void(const RunStatus &)> answer);
    // The same, answered before it returns, within the status read's limit: only for an asker
    // that cannot wait for the event loop (statusreader.h).
    RunState readActiveRunNow() const;

Q_SIGNALS:
    void launching(int port); // a start has begun: no page until the next address
    void launched(int port); // the server process runs
    void addressFound(const QUrl &address); // once per launch
    // The current server ended and nothing follows: Stopped, StoppedWithAlert or CouldNotStart,
    // with the end of its output or the reason it could not start.
    void ended(tavlo::ExitAction action, const QString &detail);
    // After stop() or shutDown(): every server has ended.
    void stopped();
    // The keyring did not give the token in time: the launch goes on without it.
    void keyringSilent();
    // The keyring answered a read that a launch had given up on; `token`: it gave one.
    void lateToken(bool token);

private:
    void startOn(int port);
    void onChosen(const CodeBundle &bundle);
    void launchWhenReady();
    void readToken();
    void forgetToken();
    void launch(int port, const CodeBundle &bundle, const std::optional<QString> &token);
    void onRunEnded(ServerRun *run, ExitFacts facts);
    void markBadAndRestart(const QString &version, const QString &why);
    void emitStopped();
    void runAfterStart();

    const Locations m_where;
    const Limits m_limits;
    TokenStore &m_tokens;
    Clock &m_clock;
    BundleChooser *m_chooser;
    QNetworkAccessManager *m_network = nullptr;

    QPointer<ServerRun> m_current; // `child`
    QSet<ServerRun *> m_ending; // stopped, not yet ended
    CodeBundle m_bundle{{}, {}, true};
    std::optional<CodeBundle> m_prepared;
    std::optional<int> m_pendingPort; // a start waiting for its bundle, its token or the old server
    std::optional<std::optional<QString>> m_token; // read for the next launch
    bool m_readingToken = false;
    quint64 m_tokenRead = 0; // only the latest read counts
    quint64 m_givenUpRead = 0; // the read a launch went on without, if any
    QTimer *m_tokenLimit;
    bool m_markingBad = false;
    bool m_shutDown = false;
    QList<std::pair<QPointer<QObject>, std::function<void()>>> m_afterStart;
};

} // namespace tavlo
