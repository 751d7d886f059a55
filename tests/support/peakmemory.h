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

} // namespace tavlo::test
