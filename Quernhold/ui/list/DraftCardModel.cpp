/*
 * Presents one message of the open thread as a draft card. message() finds it by ID in the store
 * and local() asks the store for the matching draft record; the getters build on these two. Where
 * a local record exists, its recipients and body come before those of the message. Lookups are
 * repeated on each read, so the card follows the store as long as changed is emitted.
 */
#include "DraftCardModel.h"

#include "ui/kit/DateLabels.h"

#include "message/EmailAddress.h"
#include "runtime/Log.h"
#include "runtime/Tasks.h"
#include "timephrases/ReminderLabels.h"

#include <QLocale>

DraftCardModel::DraftCardModel(QObject *parent) : QObject(parent) {}

void DraftCardModel::setStore(MailStore *store)
{
    if (store == store_)
        return;
    for (const auto &connection : connections_)
        disconnect(connection);
    connections_.clear();
    store_ = store;
    if (store_) {
        // The card's properties all notify through changed, so a getter that reads further store
        // state needs the matching signal in this list.
        for (auto signal : {&MailStore::openThreadChanged, &MailStore::savedDraftsChanged,
                            &MailStore::autoDraftIdsChanged, &MailStore::threadsChanged})
            connections_.append(connect(store_, signal, this, &DraftCardModel::changed));
    }
    emit changed();
}

void DraftCardModel::setMessageId(const QString &id)
{
    if (id == messageId_)
        return;
    messageId_ = id;
    emit changed();
}

void DraftCardModel::setLast(bool last)
{
    if (last == isLast_)
        return;
    isLast_ = last;
    emit changed();
}

// Returns a copy, which stays valid if the open thread changes afterwards. It is empty without a
// store, without an open thread or when no message has the ID.
std::optional<MessageDetail> DraftCardModel::message() const
{
    if (!store_ || !store_->openThread())
        return std::nullopt;
    for (const MessageDetail &each : store_->openThread()->messages) {
        if (each.message.id == messageId_)
            return each;
    }
    return std::nullopt;
}

std::optional<DraftRecord> DraftCardModel::local() const
{
    const std::optional<MessageDetail> shown = message();
    // A message can only be found through a store, so a value here, or from local(), means store_
    // can be used unchecked.
    return shown ? store_->localDraft(*shown) : std::nullopt;
}

bool DraftCardModel::isAutoDraft() const
{
    const std::optional<DraftRecord> draft = local();
    return draft && store_->autoDraftIds().contains(draft->id);
}

QString DraftCardModel::kindText() const
{
    return isAutoDraft() ? tr("Auto draft") : tr("Draft");
}

QString DraftCardModel::recipientsLine(const std::optional<QString> &to)
{
    const QList<EmailAddress> addresses = EmailAddress::parseList(to);
    // An absent field and a list that yields no address read the same.
    if (addresses.isEmpty())
        return tr("No recipients yet");
    QStringList names;
    for (const EmailAddress &address : addresses)
        names << address.displayName();
    return tr("To ") + names.join(QStringLiteral(", "));
}

QString DraftCardModel::recipients() const
{
    if (const std::optional<DraftRecord> draft = local())
        return recipientsLine(draft->toRecipients);
    const std::optional<MessageDetail> shown = message();
    return recipientsLine(shown ? shown->message.toRecipients : std::nullopt);
}

namespace {

bool isBlank(QChar c)
{
    // Spaces of every kind and tabs, never line breaks.
    return c == QLatin1Char('\t') || (c.category() == QChar::Separator_Space);
}

// Narrows a half-open range from both ends; a line of blanks only ends with start equal to end and
// gives an empty string.
QString trimBlanks(const QString &line)
{
    qsizetype start = 0, end = line.size();
    while (start < end && isBlank(line[start]))
        ++start;
    while (end > start && isBlank(line[end - 1]))
        --end;
    return line.mid(start, end - start);
}

} // namespace

QString DraftCardModel::previewText(const QString &source, bool autoDraft)
{
    // An auto draft needs its empty pieces to keep paragraphs apart; the other kind is joined with
    // spaces, where they would only add gaps.
    const QStringList pieces = source.split(QLatin1Char('\n'), autoDraft ? Qt::KeepEmptyParts : Qt::SkipEmptyParts);
    QStringList kept;
    for (const QString &piece : pieces) {
        const QString line = trimBlanks(piece);
        // The first quoted line or reply header ends the preview, and whatever follows is dropped.
        // "Hi", an empty line, "See you", then "On Monday Ann wrote:" gives "Hi See you" for a
        // draft, while an auto draft keeps the line breaks.
        if (line.startsWith(QLatin1Char('>'))
            || (line.startsWith(QStringLiteral("On ")) && line.endsWith(QStringLiteral("wrote:"))))
            break;
        kept << line;
    }
    // The final trim removes empty lines that an auto draft kept at its start or end.
    const QString text = kept.join(autoDraft ? QStringLiteral("\n") : QStringLiteral(" ")).trimmed();
    return text.isEmpty() ? tr("Empty draft") : text;
}

QString DraftCardModel::preview() const
{
    const std::optional<MessageDetail> shown = message();
    std::optional<QString> source;
    if (const std::optional<DraftRecord> draft = local()) {
        // If the record cannot be turned into an editable draft, source stays unset and the
        // message's text is used below.
        if (const std::optional<ComposeDraft> editable = ComposeDraft::fromRecord(*draft))
            source = editable->body;
    }
    if (!source && shown) {
        const MessageRecord &record = shown->message;
        // Chosen by presence, not content: an empty but present trimmed body still wins over the
        // plain body and the snippet.
        source = record.bodyTrimmed ? record.bodyTrimmed : record.bodyPlain ? record.bodyPlain : record.snippet;
    }
    return previewText(source.value_or(QString()), isAutoDraft());
}

bool DraftCardModel::isScheduled() const
{
    const std::optional<DraftRecord> draft = local();
    // Requiring sendAt here lets timeText() dereference it without a check of its own.
    return draft && draft->status == DraftRecord::Status::scheduled && draft->sendAt;
}

QString DraftCardModel::timeText() const
{
    const DateLabels::Context at = DateLabels::Context::current();
    // Tested before the auto draft case, so a scheduled auto draft still shows when it sends.
    if (isScheduled()) {
        const Calendar calendar(QString::fromLatin1(at.zone.id()), QString::fromLatin1(at.locale));
        // sendAt is in seconds and Qt wants milliseconds, so 1.5 becomes 1500; internalDate below
        // is passed on unscaled.
        const QDateTime sendAt = QDateTime::fromMSecsSinceEpoch(qint64(*local()->sendAt * 1000.0), at.zone);
        return tr("Sends ") + reminderLabel(sendAt, at.now, calendar);
    }
    if (isAutoDraft())
        return {};
    const std::optional<MessageDetail> shown = message();
    if (!shown)
        return {};
    return DateLabels::messageLabel(QDateTime::fromMSecsSinceEpoch(shown->message.internalDate, at.zone), at);
}

bool DraftCardModel::showsDiscard() const
{
    const std::optional<MessageDetail> shown = message();
    // Hidden when the thread holds nothing but drafts.
    return shown && !store_->isDraftOnly(shown->message.threadId);
}

QString DraftCardModel::hint() const
{
    if (isAutoDraft())
        return isLast_ ? tr("Change or send") : tr("Click to change or send");
    return isLast_ ? tr("Continue writing") : tr("Click to continue writing");
}

void DraftCardModel::edit()
{
    const std::optional<MessageDetail> shown = message();
    // editDraft() returns a task, which is started detached so that the click handler does not
    // wait for it.
    if (shown)
        spawnDetached(store_->editDraft(*shown), Log::outbox(), QStringLiteral("editing a draft"));
}

void DraftCardModel::discard()
{
    if (const std::optional<MessageDetail> shown = message())
        store_->discardDraft(*shown);
}
