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

    // True when this process is the one instance. The lock needs no event loop, so it may be
    // taken before the application object exists; what follows needs one.
    bool takeLock();
    // After takeLock(): the one instance listens for later launches; a later launch asks the
    // running instance to show itself (as far as it answers), and should then end.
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
