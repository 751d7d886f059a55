/*
 * Exercises the process-wide log through its free functions and then reads the file back from
 * disk, so what counts is the bytes that arrived. Each test begins with the log's folder deleted,
 * and the path is looked up again for each read because some tests change XDG_STATE_HOME. The
 * later tests add pressure: a child process that dies by std::terminate, threads writing at once,
 * and enough data to move the log to its ".1" file.
 */
#include "base/log.h"
#include "base/sessionmark.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include "support/isolation.h"
#include <QThread>

#include <csignal>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace tavlo;

class TestLog : public QObject
{
    Q_OBJECT

    static QByteArray logContent()
    {
        // A missing file and an empty one both read as empty, so callers can compare content
        // without first checking that the log exists.
        QFile file(logFilePath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private Q_SLOTS:
    // Must pass before anything else runs, since init() deletes the log's folder recursively and
    // would otherwise do so in a real home.
    void initTestCase() { requireThrowawayHome(); }

    // Takes the rotated file and the pipe made by the termination test along with the log.
    void init() { QDir(QFileInfo(logFilePath()).path()).removeRecursively(); }

    void appendsExactlyWhatItIsGiven()
    {
        QVERIFY(logFilePath().endsWith(QStringLiteral("/TavloStudio/TavloStudio.log")));
        log(QStringLiteral("start port 4777")); // the folder is made when missing
        QCOMPARE(logContent(), QByteArray("start port 4777"));
        // Nothing is put between two calls, neither a line end nor a time. Text goes out as UTF-8,
        // so é becomes the two bytes c3 a9, while logBytes must leave the invalid byte ff as it
        // is.
        log(QStringLiteral(" code 1.0 héllo\n"));
        logBytes(QByteArray("raw \xff bytes"));
        QCOMPARE(logContent(), QByteArray("start port 4777 code 1.0 h\xc3\xa9llo\nraw \xff bytes"));
    }

    void theLogIsTheUsersAlone()
    {
        const auto othersMayRead = [](const QString &path) {
            return bool(QFile::permissions(path)
                        & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther));
        };
        log(QStringLiteral("new\n"));
        QVERIFY(!othersMayRead(logFilePath()));
        // One left readable by others, by an earlier version, with its rotated file.
        for (const QString &path : QStringList{logFilePath(), logFilePath() + u".1"}) {
            // Append creates the ".1" file, which does not exist yet, and keeps what the log
            // already holds.
            QFile file(path);
            file.open(QIODevice::Append);
            file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
        }
        // A single write has to tighten both files, including the rotated one it does not write
        // to.
        log(QStringLiteral("more\n"));
        for (const QString &path : QStringList{logFilePath(), logFilePath() + u".1"})
            QVERIFY2(!othersMayRead(path), qPrintable(path));
    }

    void followsXdgStateHome()
    {
        const QByteArray saved = qgetenv("XDG_STATE_HOME");
        qputenv("XDG_STATE_HOME", QFile::encodeName(QDir::homePath() + u"/elsewhere"));
        QCOMPARE(logFilePath(), QString(QDir::homePath() + u"/elsewhere/TavloStudio/TavloStudio.log"));
        // With the variable gone the path falls back to .local/state under the home. Both results
        // come from one process, so the path may not be remembered from an earlier call.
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
        // Read after the variable is restored: the lost line must not have turned up in the usual
        // place either.
        QVERIFY(logContent().isEmpty());
    }

    // An exception that escapes ends the process with its line in the log, and waits for
    // nothing: not even for the log's lock, held by a write that never finishes (a log that is a
    // pipe nobody reads).
    void aTerminationIsToldWithoutWaiting_data()
    {
        QTest::addColumn<bool>("lockHeld");
        QTest::newRow("the log") << false;
        QTest::newRow("the log's lock held") << true;
    }
    void aTerminationIsToldWithoutWaiting()
    {
        QFETCH(bool, lockHeld);
        QDir().mkpath(QFileInfo(logFilePath()).path());
        if (lockHeld)
            QCOMPARE(::mkfifo(QFile::encodeName(logFilePath()).constData(), 0600), 0);
        // The child never returns into the test framework, because std::terminate ends it inside
        // the block below. Only the parent goes on to the checks.
        const pid_t child = ::fork();
        if (child == 0) {
            reportTerminations();
            if (lockHeld) {
                // A megabyte is more than a Linux pipe holds by default, so this write stays stuck
                // without a reader. The pause gives the thread time to get there before the main
                // thread terminates.
                std::thread([] { logBytes(QByteArray(1024 * 1024, 'x')); }).detach();
                ::usleep(300'000);
            }
            try {
                throw std::runtime_error("the studio's answer was not JSON");
            } catch (...) {
                std::terminate();
            }
        }
        int status = 0;
        // Polls for up to 100 times 50 ms, 5 seconds. Once the child is reaped here, the waitpid
        // below returns -1 rather than 0, so only a child still running counts as having waited.
        for (int waited = 0; waited < 100 && ::waitpid(child, &status, WNOHANG) == 0; ++waited)
            ::usleep(50'000);
        if (::waitpid(child, &status, WNOHANG) == 0) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            QFAIL("the termination waited");
        }
        QVERIFY(WIFSIGNALED(status));
        QCOMPARE(WTERMSIG(status), SIGABRT);
        // With the lock held the log is a pipe, and opening it for reading would block the test
        // itself.
        if (!lockHeld)
            QCOMPARE(logContent(), QByteArray("std::terminate: the studio's answer was not JSON\n"));
    }

    void concurrentWritersNeverInterleave()
    {
        // Each writer sends lines of its own letter, long enough to need several writes.
        constexpr int writers = 8, perWriter = 200;
        std::vector<std::unique_ptr<QThread>> threads;
        for (int w = 0; w < writers; ++w) {
            threads.emplace_back(QThread::create([w] {
                // The length names the writer as well as the letter: writer 3 sends 70,003 times
                // 'd'. A line cut short or joined to another fails one of the two checks.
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
        // 8 writers times 200 short and 10 long lines is 1680, plus the empty piece that split()
        // leaves after the last line end.
        QCOMPARE(lines.size(), writers * (perWriter + perWriter / 20) + 1);
        QVERIFY(lines.last().isEmpty());
        for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
            const QByteArray &line = lines[i];
            QVERIFY2(!line.isEmpty() && line.count(line.front()) == line.size(), "a line mixes two writers");
            const int w = std::isupper(line.front()) ? line.front() - 'A' : line.front() - 'a';
            QCOMPARE(line.size(), std::isupper(line.front()) ? 37 : 70'000 + w);
        }
    }

    void rotatesAtTenMegabytesWithoutSplittingALine()
    {
        // Server output arrives in pieces that end anywhere in a line.
        QByteArray written;
        for (int i = 0; written.size() < 25 * 1024 * 1024; ++i)
            written += "line " + QByteArray::number(i) + ' ' + QByteArray(i % 300, 'x') + '\n';
        for (qsizetype at = 0; at < written.size(); at += 65'537)
            logBytes(written.mid(at, 65'537));

        const QByteArray current = logContent();
        QFile olderFile(logFilePath() + ".1");
        QVERIFY(olderFile.open(QIODevice::ReadOnly));
        const QByteArray older = olderFile.readAll();
        // A rotation waits for the line to end, so the older file may pass the limit by up to one
        // piece.
        QVERIFY(older.size() <= kLogRotationSize + 65'537);
        QVERIFY(current.size() <= kLogRotationSize);
        QVERIFY(older.endsWith('\n')); // the line was finished before the move
        QVERIFY(current.startsWith("line "));
        // The two files joined must be the exact end of what was written, which also proves that
        // no byte is missing or doubled at the move.
        QVERIFY(written.endsWith(QByteArray(older + current))); // nothing lost between them, the oldest gone
        QVERIFY(!QFile::exists(logFilePath() + ".2"));
    }

    void aLineLongerThanTheLimitStillRotates()
    {
        const QByteArray chunk(1024 * 1024, 'y'); // no line end at all
        for (int i = 0; i < 25; ++i)
            logBytes(chunk);
        // Waiting for a line end that never comes must have a bound, or the file would grow to the
        // full 25 MiB.
        QVERIFY(QFileInfo(logFilePath()).size() <= 2 * kLogRotationSize);
        QVERIFY(QFileInfo(logFilePath() + ".1").size() <= 2 * kLogRotationSize);
    }

    void concurrentWritersAcrossARotation()
    {
        constexpr int writers = 4;
        std::vector<std::unique_ptr<QThread>> threads;
        for (int w = 0; w < writers; ++w) {
            threads.emplace_back(QThread::create([w] {
                // 4 writers times 400 lines of 10,001 bytes is about 16 MB, enough to pass ten
                // megabytes while all of them are writing.
                const QString line = QString(10'000, QChar(u'a' + w)) + u'\n';
                for (int i = 0; i < 400; ++i)
                    log(line);
            }));
            threads.back()->start();
        }
        for (auto &thread : threads)
            QVERIFY(thread->wait(60'000));
        QFile older(logFilePath() + ".1");
        QVERIFY(older.open(QIODevice::ReadOnly));
        for (const QByteArray &content : {older.readAll(), logContent()}) {
            // Both files must end on a whole line, so the move may not fall inside another
            // thread's write.
            QVERIFY(content.endsWith('\n'));
            for (const QByteArray &line : content.split('\n')) {
                if (!line.isEmpty())
                    QVERIFY(line.size() == 10'000 && line.count(line.front()) == line.size());
            }
        }
    }
};

QTEST_GUILESS_MAIN(TestLog)
#include "tst_log.moc"
