#pragma once

#include "base/platform.h"
#include "server/codebundle.h"
#include "server/exitaction.h"
#include "server/outputscanner.h"

#include <QObject>
#include <QProcessEnvironment>
#include <QUrl>

#include <chrono>
#include <optional>

class QProcess;
class QTimer;

namespace tavlo {

// How long the output stays quiet before an address at its very end counts.
inline constexpr std::chrono::milliseconds kAddressQuiet{250};

// One launch of the studio server, made for the launch and gone after it. It owns the process,
// its output scanner, its start time and its stopping flag; it logs the output, reports the
// page address once, and reports its end once, also when the program could not be started.
class ServerRun : public QObject
{
    Q_OBJECT

public:
    ServerRun(int port, CodeBundle bundle, Clock &clock, std::chrono::milliseconds stopGrace, QObject *parent);
    // A run still going when its owner goes is killed and waited for: nothing outlives us.
    ~ServerRun() override;

    // Runs the server with `node`, under `guard` when there is one.
    void start(const QString &node, const QString &guard, const QProcessEnvironment &env);
    // Closes the server's input and sends SIGTERM to its process group; SIGKILL follows after
    // the grace. Its end is then no longer the studio's: what it prints meanwhile only goes to
    // the log.
    void stop();

    int port() const { return m_port; }
    const CodeBundle &bundle() const { return m_bundle; }
    bool isStopping() const { return m_stopping; }
    const std::optional<QUrl> &address() const { return m_address; }
    qint64 pid() const;

Q_SIGNALS:
    void addressFound(const QUrl &address);
    // Exactly once; `facts.isCurrentChild` is the supervisor's to set.
    void ended(const tavlo::ExitFacts &facts);

private:
    void signalGroup(int signal);
    void readOutput();
    void announceAddress(long long arrived);
    void finish(ExitFacts facts);

    const int m_port;
    const CodeBundle m_bundle;
    Clock &m_clock;
    const std::chrono::milliseconds m_stopGrace;
    const std::chrono::steady_clock::time_point m_startedAt;
    QProcess *m_process;
    QTimer *m_quiet; // after an address with nothing after it
    OutputScanner m_output;
    std::optional<QUrl> m_address;
    bool m_stopping = false;
    bool m_ended = false;
};

} // namespace tavlo
