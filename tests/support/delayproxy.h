#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPointer>

#include <chrono>
#include <deque>
#include <list>
#include <memory>

class QTcpServer;
class QTcpSocket;
class QTimer;

namespace tavlo::test {

// A link with a round-trip time between ssh and sshd: a TCP proxy on a free loopback port that
// passes each chunk on half the round trip after it came, each way, in order. Its blackhole stops
// passing bytes without closing either side, as a dropped Wi-Fi does; what was held meanwhile
// goes on once the link is back (TCP's retransmissions), and new connections are taken but
// hear nothing until then.
class DelayProxy : public QObject
{
    Q_OBJECT

public:
    explicit DelayProxy(int targetPort, QObject *parent = nullptr);
    ~DelayProxy() override;

    bool listen();
    int port() const;
    void setRoundTrip(std::chrono::milliseconds rtt) { m_rtt = rtt; }
    void setBlackhole(bool on);
    bool blackhole() const { return m_blackhole; }
    int connections() const { return int(m_links.size()); }

private:
    struct Chunk
    {
        qint64 due; // ms on m_clock
        QByteArray bytes;
    };
    struct Direction
    {
        QPointer<QTcpSocket> to;
        std::deque<Chunk> queue;
        bool closeAfter = false; // the other side closed: close once all is passed on
    };
    struct Link
    {
        QTcpSocket *client;
        QTcpSocket *server;
        Direction up; // client to server
        Direction down;
    };
    void onConnection();
    void take(Direction &direction, QTcpSocket *from);
    void pass();
    void drop(Link *link);

    const int m_targetPort;
    QTcpServer *m_server;
    QTimer *m_timer;
    QElapsedTimer m_clock;
    std::chrono::milliseconds m_rtt{0};
    bool m_blackhole = false;
    std::list<std::unique_ptr<Link>> m_links;
};

} // namespace tavlo::test
