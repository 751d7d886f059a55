#pragma once

#include "base/platform.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>

#include <functional>

namespace tavlo::test {

// Answers alerts by button title, in the order scripted; an alert nobody scripted takes its
// first button. Every alert shown is recorded.
class FakeDialogs final : public Dialogs
{
public:
    struct Shown
    {
        QString title;
        QString text;
        QStringList buttons;
        Dialogs::Default byDefault = Dialogs::Default::First;
    };

    void answer(const QString &buttonTitle) { m_answers << buttonTitle; }
    void answerToken(std::optional<QString> text) { m_tokens << text; }
    void answerFiles(std::optional<QStringList> files) { m_files << files; }
    void answerHost(std::optional<HostTarget> host) { m_hosts << host; }

    using Dialogs::alert;
    bool alert(const QString &title, const QString &text, const QStringList &buttons, Default byDefault) override;
    std::optional<QString> askToken() override;
    std::optional<HostTarget> askHost(const HostChoices &choices) override
    {
        hostChoices << choices;
        return m_hosts.isEmpty() ? std::nullopt : m_hosts.takeFirst();
    }
    QList<HostChoices> hostChoices;
    // Login prompts are answered as scripted (nothing: Cancel), and recorded.
    void answerLogin(std::optional<QString> answer) { m_logins << answer; }
    struct Login
    {
        QString host;
        QString prompt;
        LoginKind kind;
    };
    std::optional<QString> askLogin(const QString &host, const QString &prompt, LoginKind kind, QObject *) override
    {
        logins << Login{host, prompt, kind};
        if (whileLoginShown)
            whileLoginShown(logins.constLast());
        return m_logins.isEmpty() ? std::nullopt : m_logins.takeFirst();
    }
    QList<Login> logins;
    std::function<void(const Login &)> whileLoginShown;
    std::optional<QStringList> chooseFiles(FileChoice choice, const QString &suggested) override;
    void dismissAll() override { ++dismissed; }

    QList<Shown> shown;
    // Runs while an alert is "on screen", before it is answered: what happens meanwhile.
    std::function<void(const Shown &)> whileShown;
    int dismissed = 0;
    QList<FileChoice> fileChoices;
    QStringList suggestions; // where each file dialog started

private:
    QStringList m_answers;
    QList<std::optional<QString>> m_tokens;
    QList<std::optional<QStringList>> m_files;
    QList<std::optional<HostTarget>> m_hosts;
    QList<std::optional<QString>> m_logins;
};

class FakeDesktop final : public Desktop
{
public:
    void openUrl(const QUrl &url) override { opened << url; }
    QList<QUrl> opened;
};

class FakeClock final : public Clock
{
public:
    std::chrono::steady_clock::time_point now() const override { return m_now; }
    void advance(std::chrono::milliseconds by) { m_now += by; }

private:
    std::chrono::steady_clock::time_point m_now = std::chrono::steady_clock::now();
};

// A token store in memory that answers as a keyring does: later, never during the call. It
// can be locked, and counts the requests to unlock it; a silent one holds its answers until
// told to give them.
class MemoryTokenStore final : public TokenStore
{
public:
    void readKey(Unlock unlock, QObject *context, std::function<void(const Read &)> done) override
    {
        ++reads;
        Read read{token, false};
        if (token && locked) {
            const bool mayAsk = unlock == Unlock::ForTheUser || (unlock == Unlock::OnItsOwn && !m_askedOnItsOwn);
            if (mayAsk) {
                ++unlockRequests;
                m_askedOnItsOwn = m_askedOnItsOwn || unlock == Unlock::OnItsOwn;
                locked = !unlockSucceeds;
            }
            if (locked)
                read = {std::nullopt, true};
        }
        answer(context, [done = std::move(done), read] { done(read); });
    }
    void hasKey(QObject *context, std::function<void(Presence)> done) override
    {
        const Presence presence = !token ? Presence::None : locked ? Presence::Locked : Presence::Stored;
        answer(context, [done = std::move(done), presence] { done(presence); });
    }
    // A silent keyring speaks again: what it held is answered now, each with what the keyring
    // held when it was asked.
    void speak()
    {
        silent = false;
        for (auto &[context, held] : std::exchange(m_held, {}))
            if (context)
                later(context, std::move(held));
    }
    void saveKey(const QString &value, QObject *context, std::function<void(const Saved &)> done) override
    {
        saves << value;
        Saved saved;
        if (!refusal.isEmpty())
            saved = {false, refusal, refusal};
        else
            token = value.isEmpty() ? std::nullopt : std::optional(value);
        later(context, [done = std::move(done), saved] { done(saved); });
    }

    std::optional<QString> token;
    QStringList saves;
    int reads = 0; // of the value itself
    QString refusal; // when set, every save fails with this reason
    bool locked = false; // the keyring is locked; an unlock request opens it when unlockSucceeds
    bool unlockSucceeds = false;
    int unlockRequests = 0;
    bool silent = false; // reads and presence questions are held until speak()

private:
    void answer(QObject *context, std::function<void()> done)
    {
        if (silent)
            m_held.append({QPointer<QObject>(context), std::move(done)});
        else
            later(context, std::move(done));
    }
    QList<std::pair<QPointer<QObject>, std::function<void()>>> m_held;
    static void later(QObject *context, std::function<void()> answer)
    {
        QMetaObject::invokeMethod(context, std::move(answer), Qt::QueuedConnection);
    }
    bool m_askedOnItsOwn = false;
};

// All the fakes, and the Platform that refers to them.
struct FakePlatform
{
    FakeDialogs dialogs;
    FakeDesktop desktop;
    FakeClock clock;
    MemoryTokenStore tokens;
    Platform platform() { return {dialogs, desktop, clock, tokens}; }
};

} // namespace tavlo::test
