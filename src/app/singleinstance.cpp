#include "singleinstance.h"

#include <QDir>
#include <QElapsedTimer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>

namespace tavlo {

SingleInstance::SingleInstance(const QString &name, QObject *parent)
    : QObject(parent)
{
    QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (runtime.isEmpty())
        runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    QDir().mkpath(runtime);
    m_socketPath = runtime + u'/' + name + u".socket";
    m_lock = std::make_unique<QLockFile>(runtime + u'/' + name + u".lock");
    m_lock->setStaleLockTime(0); // only a lock whose owner is gone is stale
}

bool SingleInstance::takeLock()
{
    return m_lock->tryLock(0) || (m_lock->removeStaleLockFile() && m_lock->tryLock(0));
}

void SingleInstance::answerLaterLaunches()
{
    QLocalServer::removeServer(m_socketPath);
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    m_server.listen(m_socketPath);
    connect(&m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *peer = m_server.nextPendingConnection()) {
            connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
            peer->write(m_ending ? "ending\n" : "shown\n");
            peer->disconnectFromServer(); // once the answer is written
            if (!m_ending)
                Q_EMIT activationRequested();
        }
    });
}

void SingleInstance::setEnding()
{
    m_ending = true;
}

SingleInstance::Answer SingleInstance::askRunningToShow(std::chrono::milliseconds endingWait)
{
    // The first instance may still be starting: give it a moment to listen.
    QLocalSocket socket;
    for (int attempt = 0; attempt < 20; ++attempt) {
        socket.connectToServer(m_socketPath);
        if (!socket.waitForConnected(250)) {
            QThread::msleep(100);
            continue;
        }
        const QByteArray answer = socket.waitForReadyRead(1000) ? socket.readLine(64) : QByteArray();
        socket.abort();
        if (answer != "ending\n")
            return Answer::Shown;
        QElapsedTimer waited;
        waited.start();
        while (!takeLock()) {
            if (waited.elapsed() >= endingWait.count())
                return Answer::StillEnding;
            QThread::msleep(100);
        }
        return Answer::TookOver;
    }
    // It may have ended meanwhile.
    return takeLock() ? Answer::TookOver : Answer::NoAnswer;
}

} // namespace tavlo
