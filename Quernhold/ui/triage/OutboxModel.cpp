/*
 * Turns the store's unsent drafts into rows and carries a row's action back to the store.
 * refresh() runs on the store's unsent and online signals, on a minute tick and when a send hold
 * ends; it words each draft with state() and merges the result into rows_ by draft id. The actions
 * find the draft again through draftAt() and check what the row offers before they call the store.
 * They don't edit rows_ themselves: a row changes when refresh() next reads the store.
 */
#include "OutboxModel.h"

#include "message/EmailAddress.h"
#include "store/MailStore.h"
#include "store/RowDiff.h"
#include "timephrases/ReminderLabels.h"

#include <QTimeZone>

#include <cmath>

namespace {

// An absent error and an empty one read the same, so a line such as "Not sent: " doesn't end bare.
QString errorText(const DraftRecord &draft)
{
    return draft.error && !draft.error->isEmpty() ? *draft.error : OutboxModel::tr("unknown error");
}

} // namespace

OutboxModel::RowState OutboxModel::state(const DraftRecord &draft, const QDateTime &now, const Calendar &calendar,
                                         bool canSend)
{
    using Status = DraftRecord::Status;
    RowState s;
    QStringList names;
    for (const EmailAddress &address : EmailAddress::parseList(draft.toRecipients))
        names.append(address.displayName());
    s.recipients = names.isEmpty() ? tr("(No recipients)") : names.join(QStringLiteral(", "));
    s.subject = draft.subject.isEmpty() ? tr("(No subject)") : draft.subject;
    // Decided apart from the switch: a scheduled draft with a sync problem is marked as one and
    // still shows its clock.
    s.isProblem = draft.status == Status::failed || draft.hasSyncProblem();
    const RowState::Button edit{QStringLiteral("edit"), tr("Edit")};
    switch (draft.status) {
    case Status::editing:
        s.symbol = QStringLiteral("exclamationmark.triangle.fill");
        s.status = tr("Draft not saved to Gmail: ") + errorText(draft);
        s.buttons = {{QStringLiteral("sync"), tr("Try Again")}, edit};
        s.hasDiscard = true;
        s.editsOnDoubleClick = true;
        break;
    case Status::queued:
        s.symbol = QStringLiteral("paperplane");
        s.hasDiscard = true;
        // Only a draft not yet tried can offer Undo. After a failed attempt the row gives the last
        // error, if there is one, and Discard is the only way to stop it.
        if (draft.attempts == 0) {
            s.status = tr("Sending in a moment");
            // A draft due now (Try Again, Send Now) is taken by the sender at
            // once: an Undo offered then could only sound the alert while the
            // message goes out.
            if (!canSend || draft.nextAttemptAt > double(now.toMSecsSinceEpoch()) / 1000)
                s.buttons = {{QStringLiteral("undo"), tr("Undo")}};
        } else {
            s.status = tr("Trying again soon");
            if (draft.error && !draft.error->isEmpty())
                s.status += QStringLiteral(": ") + *draft.error;
        }
        break;
    // Buttons, discard and double click keep their empty defaults: nothing is offered while the
    // message is on its way.
    case Status::sending:
        s.symbol = QStringLiteral("paperplane");
        s.status = tr("Sending…");
        break;
    // The braces are needed: without them the later case labels would jump over the initialisation
    // of "at", which C++ rejects.
    case Status::scheduled: {
        s.symbol = QStringLiteral("clock");
        const QDateTime at = QDateTime::fromMSecsSinceEpoch(qint64(draft.sendAt.value_or(0) * 1000), QTimeZone::utc());
        s.status = tr("Scheduled for ") + reminderLabel(at, now, calendar);
        if (!draft.cloudScheduled)
            s.status += tr(" · saving to the cloud");
        s.buttons = {{QStringLiteral("sendNow"), tr("Send Now")}, edit};
        s.hasDiscard = true;
        s.editsOnDoubleClick = true;
        break;
    }
    case Status::failed:
        s.symbol = QStringLiteral("exclamationmark.triangle.fill");
        s.status = tr("Not sent: ") + errorText(draft);
        s.buttons = {{QStringLiteral("retry"), tr("Try Again")}, edit};
        s.hasDiscard = true;
        s.editsOnDoubleClick = true;
        break;
    // Only the deletion can be tried again. Edit and Discard are left out because the draft has
    // already been given up.
    case Status::discarded:
        s.symbol = QStringLiteral("exclamationmark.triangle.fill");
        s.status = tr("Draft not deleted from Gmail: ") + errorText(draft);
        s.buttons = {{QStringLiteral("discardAgain"), tr("Try Again")}};
        break;
    }
    return s;
}

OutboxModel::OutboxModel(QObject *parent) : QAbstractListModel(parent)
{
    // Scheduled times are worded against today ("tomorrow at 9:00 AM").
    tick_.setInterval(60 * 1000);
    connect(&tick_, &QTimer::timeout, this, &OutboxModel::refresh);
    // Aimed at one moment, not a rhythm; refresh() sets it again for the next hold.
    holdEnd_.setSingleShot(true);
    connect(&holdEnd_, &QTimer::timeout, this, &OutboxModel::refresh);
}

int OutboxModel::rowCount(const QModelIndex &parent) const
{
    // A flat list: a valid parent is a row, and rows have no children.
    return parent.isValid() ? 0 : int(rows_.size());
}

QVariant OutboxModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rows_.size())
        return {};
    const Row &row = rows_[index.row()];
    switch (role) {
    case IdRole:
        return row.id;
    case SymbolRole:
        return row.state.symbol;
    case Qt::DisplayRole:
    case RecipientsRole:
        return row.state.recipients;
    case SubjectRole:
        return row.state.subject;
    case StatusRole:
        return row.state.status;
    case IsProblemRole:
        return row.state.isProblem;
    // QML receives each button as a map. Its "action" is the string the view passes back to act(),
    // its "title" the text to show.
    case ButtonsRole: {
        QVariantList buttons;
        for (const RowState::Button &button : row.state.buttons)
            buttons.append(
                QVariantMap{{QStringLiteral("action"), button.action}, {QStringLiteral("title"), button.title}});
        return buttons;
    }
    case HasDiscardRole:
        return row.state.hasDiscard;
    case EditsOnDoubleClickRole:
        return row.state.editsOnDoubleClick;
    default:
        return {};
    }
}

QHash<int, QByteArray> OutboxModel::roleNames() const
{
    return {{IdRole, "draftId"},      {SymbolRole, "symbol"},         {RecipientsRole, "recipients"},
            {SubjectRole, "subject"}, {StatusRole, "status"},         {IsProblemRole, "isProblem"},
            {ButtonsRole, "buttons"}, {HasDiscardRole, "hasDiscard"}, {EditsOnDoubleClickRole, "editsOnDoubleClick"}};
}

void OutboxModel::setStore(MailStore *store)
{
    if (store_ == store)
        return;
    disconnect(unsentConnection_);
    disconnect(onlineConnection_);
    store_ = store;
    if (store) {
        unsentConnection_ = connect(store, &MailStore::unsentChanged, this, &OutboxModel::refresh);
        onlineConnection_ = connect(store, &MailStore::isOnlineChanged, this, &OutboxModel::refresh);
        tick_.start();
    } else {
        tick_.stop();
    }
    emit storeChanged();
    // With the store gone, this empties the rows and stops holdEnd_, which is not stopped above.
    refresh();
}

void OutboxModel::refresh()
{
    QList<Row> next;
    // The hold it was set for may have been undone or moved, so it is armed again below only if a
    // hold is still running.
    holdEnd_.stop();
    if (store_) {
        const QDateTime now = store_->now();
        const double nowSeconds = double(now.toMSecsSinceEpoch()) / 1000;
        const Calendar calendar = store_->calendar();
        const bool canSend = store_->isOnline();
        // The earliest end among the holds still running. While online, state() offers Undo as
        // long as nextAttemptAt is later than now, so the timer is set 1 ms past that end. With
        // now at 994.5 s and holds ending at 1000 s and 1020 s, it runs ceil(5500) + 1 = 5501 ms.
        std::optional<double> nextHoldEnd;
        next.reserve(store_->unsent().size());
        for (const DraftRecord &draft : store_->unsent()) {
            next.append({draft.id, state(draft, now, calendar, canSend)});
            if (draft.status == DraftRecord::Status::queued && draft.attempts == 0 && draft.nextAttemptAt > nowSeconds)
                nextHoldEnd = std::min(nextHoldEnd.value_or(draft.nextAttemptAt), draft.nextAttemptAt);
        }
        // A hold beyond the minute tick is looked at again by the tick (and a
        // time far off would not fit the timer).
        if (nextHoldEnd)
            holdEnd_.start(int(std::min(std::ceil((*nextHoldEnd - nowSeconds) * 1000) + 1, 60'000.0)));
    }
    const qsizetype before = rows_.size();
    // The trailing underscore matters: "signals" is a Qt macro and can't name a variable here.
    RowSignals<OutboxModel> signals_{*this};
    // Rows are paired by draft id, so a draft whose wording changed counts as the same row and not
    // as a new one.
    applyRowDiff(rows_, next, signals_, [](const Row &row) { return row.id; });
    if (rows_.size() != before)
        emit countChanged();
}

// Goes from the row number to its id and then to the store's list, since that list may have
// changed since the rows were built. A result also proves that the row number is in range, which
// the callers rely on when they index rows_.
std::optional<DraftRecord> OutboxModel::draftAt(int row) const
{
    if (!store_ || row < 0 || row >= rows_.size())
        return std::nullopt;
    for (const DraftRecord &draft : store_->unsent()) {
        if (draft.id == rows_[row].id)
            return draft;
    }
    return std::nullopt;
}

void OutboxModel::edit(const DraftRecord &draft)
{
    using Status = DraftRecord::Status;
    // The row's own check is not enough: the draft may have moved on, for example to sending,
    // since the row was drawn. The status tested here is the store's present one.
    if (draft.status == Status::editing || draft.status == Status::scheduled || draft.status == Status::failed)
        store_->editDraftLater(draft.id);
}

void OutboxModel::act(int row, const QString &action)
{
    const std::optional<DraftRecord> draft = draftAt(row);
    if (!draft)
        return;
    // Only the buttons the row shows act: a click that lands as the row
    // changes state does nothing rather than something else.
    const RowState::Button *button = nullptr;
    for (const RowState::Button &b : rows_[row].state.buttons) {
        if (b.action == action)
            button = &b;
    }
    if (!button)
        return;
    // The names match those state() puts on its buttons; a new button needs a branch here as well,
    // or its click does nothing.
    if (action == QLatin1String("edit"))
        edit(*draft);
    else if (action == QLatin1String("sync"))
        store_->syncDraft(draft->id);
    else if (action == QLatin1String("retry"))
        store_->retrySend(draft->id);
    else if (action == QLatin1String("discardAgain"))
        store_->discardUnsent(draft->id);
    else if (action == QLatin1String("sendNow"))
        store_->sendNow(draft->id);
    else if (action == QLatin1String("undo"))
        store_->undoSendLater(draft->id);
}

void OutboxModel::discard(int row)
{
    const std::optional<DraftRecord> draft = draftAt(row);
    // The flag is the one the row shows, so a sending or discarded row ignores the call.
    if (draft && rows_[row].state.hasDiscard)
        store_->discardUnsent(draft->id);
}

void OutboxModel::doubleClick(int row)
{
    const std::optional<DraftRecord> draft = draftAt(row);
    // Two checks apply: the row's flag here, and the draft's present status inside edit().
    if (draft && rows_[row].state.editsOnDoubleClick)
        edit(*draft);
}
