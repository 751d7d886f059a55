#pragma once

#include "base/platform.h"

#include <memory>

namespace tavlo {

inline constexpr auto kKeychainAccount = "HUB_INVITE_TOKEN";

#ifdef Q_OS_LINUX
// The invite token as one Secret Service item, found by the attributes `service` and
// `account` alone, so `secret-tool lookup service <service> account HUB_INVITE_TOKEN` sees it.
// Nothing is cached and nothing is ever kept in the clear elsewhere. Every call goes through
// libsecret's asynchronous functions, which answer on the GLib main loop that Qt runs here.
// Only readKey() may make the keyring ask the user to unlock it, and on the application's own
// only once a launch; a refused or impossible unlock is logged as "keyring locked" and reads
// as no token.
class SecretServiceStore final : public TokenStore
{
public:
    explicit SecretServiceStore(QString service, QString account = QString::fromLatin1(kKeychainAccount));

    void readKey(Unlock unlock, QObject *context, std::function<void(const Read &)> done) override;
    void hasKey(QObject *context, std::function<void(Presence)> done) override;
    void saveKey(const QString &token, QObject *context, std::function<void(const Saved &)> done) override;

    // Calls still under way are cancelled; their answers find nothing.
    ~SecretServiceStore() override;

    // How often this store asked the keyring to unlock.
    int unlockRequests() const;

    // What the store's calls share with it: they hold it as long as they run, and answer only
    // while the store lives.
    struct Shared;

private:
    const QByteArray m_service;
    const QByteArray m_account;
    std::shared_ptr<Shared> m_shared;
};
#endif // Q_OS_LINUX

// The invite token in this process's memory alone, for its life: never in a file, and a new
// launch starts without it. What a system without a keyring store of ours keeps it in. It
// answers as a keyring does, later and only while `context` lives, and never locks.
class MemoryOnlyTokenStore final : public TokenStore
{
public:
    void readKey(Unlock unlock, QObject *context, std::function<void(const Read &)> done) override;
    void hasKey(QObject *context, std::function<void(Presence)> done) override;
    void saveKey(const QString &token, QObject *context, std::function<void(const Saved &)> done) override;
    ~MemoryOnlyTokenStore() override;

private:
    QString m_token;
};

// What the keyring said and held when the token was saved; an error is its message.
struct SaveFacts
{
    bool removing = false; // the empty token: the item is removed
    std::optional<QString> clearError; // removing the old item failed
    bool stored = false; // the keyring said it stored the new one
    std::optional<QString> storeError;
    bool foundAfter = false; // an item with our attributes exists afterwards
};

// Whether the save kept what the user asked for, and the reason for the user when not.
TokenStore::Saved saveVerdict(const SaveFacts &facts);

// The system's keyring store for the token: the Secret Service on Linux. None on macOS, whose
// Keychain store (generic-password items with the same service and account, through Apple's
// Security framework) is still to come: there the token is kept in memory (MemoryOnlyTokenStore).
std::unique_ptr<TokenStore> makeTokenStore(const QString &service);

} // namespace tavlo
