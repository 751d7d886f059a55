#pragma once

#include "base/runstatus.h"

#include <QObject>

#include <chrono>
#include <functional>
#include <optional>

class QTimer;

namespace tavlo {

// What the application knows of the studio's run: the run seen going, with its latest details,
// kept while the studio cannot say (a read that failed is not an end).
struct RunWatchState
{
    std::optional<RunStatus> going;
    bool operator==(const RunWatchState &) const = default;
};

struct RunWatchStep
{
    RunWatchState state;
    std::optional<RunEnd> ended; // a run seen going has ended, and this is how
    bool operator==(const RunWatchStep &) const = default;
};

// After the status said `answer`: an active run is going (its details the latest); no run ends
// the one going, as the status's `lastRun` says; a status that did not say, or a server that
// took no request, changes nothing.
RunWatchStep nextRunWatch(const RunWatchState &state, const RunStatus &answer);
// After the server went: a run going ends with it, told unless `quietly` (the user's own quit).
RunWatchStep runWatchServerGone(const RunWatchState &state, bool quietly);
// A run seen going while its server could no longer be seen (a host's, its connection gone),
// after the host said what runs now (`run`) and how its latest run ended (`lastRun`): one going
// goes on; one that ended is told as the host says, once; of one the host knows no end of (its
// program started again, or the end it names is another run's) nothing is told.
RunWatchStep runWatchHostSaid(const RunWatchState &state, const std::optional<RunStatus> &run,
                              const std::optional<RunEnd> &lastRun);

// How a run ended, for the log, which reads the same in every language: "passed (40 passed)".
QString runEndForLog(const RunEnd &end);

// The one owner of the studio's run as the application sees it. While a server with its
// address runs, its status is asked (one request at a time, with the run question's bound):
// every `idle` while no run goes, every `running` while one does, at once when its page shows,
// soon after the user clicks or types in it, and not at all without a server. An answer for a server that has gone is
// not used.
class RunWatch : public QObject
{
    Q_OBJECT

public:
    using StatusRead = std::function<void(std::function<void(const RunStatus &)>)>;
    RunWatch(std::chrono::milliseconds idle, std::chrono::milliseconds running, StatusRead readStatus,
             QObject *parent = nullptr);

    // `serverRuns`: a server with its address is there (its status is asked, whatever its page
    // does); `pageShown`: its page is shown.
    void follow(bool serverRuns, bool pageShown);
    // The server's end that comes next is the user's own quit: a run it ends is not told.
    void endingQuietly() { m_quietly = true; }
    // Whether the server's end is its run's (this computer's), or only the place's word tells
    // how a run ended (a host's: its connection's end, or its studio's seen from here, ends no
    // run there): the run is kept, as last seen, until hostSaid() or endedThere().
    void setEndsWithServer(bool ends) { m_endsWithServer = ends; }
    // The host said what runs now and how its latest run ended (runWatchHostSaid), about a run
    // kept since its server went from sight.
    void hostSaid(const std::optional<RunStatus> &run, const std::optional<RunEnd> &lastRun);
    // The host said that the run going there ended, and how.
    void endedThere(const RunEnd &end);
    // The host said how far the run going there has come. Its program follows a run closely and
    // says each change: while one goes, the studio is not asked from here as well.
    void heard(const RunStatus &run);
    // The studio moved to another place: the run seen is no longer this window's, and nothing
    // is told of it.
    void forget();
    // Asks now, not at the next poll: the server is reached again after a while without it.
    void askNow()
    {
        if (m_serverRuns)
            ask();
    }

    // The user did something in the page that may start or end a run: asked a moment later
    // (the studio takes the request first), and once more after a moment for what came meanwhile.
    void askSoon();

    const std::optional<RunStatus> &going() const { return m_state.going; }

Q_SIGNALS:
    // What is known of the run now: each answer of the status, and None once the server went.
    void runState(tavlo::RunState run);
    // The run going, or its details, changed (also to none).
    void changed();
    // A run seen going has ended.
    void ended(const tavlo::RunEnd &end);

private:
    void ask();
    void apply(const RunWatchStep &step);

    const StatusRead m_readStatus;
    const std::chrono::milliseconds m_idle;
    const std::chrono::milliseconds m_running;
    QTimer *m_poll;
    QTimer *m_soon; // after a click or key in the page
    bool m_touchedAgain = false; // while m_soon was pending
    RunWatchState m_state;
    bool m_serverRuns = false;
    bool m_pageShown = false;
    bool m_asking = false;
    bool m_quietly = false;
    bool m_endsWithServer = true;
    bool m_kept = false; // the run going was kept when its server went from sight
    quint64 m_generation = 0; // the server asked: an answer for one that has gone is dropped
};

} // namespace tavlo
