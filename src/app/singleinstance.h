#pragma once

#include <QLocalServer>
#include <QLockFile>
#include <QObject>

#include <memory>

namespace tavlo {

// One instance per user session. The first holds a lock and listens in XDG_RUNTIME_DIR; a
// later launch asks it to show its window and ends. A lock left by a killed instance is stale
// and taken over.
class SingleInstance : public QObject
{
    Q_OBJECT

public:
    explicit SingleInstance(const QString &name, QObject *parent = nullptr);

    // True when this process is the one instance. Otherwise the running one has been asked to
    // show itself (as far as it answered) and this process should end.
    bool claim();

    // claim() in two steps, for a launch that does work in between. The lock needs no event
    // loop, so it may be taken before the application object exists; the rest needs one.
    bool takeLock();
    // After takeLock(): listens for later launches when it was taken, else asks the running
    // instance to show itself.
    void answerLaterLaunches();
    void askRunningToShow();

Q_SIGNALS:
    void activationRequested();

private:
    QString m_socketPath;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer m_server;
};

} // namespace tavlo
