#pragma once

#include <QLocalServer>
#include <QLockFile>
#include <QObject>

#include <chrono>
#include <memory>

namespace tavlo {

// One instance per user session. The first holds a lock in XDG_RUNTIME_DIR and listens on a
// socket there (or, when that folder's path is too long for a socket's, on an abstract socket
// named after it); a later launch asks it to show its window, handing over the launcher's
// activation token, and ends. Only "shown" is an answer to end on: an instance that is ending,
// does not answer, or does not listen at all is waited for (its lock), and the later launch
// starts in its place once it is gone. A lock left by a killed instance is stale, and the
// lock's own check takes it over. Only the user's own processes are answered.
class SingleInstance : public QObject
{
    Q_OBJECT

public:
    explicit SingleInstance(const QString &name, QObject *parent = nullptr);

    // True when this process is the one instance. The lock needs no event loop, so it may be
    // taken before the application object exists; what follows needs one.
    bool takeLock();
    // After takeLock(): the one instance listens for later launches.
    void answerLaterLaunches();
    // From now on later launches are told that this instance is ending.
    void setEnding();

    // What a later launch's request came to.
    enum class Answer {
        Shown, // the running instance shows its window: this launch ends
        TookOver, // the running instance ended: this launch holds the lock and starts
        StillEnding, // it is ending, and did not end within the wait
        NoAnswer, // it does not answer, and still held the lock at the end of the wait
    };
    // A later launch asks the running instance to show itself, with `activationToken` (the
    // launcher's, may be empty). When it is ending, silent or not listening, this waits for its
    // lock up to `wait`, asking again meanwhile: another launch may have taken over and show
    // itself. It waits, so it is only for a launch with no window.
    Answer askRunningToShow(std::chrono::milliseconds wait, const QByteArray &activationToken);

    // The longest activation token passed on; a longer one is dropped.
    static constexpr qsizetype kMaxToken = 1024;

Q_SIGNALS:
    // A later launch asked to be shown; `activationToken` lets the window take the focus.
    void activationRequested(const QByteArray &activationToken);

private:
    void answer(class QLocalSocket *peer);

    QString m_socketName; // a path, or an abstract socket's name
    bool m_abstract = false;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer m_server;
    bool m_ending = false;
};

} // namespace tavlo
