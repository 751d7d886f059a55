#include "statusreader.h"

#include "server/statusdocument.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <memory>

namespace tavlo {

void readActiveRun(QNetworkAccessManager &network, const QUrl &page, std::chrono::milliseconds timeLimit,
                   QObject *context, std::function<void(RunState)> answer)
{
    QNetworkRequest request(page.resolved(QUrl(QStringLiteral("api/status"))));
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setRawHeader("Accept", "application/json");
    QNetworkReply *reply = network.get(request);
    reply->setReadBufferSize(64 * 1024); // the rest waits in the socket until it is read
    struct Read
    {
        QByteArray body;
        bool cutOff = false; // too slow or too long: the server did not say
    };
    auto read = std::make_shared<Read>();
    const auto cutOff = [reply, read] {
        read->cutOff = true;
        reply->abort();
    };
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, read, cutOff] {
        read->body += reply->read(kMaxStatusBytes + 1 - read->body.size());
        if (read->body.size() > kMaxStatusBytes)
            cutOff();
    });
    // A whole-answer limit: a server that trickles bytes is cut off too.
    auto *limit = new QTimer(reply);
    limit->setSingleShot(true);
    QObject::connect(limit, &QTimer::timeout, reply, cutOff);
    limit->start(timeLimit);
    QObject::connect(reply, &QNetworkReply::finished, context, [reply, read, answer = std::move(answer)] {
        reply->deleteLater();
        if (read->cutOff)
            return answer(RunState::Unknown);
        // Only a server that takes no connection at all has no run; one that answers with an
        // error (its status handler failing mid-run, say) may well have one.
        if (reply->error() == QNetworkReply::ConnectionRefusedError)
            return answer(RunState::None);
        if (reply->error() != QNetworkReply::NoError)
            return answer(RunState::Unknown);
        read->body += reply->read(kMaxStatusBytes + 1 - read->body.size());
        if (read->body.size() > kMaxStatusBytes)
            return answer(RunState::Unknown);
        answer(runStateOf(read->body));
    });
}

} // namespace tavlo
