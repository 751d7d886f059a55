#include "statusdocument.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace tavlo {

bool runIsActive(const QByteArray &body)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return false;
    const QJsonObject status = doc.object();
    return status.contains(u"activeRun") && !status.value(u"activeRun").isNull();
}

} // namespace tavlo
