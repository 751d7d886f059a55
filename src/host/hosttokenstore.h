#pragma once

#include "base/platform.h"

#include <QObject>

#include <memory>
#include <optional>

namespace tavlo {

// The invite token on a host: given by a window over attach, kept in the host's keyring where
// one runs and answers, and otherwise in this supervisor's memory for its life alone (never in
// a file): on a Mac always, with no keyring (base/hostforms.h). Once a window has given one,
// that is what every read answers: the keyring only keeps it for the next supervisor.
class HostTokenStore final : public TokenStore
{
public:
    // `keyring`: the system's store, or none where the host has no session bus to reach one.
    explicit HostTokenStore(std::unique_ptr<TokenStore> keyring);
    ~HostTokenStore() override;

    void readKey(Unlock unlock, QObject *context, std::function<void(const Read &)> done) override;
    void hasKey(QObject *context, std::function<void(Presence)> done) override;
    // Keeps `token` in memory at once; `done` says where it is kept (Saved::reason: "keyring"
    // or "memory").
    void saveKey(const QString &token, QObject *context, std::function<void(const Saved &)> done) override;

    // The token the last read answered, or the one given since ("" for none).
    QString current() const { return m_given ? *m_given : m_lastRead.value_or(QString()); }

private:
    std::unique_ptr<TokenStore> m_keyring;
    std::optional<QString> m_given;
    std::optional<QString> m_lastRead;
    QObject m_alive; // answers go nowhere once the store has gone
};

} // namespace tavlo
