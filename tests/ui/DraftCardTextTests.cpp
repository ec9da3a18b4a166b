/*
 * Checks the two texts of a draft card, both built by static functions of DraftCardModel from
 * plain values, without a model instance. The preview keeps what stands before the quoted message
 * and lays it out differently for a draft and an auto draft. The recipients line turns an address
 * header into short names. Both have a fixed text for when nothing is left to show.
 */
#include "TestMain.h"

#include "ui/list/DraftCardModel.h"

#include <QTest>

// The draft card's recipients line and the preview of the draft's own text.
class DraftCardTextTests : public QObject {
    Q_OBJECT

private slots:
    void preview_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<bool>("autoDraft");
        QTest::addColumn<QString>("preview");
        const QString quoted = QStringLiteral("First line\n\nSecond line\nOn Mon, Ann wrote:\n> old text\n> more");
        // The attribution line and what follows it are cut. The empty line between the two lines
        // leaves no extra space when they are joined.
        QTest::newRow("draft joins its lines") << quoted << false << "First line Second line";
        QTest::newRow("auto draft keeps its lines") << quoted << true << "First line\n\nSecond line";
        // Blanks before the quote mark don't hide it. The text after the quote isn't picked up
        // either, so nothing remains.
        QTest::newRow("quote first is empty") << QStringLiteral("  \t> quoted\nafter") << false << "Empty draft";
        // Starting with "On" is not enough to make a line an attribution.
        QTest::newRow("attribution without wrote")
            << QStringLiteral("Hello\nOn Monday we meet\nBye") << false << "Hello On Monday we meet Bye";
        QTest::newRow("lower-case attribution stays")
            << QStringLiteral("Hi\non Mon Ann wrote:") << false << "Hi on Mon Ann wrote:";
        // Each line loses spaces of any kind and tabs at its ends.
        QTest::newRow("trims blanks of every kind")
            << QStringLiteral("\u00a0 Hi\t\n\u2003there ") << false << "Hi there";
        QTest::newRow("empty source") << QString() << false << "Empty draft";
        QTest::newRow("auto draft keeps inner empty lines only") << QStringLiteral("\n\nReply\n\n") << true << "Reply";
    }

    void preview()
    {
        QFETCH(QString, source);
        QFETCH(bool, autoDraft);
        QFETCH(QString, preview);
        QCOMPARE(DraftCardModel::previewText(source, autoDraft), preview);
    }

    void recipients_data()
    {
        QTest::addColumn<QVariant>("to");
        QTest::addColumn<QString>("line");
        QTest::newRow("none") << QVariant() << "No recipients yet";
        QTest::newRow("blank") << QVariant(QStringLiteral("  ")) << "No recipients yet";
        // A display name wins over its address and loses its quotes; a bare address is cut at the
        // at sign.
        QTest::newRow("names and a bare address")
            << QVariant(QStringLiteral("Ann Lee <ann@example.com>, bob@example.org, \"Cy\" <cy@x.io>"))
            << "To Ann Lee, bob, Cy";
    }

    void recipients()
    {
        QFETCH(QVariant, to);
        QFETCH(QString, line);
        // An invalid variant stands for a header that is absent, which is a different input from
        // the blank string in the second row, though both give the same line.
        const std::optional<QString> text = to.isValid() ? std::optional<QString>(to.toString()) : std::nullopt;
        QCOMPARE(DraftCardModel::recipientsLine(text), line);
    }
};

QH_TEST(DraftCardTextTests)
#include "DraftCardTextTests.moc"
