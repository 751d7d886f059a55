/*
 * Turns the JSON text of a status document into a RunStatus, keeping what is sound and leaving out
 * the rest. Only a body that is not a JSON object makes the whole status Unknown; a bad detail
 * costs just that detail. Names pass through shownRunName, which filters and shortens them for
 * display.
 */
#include "statusdocument.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <limits>

namespace tavlo {

namespace {

// A whole number from 0 that fits an int, when `value` is one.
std::optional<int> count(const QJsonValue &value)
{
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    // JSON numbers arrive as doubles: 3.0 gives 3, while -1, 2.5 and 2147483648 give nothing. The
    // range is checked before the cast, which is undefined for a double outside int.
    if (number < 0 || number > std::numeric_limits<int>::max() || std::floor(number) != number)
        return std::nullopt;
    return int(number);
}

bool isControl(char32_t c)
{
    const QChar::Category category = QChar::category(c);
    if (category == QChar::Other_Control || category == QChar::Separator_Line || category == QChar::Separator_Paragraph)
        return true;
    // The marks that turn the direction of what follows: a name could make the title lie.
    return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0x200E || c == 0x200F || c == 0x061C;
}

std::optional<RunOutcome> outcomeOf(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject last = value.toObject();
    const QString result = last.value(u"result").toString();
    RunOutcome outcome;
    if (result == u"passed")
        outcome.result = RunOutcome::Passed;
    else if (result == u"failed")
        outcome.result = RunOutcome::Failed;
    else if (result == u"stopped")
        outcome.result = RunOutcome::Stopped;
    else
        return std::nullopt;
    // A bad or absent count is left empty and the outcome still stands; an unknown result above
    // drops the whole outcome.
    outcome.passed = count(last.value(u"passed"));
    outcome.failed = count(last.value(u"failed"));
    return outcome;
}

} // namespace

QString shownRunName(const QString &name)
{
    if (name.size() > kRunNameRead)
        return {};
    QString shown;
    shown.reserve(name.size());
    for (const char32_t c : name.toUcs4()) {
        if (!isControl(c))
            shown += QString::fromUcs4(&c, 1);
    }
    // Trimmed after the filtering, since a removed mark can leave a space at the edge.
    shown = shown.trimmed();
    // Cut by characters, never inside one: the last place goes to the ellipsis.
    const QList<uint> characters = shown.toUcs4();
    if (characters.size() <= kRunNameShown)
        return shown;
    // A name of 100 characters keeps its first 79 and gets the ellipsis as the 80th. Trimming
    // again avoids a space before the ellipsis when the cut falls behind a word.
    return QString::fromUcs4(reinterpret_cast<const char32_t *>(characters.constData()), kRunNameShown - 1).trimmed()
        + u'\u2026';
}

RunStatus runStatusOf(const QByteArray &body)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return {.state = RunState::Unknown};
    const QJsonObject status = doc.object();
    RunStatus read;
    // Read before the return below, so that a status without an active run still tells of the last
    // one.
    read.lastRun = outcomeOf(status.value(u"lastRun"));
    const QJsonValue run = status.value(u"activeRun");
    if (run.isUndefined() || run.isNull())
        return read;
    // Set before the details are looked at: an `activeRun` that is merely true is still an active
    // run, without name or progress.
    read.state = RunState::Active;
    if (!run.isObject())
        return read;
    const QJsonObject details = run.toObject();
    if (const QJsonValue name = details.value(u"name"); name.isString())
        read.name = shownRunName(name.toString());
    const std::optional<int> done = count(details.value(u"done"));
    const std::optional<int> total = count(details.value(u"total"));
    // 3 of 10 is kept; 11 of 10 and 0 of 0 are dropped, so a reader of the progress may divide by
    // the total.
    if (done && total && *total > 0 && *done <= *total)
        read.progress = RunProgress{*done, *total};
    return read;
}

RunState runStateOf(const QByteArray &body)
{
    return runStatusOf(body).state;
}

} // namespace tavlo
