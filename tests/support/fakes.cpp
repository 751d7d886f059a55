#include "fakes.h"

namespace tavlo::test {

bool FakeDialogs::alert(const QString &title, const QString &text, const QStringList &buttons, Default byDefault)
{
    const Shown now{title, text, buttons, byDefault};
    shown << now;
    const int dismissedBefore = dismissed;
    if (whileShown)
        whileShown(now);
    const QString chosen = m_answers.isEmpty() ? buttons.value(0) : m_answers.takeFirst();
    // Dismissed while it was open: closed without a choice, whatever was scripted.
    return dismissed == dismissedBefore && !buttons.isEmpty() && chosen == buttons.first();
}

std::optional<QString> FakeDialogs::askToken()
{
    return m_tokens.isEmpty() ? std::nullopt : m_tokens.takeFirst();
}

std::optional<QStringList> FakeDialogs::chooseFiles(FileChoice choice, const QString &suggested)
{
    fileChoices << choice;
    suggestions << suggested;
    return m_files.isEmpty() ? std::nullopt : m_files.takeFirst();
}

} // namespace tavlo::test
