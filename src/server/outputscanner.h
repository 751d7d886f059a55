#pragma once

#include <QByteArray>
#include <QString>
#include <QStringDecoder>

#include <optional>

namespace tavlo {

// Follows the output of one server launch in bounded memory, at a cost per chunk that is
// proportional to the chunk: the first page address, whether a port-taken marker has
// appeared anywhere, and the last 600 characters.
class OutputScanner
{
public:
    static constexpr qsizetype kTailLength = 600;

    // Decodes `bytes` (a character split between two chunks is decoded whole, invalid bytes
    // become U+FFFD) and takes the text into account.
    void feed(QByteArrayView bytes);
    // Takes decoded text into account.
    void feedText(QStringView text);

    // The first "http://127.0.0.1:<digits>" whose digits are followed by another character.
    const std::optional<QString> &address() const { return m_address; }
    bool portTaken() const { return m_portTaken; }
    QString tail() const { return m_tail; }

private:
    void searchAddress(QStringView text);
    void searchMarkers(QStringView text);

    QStringDecoder m_decoder{QStringConverter::Utf8};
    std::optional<QString> m_address;
    QString m_pending; // the end of the output that may begin an address
    bool m_portTaken = false;
    QString m_tail;
};

} // namespace tavlo
