#pragma once

#include "cloud/KestrovaDTO.h"
#include "database/Records.h"
#include "sqlite/Database.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// A Gmail label as the smart-label settings show it: its smart-label row, if
// any, and how many messages that row's classifications labelled.
struct SmartLabel {
    QString labelId;
    QString name;
    QString description;  // empty without a smart-label row
    bool isEnabled = false;
    bool isSmart = false; // a smart-label row exists, enabled or not
    std::optional<QString> backgroundColor;
    qint64 appliedCount = 0;

    bool operator==(const SmartLabel &) const = default;
};
size_t qHash(const SmartLabel &label, size_t seed = 0);

// What a dry run of a label description over recent inbox mail would do.
struct SmartLabelTest {
    struct Match {
        QString threadId;
        QString subject;
        QString from;
        double probability = 0;
        QDateTime date;

        bool operator==(const Match &) const = default;
    };

    qint64 checked = 0;
    QList<Match> matches;

    bool operator==(const SmartLabelTest &) const = default;
};
size_t qHash(const SmartLabelTest::Match &match, size_t seed = 0);
size_t qHash(const SmartLabelTest &test, size_t seed = 0);

// Which existing inbox conversations a backfill covers.
struct InboxScope {
    enum class Kind { recent, all };
    Kind kind = Kind::all;
    qint64 count = 0; // recent only

    static InboxScope recent(qint64 n) { return InboxScope{Kind::recent, n}; }
    static InboxScope all() { return InboxScope{Kind::all, 0}; }
    bool operator==(const InboxScope &) const = default;
};
size_t qHash(const InboxScope &scope, size_t seed = 0);

// A message still to classify, with the enabled smart labels that have not
// judged it yet (in the order the database produced them).
struct ClassificationCandidate {
    MessageRecord message;
    QStringList pendingLabelIds;
};

// The smart-label reads of an account's database. They only read, inside the
// caller's read or write transaction, and pass database errors on unchanged.
namespace MailQueries {

// Joins label ids inside one text column: the unit separator U+001F.
inline const QString idSeparator = QString(QChar(0x1F));

// A sender as the assistants send it: "Name <address>" (an absent address
// empty) when there is a name, else the address, else empty.
QString senderText(const std::optional<QString> &name, const std::optional<QString> &email);

// Every label with a smart-label row, enabled or not, by name without regard
// to case.
QList<SmartLabel> smartLabels(Database &db);
// The user's labels Gmail lists, plus any hidden user label that is smart.
QList<SmartLabel> labelSettings(Database &db);
// The number of messages and the newest message date (ms), both 0 without
// any: the part of the assistants' wake-up values that new mail changes.
QList<qint64> messageTotals(Database &db);
// What wakes the classifier: messages, newest message date (ms), smart
// labels, enabled ones, newest creation time (whole seconds).
QList<qint64> classificationTrigger(Database &db);
// New inbox mail still to classify, newest first.
QList<ClassificationCandidate> classificationCandidates(Database &db, qint64 limit);
// Existing inbox conversations still to classify (the newest eligible message
// of each), newest conversation first.
QList<ClassificationCandidate> inboxCandidates(Database &db, const InboxScope &scope, qint64 limit);
qint64 inboxPendingCount(Database &db, const InboxScope &scope);
// The newest eligible message of each of the newest inbox conversations.
QList<MessageRecord> recentInboxMessages(Database &db, qint64 limit);

// The body of a label-suggestion request, without a wish.
LabelSuggestionInput suggestionInput(Database &db);

} // namespace MailQueries
