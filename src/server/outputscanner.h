#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace tavlo {

// Follows the output of one server launch in bounded memory, at a cost per chunk that is
// proportional to the chunk: the first page address, whether a port-taken marker appeared
// before it, and the end of the output.
//
// The address and the markers are ASCII, and no byte of a multi-byte UTF-8 character is, so
// they are searched in the bytes as written, without decoding. Only the end of the output is
// decoded, when it is asked for.
class OutputScanner
{
public:
    static constexpr qsizetype kTailLength = 600; // characters

    void feed(QByteArrayView bytes);

    // The first "http://127.0.0.1:<port>" whose port (1 to 65535) is followed by another
    // character, or ends the output once it has been quiet (outputQuiet()).
    const std::optional<QString> &address() const { return m_address; }
    // An address ends the output so far: it counts if nothing follows for a while.
    bool addressAtEnd() const;
    // The output has been quiet for a while: an address at its end counts.
    void outputQuiet();
    // A server that has printed its address has its port: a marker after that is about
    // something else (a test's own server, say) and does not count.
    bool portTaken() const { return m_portTaken; }
    // The last 600 characters of the output, decoded as UTF-8 (invalid bytes become U+FFFD).
    QString tail() const;

private:
    // Where in `chunk` the address found now begins (-1 when it began before the chunk), or
    // the chunk's size when none was found.
    qsizetype searchAddress(QByteArrayView chunk);
    void searchMarkers(QByteArrayView chunk);

    std::optional<QString> m_address;
    QByteArray m_pending; // the end of the output that may begin an address
    bool m_portTaken = false;
    // Enough bytes for 600 characters of up to four bytes each, and a character cut in front.
    static constexpr qsizetype kTailBytes = 4 * kTailLength + 4;
    QByteArray m_tail;
};

} // namespace tavlo
