#include "loginprompts.h"

#include "base/localpeer.h"
#include "base/log.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/un.h>

namespace tavlo {

namespace {

// The request is three short fields; more than this is not one of the program's.
constexpr qsizetype kMostRequest = 8 * 1024;
// A program that connects and says nothing is let go.
constexpr auto kRequestWait = std::chrono::seconds(10);

} // namespace

std::optional<LoginKind> loginKind(const QString &prompt, const QString &askpassPrompt)
{
    if (askpassPrompt == u"none" || prompt.startsWith(u"Confirm user presence"))
        return LoginKind::Presence;
    if (askpassPrompt == u"confirm" || prompt.contains(u"(yes/no")
        || prompt.contains(u"Are you sure you want to continue connecting"))
        return std::nullopt;
    // A one-time code or a choice is typed in the clear; anything else is taken for a secret.
    static const QRegularExpression secret(u"password|passphrase|\\bPIN\\b"_qs,
                                           QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression code(u"code|\\boption|\\btoken\\b|\\bOTP\\b"_qs,
                                         QRegularExpression::CaseInsensitiveOption);
    if (!prompt.contains(secret) && prompt.contains(code))
        return LoginKind::Code;
    return LoginKind::Secret;
}

LoginRequest::LoginRequest(QString attempt, QString prompt, LoginKind kind, QLocalSocket *peer, QObject *parent)
    : QObject(parent)
    , m_attempt(std::move(attempt))
    , m_prompt(std::move(prompt))
    , m_kind(kind)
    , m_peer(peer)
{ }

LoginRequest::~LoginRequest()
{
    if (m_peer) {
        m_peer->disconnect(this);
        m_peer->abort();
        m_peer->deleteLater();
    }
}

void LoginRequest::answer(std::optional<QString> typed)
{
    if (!m_peer)
        return;
    QByteArray reply = typed ? "+" + typed->toUtf8() : QByteArray("-");
    m_peer->write(reply);
    reply.fill('\0');
    if (typed)
        typed->fill(u'\0');
    m_peer->disconnectFromServer(); // once written
    m_peer = nullptr;
    if (!typed)
        Q_EMIT cancelled(m_attempt);
    deleteLater();
}

LoginPrompts::LoginPrompts(QString program, QObject *parent)
    : QObject(parent)
    , m_program(std::move(program))
{ }

LoginPrompts::~LoginPrompts() = default;

bool LoginPrompts::usable()
{
    if (m_server)
        return m_server->isListening();
    if (m_program.isEmpty())
        return false;
    m_server = new QLocalServer(this);
    // A folder of the user's runtime folder, which only the user may enter (QTemporaryDir
    // makes it 0700); the socket's path must fit a socket's name.
    QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (runtime.isEmpty())
        runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    for (const QString &base : {runtime, QDir::tempPath()}) {
        if (base.isEmpty() || QFile::encodeName(base).size() + 30 >= qsizetype(sizeof(sockaddr_un::sun_path)))
            continue;
        auto folder = std::make_unique<QTemporaryDir>(base + u"/tavlo-askpass-XXXXXX");
        if (!folder->isValid())
            continue;
        m_server->setSocketOptions(QLocalServer::UserAccessOption);
        if (m_server->listen(folder->filePath(QStringLiteral("s")))) {
            m_folder = std::move(folder);
            break;
        }
    }
    if (!m_server->isListening()) {
        log(u"host: ssh's prompts cannot reach the window: " + m_server->errorString() + u"\n");
        return false;
    }
    connect(m_server, &QLocalServer::newConnection, this, &LoginPrompts::onConnection);
    return true;
}

QString LoginPrompts::beginAttempt()
{
    const QString attempt = QString::number(QRandomGenerator::system()->generate64(), 16);
    m_attempts.insert(attempt, 0);
    return attempt;
}

QProcessEnvironment LoginPrompts::environment(const QString &attempt) const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (!m_server || !m_server->isListening())
        return env;
    env.insert(QStringLiteral("SSH_ASKPASS"), m_program);
    env.insert(QStringLiteral("SSH_ASKPASS_REQUIRE"), QStringLiteral("force"));
    env.insert(QStringLiteral("TAVLO_ASKPASS_SOCKET"), m_server->fullServerName());
    env.insert(QStringLiteral("TAVLO_ASKPASS_ATTEMPT"), attempt);
    return env;
}

void LoginPrompts::endAttempt(const QString &attempt)
{
    if (!m_attempts.remove(attempt))
        return;
    for (LoginRequest *request : findChildren<LoginRequest *>(Qt::FindDirectChildrenOnly)) {
        if (request->attempt() == attempt)
            request->deleteLater(); // its dialog closes; its program reads no answer
    }
}

void LoginPrompts::onConnection()
{
    while (QLocalSocket *peer = m_server->nextPendingConnection()) {
        if (!localPeerIsOurs(peer->socketDescriptor())) {
            peer->abort(); // another user's process: not answered at all
            peer->deleteLater();
            continue;
        }
        peer->setParent(this);
        peer->setReadBufferSize(kMostRequest);
        connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
        connect(peer, &QLocalSocket::readyRead, this, [this, peer] { onRequest(peer); });
        QTimer::singleShot(kRequestWait, peer, [peer] {
            if (!peer->property("asked").toBool())
                peer->abort();
        });
    }
}

void LoginPrompts::onRequest(QLocalSocket *peer)
{
    if (peer->property("asked").toBool())
        return;
    const QByteArray held = peer->peek(kMostRequest);
    if (held.count('\0') < 3) {
        if (held.size() >= kMostRequest)
            peer->abort();
        return;
    }
    peer->setProperty("asked", true);
    const QList<QByteArray> fields = peer->readAll().split('\0');
    const QString attempt = QString::fromUtf8(fields.value(0));
    const QString prompt = QString::fromUtf8(fields.value(2));
    const std::optional<LoginKind> kind = loginKind(prompt, QString::fromUtf8(fields.value(1)));
    if (!m_attempts.contains(attempt) || !kind) {
        if (!kind)
            log(u"host: ssh's question is not answered by the window: "_qs + prompt.left(200) + u"\n");
        peer->write("-");
        peer->disconnectFromServer();
        return;
    }
    log(u"host: ssh asks for "_qs
        + (*kind == LoginKind::Secret     ? u"a secret"_qs
               : *kind == LoginKind::Code ? u"a code"_qs
                                          : u"the user's presence at a security key"_qs)
        + u": " + prompt.trimmed().left(200) + u"\n");
    auto *request = new LoginRequest(attempt, prompt, *kind, peer, this);
    ++m_attempts[attempt];
    Q_EMIT waiting(attempt, true);
    connect(request, &LoginRequest::cancelled, this, &LoginPrompts::cancelled);
    connect(request, &QObject::destroyed, this, [this, attempt] {
        if (auto it = m_attempts.find(attempt); it != m_attempts.end() && --*it == 0)
            Q_EMIT waiting(attempt, false);
    });
    // Its program went (ssh ended it: a notice that is over, or ssh itself ended).
    connect(peer, &QLocalSocket::disconnected, request, &QObject::deleteLater);
    QMetaObject::invokeMethod(
        this,
        [this, request = QPointer<LoginRequest>(request)] {
            if (request)
                Q_EMIT asked(request);
        },
        Qt::QueuedConnection);
}

} // namespace tavlo
