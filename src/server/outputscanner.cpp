#include "outputscanner.h"

#include <QStringDecoder>

#include <algorithm>
#include <cstring>

namespace tavlo {

namespace {

constexpr QByteArrayView kAddressPrefix = "http://127.0.0.1:";
constexpr QByteArrayView kMarkers[] = {"EADDRINUSE", "is in use"};
constexpr qsizetype kMarkerOverlap = 9; // the longest marker's length, less one
// A port has at most five digits; a longer run cannot name a page and is passed over.
constexpr qsizetype kMaxPortDigits = 10;

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The C library's memmem is the fastest search at hand for these short texts.
qsizetype find(QByteArrayView haystack, QByteArrayView needle, qsizetype from = 0)
{
    const void *found =
        ::memmem(haystack.data() + from, size_t(haystack.size() - from), needle.data(), size_t(needle.size()));
    return found ? static_cast<const char *>(found) - haystack.data() : -1;
}

// Length of the longest end of `text` that is a proper beginning of kAddressPrefix.
qsizetype partialPrefixAtEnd(QByteArrayView text)
{
    for (qsizetype n = std::min(text.size(), kAddressPrefix.size() - 1); n > 0; --n) {
        if (text.last(n) == kAddressPrefix.first(n))
            return n;
    }
    return 0;
}

// 1 to 65535, written in at most kMaxPortDigits digits.
bool isPort(QByteArrayView digits)
{
    if (digits.isEmpty())
        return false;
    long long value = 0;
    for (char digit : digits)
        value = value * 10 + (digit - '0');
    return value >= 1 && value <= 65535;
}

} // namespace

bool OutputScanner::addressAtEnd() const
{
    return !m_address && m_pending.startsWith(kAddressPrefix)
        && m_pending.size() <= kAddressPrefix.size() + kMaxPortDigits
        && isPort(QByteArrayView(m_pending).sliced(kAddressPrefix.size()));
}

void OutputScanner::outputQuiet()
{
    if (addressAtEnd())
        m_address = QString::fromLatin1(std::exchange(m_pending, {}));
}

void OutputScanner::feed(QByteArrayView chunk)
{
    if (chunk.isEmpty())
        return;
    if (!m_address) {
        const qsizetype addressAt = searchAddress(chunk);
        if (!m_portTaken)
            searchMarkers(chunk.first(std::max<qsizetype>(addressAt, 0)));
    }
    if (chunk.size() >= kTailBytes) {
        m_tail = chunk.last(kTailBytes).toByteArray();
    } else {
        m_tail.append(chunk);
        if (m_tail.size() > 2 * kTailBytes) // trim now and then, not at every chunk
            m_tail.remove(0, m_tail.size() - kTailBytes);
    }
}

QString OutputScanner::tail() const
{
    QByteArrayView bytes(m_tail);
    if (bytes.size() > kTailBytes)
        bytes = bytes.last(kTailBytes);
    // A window that begins inside a character: skip to the next character's start.
    if (bytes.size() == kTailBytes) {
        qsizetype skip = 0;
        while (skip < 3 && skip < bytes.size() && (uchar(bytes[skip]) & 0xC0) == 0x80)
            ++skip;
        bytes = bytes.sliced(skip);
    }
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (text.size() > kTailLength)
        text.remove(0, text.size() - kTailLength);
    // Never begin with half of a surrogate pair.
    if (text.size() == kTailLength && text.front().isLowSurrogate())
        text.remove(0, 1);
    return text;
}

void OutputScanner::searchMarkers(QByteArrayView chunk)
{
    // A marker may straddle two chunks: look at the end of what came before, too.
    const QByteArrayView before = QByteArrayView(m_tail).last(std::min(kMarkerOverlap, m_tail.size()));
    const QByteArray seam = before + chunk.first(std::min(kMarkerOverlap, chunk.size()));
    for (QByteArrayView marker : kMarkers) {
        if (find(chunk, marker) >= 0 || find(seam, marker) >= 0) {
            m_portTaken = true;
            return;
        }
    }
}

qsizetype OutputScanner::searchAddress(QByteArrayView chunk)
{
    // Only a few bytes carry over, so joining them to the chunk costs no more than the chunk.
    const QByteArray joined = m_pending.isEmpty() ? QByteArray() : m_pending + chunk;
    const QByteArrayView text = m_pending.isEmpty() ? chunk : QByteArrayView(joined);
    m_pending.clear();
    qsizetype from = 0;
    while (true) {
        const qsizetype at = find(text, kAddressPrefix, from);
        if (at < 0)
            break;
        const qsizetype digitsStart = at + kAddressPrefix.size();
        qsizetype end = digitsStart;
        while (end < text.size() && isDigit(text[end]) && end - digitsStart <= kMaxPortDigits)
            ++end;
        const qsizetype digits = end - digitsStart;
        if (digits > kMaxPortDigits) { // not a port; pass over the whole run of digits
            from = end;
            while (from < text.size() && isDigit(text[from]))
                ++from;
            if (from == text.size()) { // the run may go on in the next chunk
                m_pending = kAddressPrefix.toByteArray() + QByteArray(kMaxPortDigits + 1, '0');
                return chunk.size();
            }
            continue;
        }
        if (end == text.size()) { // complete only once something other than a digit follows
            m_pending = text.sliced(at).toByteArray();
            return chunk.size();
        }
        if (isPort(text.sliced(digitsStart, digits))) {
            m_address = QString::fromLatin1(text.sliced(at, end - at));
            return at - (text.size() - chunk.size()); // the carried-over bytes come first
        }
        from = end; // no digits, or not a port: scanning goes on
    }
    m_pending = text.last(partialPrefixAtEnd(text)).toByteArray();
    return chunk.size();
}

} // namespace tavlo
