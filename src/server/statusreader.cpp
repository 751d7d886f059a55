/*
 * Asks the server for its status in two ways: readActiveRun goes through the network manager and
 * answers later, readActiveRunNow blocks on a socket of its own. Both ask the same address, bound
 * the time and the size, and leave the meaning of the document to statusdocument. They also agree
 * on failures: a refused connection means no run, since nothing listens there, while every other
 * failure is Unknown, because a run may be active behind it.
 */
#include "statusreader.h"

#include "server/statusdocument.h"

#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTcpSocket>
#include <QTimer>

#include <memory>

namespace tavlo {

namespace {

QUrl statusUrl(const QUrl &page)
{
    // Resolved relative to the page: a page path of "/studio/" gives "/studio/api/status", while
    // "/studio" gives "/api/status", as the last segment is replaced.
    return page.resolved(QUrl(QStringLiteral("api/status")));
}

// A chunked body, joined; nothing when it is cut short or malformed.
std::optional<QByteArray> unchunk(QByteArrayView chunked)
{
    QByteArray body;
    for (;;) {
        // For "5", a line break, "hello", a line break and "0": the size line gives 5, seven bytes
        // are taken off (the text and its line break), and the size 0 then returns "hello".
        // Without that final 0 the body counts as cut short.
        const qsizetype lineEnd = chunked.indexOf("\r\n");
        if (lineEnd < 0)
            return std::nullopt;
        bool ok = false;
        QByteArrayView sizeField = chunked.first(lineEnd);
        // A size may carry an extension after a semicolon: "1a;x=y" is read as 1a, which is 26
        // bytes.
        if (const qsizetype extension = sizeField.indexOf(';'); extension >= 0)
            sizeField = sizeField.first(extension);
        const qlonglong size = sizeField.trimmed().toLongLong(&ok, 16);
        // Bounding the size here also keeps the additions below from overflowing.
        if (!ok || size < 0 || size > kMaxStatusBytes)
            return std::nullopt;
        chunked = chunked.sliced(lineEnd + 2);
        if (size == 0)
            return body;
        if (chunked.size() < size + 2 || body.size() + size > kMaxStatusBytes)
            return std::nullopt;
        body += chunked.first(size);
        chunked = chunked.sliced(size + 2);
    }
}

} // namespace

RunState runStateOfResponse(const QByteArray &response, bool ended)
{
    const qsizetype headEnd = response.indexOf("\r\n\r\n");
    if (headEnd < 0)
        return RunState::Unknown;
    // Split at the line feed alone; the carriage return left on each line goes with the trimming.
    const QList<QByteArray> head = response.first(headEnd).split('\n');
    const QList<QByteArray> statusLine = head.first().trimmed().split(' ');
    if (statusLine.size() < 2 || !statusLine[0].startsWith("HTTP/") || !statusLine[1].startsWith('2')
        || statusLine[1].size() != 3)
        return RunState::Unknown;
    std::optional<qlonglong> length;
    bool chunked = false;
    for (const QByteArray &line : head.mid(1)) {
        const qsizetype colon = line.indexOf(':');
        // A line without a colon gives -1, hence an empty name that matches no header.
        const QByteArray name = line.first(std::max<qsizetype>(colon, 0)).trimmed().toLower();
        const QByteArray value = line.sliced(colon + 1).trimmed().toLower();
        if (name == "content-length") {
            bool ok = false;
            length = value.toLongLong(&ok);
            if (!ok || *length < 0)
                return RunState::Unknown;
        } else if (name == "transfer-encoding") {
            chunked = value.contains("chunked");
        }
    }
    const QByteArrayView body = QByteArrayView(response).sliced(headEnd + 4);
    // Chunks come before a length: when both are given, the length does not describe the joined
    // body.
    if (chunked) {
        const std::optional<QByteArray> whole = unchunk(body);
        return whole ? runStateOf(*whole) : RunState::Unknown;
    }
    // Bytes beyond the length are ignored, and fewer mean the answer is not whole yet.
    if (length)
        return body.size() >= *length ? runStateOf(body.first(*length).toByteArray()) : RunState::Unknown;
    // With neither chunks nor a length, only the end of the connection shows that the body is
    // complete.
    return ended ? runStateOf(body.toByteArray()) : RunState::Unknown;
}

RunState readActiveRunNow(const QUrl &page, std::chrono::milliseconds limit)
{
    QElapsedTimer clock;
    clock.start();
    // What is left of the limit, at least 1 ms: with a limit of 500 and 501 elapsed the difference
    // is -1, which Qt's wait functions take as no limit at all.
    const auto left = [&] { return int(std::max<qint64>(1, limit.count() - clock.elapsed())); };
    QTcpSocket socket;
    socket.setProxy(QNetworkProxy::NoProxy); // the server is on this machine's loopback
    socket.connectToHost(page.host(), quint16(page.port(80)));
    if (!socket.waitForConnected(left()))
        return socket.error() == QAbstractSocket::ConnectionRefusedError ? RunState::None : RunState::Unknown;
    const QUrl url = statusUrl(page);
    // HTTP/1.0: the answer ends with the connection, in one piece.
    socket.write("GET " + url.path(QUrl::FullyEncoded).toLatin1()
                 + " HTTP/1.0\r\nHost: " + url.authority(QUrl::FullyEncoded).toLatin1()
                 + "\r\nAccept: application/json\r\nConnection: close\r\n\r\n");
    constexpr qint64 kMostRead = kMaxStatusBytes + 64 * 1024; // the document and its head
    QByteArray response;
    bool ended = false;
    while (response.size() <= kMostRead && clock.elapsed() < limit.count()) {
        // Waits only when nothing is buffered, so bytes that have already arrived are not held up
        // by a wait for more.
        if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(left())) {
            // A failed wait means either that the server closed or that time ran out; only the
            // first makes an answer without a length complete.
            ended = socket.state() != QAbstractSocket::ConnectedState
                || socket.error() == QAbstractSocket::RemoteHostClosedError;
            break;
        }
        // Asks for up to one byte more than allowed, so that an answer that is too long can be
        // told from one that just fits.
        response += socket.read(kMostRead + 1 - response.size());
    }
    socket.abort();
    if (response.size() > kMostRead)
        return RunState::Unknown;
    // Also reached when time ran out: an answer whose length or chunks show it to be whole still
    // counts, even if the server kept the connection open.
    return runStateOfResponse(response, ended);
}

void readActiveRun(QNetworkAccessManager &network, const QUrl &page, std::chrono::milliseconds timeLimit,
                   QObject *context, std::function<void(const RunStatus &)> answer)
{
    QNetworkRequest request(statusUrl(page));
    // A cached document would tell of a run that may have ended since.
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setRawHeader("Accept", "application/json");
    QNetworkReply *reply = network.get(request);
    reply->setReadBufferSize(64 * 1024); // the rest waits in the socket until it is read
    struct Read
    {
        QByteArray body;
        bool cutOff = false; // too slow or too long: the server did not say
    };
    // Shared by the handlers below, which run after this function has returned.
    auto read = std::make_shared<Read>();
    const auto cutOff = [reply, read] {
        // Set before abort(), which itself leads to the finished handler: that one must already
        // see why the reply ended.
        read->cutOff = true;
        reply->abort();
    };
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, read, cutOff] {
        // One byte over the limit is enough to know that the document is too long.
        read->body += reply->read(kMaxStatusBytes + 1 - read->body.size());
        if (read->body.size() > kMaxStatusBytes)
            cutOff();
    });
    // A whole-answer limit: a server that trickles bytes is cut off too.
    auto *limit = new QTimer(reply);
    limit->setSingleShot(true);
    QObject::connect(limit, &QTimer::timeout, reply, cutOff);
    limit->start(timeLimit);
    // Bound to `context`, so `answer` is not called once that object is gone.
    QObject::connect(reply, &QNetworkReply::finished, context, [reply, read, answer = std::move(answer)] {
        reply->deleteLater();
        if (read->cutOff)
            return answer({.state = RunState::Unknown});
        // Only a server that takes no connection at all has no run; one that answers with an
        // error (its status handler failing mid-run, say) may well have one.
        if (reply->error() == QNetworkReply::ConnectionRefusedError)
            return answer({.state = RunState::None, .refused = true});
        if (reply->error() != QNetworkReply::NoError)
            return answer({.state = RunState::Unknown});
        // Takes what arrived after the last readyRead, under the same limit.
        read->body += reply->read(kMaxStatusBytes + 1 - read->body.size());
        if (read->body.size() > kMaxStatusBytes)
            return answer({.state = RunState::Unknown});
        answer(runStatusOf(read->body));
    });
}

} // namespace tavlo
