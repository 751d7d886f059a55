/*
 * Feeds server output to an OutputScanner in pieces, as reads would deliver it, and checks the
 * three things it draws from them: the server's address, whether the port was taken, and the last
 * 600 characters. The three are tied together, since a port-taken marker counts only before the
 * first usable address. Tables of hand-picked splits cover the known edges, and a randomized test
 * then compares the scanner with a plain search over the whole output. Digits at the very end stay
 * undecided until more output comes or outputQuiet() is called.
 */
#include "server/outputscanner.h"

#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTest>

using namespace tavlo;

class TestOutputScanner : public QObject
{
    Q_OBJECT

    static OutputScanner scan(const QList<QByteArray> &chunks)
    {
        // A fresh scanner for each call, so no state passes from one row to the next.
        // outputQuiet() is not called here, which leaves an address at the very end open.
        OutputScanner scanner;
        for (const QByteArray &chunk : chunks)
            scanner.feed(chunk);
        return scanner;
    }

private Q_SLOTS:
    void address_data()
    {
        // clang-format off
        QTest::addColumn<QList<QByteArray>>("chunks");
        QTest::addColumn<QString>("address"); // null: none found
        using Chunks = QList<QByteArray>;
        QTest::newRow("after other words") << Chunks{"Studio ready at http://127.0.0.1:4777\n"} << "http://127.0.0.1:4777";
        QTest::newRow("split after 127.0.0.") << Chunks{"at http://127.0.0.", "1:4777\n"} << "http://127.0.0.1:4777";
        // 47 would be a valid port by itself, so digits count only once something other than a
        // digit follows them.
        QTest::newRow("split inside the port: not taken truncated")
            << Chunks{"at http://127.0.0.1:47", "77 ok"} << "http://127.0.0.1:4777";
        QTest::newRow("digits at the very end: not yet complete") << Chunks{"at http://127.0.0.1:4777"} << QString();
        QTest::newRow("first of two") << Chunks{"http://127.0.0.1:5000/ then http://127.0.0.1:6000/"} << "http://127.0.0.1:5000";
        QTest::newRow("path dropped") << Chunks{"http://127.0.0.1:4777/studio\n"} << "http://127.0.0.1:4777";
        QTest::newRow("localhost never matches") << Chunks{"http://localhost:4777\n"} << QString();
        QTest::newRow("https never matches") << Chunks{"https://127.0.0.1:4777\n"} << QString();
        QTest::newRow("no digits, then a real one") << Chunks{"http://127.0.0.1:x http://127.0.0.1:80 "} << "http://127.0.0.1:80";
        QTest::newRow("prefix split many times")
            << Chunks{"h", "ttp:/", "/127.", "0.0", ".1", ":", "9", "\n"} << "http://127.0.0.1:9";
        // The failed prefix runs straight into a real one, so the search has to take up again at
        // the second "http" without skipping any of it.
        QTest::newRow("false start overlapping a real one") << Chunks{"http://127.0.http://127.0.0.1:1 "} << "http://127.0.0.1:1";
        QTest::newRow("a run of digits too long for a port is skipped")
            << Chunks{"http://127.0.0.1:123456789012345 http://127.0.0.1:7 "} << "http://127.0.0.1:7";
        // A number above 65535 is passed over whole: neither its first digits are taken as a port
        // nor does it end the search.
        QTest::newRow("an impossible port, then a real one")
            << Chunks{"http://127.0.0.1:99999999 then http://127.0.0.1:4777\n"} << "http://127.0.0.1:4777";
        QTest::newRow("port 0 is no port") << Chunks{"http://127.0.0.1:0 http://127.0.0.1:65535 "} << "http://127.0.0.1:65535";
        QTest::newRow("65536 is no port") << Chunks{"http://127.0.0.1:65536\n"} << QString();
        QTest::newRow("after a character split between reads")
            << Chunks{"caf\xc3", "\xa9 http://127.0.0.1:3000\n"} << "http://127.0.0.1:3000";
        // clang-format on
    }
    void address()
    {
        QFETCH(QList<QByteArray>, chunks);
        QFETCH(QString, address);
        const std::optional<QString> found = scan(chunks).address();
        QCOMPARE(found.value_or(QString()), address);
        // QCOMPARE treats a null and an empty string as equal, so the line above cannot tell "none
        // found" from an empty address. This one does.
        QCOMPARE(found.has_value(), !address.isNull());
    }

    // A server that prints its address and nothing after it.
    void anAddressAtTheEndCountsOnceTheOutputIsQuiet_data()
    {
        QTest::addColumn<QByteArray>("output");
        QTest::addColumn<QString>("address"); // null: none
        QTest::newRow("a whole address") << QByteArray("serving http://127.0.0.1:4777") << "http://127.0.0.1:4777";
        // Quiet output only stands in for the missing end of the digits. The port must still be in
        // range, so this row stays without an address.
        QTest::newRow("an impossible port") << QByteArray("serving http://127.0.0.1:99999999") << QString();
        QTest::newRow("no digits yet") << QByteArray("serving http://127.0.0.1:") << QString();
        QTest::newRow("half a prefix") << QByteArray("serving http://127.0") << QString();
    }
    void anAddressAtTheEndCountsOnceTheOutputIsQuiet()
    {
        QFETCH(QByteArray, output);
        QFETCH(QString, address);
        OutputScanner scanner = scan({output});
        // The order matters: the address is still open here, addressAtEnd() tells that one is
        // waiting, and only outputQuiet() makes address() return it.
        QVERIFY(!scanner.address());
        QCOMPARE(scanner.addressAtEnd(), !address.isNull());
        scanner.outputQuiet();
        QCOMPARE(scanner.address().value_or(QString()), address);
    }

    void portTakenMarkers_data()
    {
        // clang-format off
        QTest::addColumn<QList<QByteArray>>("chunks");
        QTest::addColumn<bool>("taken");
        using Chunks = QList<QByteArray>;
        QTest::newRow("EADDRINUSE") << Chunks{"Error: listen EADDRINUSE: address already in use\n"} << true;
        QTest::newRow("is in use") << Chunks{"port 4777 is in use\n"} << true;
        QTest::newRow("split across reads") << Chunks{"listen EADDR", "INUSE"} << true;
        // Once seen, a marker is remembered, even when the tail has long moved past it.
        QTest::newRow("early, then 1 MB of other output") << Chunks{"is in use\n", QByteArray(1 << 20, 'x')} << true;
        QTest::newRow("case matters") << Chunks{"eaddrinuse, Is In Use"} << false;
        QTest::newRow("nothing") << Chunks{"all good\n"} << false;
        // From the first usable address on, markers are ordinary output, such as a test's own
        // error text.
        QTest::newRow("after the address: the server has its port")
            << Chunks{"serving http://127.0.0.1:4777\n", "test: EADDRINUSE\n"} << false;
        QTest::newRow("after the address in the same read") << Chunks{"http://127.0.0.1:4777\nEADDRINUSE"} << false;
        QTest::newRow("before the address in the same read") << Chunks{"EADDRINUSE\nhttp://127.0.0.1:1\n"} << true;
        // 99999 is no port, so that address does not stop the search for markers, and the one
        // after it still counts.
        QTest::newRow("before an impossible address and after it, before the real one")
            << Chunks{"http://127.0.0.1:99999 then EADDRINUSE then http://127.0.0.1:1\n"} << true;
        // The marker and the start of the address come in the same read, before the address is
        // complete. It must be counted all the same.
        QTest::newRow("before an address split across reads")
            << Chunks{"port is in use; http://127.0.", "0.1:80 ok"} << true;
        // clang-format on
    }
    void portTakenMarkers()
    {
        QFETCH(QList<QByteArray>, chunks);
        QFETCH(bool, taken);
        QCOMPARE(scan(chunks).portTaken(), taken);
    }

    void keepsTheLast600Characters()
    {
        QCOMPARE(scan({"short\n"}).tail(), QStringLiteral("short\n"));
        QByteArray big;
        for (int i = 0; i < 5000; ++i)
            big += QByteArray::number(i) + ' ';
        // The 7-byte middle piece is far shorter than the tail, and the last piece alone is longer
        // than it. What remains is "4880 " to "4999 ", 120 numbers of 5 characters.
        const OutputScanner scanner = scan({big.left(3000), big.mid(3000, 7), big.mid(3007)});
        QCOMPARE(scanner.tail(), QString::fromLatin1(big.right(600)));
    }

    void decodesSplitCharactersAndReplacesInvalidBytes()
    {
        // "é" split in two reads is decoded whole; a stray byte becomes U+FFFD.
        QCOMPARE(scan({"caf\xc3", "\xa9 \xff!"}).tail(), QStringLiteral("café \uFFFD!"));
        // The end of a long output that begins inside a character, and characters of every width.
        QByteArray wide;
        // One round is 10 bytes but 5 UTF-16 units, as 🙂 takes two. The tail is counted in units,
        // not in bytes.
        for (int i = 0; i < 700; ++i)
            wide += "a\xc3\xa9\xe2\x9c\x93\xf0\x9f\x99\x82"; // a, é, ✓, 🙂
        const QString expected = QString::fromUtf8(wide).right(600);
        // Byte 1001 falls between "a" and "é", byte 1004 inside "✓", so the last piece starts in
        // the middle of a character. A tail that would begin with the second half of a surrogate
        // pair drops that half and is one unit shorter.
        QCOMPARE(scan({wide.left(1001), wide.mid(1001, 3), wide.mid(1004)}).tail(),
                 expected.front().isLowSurrogate() ? expected.mid(1) : expected);
    }

    // Whatever the chunking, the results equal those of the whole output read at once.
    void anyChunkingGivesTheWholeOutputAnswer()
    {
        const QRegularExpression pattern(QStringLiteral("http://127\\.0\\.0\\.1:\\d+"));
        // Fragments that join by chance into addresses, markers and near misses: "4777" then "1"
        // gives port 47771, and a further "0" makes it impossible.
        const QByteArray pieces[] = {"http://127.0.0.1:",
                                     "http://127.0.",
                                     "4777",
                                     "EADDR",
                                     "INUSE",
                                     "is in ",
                                     "use",
                                     " ",
                                     "\n",
                                     "\xc3\xa9",
                                     "x",
                                     "1",
                                     "0",
                                     "99999"};
        const quint32 seed = QRandomGenerator::global()->generate();
        qInfo("seed %u", seed); // to play a failing round again
        QRandomGenerator generator(seed);
        auto *random = &generator;
        for (int round = 0; round < 2000; ++round) {
            QByteArray output;
            const int count = random->bounded(1, 30);
            for (int i = 0; i < count; ++i)
                output += pieces[random->bounded(int(std::size(pieces)))];
            // Without it, digits at the end would be a match for the pattern below but still
            // undecided for the scanner.
            output += '\n'; // the address line ends
            QList<QByteArray> chunks;
            for (qsizetype at = 0; at < output.size();) {
                // Gives 1 to 23 bytes. The last length may reach past the end, where mid() returns
                // just what is left.
                const qsizetype length = random->bounded(1, 24); // longer than a marker too
                chunks << output.mid(at, length);
                at += length;
            }
            const OutputScanner scanner = scan(chunks);
            const QString whole = QString::fromUtf8(output);
            // The first match whose digits are a port, 1 to 65535.
            std::optional<QString> expected;
            // With no usable address this stays at the end, so a marker anywhere in the output
            // counts.
            qsizetype addressAt = whole.size();
            for (auto it = pattern.globalMatch(whole); it.hasNext();) {
                const QRegularExpressionMatch match = it.next();
                // The prefix up to and including the colon is 17 characters. More than 10 digits
                // are taken as 0, which the range check refuses, so no number is too long to
                // convert.
                const qsizetype digits = match.capturedLength() - 17;
                const long long port = digits <= 10 ? match.captured().mid(17).toLongLong() : 0;
                if (port >= 1 && port <= 65535) {
                    expected = match.captured();
                    addressAt = match.capturedStart();
                    break;
                }
            }
            QCOMPARE(scanner.address(), expected);
            // Only a marker before the address counts.
            const QString beforeAddress = whole.left(addressAt);
            QCOMPARE(scanner.portTaken(),
                     beforeAddress.contains(u"EADDRINUSE") || beforeAddress.contains(u"is in use"));
            // At most 29 pieces of up to 17 characters and a line end make 494, so the tail here
            // is the whole output. This checks that characters split between chunks are decoded
            // whole.
            QCOMPARE(scanner.tail(), whole.right(600));
        }
    }
};

// No application object is made: the scanner is driven by direct calls and the tests need no event
// loop.
QTEST_APPLESS_MAIN(TestOutputScanner)
#include "tst_outputscanner.moc"
