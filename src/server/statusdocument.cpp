#include "statusdocument.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace tavlo {

RunState runStateOf(const QByteArray &body)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return RunState::Unknown;
    const QJsonObject status = doc.object();
    return status.contains(u"activeRun") && !status.value(u"activeRun").isNull() ? RunState::Active : RunState::None;
}

} // namespace tavlo
