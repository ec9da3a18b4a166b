/*
 * Checks how a HistoryChangeSet folds a page of history into added ids, deleted ids, label changes
 * and ids to fetch again. page() builds the records from a compact text, the constructor folds
 * them, and sorted() and describe() put the unordered results into a fixed order for comparing. A
 * data row holds one history with its four expected results, and one test body serves them all.
 */
#include "TestMain.h"
#include "TestSupport.h"

#include "sync/HistoryChangeSet.h"

#include <QTest>

namespace {

// A page of history written compactly: records are separated by "|", entries
// by spaces. "+m" adds m, "-m" deletes m, "~m" changes m's labels without a
// list, "~m=A,B" with the complete list A,B (as a labels-added entry), "^m=A"
// the same as a labels-removed entry.
QList<HistoryRecord> page(const QString &text)
{
    QList<HistoryRecord> records;
    int n = 0;
    for (const QString &recordText : text.split(u'|', Qt::SkipEmptyParts)) {
        HistoryRecord record;
        // Record ids count up from 1 in the order of the text, which is the order the fold has to
        // follow.
        record.id = QString::number(++n);
        for (const QString &entry : recordText.split(u' ', Qt::SkipEmptyParts)) {
            HistoryRecord::Change change;
            const QChar kind = entry.at(0);
            const QString rest = entry.mid(1);
            // Without "=" eq is -1 and the message's labelIds stay untouched. With "~a=" eq is
            // found and SkipEmptyParts leaves an empty list, which is still a list. That
            // difference decides between a refetch and a label change.
            const qsizetype eq = rest.indexOf(u'=');
            change.message.id = eq < 0 ? rest : rest.left(eq);
            if (eq >= 0) {
                change.message.labelIds = rest.mid(eq + 1).split(u',', Qt::SkipEmptyParts);
                // The entry's own delta must not matter.
                change.labelIds = QStringList{QStringLiteral("DELTA")};
            }
            // A list stays unset until its first entry, so a record holds just the kinds of change
            // that its text names.
            auto append = [&](std::optional<QList<HistoryRecord::Change>> &list) {
                if (!list)
                    list.emplace();
                list->append(change);
            };
            // Entries go into a separate list for each kind, so the order between kinds is lost
            // within a record: "-a +a" and "+a -a" build the same record.
            if (kind == u'+')
                append(record.messagesAdded);
            else if (kind == u'-')
                append(record.messagesDeleted);
            else if (kind == u'~')
                append(record.labelsAdded);
            else if (kind == u'^')
                append(record.labelsRemoved);
        }
        records.append(record);
    }
    return records;
}

// A QSet has no fixed iteration order, so its ids are sorted before they are compared with a list.
QStringList sorted(const QSet<QString> &set)
{
    QStringList list(set.begin(), set.end());
    list.sort();
    return list;
}

// Joins the hash into one sorted line: b with X and a with INBOX and UNREAD give "a=INBOX,UNREAD
// b=X", and an empty list gives "a=".
QString describe(const QHash<QString, QStringList> &changes)
{
    QStringList parts;
    for (auto it = changes.begin(); it != changes.end(); ++it)
        parts << it.key() + u'=' + it.value().join(u',');
    parts.sort();
    return parts.join(u' ');
}

} // namespace

class HistoryChangeSetTests : public QObject {
    Q_OBJECT
private slots:
    void foldsRecordsInOrder_data()
    {
        QTest::addColumn<QString>("history");
        QTest::addColumn<QStringList>("added");
        QTest::addColumn<QStringList>("deleted");
        QTest::addColumn<QString>("labelChanges");
        QTest::addColumn<QStringList>("refetch");

        QTest::newRow("empty page") << "" << QStringList{} << QStringList{} << "" << QStringList{};
        QTest::newRow("add then delete in later record") << "+a|-a" << QStringList{} << QStringList{"a"} << ""
                                                         << QStringList{};
        QTest::newRow("delete then add revives") << "-a|+a" << QStringList{"a"} << QStringList{} << ""
                                                 << QStringList{};
        // The text names the delete first, yet the record cannot show that order. The fold takes
        // the delete as the last word.
        QTest::newRow("delete wins within one record") << "-a +a" << QStringList{} << QStringList{"a"} << ""
                                                       << QStringList{};
        QTest::newRow("label change with list") << "~a=INBOX,UNREAD" << QStringList{} << QStringList{}
                                                << "a=INBOX,UNREAD" << QStringList{};
        // A list is complete, so the later one replaces the earlier one and UNREAD goes away
        // instead of being merged.
        QTest::newRow("later list replaces earlier") << "~a=INBOX,UNREAD|^a=INBOX" << QStringList{} << QStringList{}
                                                     << "a=INBOX" << QStringList{};
        // The removed entry is written first and still gives the result, because a record's
        // labels-removed list is applied after its labels-added list.
        QTest::newRow("labels removed follow labels added in a record")
            << "^a=X ~a=Y" << QStringList{} << QStringList{} << "a=X" << QStringList{};
        QTest::newRow("label change without list refetches") << "~a" << QStringList{} << QStringList{} << ""
                                                             << QStringList{"a"};
        // The list from the first record is kept, and the second record, which tells nothing about
        // the labels after it, also asks for a refetch.
        QTest::newRow("with and without list keeps both") << "~a=STARRED|^a" << QStringList{} << QStringList{}
                                                          << "a=STARRED" << QStringList{"a"};
        QTest::newRow("label change of an added message ignored") << "+a|~a=INBOX|~a" << QStringList{"a"}
                                                                  << QStringList{} << "" << QStringList{};
        QTest::newRow("label change of a deleted message ignored") << "-a|~a=INBOX" << QStringList{}
                                                                   << QStringList{"a"} << "" << QStringList{};
        QTest::newRow("add clears earlier label changes") << "~a=INBOX|~a|+a" << QStringList{"a"} << QStringList{}
                                                          << "" << QStringList{};
        QTest::newRow("delete clears earlier label changes") << "~a=INBOX|~a|-a" << QStringList{} << QStringList{"a"}
                                                             << "" << QStringList{};
        QTest::newRow("label change in the same record as its add ignored")
            << "+a ~a=INBOX" << QStringList{"a"} << QStringList{} << "" << QStringList{};
        // Message e is added in the second record and deleted in the third, so it counts as
        // deleted. Message f is added in the same record that deletes e and stays added.
        QTest::newRow("several messages") << "+a ~b=INBOX|-c ~d|+e|-e +f" << QStringList{"a", "f"}
                                          << QStringList{"c", "e"} << "b=INBOX" << QStringList{"d"};
        // An empty list says that the message has no labels left. It must come out as "a=" and not
        // as a refetch.
        QTest::newRow("empty complete list is a list") << "~a=" << QStringList{} << QStringList{} << "a="
                                                       << QStringList{};
    }

    void foldsRecordsInOrder()
    {
        QFETCH(QString, history);
        QFETCH(QStringList, added);
        QFETCH(QStringList, deleted);
        QFETCH(QString, labelChanges);
        QFETCH(QStringList, refetch);

        const HistoryChangeSet set(page(history));
        QCOMPARE(sorted(set.addedIds), added);
        QCOMPARE(sorted(set.deletedIds), deleted);
        QCOMPARE(describe(set.labelChanges), labelChanges);
        QCOMPARE(sorted(set.refetchIds), refetch);
        // Checked for each row besides its own lists: an id in both sets would have to be fetched
        // and removed at once.
        for (const QString &id : set.addedIds)
            QVERIFY(!set.deletedIds.contains(id));
    }
};

QH_TEST(HistoryChangeSetTests)
#include "HistoryChangeSetTests.moc"
