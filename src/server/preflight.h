#pragma once

#include "base/commandrunner.h"
#include "base/config.h"
#include "base/limits.h"

#include <QObject>
#include <QPointer>

#include <chrono>
#include <optional>

namespace tavlo {

class EarlyCommands;

// What went wrong before the first launch, for the alert that says so: its kind with what the
// window words it from (Studio::checksText), and `text` in English, for the log and the host
// program's own status.
struct PreflightFailure
{
    enum Kind {
        NodeUnusable, // the Node runtime in the resources is missing or too old
        NoSimulatorTools, // xcrun's simulator listing failed or did not answer
        PoolNotSetUp, // the pool tool failed or did not answer
    };
    Kind kind;
    QString text; // the alert's text, in English
    QString detail = {}; // what the tool said as its own: Node's version, the pool tool's output
    QString node = {}; // NodeUnusable: the Node runtime's path, and where its link leads
    int waited = 0; // the seconds a tool did not answer within (0: it answered)
};

// Checks that the Node runtime in the resources runs and is new enough, that the simulator
// tools answer, and that the simulator pool is set up (setting it up on first use). Every
// command runs beside the event loop with a time limit.
class Preflight : public QObject
{
    Q_OBJECT

public:
    // `early`, when given, may hold the Node check already started (startEarly below).
    Preflight(Locations where, Limits limits, EarlyCommands *early = nullptr, QObject *parent = nullptr);

    // Starts the Node check before the event loop runs; run() takes it over.
    static void startEarly(EarlyCommands &early, const Locations &where);

    // Starts the checks; `passed` or `failed` follows, once. A run under way is left to go on.
    void run();
    bool isRunning() const { return !m_command.isNull(); }
    // Kills a check under way; nothing follows.
    void cancel();

    // The Xcode tool runner to ask, or empty when this system has none to ask: macOS always
    // asks /usr/bin/xcrun; elsewhere only TAVLO_XCRUN, when it names an executable.
    static QString xcrunPath();

    static constexpr int kMinimumNodeMajor = 18;

Q_SIGNALS:
    void passed();
    void failed(const tavlo::PreflightFailure &failure);

private:
    void checkXcode();
    void checkPool();

    const Locations m_where;
    const Limits m_limits;
    EarlyCommands *const m_early;
    QPointer<Command> m_command;
};

// The major version in `node --version`'s answer ("v20.1.0"), or nothing.
std::optional<int> nodeMajorVersion(const QString &answer);

inline constexpr auto kXcodeStorePage = "https://apps.apple.com/app/xcode/id497799835";
inline constexpr auto kXcodeStoreApp = "macappstore://apps.apple.com/app/xcode/id497799835";

} // namespace tavlo
