#include "outputscanner.h"

#include <algorithm>

namespace tavlo {

namespace {

constexpr QStringView kAddressPrefix = u"http://127.0.0.1:";
constexpr QStringView kMarkers[] = {u"EADDRINUSE", u"is in use"};
// A port has at most five digits; a longer run cannot name a page and is not kept.
constexpr qsizetype kMaxPortDigits = 10;

bool isDigit(QChar c) { return c >= u'0' && c <= u'9'; }

// Length of the longest suffix of `text` that is a proper prefix of kAddressPrefix.
qsizetype partialPrefixAtEnd(QStringView text)
{
    for (qsizetype n = std::min(text.size(), kAddressPrefix.size() - 1); n > 0; --n) {
        if (text.right(n) == kAddressPrefix.left(n))
            return n;
    }
    return 0;
}

} // namespace

void OutputScanner::feed(QByteArrayView bytes)
{
    const QString text = m_decoder.decode(bytes);
    feedText(text);
}

void OutputScanner::feedText(QStringView text)
{
    if (text.isEmpty())
        return;
    if (!m_address)
        searchAddress(text);
    if (!m_portTaken)
        searchMarkers(text);
    if (text.size() >= kTailLength) {
        m_tail = text.right(kTailLength).toString();
    } else {
        m_tail.append(text);
        if (m_tail.size() > kTailLength)
            m_tail.remove(0, m_tail.size() - kTailLength);
    }
    // Never begin the shown end of the output with half of a surrogate pair.
    if (m_tail.size() == kTailLength && m_tail.front().isLowSurrogate())
        m_tail.remove(0, 1);
}

void OutputScanner::searchMarkers(QStringView text)
{
    // Markers may straddle chunks: look at the end of what came before, too.
    constexpr qsizetype overlap = 9; // longest marker length - 1
    const QString window = QStringView(m_tail).right(std::min(overlap, m_tail.size())) + text;
    for (QStringView marker : kMarkers) {
        if (window.contains(marker)) {
            m_portTaken = true;
            return;
        }
    }
}

void OutputScanner::searchAddress(QStringView chunk)
{
    const QString text = m_pending + chunk;
    m_pending.clear();
    qsizetype from = 0;
    while (true) {
        const qsizetype at = text.indexOf(kAddressPrefix, from);
        if (at < 0)
            break;
        qsizetype end = at + kAddressPrefix.size();
        while (end < text.size() && isDigit(text[end]) && end - at - kAddressPrefix.size() <= kMaxPortDigits)
            ++end;
        const qsizetype digits = end - at - kAddressPrefix.size();
        if (digits > kMaxPortDigits) { // no port; skip the run of digits
            from = end;
            while (from < text.size() && isDigit(text[from]))
                ++from;
            if (from == text.size()) { // the run may go on in the next chunk
                m_pending = kAddressPrefix + QString(kMaxPortDigits + 1, u'0');
                return;
            }
            continue;
        }
        if (end == text.size()) { // complete only once a non-digit follows
            m_pending = text.sliced(at);
            return;
        }
        if (digits > 0) {
            m_address = text.sliced(at, end - at);
            return;
        }
        from = end;
    }
    m_pending = text.right(partialPrefixAtEnd(text));
}

} // namespace tavlo
