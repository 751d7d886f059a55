#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

#include <chrono>
#include <optional>

// The few things the application asks of the desktop, behind interfaces so that tests
// can answer a dialog, read a fake clock or see which address went to the browser.
namespace tavlo {

class Dialogs
{
public:
    virtual ~Dialogs() = default;
    // A modal alert with `buttons` in order; true exactly when the first one was chosen.
    virtual bool alert(const QString &title, const QString &text, const QStringList &buttons) = 0;
    // The token dialog: the typed text on "Save", nothing on "Cancel".
    virtual std::optional<QString> askToken() = 0;

    enum class FileChoice { OneFile, ManyFiles, Directory, SaveFile };
    // The chosen paths, or nothing when the user cancelled. `suggested` is where a save
    // dialog starts (a folder, or a path with a file name); the others ignore it.
    virtual std::optional<QStringList> chooseFiles(FileChoice choice, const QString &suggested) = 0;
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

// The one place the invite token is kept.
class TokenStore
{
public:
    struct Saved
    {
        bool ok = true;
        QString reason; // why not, for the user, when not ok
    };

    virtual ~TokenStore() = default;
    // The token; the store may ask the user to unlock it. Every failure reads as no token.
    virtual std::optional<QString> readKey() = 0;
    // Whether a token is stored, without ever asking the user anything.
    virtual bool hasKey() = 0;
    // Replaces the stored token; an empty token removes it.
    virtual Saved saveKey(const QString &token) = 0;
};

struct Platform
{
    Dialogs &dialogs;
    Desktop &desktop;
    Clock &clock;
    TokenStore &tokens;
};

} // namespace tavlo
