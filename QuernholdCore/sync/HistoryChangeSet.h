#pragma once

#include "message/GmailDTO.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

// What one page of Gmail history means for the local copy, folded record by
// record so that later records override earlier ones: a delete wins over
// anything before it, and an add after a delete revives the message.
struct HistoryChangeSet {
    // Added in the window and not deleted after.
    QSet<QString> addedIds;
    // Deleted in the window and not added again after.
    QSet<QString> deletedIds;
    // The complete new label list, for label changes that carried it.
    QHash<QString, QStringList> labelChanges;
    // Labels changed without a complete list: the message is fetched again.
    QSet<QString> refetchIds;

    HistoryChangeSet() = default;
    explicit HistoryChangeSet(const QList<HistoryRecord> &records);
};
