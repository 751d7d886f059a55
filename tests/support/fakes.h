#pragma once

#include "base/platform.h"

#include <QList>
#include <QMap>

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
    };

    void answer(const QString &buttonTitle) { m_answers << buttonTitle; }
    void answerToken(std::optional<QString> text) { m_tokens << text; }
    void answerFiles(std::optional<QStringList> files) { m_files << files; }

    bool alert(const QString &title, const QString &text, const QStringList &buttons) override;
    std::optional<QString> askToken() override;
    std::optional<QStringList> chooseFiles(FileChoice choice, const QString &suggested) override;

    QList<Shown> shown;
    QList<FileChoice> fileChoices;
    QStringList suggestions; // where each file dialog started

private:
    QStringList m_answers;
    QList<std::optional<QString>> m_tokens;
    QList<std::optional<QStringList>> m_files;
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

class MemoryTokenStore final : public TokenStore
{
public:
    std::optional<QString> readKey() override
    {
        ++reads;
        return token;
    }
    bool hasKey() override { return token.has_value(); }
    Saved saveKey(const QString &value) override
    {
        saves << value;
        if (!refusal.isEmpty())
            return {false, refusal};
        token = value.isEmpty() ? std::nullopt : std::optional(value);
        return {};
    }
    std::optional<QString> token;
    QStringList saves;
    int reads = 0; // of the value itself
    QString refusal; // when set, every save fails with this reason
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
