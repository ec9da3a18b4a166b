/*
 * Works out the screen's texts and button as one plain value and publishes it only when it differs
 * from the last. setStore() ties four store signals and the minute tick to refresh(), which hands
 * the store's current figures to the static content(); that in turn asks remaining() for the
 * category to offer. showRemaining() acts on the result kept in content_, so the button opens the
 * category it names.
 */
#include "InboxZeroModel.h"

#include "store/MailStore.h"
#include "timephrases/ReminderLabels.h"

#include <QLocale>
#include <QTimeZone>

QString InboxZeroModel::categoryName(InboxCategory category)
{
    QString name = category.rawValue();
    if (!name.isEmpty())
        name[0] = name[0].toUpper();
    return name;
}

std::optional<InboxZeroModel::Remaining> InboxZeroModel::remaining(const MailboxCounts &counts, InboxCategory current)
{
    // The count table is a hash: walking it would make ties fall anywhere.
    std::optional<Remaining> best;
    for (const InboxCategory category : InboxCategory::allCases()) {
        // A category missing from the table counts as 0 and is passed over below.
        const qint64 count = counts.categoryTotal.value(category, 0);
        if (category == current || count <= 0)
            continue;
        // Strictly greater, so a later tie loses: met in the order Social 4, Updates 7, Forums 7,
        // the result is Updates.
        if (!best || count > best->count)
            best = Remaining{category, count};
    }
    return best;
}

InboxZeroModel::Content InboxZeroModel::content(const MailboxCounts &counts, InboxCategory current, int doneToday,
                                                const QDateTime &now, const Calendar &calendar)
{
    const QLocale locale;
    Content c;
    if (counts.inboxTotal > 0) {
        c.title = tr("All done in %1").arg(categoryName(current));
        c.message = tr("Nothing left to read here.");
        // May be absent even though the inbox still holds mail; buttonTitle then stays empty and
        // hasButton() is false.
        c.remaining = remaining(counts, current);
        if (c.remaining)
            c.buttonTitle =
                tr("%1 in %2").arg(locale.toString(c.remaining->count), categoryName(c.remaining->category));
    } else {
        c.title = tr("Inbox zero");
        c.message = tr("Nothing needs you right now.");
    }
    QStringList details;
    if (doneToday >= 1)
        details.append(tr("%1 done today").arg(locale.toString(doneToday)));
    if (counts.nextReminderAt) {
        // The store's time is in seconds with a fraction, Qt's in whole milliseconds: 1.5 becomes
        // 1500.
        const QDateTime at = QDateTime::fromMSecsSinceEpoch(qint64(*counts.nextReminderAt * 1000), QTimeZone::utc());
        details.append(tr("Next reminder %1").arg(reminderLabel(at, now, calendar)));
    }
    c.details = details.join(QStringLiteral("  ·  "));
    return c;
}

InboxZeroModel::InboxZeroModel(QObject *parent) : QObject(parent)
{
    // Relative days and the done counter change at midnight, not only when
    // the store writes; a minute is as late as either may be.
    tick_.setInterval(60 * 1000);
    connect(&tick_, &QTimer::timeout, this, &InboxZeroModel::refresh);
}

void InboxZeroModel::setStore(MailStore *store)
{
    if (store_ == store)
        return;
    // Without this the previous store would go on triggering refreshes here.
    for (const QMetaObject::Connection &connection : std::as_const(connections_))
        disconnect(connection);
    connections_.clear();
    store_ = store;
    if (store) {
        connections_ = {connect(store, &MailStore::countsChanged, this, &InboxZeroModel::refresh),
                        connect(store, &MailStore::categoryChanged, this, &InboxZeroModel::refresh),
                        connect(store, &MailStore::doneCountChanged, this, &InboxZeroModel::refresh),
                        connect(store, &MailStore::doneDayChanged, this, &InboxZeroModel::refresh)};
        tick_.start();
    } else {
        tick_.stop();
    }
    emit storeChanged();
    refresh();
}

void InboxZeroModel::refresh()
{
    // With no store the content stays at its defaults: empty texts and no button.
    Content next;
    if (store_)
        next = content(store_->counts(), store_->category(), store_->doneToday(), store_->now(), store_->calendar());
    // Most minute ticks change no wording; stopping here spares the view a needless update.
    if (next == content_)
        return;
    content_ = std::move(next);
    emit contentChanged();
}

void InboxZeroModel::showRemaining()
{
    if (store_ && content_.remaining)
        store_->setCategory(content_.remaining->category);
}
