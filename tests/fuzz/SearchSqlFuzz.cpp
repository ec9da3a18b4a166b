// Whatever a user types into search runs: the parsed query becomes SQL that
// the database accepts, over a small mailbox, for the page and for its count.
#include "FuzzSupport.h"

#include "database/MailDatabase.h"
#include "database/MailQueries.h"
#include "database/MailWriter.h"
#include "database/ThreadIndexer.h"

#include <QDateTime>
#include <QTemporaryDir>
#include <QTimeZone>

#include <memory>

namespace {

// Fills the mailbox on the first call and hands the same one to later calls, since both statics
// are initialised once per process. The folder is declared before the database, so it is destroyed
// after it: the database closes before its files are removed.
MailDatabase &mailbox()
{
    static QTemporaryDir dir;
    static const std::unique_ptr<MailDatabase> db = [] {
        auto opened = std::make_unique<MailDatabase>(dir.filePath(QStringLiteral("mail.sqlite")));
        QList<ParsedMessage> messages;
        const QStringList words = {QStringLiteral("invoice"), QStringLiteral("Réunion"), QStringLiteral("lunch"),
                                   QStringLiteral("quarterly report"), QStringLiteral("日本語のメール")};
        // Two consecutive messages share a thread, as i / 2 drops the remainder: m0 and m1 go to
        // t0, m18 and m19 to t9. Dates lie one day (86400000 ms) apart.
        for (int i = 0; i < 20; ++i) {
            ParsedMessage p;
            p.message.id = QStringLiteral("m%1").arg(i);
            p.message.threadId = QStringLiteral("t%1").arg(i / 2);
            p.message.internalDate = 1700000000000 + qint64(i) * 86400000;
            p.message.fromName = QStringLiteral("Sender %1").arg(i % 3);
            p.message.fromEmail = QStringLiteral("sender%1@example.com").arg(i % 3);
            p.message.toRecipients = QStringLiteral("me@example.com");
            // Subject and body take three consecutive entries of the list, wrapping at its end:
            // message 4 has entry 4 as subject and entries 0 and 1 as body.
            p.message.subject = words[i % words.size()];
            p.message.bodyPlain = words[(i + 1) % words.size()] + u' ' + words[(i + 2) % words.size()];
            p.message.snippet = p.message.bodyPlain;
            p.message.sizeBytes = 1000 * (i + 1);
            p.labelIds = i % 2 ? QStringList{QStringLiteral("INBOX"), QStringLiteral("UNREAD")}
                               : QStringList{QStringLiteral("SENT"), QStringLiteral("STARRED")};
            if (i % 4 == 0) {
                AttachmentRecord a;
                a.messageId = p.message.id;
                a.attachmentId = p.message.id + QStringLiteral("-a");
                a.filename = QStringLiteral("report-%1.pdf").arg(i);
                a.mimeType = QStringLiteral("application/pdf");
                a.sizeBytes = 50000;
                p.attachments.append(a);
                p.message.hasAttachments = true;
            }
            messages.append(p);
        }
        // What save returns goes straight into refresh in the same write, so messages and threads
        // are both in place before the first search reads them.
        opened->pool().writeBlocking([&](Database &tx) { ThreadIndexer::refresh(tx, MailWriter::save(tx, messages)); });
        return opened;
    }();
    return *db;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Fuzz::silenceLogging();
    const QString text = QString::fromUtf8(Fuzz::bytes(data, size));
    // A fixed moment keeps relative dates in the text from depending on the clock, so the same
    // input gives the same query on each run.
    const QDateTime now(QDate(2026, 3, 14), QTime(15, 9, 26), QTimeZone::utc());
    const ThreadFilter filter = ThreadFilter::search(SearchQuery::parse(text, now));
    mailbox().pool().readBlocking([&](Database &db) {
        // A database error escapes as an exception and ends the run as a finding.
        const QList<ThreadSummary> page = MailQueries::threads(db, filter, 50);
        FUZZ_CHECK(page.size() <= 50);
        FUZZ_CHECK(MailQueries::threadCount(db, filter) >= 0);
        return 0;
    });
    return 0;
}
