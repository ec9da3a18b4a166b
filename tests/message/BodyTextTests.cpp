/*
 * Checks that the base64 data of a mail body part becomes the right text, and that the charset
 * label is read correctly from the part's headers. Table rows feed BodyText::decode and
 * BodyText::charset, and results pass through orAbsent so that a missing result can be compared as
 * a plain string. Together the rows fix an order of attempts: valid UTF-8 usually wins over the
 * label, then comes the named charset, then Latin-1.
 */
#include "TestMain.h"
#include "TestSupport.h"

#include "message/BodyText.h"

#include <QRandomGenerator>
#include <QStringDecoder>
#include <QTest>

namespace {

QString b64url(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QString orAbsent(const std::optional<QString> &v)
{
    return v.value_or(QStringLiteral("<absent>"));
}

} // namespace

class BodyTextTests : public QObject {
    Q_OBJECT
private slots:
    void base64_data()
    {
        QTest::addColumn<QString>("data");
        QTest::addColumn<QString>("text");

        QTest::newRow("remainder 3 gets one =") << "aGk" << "hi";
        QTest::newRow("remainder 2 gets two =") << "aGVsbG8" << "hello";
        QTest::newRow("already padded") << "aGk=" << "hi";
        // - and _ stand for + and /, so these are the bytes FB FF BF, which are not valid UTF-8
        // and come out as Latin-1.
        QTest::newRow("url alphabet") << "-_-_" << QString::fromLatin1(QByteArray::fromBase64("+/+/"));
        // Five characters leave one over, and its 6 bits cannot fill a byte.
        QTest::newRow("remainder 1 does not decode") << "aGVsb" << "<absent>";
        QTest::newRow("character after padding") << "aG=k" << "<absent>";
        QTest::newRow("three padding characters") << "a===" << "<absent>";
        QTest::newRow("line breaks skipped") << "aGVs\r\n\r\nbG8h" << "hello!";
        // The ! counts towards the length of four, so no padding is added; once it is dropped, aGk
        // is one = short and fails, unlike the first row.
        QTest::newRow("skipped characters still count for padding") << "aG!k" << "<absent>";
        QTest::newRow("empty") << "" << "";
        // The explicit length of 3 matters, since a C string would end at the NUL.
        QTest::newRow("NUL bytes kept") << b64url(QByteArray("a\0b", 3)) << QString::fromLatin1("a\0b", 3);
    }

    void base64()
    {
        QFETCH(QString, data);
        QFETCH(QString, text);
        QCOMPARE(orAbsent(BodyText::decode(data, std::nullopt)), text);
    }

    void base64RoundTripsEveryLength()
    {
        // The fixed seed gives the same bytes on each run, so a failing length can be reproduced.
        QRandomGenerator rng(99);
        for (int length = 0; length < 300; ++length) {
            QByteArray bytes(length, Qt::Uninitialized);
            for (char &b : bytes)
                b = char(rng.bounded(256));
            const QString padded = QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding));
            const QString standard = QString::fromLatin1(bytes.toBase64());
            for (const QString &data : {b64url(bytes), padded, standard}) {
                QStringDecoder utf8(QStringDecoder::Utf8);
                // Decoding has to come before hasError(), which reports on what was already read;
                // a fresh decoder per round keeps an earlier error from carrying over.
                const QString asUtf8 = utf8.decode(bytes);
                const QString expected = utf8.hasError() ? QString::fromLatin1(bytes) : asUtf8;
                QCOMPARE(orAbsent(BodyText::decode(data, std::nullopt)), expected);
            }
        }
    }

    void charsets_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("charset"); // "-" for none
        QTest::addColumn<QString>("text");

        // C3 A9 is a whole UTF-8 sequence, so the label is overruled; read as Latin-1 it would
        // give two characters.
        QTest::newRow("valid UTF-8 despite Latin-1 label") << QByteArray("caf\xc3\xa9") << "iso-8859-1" << "café";
        QTest::newRow("single E9 without charset") << QByteArray("\xe9") << "-" << "é";
        // 80 is a control character in Latin-1 but the euro sign here, so this row fails if the
        // label is ignored.
        QTest::newRow("windows-1252 euro") << QByteArray("\x80 caf\xe9") << "Windows-1252" << "€ café";
        QTest::newRow("koi8-r") << QByteArray("\xf0\xd2\xc9\xd7\xc5\xd4") << "koi8-r" << "Привет";
        QTest::newRow("gb2312") << QByteArray("\xc4\xe3\xba\xc3") << "gb2312" << "你好";
        // These bytes are all below 80 and would pass as valid UTF-8, so the label has to be
        // honoured first or the escape sequences would show as text.
        QTest::newRow("iso-2022-jp") << QByteArray("\x1b$B$3$s$K$A$O\x1b(B") << "ISO-2022-JP" << "こんにちは";
        QTest::newRow("iso-2022-jp without escapes is plain ASCII") << QByteArray("abc") << "iso-2022-jp" << "abc";
        QTest::newRow("shift_jis") << QByteArray("\x82\xa0") << "shift_jis" << "あ";
        QTest::newRow("unknown charset falls to Latin-1") << QByteArray("\xe9t\xe9") << "x-no-such-charset" << "été";
        QTest::newRow("empty charset falls to Latin-1") << QByteArray("\xe9") << "" << "é";
        QTest::newRow("bytes invalid in named charset fall to Latin-1") << QByteArray("\xff\xff\x80") << "gb2312"
                                                                         << QString::fromLatin1("\xff\xff\x80");
        QTest::newRow("us-ascii with high byte") << QByteArray("\xe9") << "us-ascii" << "é";
    }

    void charsets()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, charset);
        QFETCH(QString, text);
        const auto named = charset == u"-" ? std::nullopt : std::optional<QString>(charset);
        QCOMPARE(orAbsent(BodyText::decode(b64url(bytes), named)), text);
    }

    void charsetParameter_data()
    {
        QTest::addColumn<QList<GmailHeader>>("headers");
        QTest::addColumn<QString>("charset");

        QTest::newRow("quoted, cut at ;") << QList<GmailHeader>{{"Content-Type", "text/html; charset=\"Windows-1252\"; format=flowed"}}
                                          << "Windows-1252";
        QTest::newRow("upper-case key, apostrophes and spaces") << QList<GmailHeader>{{"content-type", "text/plain; CHARSET= 'koi8-r' "}}
                                                                << "koi8-r";
        QTest::newRow("empty value") << QList<GmailHeader>{{"Content-Type", "text/plain; charset="}} << "";
        QTest::newRow("no parameter") << QList<GmailHeader>{{"Content-Type", "text/plain"}} << "<absent>";
        // The first header settles the answer even though it names no charset.
        QTest::newRow("only the first Content-Type counts")
            << QList<GmailHeader>{{"Content-Type", "text/plain"}, {"Content-Type", "text/plain; charset=utf-8"}} << "<absent>";
        QTest::newRow("no Content-Type") << QList<GmailHeader>{{"Subject", "charset=x"}} << "<absent>";
    }

    void charsetParameter()
    {
        QFETCH(QList<GmailHeader>, headers);
        QFETCH(QString, charset);
        GmailPart p;
        p.headers = headers;
        QCOMPARE(orAbsent(BodyText::charset(p)), charset);
    }
};

QH_TEST(BodyTextTests)
#include "BodyTextTests.moc"
