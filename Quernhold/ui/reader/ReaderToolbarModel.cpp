/*
 * Answers the toolbar's questions from two inputs: the mail store and a copy of the open
 * conversation. The getters keep nothing of their own; they work out their value on each read, so
 * a single changed() signal makes the view read them all again. That signal comes from setStore(),
 * from setDetail() and from the store's own signals that setStore() forwards. The actions go the
 * other way: they check that their inputs are there and then call the store, whose change signals
 * bring the result back. Without a store or a conversation the getters give neutral values and the
 * actions do nothing.
 */
#include "ReaderToolbarModel.h"

#include "ReaderTexts.h"

#include "store/MailStore.h"
#include "ui/kit/KeyForms.h"

#include <QLocale>
#include <QTimeZone>
#include <QVariantMap>
#include <QWindow>

namespace {

// "Title (key)" with the key in the Linux form ("⇧⌘R" reads "Ctrl+Shift+R").
QString help(const char *title, const QString &keys)
{
    // With the title "Reply All" and the keys "⇧⌘R" the result is "Reply All (Ctrl+Shift+R)".
    return QString::fromUtf8(title) + QStringLiteral(" (") + KeyForms::textFromSymbols(keys) + u')';
}

} // namespace

ReaderToolbarModel::ReaderToolbarModel(QObject *parent) : QObject(parent) {}

void ReaderToolbarModel::setStore(MailStore *store)
{
    if (store_ == store)
        return;
    // Drops all connections from the old store to this object; otherwise its signals would go on
    // refreshing a toolbar that no longer shows it.
    if (store_)
        disconnect(store_, nullptr, this, nullptr);
    store_ = store;
    if (store) {
        // The signals can share one list because their member pointers have the same type. A
        // getter that starts to read other store state needs that state's signal here, or its
        // property goes stale.
        for (auto signal :
             {&MailStore::isSidebarVisibleChanged, &MailStore::labelsByIdChanged, &MailStore::threadsChanged,
              &MailStore::threadTotalChanged, &MailStore::pathChanged, &MailStore::showUnreadOnlyChanged,
              &MailStore::isSearchActiveChanged, &MailStore::searchTextChanged, &MailStore::selectionChanged})
            connect(store, signal, this, &ReaderToolbarModel::changed);
    }
    emit changed();
}

void ReaderToolbarModel::setDetail(const std::optional<ThreadDetail> &detail)
{
    // An equal conversation is ignored, so setting the same value twice does not make the view
    // read everything again.
    if (detail_ == detail)
        return;
    detail_ = detail;
    emit changed();
}

QString ReaderToolbarModel::threadId() const
{
    return detail_ ? detail_->summary.record.id : QString();
}

QSet<QString> ReaderToolbarModel::ids() const
{
    // The store's actions take a set of ids; here it holds one id, or none without a conversation.
    return detail_ ? QSet<QString>{threadId()} : QSet<QString>();
}

bool ReaderToolbarModel::hasLabel(const QString &label) const
{
    return detail_ && detail_->summary.labelIds.contains(label);
}

int ReaderToolbarModel::leadingPadding() const
{
    // The wide 82 is used when a store is set and its sidebar is hidden; without a store the bar
    // is laid out as if the sidebar showed.
    return !store_ || store_->isSidebarVisible() ? 22 : 82;
}

bool ReaderToolbarModel::showsPosition() const
{
    return store_ && store_->openPosition().has_value();
}

QString ReaderToolbarModel::positionText() const
{
    const auto position = store_ ? store_->openPosition() : std::nullopt;
    return position ? ReaderTexts::positionText(position->index, position->total) : QString();
}

bool ReaderToolbarModel::canGoPrevious() const
{
    const auto position = store_ ? store_->openPosition() : std::nullopt;
    // The index counts from 0, so index 0 has nothing before it. No position at all also gives
    // false.
    return position && position->index != 0;
}

bool ReaderToolbarModel::canGoNext() const
{
    const auto position = store_ ? store_->openPosition() : std::nullopt;
    // With a total of 5 the last index is 4: index 3 can go on, index 4 cannot.
    return position && position->index != position->total - 1;
}

bool ReaderToolbarModel::isDraftOnly() const
{
    return store_ && detail_ && store_->isDraftOnly(threadId());
}

bool ReaderToolbarModel::isStarred() const
{
    return detail_ && detail_->summary.record.isStarred;
}

bool ReaderToolbarModel::showsDone() const
{
    return hasLabel(SystemLabel::inbox);
}

QString ReaderToolbarModel::inboxHelp() const
{
    if (!store_ || ids().isEmpty())
        return QStringLiteral("Move to Inbox");
    // One conversation that is unknown to the store or lacks the spam label settles the text as
    // "Move to Inbox"; "Not Spam" is reached when all of them are spam. The labels come from the
    // store's summary here, not from detail_.
    for (const QString &id : ids()) {
        const std::optional<ThreadSummary> summary = store_->summary(id);
        if (!summary || !summary->labelIds.contains(SystemLabel::spam))
            return QStringLiteral("Move to Inbox");
    }
    return QStringLiteral("Not Spam");
}

bool ReaderToolbarModel::showsRemind() const
{
    return store_ && !ids().isEmpty() && store_->canRemind(ids());
}

bool ReaderToolbarModel::hasReminder() const
{
    // A reminder that exists but is no longer pending counts as none, which also empties the
    // chip's text and symbol.
    return detail_ && detail_->summary.reminder && detail_->summary.reminder->isPending();
}

QString ReaderToolbarModel::reminderText() const
{
    // This check also guards the dereferences of detail_ and its reminder below.
    if (!hasReminder())
        return {};
    const Calendar calendar(QString::fromUtf8(QTimeZone::systemTimeZoneId()), QLocale().name());
    // The store's clock is preferred, so the text agrees with the time the store works by. The
    // clock counts in seconds and Qt in milliseconds: 1.5 becomes 1500.
    const double wall = store_ ? store_->clock().wallTime() : Clock::system().wallTime();
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(qint64(wall * 1000), QTimeZone::utc());
    return ReaderTexts::reminderChipText(*detail_->summary.reminder, now, calendar);
}

QString ReaderToolbarModel::reminderSymbol() const
{
    return hasReminder() ? ReaderTexts::reminderChipSymbol(detail_->summary.reminder->kind) : QString();
}

QVariantList ReaderToolbarModel::labels() const
{
    QVariantList list;
    if (!detail_ || !store_)
        return list;
    const QHash<QString, LabelRecord> &byId = store_->labelsById();
    for (const QString &id : detail_->summary.labelIds) {
        const auto found = byId.constFind(id);
        // An id the store has no record for is skipped, and so is a label that is not a user
        // label.
        if (found == byId.constEnd() || !found->isUserLabel())
            continue;
        // A label without a color gets an invalid QVariant, which QML sees as undefined.
        list.append(QVariantMap{
            {QStringLiteral("labelId"), found->id},
            {QStringLiteral("name"), found->name},
            {QStringLiteral("backgroundColor"),
             found->backgroundColor ? QVariant(*found->backgroundColor) : QVariant()},
        });
    }
    return list;
}

QString ReaderToolbarModel::backHelp()
{
    return help("Back to list", QStringLiteral("Esc"));
}
QString ReaderToolbarModel::previousHelp()
{
    return help("Previous conversation", QStringLiteral("K"));
}
QString ReaderToolbarModel::nextHelp()
{
    return help("Next conversation", QStringLiteral("J"));
}
QString ReaderToolbarModel::editDraftHelp()
{
    return help("Edit Draft", QStringLiteral("↩"));
}
QString ReaderToolbarModel::discardDraftHelp()
{
    return help("Discard Draft", QStringLiteral("#"));
}
QString ReaderToolbarModel::starHelp()
{
    return help("Star", QStringLiteral("S"));
}
QString ReaderToolbarModel::doneHelp()
{
    return help("Done", QStringLiteral("E"));
}
QString ReaderToolbarModel::remindHelp()
{
    return help("Remind Me", QStringLiteral("H"));
}
QString ReaderToolbarModel::replyAllHelp()
{
    return help("Reply All", QStringLiteral("⇧⌘R"));
}
QString ReaderToolbarModel::forwardHelp()
{
    return help("Forward", QStringLiteral("F"));
}
QString ReaderToolbarModel::trashHelp()
{
    return help("Move to Trash", QStringLiteral("#"));
}

void ReaderToolbarModel::back()
{
    // An empty path leaves the conversation and returns to the list.
    if (store_)
        store_->setPath({});
}

void ReaderToolbarModel::previous()
{
    // The check is repeated here because QML can call this whatever state the button is in.
    if (store_ && canGoPrevious())
        store_->openAdjacent(-1);
}

void ReaderToolbarModel::next()
{
    if (store_ && canGoNext())
        store_->openAdjacent(1);
}

void ReaderToolbarModel::editDraft()
{
    if (store_ && detail_)
        store_->editDraftInThread(threadId());
}

void ReaderToolbarModel::discardDraft()
{
    // Discarding is the same store action as moving the conversation to the trash, which is why
    // both help texts name the same key.
    trash();
}

void ReaderToolbarModel::toggleStar()
{
    if (store_ && detail_)
        store_->toggleStar(ids());
}

void ReaderToolbarModel::done()
{
    if (store_ && detail_)
        store_->archive(ids());
}

void ReaderToolbarModel::moveToInbox()
{
    if (store_ && detail_)
        store_->moveToInbox(ids());
}

void ReaderToolbarModel::remind()
{
    if (store_ && detail_)
        store_->showReminderPicker(ids());
}

void ReaderToolbarModel::openDraft(ReplyKind kind)
{
    // While a send is under way the store's current draft must stay in place, so a new reply or
    // forward is refused without a message.
    if (!store_ || !detail_ || store_->composeState().kind == ComposeState::Sending)
        return;
    store_->replaceCompose(store_->draft(kind, *detail_));
}

void ReaderToolbarModel::replyAll()
{
    openDraft(ReplyKind::replyAll);
}

void ReaderToolbarModel::forward()
{
    openDraft(ReplyKind::forward);
}

void ReaderToolbarModel::trash()
{
    if (store_ && detail_)
        store_->trash(ids());
}

void ReaderToolbarModel::removeReminder()
{
    if (store_ && detail_)
        store_->cancelReminder(ids());
}

bool ReaderToolbarModel::moveWindow(QWindow *window)
{
    // The result is false without a window, and also when the platform cannot start a system move.
    return window && window->startSystemMove();
}
