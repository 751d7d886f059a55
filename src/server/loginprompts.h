#pragma once

#include "base/platform.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QProcessEnvironment>
#include <QString>

#include <memory>
#include <optional>

class QLocalServer;
class QLocalSocket;
class QTemporaryDir;

namespace tavlo {

// How the window shows what ssh asks (`askpassPrompt`: ssh's SSH_ASKPASS_PROMPT); nothing for
// a question that is not the window's to answer: ssh's yes/no about a host's key (the window
// asks that one itself) and a confirmation.
std::optional<LoginKind> loginKind(const QString &prompt, const QString &askpassPrompt);

// One prompt of ssh's, waiting for the user. It is destroyed when ssh no longer asks (its
// program ended, or the attempt it belongs to did).
class LoginRequest : public QObject
{
    Q_OBJECT

public:
    LoginRequest(QString attempt, QString prompt, LoginKind kind, QLocalSocket *peer, QObject *parent);
    ~LoginRequest() override;
    const QString &attempt() const { return m_attempt; }
    const QString &prompt() const { return m_prompt; }
    LoginKind kind() const { return m_kind; }
    // The user's answer; nothing: cancelled, which ends the attempt.
    void answer(std::optional<QString> typed);

Q_SIGNALS:
    void cancelled(const QString &attempt);

private:
    const QString m_attempt;
    const QString m_prompt;
    const LoginKind m_kind;
    QPointer<QLocalSocket> m_peer;
};

// The window's end of ssh's prompts. ssh runs with SSH_ASKPASS naming tavlo-studio-askpass
// (SSH_ASKPASS_REQUIRE=force, and no terminal), which hands each prompt over a socket in a
// folder of the user's runtime folder that only the user may enter; only the user's own
// processes are answered. Each connection's ssh runs as an attempt of its own: a prompt of
// an attempt that has ended is refused without being shown. Nothing typed is logged or kept:
// it goes to the program, and is gone.
class LoginPrompts : public QObject
{
    Q_OBJECT

public:
    // `program`: tavlo-studio-askpass ("" when it is not there: ssh then asks nothing).
    explicit LoginPrompts(QString program, QObject *parent = nullptr);
    ~LoginPrompts() override;

    // Whether prompts can reach the window.
    bool usable();
    // A new attempt, and the environment for its ssh.
    QString beginAttempt();
    QProcessEnvironment environment(const QString &attempt) const;
    // The attempt's prompts are withdrawn, and later ones refused.
    void endAttempt(const QString &attempt);

Q_SIGNALS:
    // A prompt to show (later, from the event loop: never while a handler runs).
    void asked(tavlo::LoginRequest *request);
    // The user cancelled a prompt of `attempt`.
    void cancelled(const QString &attempt);
    // A prompt of `attempt` waits for the user (the attempt's own time does not run meanwhile).
    void waiting(const QString &attempt, bool waits);

private:
    void onConnection();
    void onRequest(QLocalSocket *peer);

    const QString m_program;
    std::unique_ptr<QTemporaryDir> m_folder;
    QLocalServer *m_server = nullptr;
    QHash<QString, int> m_attempts; // the live attempts, and how many prompts of each wait
};

} // namespace tavlo
