/*
 * Sends generated mail through the application's own reading path: each JSON message is written as
 * compact bytes, decoded into the wire type and parsed into a record, which is then checked
 * against the JSON and the generator. Attachment ids from the parsed record are handed back to the
 * generator to compare sizes. Many checks run only if a message has a certain feature, so counters
 * kept during the pass prove at the end that those features occurred.
 */
#include "TestMain.h"
#include "TestSupport.h"

#include "MessageGenerator.h"
#include "message/GmailDTO.h"
#include "database/GmailParser.h"

#include <QJsonDocument>

// The generated mailbox is only useful when the application reads it the way
// it reads Gmail's own mail: strict wire decoding, bodies, inline images and
// attachments as the parser sees them.
class GeneratedMailParsesTests : public QObject {
    Q_OBJECT
private slots:
    void everyGeneratedMessageDecodesAndParses_data()
    {
        QTest::addColumn<quint64>("seed");
        QTest::newRow("seed 1") << quint64(1);
        QTest::newRow("seed 77") << quint64(77);
    }

    void everyGeneratedMessageDecodesAndParses()
    {
        QFETCH(quint64, seed);
        MessageGenerator gen(seed, 2500);
        int inlineImages = 0, files = 0, latin = 0, trimmed = 0;
        while (!gen.atEnd()) {
            const QJsonObject json = gen.next();
            const GmailMessage wire = Wire::decode<GmailMessage>(QJsonDocument(json).toJson(QJsonDocument::Compact));
            const ParsedMessage parsed = GmailParser::parse(wire);
            const MessageRecord &m = parsed.message;
            const QString id = m.id;
            QVERIFY2(m.bodyPlain.has_value() || m.bodyHtml.has_value(), qPrintable(id));
            QVERIFY2(m.fromEmail.has_value() && m.fromEmail->contains(u'@'), qPrintable(id));
            QVERIFY(m.internalDate > 0);
            QVERIFY(m.subject.has_value());
            QVERIFY(m.rfcMessageId.has_value());
            // The flag must match in both directions: set when the JSON has quoteTrim and clear
            // when it does not.
            QCOMPARE(m.quoteChecked, json.contains(QStringLiteral("quoteTrim")));
            if (m.bodyTrimmed) {
                ++trimmed;
                QVERIFY(!m.bodyTrimmed->contains(QLatin1String("wrote:")));
            }
            if (m.bodyHtml) {
                // Every image the HTML shows is reachable through the inline-image scheme.
                QVERIFY2(!m.bodyHtml->contains(QLatin1String("src=\"cid:")), qPrintable(id));
            }
            if (m.bodyPlain) {
                // U+FFFD is what a decoder puts in place of bytes it cannot read, so finding it
                // means the charset was handled wrongly.
                QVERIFY2(!m.bodyPlain->contains(QChar(0xFFFD)), qPrintable(id));
                if (m.bodyPlain->contains(QStringLiteral("Grüße")) || m.bodyPlain->contains(QStringLiteral("café")))
                    ++latin;
            }
            // Inline images do not count as attachments of the message: one that has nothing else
            // must report hasAttachments as false.
            bool ownFile = false;
            for (const AttachmentRecord &a : parsed.attachments) {
                const auto content = MessageGenerator::attachmentContent(a.attachmentId);
                QVERIFY2(content.has_value(), qPrintable(a.attachmentId));
                QCOMPARE(qint64(content->size()), a.sizeBytes);
                if (a.isInline) {
                    ++inlineImages;
                    QVERIFY(a.contentId.has_value());
                    // The message id is part of the rewritten image address, so the HTML must name
                    // this very message.
                    QVERIFY(m.bodyHtml && m.bodyHtml->contains(QStringLiteral("quernhold-cid://") + id + u'/'));
                } else {
                    ++files;
                    ownFile = true;
                }
            }
            QCOMPARE(m.hasAttachments, ownFile);
        }
        // Without these minimums, a mailbox lacking images, files, accented text or trimmed quotes
        // would pass with its checks never run.
        QVERIFY(inlineImages > 20);
        QVERIFY(files > 20);
        QVERIFY(latin > 5);
        QVERIFY(trimmed > 20);
    }
};

QH_TEST(GeneratedMailParsesTests)
#include "GeneratedMailParsesTests.moc"
