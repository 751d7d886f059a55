#pragma once

#include <QByteArray>
#include <QFile>

namespace tavlo::test {

// The most memory this process has held since it was made, as the kernel counts it: a buffer
// that grew and was freed again still counts.
class PeakMemory
{
public:
    PeakMemory()
    {
        // Resets the peak to what is held now.
        QFile reset(QStringLiteral("/proc/self/clear_refs"));
        if (reset.open(QIODevice::WriteOnly))
            reset.write("5");
        m_start = peakKiB();
    }
    qint64 growthKiB() const { return peakKiB() - m_start; }

private:
    static qint64 peakKiB()
    {
        QFile status(QStringLiteral("/proc/self/status"));
        if (!status.open(QIODevice::ReadOnly))
            return 0;
        for (const QByteArray &line : status.readAll().split('\n'))
            if (line.startsWith("VmHWM:"))
                return line.mid(6).trimmed().split(' ').value(0).toLongLong();
        return 0;
    }
    qint64 m_start = 0;
};

// Whether a peak says anything of the application here: AddressSanitizer keeps freed memory in
// quarantine, so in its build the figure is printed and not judged.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kPeakJudged = false;
#else
inline constexpr bool kPeakJudged = true;
#endif

} // namespace tavlo::test

// Fails the test when `memory` grew by `mostKiB` or more; in a build where that means nothing,
// prints the figure and why.
#define TAVLO_VERIFY_GROWTH(memory, mostKiB)                                                                           \
    do {                                                                                                               \
        const qint64 grownKiB = (memory).growthKiB();                                                                  \
        if (!tavlo::test::kPeakJudged) {                                                                               \
            qInfo("memory grew %lld KiB; not judged: AddressSanitizer keeps freed memory in quarantine",               \
                  static_cast<long long>(grownKiB));                                                                   \
            break;                                                                                                     \
        }                                                                                                              \
        QVERIFY2(grownKiB < (mostKiB), qPrintable(QString::number(grownKiB) + QStringLiteral(" KiB")));                \
    } while (false)
