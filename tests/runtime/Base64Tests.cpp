/*
 * Checks the Base64 encoder and decoder with Qt's own as the reference, so most expected results
 * are computed during the run instead of being written down. Generated bytes go through plain,
 * chunked and MIME-line encoding, and the predicted sizes are compared with what was really
 * appended. Hand-picked texts then compare the decoder's verdict with that of Qt's strict mode,
 * and large bodies make the full round trip.
 */
#include "TestMain.h"
#include "TestSupport.h"

#include "runtime/Base64.h"

namespace {

// Bytes of every value, in an order with no short period.
QByteArray sampleBytes(qsizetype size)
{
    // Leaving the array uninitialized is fine because the loop writes every byte.
    QByteArray bytes(size, Qt::Uninitialized);
    quint32 state = 12345;
    for (char &c : bytes) {
        // A linear congruential generator that relies on quint32 wrapping at 2^32. Its low bits
        // repeat after short periods, so the byte is taken from bits 23 to 30.
        state = state * 1103515245 + 12345;
        c = char(state >> 23);
    }
    return bytes;
}

// Qt's text cut into MIME lines.
QByteArray qtLines(const QByteArray &bytes)
{
    const QByteArray text = bytes.toBase64();
    QByteArray out;
    // A line of 76 digits holds 57 bytes. The last line gets its CRLF too, and empty input gives
    // no line at all: 58 bytes become 80 digits, cut into 76 and 4, or 84 characters with both
    // line ends.
    for (qsizetype i = 0; i < text.size(); i += 76)
        out += text.mid(i, 76) + "\r\n";
    return out;
}

} // namespace

class Base64Tests : public QObject {
    Q_OBJECT
private slots:
    // Every length modulo 3, line lengths around 57 bytes, and one large body.
    void encodesAsQtDoes_data()
    {
        QTest::addColumn<qsizetype>("size");
        // 57 and 114 bytes fill exactly one and two lines; their neighbours leave a line just
        // short or start a new one.
        for (const qsizetype size : {0, 1, 2, 3, 4, 5, 56, 57, 58, 113, 114, 115, 1000, 100'003})
            QTest::addRow("%lld bytes", qlonglong(size)) << size;
    }

    void encodesAsQtDoes()
    {
        QFETCH(qsizetype, size);
        const QByteArray bytes = sampleBytes(size);

        // The 7-character prefix shows that append keeps what the target already holds, and it is
        // taken off again before the size is compared.
        QByteArray text = "prefix:";
        Base64::append(text, bytes);
        QCOMPARE(text, "prefix:" + bytes.toBase64());
        QCOMPARE(text.size() - 7, Base64::encodedSize(size));

        // Chunks of a multiple of three bytes continue one text.
        QByteArray chunked;
        // Nine bytes make twelve digits without padding, so padding can appear in the last chunk
        // alone. For 58 bytes that is six chunks of 9 and one of 4.
        for (qsizetype i = 0; i < size; i += 9)
            Base64::append(chunked, QByteArrayView(bytes).sliced(i, std::min<qsizetype>(9, size - i)));
        QCOMPARE(chunked, bytes.toBase64());

        QByteArray lines = "head\r\n";
        Base64::appendLines(lines, bytes);
        QCOMPARE(lines, "head\r\n" + qtLines(bytes));
        QCOMPARE(lines.size() - 6, Base64::linesSize(size));
    }

    // What Qt's strict decoder accepts is accepted with the same bytes, and
    // what it refuses is refused.
    void decodesAndRefusesAsQtDoes_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("two padding") << QByteArray("QQ==");
        QTest::newRow("one padding") << QByteArray("QUI=");
        QTest::newRow("no padding needed") << QByteArray("QUJD");
        QTest::newRow("padding left out, one byte") << QByteArray("QQ");
        QTest::newRow("padding left out, two bytes") << QByteArray("QUI");
        // The first four digits are a whole group; the fifth carries 6 bits, too few for a byte.
        QTest::newRow("a lone digit") << QByteArray("QUJDQ");
        // One byte needs 8 of the 12 bits in two digits. R is 17, binary 010001, so the four spare
        // bits are 0001 instead of zero.
        QTest::newRow("leftover bits set") << QByteArray("QR==");
        QTest::newRow("every digit") << QByteArray("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/");
        QTest::newRow("padding in a short text") << QByteArray("QQ=");
        QTest::newRow("three padding") << QByteArray("Q===");
        QTest::newRow("only padding") << QByteArray("====");
        QTest::newRow("padding inside") << QByteArray("QQ==QUJD");
        QTest::newRow("padding before a digit") << QByteArray("QU=D");
        QTest::newRow("a line break") << QByteArray("QUJD\r\nQUJD");
        QTest::newRow("a space") << QByteArray("QU JD");
        QTest::newRow("URL-safe digits") << QByteArray("ab-_");
        QTest::newRow("a byte above 127") << QByteArray("QU\xc3\x89");
        // The length is given because the constructor would otherwise stop at the NUL and test
        // just "QU".
        QTest::newRow("a NUL") << QByteArray("QU\0D", 4);
    }

    void decodesAndRefusesAsQtDoes()
    {
        QFETCH(QByteArray, text);
        const auto qt = QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
        const std::optional<QByteArray> decoded = Base64::decode(text);
        QCOMPARE(decoded.has_value(), bool(qt));
        if (decoded)
            QCOMPARE(*decoded, qt.decoded);
    }

    void roundTripsLargeBodies_data()
    {
        QTest::addColumn<qsizetype>("size");
        // The first three sizes leave remainders 0, 1 and 2 when divided by 3, so each form of
        // padding occurs in a large text.
        for (const qsizetype size : {999'999, 1'000'000, 1'000'001, 6'000'000})
            QTest::addRow("%lld bytes", qlonglong(size)) << size;
    }

    void roundTripsLargeBodies()
    {
        QFETCH(qsizetype, size);
        const QByteArray bytes = sampleBytes(size);
        QByteArray text;
        Base64::append(text, bytes);
        const std::optional<QByteArray> decoded = Base64::decode(text);
        QVERIFY(decoded);
        QCOMPARE(*decoded, bytes);
        // One stray character anywhere spoils the whole text.
        text[text.size() / 2] = '.';
        QVERIFY(!Base64::decode(text));
    }
};

QH_TEST(Base64Tests)
#include "Base64Tests.moc"
