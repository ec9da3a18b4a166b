/*
 * Tests a set of thread ids that stores them in two ways, chosen by how the id is spelt. The first
 * test sends one id at a time in and out, the second puts look-alike ids side by side, and the
 * third intersects two sets that hold both kinds.
 */
#include "TestMain.h"

#include "database/ThreadIdSet.h"

#include <QTest>

// Gmail's ids are kept as numbers and every other id as its bytes: an id must
// come back exactly as it went in, and never be taken for another that
// spells the same number.
class ThreadIdSetTests : public QObject {
    Q_OBJECT
private slots:
    void idsComeBackAsTheyWentIn_data()
    {
        QTest::addColumn<QByteArray>("id");
        QTest::newRow("gmail") << QByteArray("165cb2d050b00000");
        // The number alone is 1, so the zeros have to come back to make sixteen digits again.
        QTest::newRow("leading zeros") << QByteArray("0000000000000001");
        QTest::newRow("all bits") << QByteArray("ffffffffffffffff");
        QTest::newRow("upper-case hex") << QByteArray("165CB2D050B00000");
        QTest::newRow("shorter") << QByteArray("1");
        // Seventeen digits with the same value as the first row: the length has to tell them
        // apart.
        QTest::newRow("longer") << QByteArray("0165cb2d050b00000");
        QTest::newRow("not hex") << QByteArray("thread-1");
        QTest::newRow("non-ASCII") << QByteArray("f\xc3\xa4\xc3\xa4");
        QTest::newRow("empty") << QByteArray("");
    }

    void idsComeBackAsTheyWentIn()
    {
        QFETCH(QByteArray, id);
        ThreadIdSet set;
        set.insert(id);
        // The second insert must change nothing: the size stays 1 and a single remove() empties
        // the set.
        set.insert(id);
        QCOMPARE(set.size(), 1);
        QVERIFY(set.contains(id));
        QCOMPARE(set.ids(), QStringList{QString::fromUtf8(id)});
        set.remove(id);
        QVERIFY(set.isEmpty());
        QVERIFY(!set.contains(id));
    }

    void idsThatSpellTheSameNumberStayApart()
    {
        ThreadIdSet set;
        set.insert("00000000000000ab");
        QVERIFY(!set.contains("ab"));
        QVERIFY(!set.contains("00000000000000AB"));
        set.insert("ab");
        set.insert("00000000000000AB");
        QCOMPARE(set.size(), 3);
        QStringList ids = set.ids();
        ids.sort();
        QCOMPARE(ids, (QStringList{"00000000000000AB", "00000000000000ab", "ab"}));
    }

    void intersectionKeepsWhatBothHold()
    {
        ThreadIdSet a;
        ThreadIdSet b;
        // Besides one shared id of each kind, both sets hold a sixteen-digit id and a short id of
        // their own.
        for (const char *id : {"165cb2d050b00000", "165cb2d050b00001", "x1", "x2"})
            a.insert(id);
        for (const char *id : {"165cb2d050b00001", "165cb2d050b00002", "x2", "x3"})
            b.insert(id);
        a.intersect(b);
        QStringList ids = a.ids();
        ids.sort();
        QCOMPARE(ids, (QStringList{"165cb2d050b00001", "x2"}));
    }
};

QH_TEST(ThreadIdSetTests)
#include "ThreadIdSetTests.moc"
