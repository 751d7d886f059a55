#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <chrono>
#include <functional>
#include <optional>

// The few things the application asks of the desktop, behind interfaces so that tests
// can answer a dialog, read a fake clock or see which address went to the browser.
namespace tavlo {

inline constexpr auto kDefaultHostCommand = "tavlo-studio-host";

// Where the studio runs when not on this computer: an ssh destination as the user types it
// ("buildmac", "me@10.1.2.3", an alias of ~/.ssh/config) and the host program's command there.
struct HostTarget
{
    QString destination;
    QString command = QString::fromLatin1(kDefaultHostCommand);
    bool operator==(const HostTarget &) const = default;
};

// What ssh asks for while it logs in: a secret (a password, a passphrase, a PIN), typed
// hidden; a code (a one-time code, a choice such as "1" for a push), typed in the clear; or the
// presence of the user at a security key, which needs no answer in the window.
enum class LoginKind { Secret, Code, Presence };

class Dialogs
{
public:
    // The button Enter chooses: the first, or the last for a question whose first button ends
    // something the user may not mean to end (a run, a host's key trusted): its "Cancel".
    enum class Default { First, Last };

    virtual ~Dialogs() = default;
    // A modal alert with `buttons` in order; true exactly when the first one was chosen.
    virtual bool alert(const QString &title, const QString &text, const QStringList &buttons, Default byDefault) = 0;
    bool alert(const QString &title, const QString &text, const QStringList &buttons)
    {
        return alert(title, text, buttons, Default::First);
    }
    // The token dialog: the typed text on "Save", nothing on "Cancel".
    virtual std::optional<QString> askToken() = 0;
    // What "Connect to Host…" offers: the host it starts from, the hosts connected to lately
    // (the latest first) with each one's own command, and the `Host` entries of the user's ssh
    // configuration.
    struct HostChoices
    {
        HostTarget suggested;
        QStringList recent = {};
        QHash<QString, QString> commands = {};
        QStringList configured = {};
    };
    // "Connect to Host…": the destination and the command on the host on "Connect" (a host
    // chosen takes its own command, a new one the default); nothing on "Cancel".
    virtual std::optional<HostTarget> askHost(const HostChoices &choices) = 0;
    // ssh's `prompt` as ssh words it, while connecting to `host`: what was typed on "OK",
    // nothing on "Cancel". A Presence prompt has no field, and only "Cancel". The dialog closes
    // by itself once `withdrawn` is destroyed (ssh asks no more); what it returns is then moot.
    virtual std::optional<QString> askLogin(const QString &host, const QString &prompt, LoginKind kind,
                                            QObject *withdrawn) = 0;

    enum class FileChoice { OneFile, ManyFiles, Directory, SaveFile };
    // The chosen paths, or nothing when the user cancelled. `suggested` is where a save
    // dialog starts (a folder, or a path with a file name); the others ignore it.
    virtual std::optional<QStringList> chooseFiles(FileChoice choice, const QString &suggested) = 0;
    // Closes every dialog still open as if cancelled: the application is ending, and asks
    // nothing more.
    virtual void dismissAll() = 0;
};

class Desktop
{
public:
    virtual ~Desktop() = default;
    // Hands an address to the application the user has chosen for it.
    virtual void openUrl(const QUrl &url) = 0;
};

class Clock
{
public:
    virtual ~Clock() = default;
    virtual std::chrono::steady_clock::time_point now() const = 0;
};

class SystemClock final : public Clock
{
public:
    std::chrono::steady_clock::time_point now() const override { return std::chrono::steady_clock::now(); }
};

// The one place the invite token is kept. Its keyring answers over the session bus, so every
// call answers later, in `context` (never while the call runs, and not at all once `context`
// is gone): the window never waits for a keyring, locked or slow.
class TokenStore
{
public:
    struct Saved
    {
        bool ok = true;
        QString reason; // why not, for the user, when not ok
        QString reasonInEnglish = {}; // the same for the log, which reads the same everywhere
    };
    struct Read
    {
        std::optional<QString> token;
        bool locked = false; // a token is there, but the keyring stayed locked
    };
    // Whether a locked keyring may ask the user to unlock it. The application on its own asks
    // once a launch; a command the user started may ask again; some reads never ask.
    enum class Unlock { Never, OnItsOwn, ForTheUser };
    enum class Presence { None, Stored, Locked };

    virtual ~TokenStore() = default;
    // The token; every failure reads as no token.
    virtual void readKey(Unlock unlock, QObject *context, std::function<void(const Read &)> done) = 0;
    // What is stored, without ever asking the user anything.
    virtual void hasKey(QObject *context, std::function<void(Presence)> done) = 0;
    // Replaces the stored token; an empty token removes it.
    virtual void saveKey(const QString &token, QObject *context, std::function<void(const Saved &)> done) = 0;
};

// What the application knows of the stored token.
enum class TokenState {
    Unread, // not asked yet
    Present,
    Absent,
    Locked, // stored, but the keyring stayed locked
    Silent, // the keyring did not answer in time
};

struct Platform
{
    Dialogs &dialogs;
    Desktop &desktop;
    Clock &clock;
    TokenStore &tokens;
};

} // namespace tavlo
