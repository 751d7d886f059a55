#include "singleinstance.h"

#include "base/localpeer.h"
#include "base/log.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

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
std::optional<QByteArray> ask(const QString &socketName, bool abstract, const QByteArray &request)
{
    QLocalSocket socket;
    if (abstract)
        socket.setSocketOptions(QLocalSocket::AbstractNamespaceOption);
    socket.connectToServer(socketName);
    if (!socket.waitForConnected(250))
        return std::nullopt;
    // An abstract name can be taken by anyone: another user's process there is not the running
    // instance, and hears nothing of this launch (its token least of all).
    if (!localPeerIsOurs(socket.socketDescriptor())) {
        log(u"single instance: " + socketName + u" is held by another user's process: not asked\n");
        socket.abort();
        return std::nullopt;
    }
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
    m_socketName = runtime + u'/' + name + u".socket";
    // A socket's path has room for 107 bytes: a longer runtime folder names an abstract socket
    // instead, as short, and as much the session's own as the folder it is named after.
    if (QFile::encodeName(m_socketName).size() >= qsizetype(sizeof(sockaddr_un::sun_path))) {
#ifdef Q_OS_LINUX
        m_abstract = true;
        m_socketName =
            name.left(40) + u'-' + QString::number(::geteuid()) + u'-'
            + QString::fromLatin1(
                QCryptographicHash::hash(m_socketName.toUtf8(), QCryptographicHash::Sha256).toHex().left(16));
#endif
    }
    m_lock = std::make_unique<QLockFile>(runtime + u'/' + name + u".lock");
    m_lock->setStaleLockTime(0); // only a lock whose owner is gone is stale
}

bool SingleInstance::takeLock()
{
    return m_lock->tryLock(0) || (m_lock->removeStaleLockFile() && m_lock->tryLock(0));
}

void SingleInstance::answerLaterLaunches()
{
    if (m_abstract) {
        m_server.setSocketOptions(QLocalServer::AbstractNamespaceOption);
    } else {
        QLocalServer::removeServer(m_socketName);
        m_server.setSocketOptions(QLocalServer::UserAccessOption);
    }
    // Without it later launches wait for this one and then say it does not answer: said here.
    if (!m_server.listen(m_socketName))
        log(u"single instance: cannot answer later launches at " + m_socketName + u": " + m_server.errorString()
            + u"\n");
    connect(&m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *peer = m_server.nextPendingConnection()) {
            connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
            if (!localPeerIsOurs(peer->socketDescriptor())) {
                peer->abort(); // another user's process: not answered at all
                peer->deleteLater();
                continue;
            }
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
    // Until "shown", or the lock: the first instance may still be starting and not listen yet,
    // or be ending, or hang; another launch may take over meanwhile and show itself.
    bool ending = false;
    QElapsedTimer waited;
    waited.start();
    QElapsedTimer sinceAsked;
    bool listening = false; // then it is asked again less often: each question may take a while
    for (;;) {
        if (!sinceAsked.isValid() || sinceAsked.elapsed() >= (listening ? 500 : 100)) {
            sinceAsked.start();
            const std::optional<QByteArray> answer = ask(m_socketName, m_abstract, request);
            listening = answer.has_value();
            if (answer && *answer == "shown\n")
                return Answer::Shown;
            if (answer && *answer == "ending\n")
                ending = true;
        }
        if (takeLock())
            return Answer::TookOver;
        if (waited.elapsed() >= wait.count())
            return ending ? Answer::StillEnding : Answer::NoAnswer;
        QThread::msleep(100);
    }
}

} // namespace tavlo
