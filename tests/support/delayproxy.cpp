#include "support/delayproxy.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace tavlo::test {

DelayProxy::DelayProxy(int targetPort, QObject *parent)
    : QObject(parent)
    , m_targetPort(targetPort)
    , m_server(new QTcpServer(this))
    , m_timer(new QTimer(this))
{
    m_clock.start();
    m_timer->setSingleShot(true);
    m_timer->setTimerType(Qt::PreciseTimer);
    connect(m_timer, &QTimer::timeout, this, &DelayProxy::pass);
    connect(m_server, &QTcpServer::newConnection, this, &DelayProxy::onConnection);
}

DelayProxy::~DelayProxy()
{
    for (auto &link : m_links) {
        link->client->disconnect(this);
        link->server->disconnect(this);
        link->client->abort();
        link->server->abort();
    }
}

bool DelayProxy::listen()
{
    return m_server->listen(QHostAddress::LocalHost, 0);
}

int DelayProxy::port() const
{
    return m_server->serverPort();
}

void DelayProxy::setBlackhole(bool on)
{
    m_blackhole = on;
    if (!on) {
        // What was held goes on now, as retransmitted segments do.
        const qint64 now = m_clock.elapsed();
        for (auto &link : m_links) {
            for (Direction *direction : {&link->up, &link->down}) {
                for (Chunk &chunk : direction->queue)
                    chunk.due = std::min(chunk.due, now);
            }
        }
        pass();
    }
}

void DelayProxy::onConnection()
{
    while (QTcpSocket *client = m_server->nextPendingConnection()) {
        auto link = std::make_unique<Link>();
        link->client = client;
        link->server = new QTcpSocket(this);
        link->up.to = link->server;
        link->down.to = client;
        Link *raw = link.get();
        m_links.push_back(std::move(link));
        connect(client, &QTcpSocket::readyRead, this, [this, raw] { take(raw->up, raw->client); });
        connect(raw->server, &QTcpSocket::readyRead, this, [this, raw] { take(raw->down, raw->server); });
        connect(client, &QTcpSocket::disconnected, this, [this, raw] {
            raw->up.closeAfter = true;
            pass();
        });
        connect(raw->server, &QTcpSocket::disconnected, this, [this, raw] {
            raw->down.closeAfter = true;
            pass();
        });
        connect(raw->server, &QTcpSocket::connected, this, &DelayProxy::pass);
        connect(raw->server, &QTcpSocket::errorOccurred, this, [this, raw](QAbstractSocket::SocketError error) {
            if (error == QAbstractSocket::ConnectionRefusedError) // nothing listens: the client is closed
                drop(raw);
        });
        raw->server->connectToHost(QHostAddress::LocalHost, quint16(m_targetPort));
    }
}

void DelayProxy::take(Direction &direction, QTcpSocket *from)
{
    const QByteArray bytes = from->readAll();
    if (bytes.isEmpty())
        return;
    direction.queue.push_back({m_clock.elapsed() + m_rtt.count() / 2, bytes});
    pass();
}

void DelayProxy::pass()
{
    const qint64 now = m_clock.elapsed();
    qint64 next = -1;
    QList<Link *> closed;
    for (auto &link : m_links) {
        for (Direction *direction : {&link->up, &link->down}) {
            if (m_blackhole || (direction->to && direction->to->state() == QAbstractSocket::ConnectingState))
                continue; // the server's side is still connecting: passed on once it is
            while (!direction->queue.empty() && direction->queue.front().due <= now) {
                if (direction->to && direction->to->state() == QAbstractSocket::ConnectedState)
                    direction->to->write(direction->queue.front().bytes);
                direction->queue.pop_front();
            }
            if (!direction->queue.empty())
                next = next < 0 ? direction->queue.front().due : std::min(next, direction->queue.front().due);
            else if (direction->closeAfter)
                closed << link.get();
        }
    }
    for (Link *link : closed)
        drop(link);
    if (next >= 0)
        m_timer->start(int(std::max<qint64>(0, next - now)));
}

void DelayProxy::drop(Link *link)
{
    for (auto it = m_links.begin(); it != m_links.end(); ++it) {
        if (it->get() != link)
            continue;
        link->client->disconnect(this);
        link->server->disconnect(this);
        link->client->disconnectFromHost();
        link->server->disconnectFromHost();
        link->client->deleteLater();
        link->server->deleteLater();
        m_links.erase(it);
        return;
    }
}

} // namespace tavlo::test
