/*
 * Folds history records, in list order, into four collections. An add or a delete moves the id
 * into its own set and wipes it from the others, so an id is never both added and deleted.
 */
#include "HistoryChangeSet.h"

HistoryChangeSet::HistoryChangeSet(const QList<HistoryRecord> &records)
{
    auto added = [this](const QString &id) {
        addedIds.insert(id);
        deletedIds.remove(id);
        labelChanges.remove(id);
        refetchIds.remove(id);
    };
    auto deleted = [this](const QString &id) {
        deletedIds.insert(id);
        addedIds.remove(id);
        labelChanges.remove(id);
        refetchIds.remove(id);
    };
    auto changed = [this](const HistoryRecord::MessageRef &ref) {
        // An added or deleted id takes no label entry until a later add or delete moves it.
        if (addedIds.contains(ref.id) || deletedIds.contains(ref.id))
            return;
        // Only the message's complete list after the change is trustworthy;
        // the entry's own delta of added or removed labels is not used.
        if (ref.labelIds)
            labelChanges.insert(ref.id, *ref.labelIds);
        else
            refetchIds.insert(ref.id);
    };

    // The order within a record matters: deletes come last, so an id both added and deleted in one
    // record ends as deleted. An absent list counts as empty.
    for (const HistoryRecord &record : records) {
        for (const auto &change : record.messagesAdded.value_or(QList<HistoryRecord::Change>{}))
            added(change.message.id);
        for (const auto &change : record.labelsAdded.value_or(QList<HistoryRecord::Change>{}))
            changed(change.message);
        for (const auto &change : record.labelsRemoved.value_or(QList<HistoryRecord::Change>{}))
            changed(change.message);
        for (const auto &change : record.messagesDeleted.value_or(QList<HistoryRecord::Change>{}))
            deleted(change.message.id);
    }
}
