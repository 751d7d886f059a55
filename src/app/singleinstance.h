#pragma once

#include <QLocalServer>
#include <QLockFile>
#include <QObject>

#include <chrono>
#include <memory>

namespace tavlo {

// One instance per user session. The first holds a lock and listens in XDG_RUNTIME_DIR; a
// later launch asks it to show its window and ends. An instance that is ending says so, and
// the later launch waits for its lock and starts in its place. A lock left by a killed
// instance is stale and taken over.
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
        NoAnswer, // nobody answered, and the lock is still held
    };
    // A later launch asks the running instance to show itself; when it is ending, this waits
    // for its lock up to `endingWait`. It waits, so it is only for a launch with no window.
    Answer askRunningToShow(std::chrono::milliseconds endingWait);

Q_SIGNALS:
    void activationRequested();

private:
    QString m_socketPath;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer m_server;
    bool m_ending = false;
};

} // namespace tavlo
