#include "singleinstance.h"

#include <QDir>
#include <QElapsedTimer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>

namespace tavlo {

namespace {

// A later launch says "show", with the launcher's token after a space when it has one; the
// running instance answers "shown" or "ending", each on a line of its own.
constexpr auto kPeerWait = std::chrono::seconds(1); // for the request's line
constexpr qsizetype kMaxRequest = 5 + 1 + SingleInstance::kMaxToken + 1;

// A token is passed on only as the printable, space-free text launchers make.
bool plausibleToken(const QByteArray &token)
{
    if (token.size() > SingleInstance::kMaxToken)
        return false;
    for (char c : token) {
        if (c <= ' ' || c > '~')
            return false;
    }
    return true;
}

// One question to the running instance: its answer line, "" when it did not answer in time,
// or nothing when nobody listens.
std::optional<QByteArray> ask(const QString &socketPath, const QByteArray &request)
{
    QLocalSocket socket;
    socket.connectToServer(socketPath);
    if (!socket.waitForConnected(250))
        return std::nullopt;
    socket.write(request);
    socket.waitForBytesWritten(250);
    QElapsedTimer waited;
    waited.start();
    while (!socket.canReadLine() && socket.bytesAvailable() < 64 && waited.elapsed() < 1500) {
        if (!socket.waitForReadyRead(int(1500 - waited.elapsed())))
            break;
    }
    const QByteArray answer = socket.readLine(64);
    socket.abort();
    return answer;
}

} // namespace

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
            peer->setReadBufferSize(kMaxRequest);
            // Its request, or as much of one as comes within a moment: it is answered either way.
            connect(peer, &QLocalSocket::readyRead, this, [this, peer] {
                if (peer->canReadLine() || peer->bytesAvailable() >= kMaxRequest)
                    answer(peer);
            });
            QTimer::singleShot(kPeerWait, peer, [this, peer] { answer(peer); });
        }
    });
}

void SingleInstance::answer(QLocalSocket *peer)
{
    if (peer->property("answered").toBool())
        return;
    peer->setProperty("answered", true);
    const QByteArray request = peer->readLine(kMaxRequest).trimmed();
    peer->write(m_ending ? "ending\n" : "shown\n");
    peer->disconnectFromServer(); // once the answer is written
    if (m_ending)
        return;
    QByteArray token = request.startsWith("show ") ? request.mid(5) : QByteArray();
    Q_EMIT activationRequested(plausibleToken(token) ? token : QByteArray());
}

void SingleInstance::setEnding()
{
    m_ending = true;
}

SingleInstance::Answer SingleInstance::askRunningToShow(std::chrono::milliseconds wait,
                                                        const QByteArray &activationToken)
{
    const QByteArray request = plausibleToken(activationToken) && !activationToken.isEmpty()
        ? "show " + activationToken + '\n'
        : QByteArrayLiteral("show\n");
    // The first instance may still be starting: give it a moment to listen.
    std::optional<QByteArray> answer;
    for (int attempt = 0; attempt < 20 && !answer; ++attempt) {
        answer = ask(m_socketPath, request);
        if (!answer) {
            if (takeLock())
                return Answer::TookOver; // it ended meanwhile
            QThread::msleep(100);
        }
    }
    if (!answer)
        return Answer::NoAnswer;
    if (*answer == "shown\n")
        return Answer::Shown;

    // Ending, or silent: its lock is waited for. Meanwhile another launch may take over, and
    // then it is the one that shows itself.
    bool ending = *answer == "ending\n";
    QElapsedTimer waited;
    waited.start();
    QElapsedTimer sinceAsked;
    sinceAsked.start();
    while (!takeLock()) {
        if (waited.elapsed() >= wait.count())
            return ending ? Answer::StillEnding : Answer::NoAnswer;
        QThread::msleep(100);
        if (sinceAsked.elapsed() >= 500) {
            sinceAsked.restart();
            const std::optional<QByteArray> again = ask(m_socketPath, request);
            if (again && *again == "shown\n")
                return Answer::Shown;
            if (again && *again == "ending\n")
                ending = true;
        }
    }
    return Answer::TookOver;
}

} // namespace tavlo
