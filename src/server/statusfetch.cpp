/*
 * Fetches one document over a plain socket, blocking the caller, with a single deadline for
 * connecting and reading together. The answer is collected until the server closes, and only then
 * split into head and body.
 */
#include "statusfetch.h"

#include <QDeadlineTimer>
#include <QTcpSocket>

namespace tavlo {

std::optional<QByteArray> fetchBody(const QUrl &url, std::chrono::milliseconds limit)
{
    if (url.scheme() != u"http" || url.host().isEmpty())
        return std::nullopt;
    const QDeadlineTimer deadline(limit);
    QTcpSocket socket;
    socket.connectToHost(url.host(), quint16(url.port(80)));
    // Each wait gets what is left of the deadline. Once it has passed that is 0, not -1, which Qt
    // would take as no limit.
    if (!socket.waitForConnected(int(deadline.remainingTime())))
        return std::nullopt;

    // HTTP/1.0 keeps the answer simple: no chunked body, and the server closes when done.
    const QByteArray path = url.path(QUrl::FullyEncoded).toLatin1();
    socket.write("GET " + (path.isEmpty() ? QByteArray("/") : path) + " HTTP/1.0\r\nHost: "
                 + url.authority(QUrl::FullyEncoded).toLatin1() + "\r\nAccept: application/json\r\n\r\n");
    QByteArray response;
    while (socket.state() == QAbstractSocket::ConnectedState) {
        if (deadline.hasExpired())
            return std::nullopt;
        if (!socket.waitForReadyRead(int(deadline.remainingTime()))) {
            // The server closing is the normal end of the answer; any other error, a timeout
            // included, discards what was read.
            if (socket.error() == QAbstractSocket::RemoteHostClosedError)
                break;
            return std::nullopt;
        }
        response += socket.readAll();
    }
    // Bytes that arrived along with the close are still in the socket's buffer.
    response += socket.readAll();

    const qsizetype headerEnd = response.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return std::nullopt;
    // "HTTP/1.x 200 OK"
    const QList<QByteArray> statusLine = response.left(response.indexOf("\r\n")).split(' ');
    if (statusLine.size() < 2 || !statusLine[0].startsWith("HTTP/") || !statusLine[1].startsWith('2'))
        return std::nullopt;
    return response.mid(headerEnd + 4);
}

} // namespace tavlo
