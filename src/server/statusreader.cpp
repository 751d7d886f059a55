#include "statusreader.h"

#include "server/statusdocument.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

namespace tavlo {

void readActiveRun(QNetworkAccessManager &network, const QUrl &page, std::chrono::milliseconds timeLimit,
                   QObject *context, std::function<void(bool)> answer)
{
    QNetworkRequest request(page.resolved(QUrl(QStringLiteral("api/status"))));
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setRawHeader("Accept", "application/json");
    QNetworkReply *reply = network.get(request);
    // A whole-answer limit: a server that trickles bytes is cut off too.
    auto *limit = new QTimer(reply);
    limit->setSingleShot(true);
    QObject::connect(limit, &QTimer::timeout, reply, &QNetworkReply::abort);
    limit->start(timeLimit);
    QObject::connect(reply, &QNetworkReply::finished, context, [reply, answer = std::move(answer)] {
        reply->deleteLater();
        answer(reply->error() == QNetworkReply::NoError && runIsActive(reply->readAll()));
    });
}

} // namespace tavlo
