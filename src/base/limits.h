#pragma once

#include <chrono>

namespace tavlo {

// How long the application gives each outside program or request before it goes on without
// it. Tests pass shorter ones.
struct Limits
{
    std::chrono::milliseconds choose = std::chrono::seconds(15); // then the built-in bundle
    std::chrono::milliseconds bad = std::chrono::seconds(15); // then on, as if recorded
    std::chrono::milliseconds simulatorList = std::chrono::seconds(30); // then "Xcode is needed"
    std::chrono::milliseconds poolInit = std::chrono::seconds(120); // then the pool's alert
    std::chrono::milliseconds updateCheck = std::chrono::seconds(120); // then a failed check
    std::chrono::milliseconds updateInterval = std::chrono::hours(6); // between the automatic checks
    std::chrono::milliseconds statusRead = std::chrono::seconds(5); // then "a test may be running"
    std::chrono::milliseconds stopGrace = std::chrono::seconds(5); // then SIGKILL
    // A launch while the running instance ends waits this long for it: its server's grace and
    // a margin for the rest of its end. Then it says so and ends.
    std::chrono::milliseconds endingWait = stopGrace + std::chrono::seconds(5);
    std::chrono::milliseconds nodeVersion = std::chrono::seconds(10); // `node --version`; then "unusable"
    // How often the studio's status is asked while a server runs: now and then while no test
    // runs, closely while one does (its progress is shown, its end told).
    std::chrono::milliseconds runPoll = std::chrono::seconds(10);
    std::chrono::milliseconds runPollWhileRunning = std::chrono::seconds(2);
    // For the desktop portal to answer a request to keep the computer awake; then logind.
    std::chrono::milliseconds portalAnswer = std::chrono::seconds(5);
    // For the keyring to give the token for a start or a check; then on without it.
    std::chrono::milliseconds tokenRead = std::chrono::seconds(10);
    std::chrono::milliseconds diagnosticsNode = std::chrono::seconds(5); // then "unavailable" in the report
    // For the server to answer the page's own request; then "could not be loaded".
    std::chrono::milliseconds pageLoad = std::chrono::seconds(60);
    // The first automatic update check waits for the page, but no longer than this after launch.
    std::chrono::milliseconds firstCheckLatest = std::chrono::seconds(10);
    // A studio on another machine: ssh's connection and first line, and each forward, within
    // this; a connection that went is tried again after a pause that doubles up to the longest.
    std::chrono::milliseconds hostConnect = std::chrono::seconds(15);
    std::chrono::milliseconds hostRetryFirst = std::chrono::milliseconds(500);
    std::chrono::milliseconds hostRetryLongest = std::chrono::seconds(30);
    // A try after a loss is given up after this (a dead link answers nothing), and the next
    // follows after the first pause; a host that answers and refuses is tried ever more slowly.
    std::chrono::milliseconds hostLostTry = std::chrono::seconds(5);
    // ssh asks the host this often whether the link still carries; three unanswered end it.
    std::chrono::milliseconds hostAlive = std::chrono::seconds(15);

    // Not a time, but a seam of the same kind: the port the studio server is asked for first.
    // Tests move it, so that two test runs on one machine never compete for it.
    int firstPort = 4777;
};

// "15 seconds", for messages.
inline long long wholeSeconds(std::chrono::milliseconds limit)
{
    return std::chrono::duration_cast<std::chrono::seconds>(limit + std::chrono::milliseconds(500)).count();
}

} // namespace tavlo
