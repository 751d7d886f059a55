#pragma once

#include "base/config.h"
#include "base/hostprotocol.h"
#include "base/limits.h"
#include "base/platform.h"
#include "base/runstatus.h"
#include "server/exitaction.h"
#include "server/preflight.h"

#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

class QNetworkAccessManager;

namespace tavlo {

struct DiagnosticsFacts;
class EarlyCommands;
class HostConnection;
class ServerSupervisor;
class UpdateChecker;
struct CheckResult;

// What a host's check found, as the updater's result it was read from.
CheckResult checkResultOf(const CheckFound &found);

// Why the studio is started again.
enum class RestartFor {
    Command, // Restart Studio, Restart to Update, Start Studio after a page failure
    TokenSaved, // the user saved a token (and agreed to end a run for it)
    LateToken, // the keyring gave the token late, and no run goes
};

// Where the studio runs: this computer (its own server) or a host (reached through ssh). The
// window's decision talks to the place it runs in, one implementation for each; the place turns
// the decision's effects into its own commands, and reports what it sees as the signals below,
// which the window turns into the decision's inputs. Nothing here waits.
class StudioPlace : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // The host's name, for the texts that name it ("" for this computer).
    virtual QString host() const = 0;
    // The studio runs in this place now: what it reports counts, and what it defers runs.
    void setCurrent(bool current) { m_current = current; }
    bool isCurrent() const { return m_current; }

    // The checks before the first start (checksPassed or checksFailed follows): this computer's,
    // or nothing on a host, whose program runs its own.
    virtual void runChecks() = 0;
    // The checks are not wanted any more (the studio moved).
    virtual void cancelChecks() = 0;
    // Its checks have passed (a host's program runs its own).
    virtual bool checked() const = 0;

    virtual void start() = 0;
    virtual void restart(RestartFor why) = 0;
    // Stops the latest version and starts the one before it.
    virtual void setAside() = 0;
    // Stops the studio, and starts nothing (Stop Studio on Host).
    virtual void stop() = 0;
    // The studio moves away from here: this computer's server stops; the connection to a host
    // closes, and the host's studio, and its run, go on.
    virtual void leave() = 0;
    // The application ends: `stopped` follows, and the host's studio goes on.
    virtual void shutDown() = 0;
    // The token changed before the first start: the start under way takes the new one.
    virtual void rereadToken() = 0;
    // The keyring said the token is `token` (it may have been locked before).
    virtual void tokenRead(TokenState token) { Q_UNUSED(token) }
    // An update check (`manual`: one the user waits for), and the 6-hour timer.
    virtual void check(bool manual) = 0;
    virtual void startTimer() = 0;
    // The staged update is being put into use.
    virtual void clearReady() = 0;
    // Now, not after the pause: the computer woke, or the network came back.
    virtual void retryNow() { }

    // The studio's status, with the run question's bound.
    virtual void readStatus(QObject *context, std::function<void(const RunStatus &)> answer) = 0;
    // The run, answered before it returns (the logout's bounded read; none on a host, whose run
    // goes on whatever this session does).
    virtual RunState readActiveRunNow() const = 0;
    // The studio's page while it runs, its version (whether that is the built-in bundle), and the
    // update's readiness and note.
    virtual std::optional<QUrl> address() const = 0;
    virtual QString version() const = 0;
    virtual bool builtin() const = 0;
    virtual bool updateReady() const = 0;
    virtual QString updateNote() const = 0;
    // A server of this computer's runs (the end says "Stopping…").
    virtual bool hasServer() const = 0;
    // The studio and its run are this computer's: a run keeps it awake, ends with its server,
    // and is asked about before the studio moves away. One on a host goes on there whatever
    // this window does (its host keeps itself awake).
    virtual bool runsHere() const = 0;
    // The studio runs with an invite token other than this computer's (or has one where this
    // computer has none), and this computer's may be offered to it, which restarts it there.
    virtual bool tokenDiffers() const { return false; }
    virtual bool offersOwnToken() const { return false; }
    virtual void giveOwnToken() { }
    // The place's own facts for the diagnostics, over this computer's.
    virtual void describe(DiagnosticsFacts &facts) const { Q_UNUSED(facts) }
    // The place's own log, read for the user; false where it keeps none beside this one.
    virtual bool readLog(QObject *context, std::function<void(const QString &text, const QString &error)> done)
    {
        Q_UNUSED(context)
        Q_UNUSED(done)
        return false;
    }

Q_SIGNALS:
    void checksPassed();
    void checksFailed(const tavlo::PreflightFailure &failure);
    // A host's first connection began.
    void connecting();
    // A start began (also a retry on a free port, or after a bad bundle): no page until the next address.
    void launching();
    // The studio's process runs: `builtin` its built-in bundle, `takesUpdate` the staged one.
    void launched(bool builtin, bool takesUpdate);
    void addressFound();
    // A host's studio is seen running, with its forward made: after its start, after a loss
    // (the same process keeps its page), or its state said again.
    void back();
    // The studio ended, and nothing follows.
    void ended(tavlo::ExitAction action, const QString &detail);
    // The connection to a host went (it is tried again), or could not be made.
    void lost();
    void failed();
    // A host's state line came (its state, update, run and token as it says them).
    void stateChanged();
    void updateChanged();
    // A manual check on a host ended with what it found.
    void checkFound(const tavlo::CheckFound &found);
    // The place says that the run going there ended, and how.
    void runEnded(const tavlo::RunEnd &end);
    // Where the run going has come, as the place's own follower says it (a host program's).
    void runHeard(const tavlo::RunStatus &run);
    // The keyring answered a read that a launch had given up on; `token`: it gave one.
    void lateToken(bool token);
    void tokenNotSaved(const QString &reason);
    void error(const QString &text);
    // The recent hosts changed: this one connected.
    void recentHostsChanged();
    // After leave() or shutDown(): nothing of this place's runs here any more.
    void stopped();

private:
    bool m_current = false;
};

// The studio on this computer: its server supervisor, its checks and the update checks.
class LocalPlace : public StudioPlace
{
    Q_OBJECT

public:
    LocalPlace(Locations where, Platform platform, Limits limits, EarlyCommands *early, QObject *parent = nullptr);
    // The update checker, made after this place (it asks for the version that runs).
    void useUpdates(UpdateChecker *updates);
    ServerSupervisor *server() const { return m_server; }

    QString host() const override { return {}; }
    void runChecks() override;
    void cancelChecks() override;
    bool checked() const override { return m_checked; }
    void start() override;
    void restart(RestartFor why) override;
    void setAside() override;
    void stop() override;
    void leave() override;
    void shutDown() override;
    void rereadToken() override;
    void check(bool manual) override;
    void startTimer() override;
    void clearReady() override;
    void readStatus(QObject *context, std::function<void(const RunStatus &)> answer) override;
    RunState readActiveRunNow() const override;
    std::optional<QUrl> address() const override;
    QString version() const override;
    bool builtin() const override;
    bool updateReady() const override;
    QString updateNote() const override;
    bool hasServer() const override;
    bool runsHere() const override { return true; }
    void describe(DiagnosticsFacts &facts) const override;

private:
    ServerSupervisor *m_server;
    Preflight *m_preflight;
    UpdateChecker *m_updates = nullptr;
    bool m_checked = false; // this computer's checks passed
};

// The studio on a host, through the connection: the host's update readiness and note, who
// asked for a check, its status read through the forward, the token sent to it, and its log.
class HostPlace : public StudioPlace
{
    Q_OBJECT

public:
    HostPlace(Limits limits, TokenStore &tokens, QObject *parent = nullptr);
    HostConnection &connection() const { return *m_host; }
    // The host the studio runs on from now on (none: the place is not used).
    void setTarget(const std::optional<HostTarget> &target);
    // The token for the host's studio; `saved`: the user saved it (none removes it there) and
    // agreed to end a run for it.
    void sendToken(bool saved = false);
    // A problem of the connection is told over the page.
    bool tellsProblem() const;

    QString host() const override;
    void runChecks() override;
    void cancelChecks() override { }
    bool checked() const override { return true; }
    void start() override;
    void restart(RestartFor why) override;
    void setAside() override;
    void stop() override;
    void leave() override;
    void shutDown() override;
    void rereadToken() override;
    void tokenRead(TokenState token) override;
    void check(bool manual) override;
    void startTimer() override { }
    void clearReady() override { } // the host's restart puts its update into use
    void retryNow() override;
    void readStatus(QObject *context, std::function<void(const RunStatus &)> answer) override;
    RunState readActiveRunNow() const override { return RunState::None; }
    std::optional<QUrl> address() const override;
    QString version() const override;
    bool builtin() const override;
    bool updateReady() const override { return m_updateReady; }
    QString updateNote() const override;
    bool hasServer() const override { return false; }
    bool runsHere() const override { return false; }
    bool tokenDiffers() const override;
    bool offersOwnToken() const override;
    void giveOwnToken() override { sendToken(true); }
    void describe(DiagnosticsFacts &facts) const override;
    bool readLog(QObject *context, std::function<void(const QString &text, const QString &error)> done) override;
    // Why the host's studio does not run, in this window's language.
    static QString failureText(const HostState &state);
    // The host's note for the bar, in this window's language where the host says what the check
    // that left it found.
    static QString noteText(const QString &note, const CheckFound &found, const QString &host);
    // What the host refused a command for, in this window's language where it says the kind.
    static QString refusalText(const HostEvent &error, const QString &host);

private:
    void onState();
    void onEvent(const HostEvent &event);
    void forgetUpdate();

    const Limits m_limits;
    TokenStore &m_tokens;
    HostConnection *m_host;
    std::optional<HostTarget> m_target;
    QNetworkAccessManager *m_network = nullptr; // the status, through the forward
    bool m_updateReady = false;
    QString m_updateNote;
    CheckFound m_updateFound; // what the check that left the note found
    bool m_checkAsked = false; // a manual check's outcome is told
};

} // namespace tavlo
