#include "base/log.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include "support/isolation.h"
#include <QThread>

#include <vector>

using namespace tavlo;

class TestLog : public QObject
{
    Q_OBJECT

    static QByteArray logContent()
    {
        QFile file(logFilePath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private Q_SLOTS:
    void initTestCase() { requireThrowawayHome(); }

    void init() { QDir(QFileInfo(logFilePath()).path()).removeRecursively(); }

    void appendsExactlyWhatItIsGiven()
    {
        QVERIFY(logFilePath().endsWith(QStringLiteral("/TavloStudio/TavloStudio.log")));
        log(QStringLiteral("start port 4777")); // the folder is made when missing
        QCOMPARE(logContent(), QByteArray("start port 4777"));
        log(QStringLiteral(" code 1.0 héllo\n"));
        logBytes(QByteArray("raw \xff bytes"));
        QCOMPARE(logContent(), QByteArray("start port 4777 code 1.0 h\xc3\xa9llo\nraw \xff bytes"));
    }

    void followsXdgStateHome()
    {
        const QByteArray saved = qgetenv("XDG_STATE_HOME");
        qputenv("XDG_STATE_HOME", QFile::encodeName(QDir::homePath() + u"/elsewhere"));
        QCOMPARE(logFilePath(), QString(QDir::homePath() + u"/elsewhere/TavloStudio/TavloStudio.log"));
        qunsetenv("XDG_STATE_HOME");
        QCOMPARE(logFilePath(), QString(QDir::homePath() + u"/.local/state/TavloStudio/TavloStudio.log"));
        qputenv("XDG_STATE_HOME", saved);
    }

    void unwritableLogIsDroppedQuietly()
    {
        const QByteArray saved = qgetenv("XDG_STATE_HOME");
        qputenv("XDG_STATE_HOME", "/proc/no-such-place");
        log(QStringLiteral("lost\n")); // must neither crash nor throw
        qputenv("XDG_STATE_HOME", saved);
        QVERIFY(logContent().isEmpty());
    }

    void concurrentWritersNeverInterleave()
    {
        // Each writer sends lines of its own letter, long enough to need several writes.
        constexpr int writers = 8, perWriter = 200;
        std::vector<std::unique_ptr<QThread>> threads;
        for (int w = 0; w < writers; ++w) {
            threads.emplace_back(QThread::create([w] {
                const QString line = QString(70'000 + w, QChar(u'a' + w)) + u'\n';
                for (int i = 0; i < perWriter / 20; ++i)
                    log(line);
                for (int i = 0; i < perWriter; ++i)
                    log(QString(37, QChar(u'A' + w)) + u'\n');
            }));
            threads.back()->start();
        }
        for (auto &thread : threads)
            QVERIFY(thread->wait(60'000));

        const QList<QByteArray> lines = logContent().split('\n');
        QCOMPARE(lines.size(), writers * (perWriter + perWriter / 20) + 1);
        QVERIFY(lines.last().isEmpty());
        for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
            const QByteArray &line = lines[i];
            QVERIFY2(!line.isEmpty() && line.count(line.front()) == line.size(), "a line mixes two writers");
            const int w = std::isupper(line.front()) ? line.front() - 'A' : line.front() - 'a';
            QCOMPARE(line.size(), std::isupper(line.front()) ? 37 : 70'000 + w);
        }
    }
};

QTEST_GUILESS_MAIN(TestLog)
#include "tst_log.moc"
