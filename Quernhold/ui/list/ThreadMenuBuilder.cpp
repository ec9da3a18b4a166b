/*
 * Turns a set of conversation ids into menu entries and later carries out the entry that was
 * picked. Building stores the ids, so a later trigger or label toggle works on that stored set,
 * not on whatever is selected by then. Most actions hand the set straight to the store. Editing a
 * draft spans several events instead: the conversation is opened, and its draft is edited once the
 * store reports it as the open one. That wait ends on arrival, on navigation elsewhere, on a
 * timeout or on a change of store.
 */
#include "ThreadMenuBuilder.h"

namespace {

QVariantMap item(const QString &title, const QString &symbol, const QString &action, bool destructive = false)
{
    return {{QStringLiteral("kind"), QStringLiteral("item")},
            {QStringLiteral("title"), title},
            {QStringLiteral("symbol"), symbol},
            {QStringLiteral("action"), action},
            {QStringLiteral("destructive"), destructive}};
}

} // namespace

ThreadMenuBuilder::ThreadMenuBuilder(QObject *parent) : QObject(parent)
{
    editTimeout_.setSingleShot(true);
    connect(&editTimeout_, &QTimer::timeout, this, &ThreadMenuBuilder::endEdit);
}

void ThreadMenuBuilder::setStore(MailStore *store)
{
    if (store == store_)
        return;
    // Has to run before the pointer changes: a pending edit listens to the old store's signals,
    // while its handlers read store_.
    endEdit();
    store_ = store;
    emit storeChanged();
}

void ThreadMenuBuilder::build(const QStringList &targets)
{
    // The set drops duplicate ids, so the size tests below count distinct conversations: the same
    // draft passed twice still gives "Discard Draft".
    targets_ = QSet<QString>(targets.cbegin(), targets.cend());
    items_.clear();
    // The empty set is ruled out first because allDrafts would stay true with nothing to disprove
    // it. In that case the list stays empty, and itemsChanged still tells the view to drop the old
    // entries.
    if (store_ && !targets_.isEmpty()) {
        bool allDrafts = true;
        for (const QString &id : targets_)
            allDrafts = allDrafts && store_->isDraftOnly(id);
        // One target with ordinary mail is enough to get the mail form. "Edit Draft" needs a
        // single target, which is why trigger may take the first element of the unordered set.
        if (allDrafts) {
            if (targets_.size() == 1)
                items_.append(item(tr("Edit Draft"), QStringLiteral("pencil"), QStringLiteral("editDraft")));
            items_.append(item(targets_.size() == 1 ? tr("Discard Draft") : tr("Discard Drafts"),
                               QStringLiteral("trash"), QStringLiteral("trash"), true));
        } else {
            buildMail();
        }
    }
    emit itemsChanged();
}

void ThreadMenuBuilder::buildMail()
{
    // A target without a summary (it left the list) fails every "all" test
    // and never counts for a "some" test.
    bool allUnread = true, allStarred = true, allSpam = true, somePending = false;
    // Keeps the empty results too, so that the label loop below sees a missing conversation and
    // leaves the label unchecked.
    QList<std::optional<ThreadSummary>> summaries;
    for (const QString &id : targets_) {
        const std::optional<ThreadSummary> thread = store_->summary(id);
        summaries.append(thread);
        allUnread = allUnread && thread && thread->record.unreadCount > 0;
        allStarred = allStarred && thread && thread->record.isStarred;
        allSpam = allSpam && thread && thread->labelIds.contains(SystemLabel::spam);
        somePending = somePending || (thread && thread->reminder && thread->reminder->isPending());
    }
    // The title alone depends on the state; the action is the same. With one read and one unread
    // target allUnread is false, so the entry says "Mark as Unread".
    items_.append(allUnread
                      ? item(tr("Mark as Read"), QStringLiteral("envelope.open"), QStringLiteral("toggleUnread"))
                      : item(tr("Mark as Unread"), QStringLiteral("envelope.badge"), QStringLiteral("toggleUnread")));
    items_.append(allStarred ? item(tr("Unstar"), QStringLiteral("star.slash"), QStringLiteral("toggleStar"))
                             : item(tr("Star"), QStringLiteral("star"), QStringLiteral("toggleStar")));
    if (!store_->userLabels().isEmpty()) {
        QVariantList labels;
        for (const LabelRecord &label : store_->userLabels()) {
            bool all = true;
            for (const auto &thread : summaries)
                all = all && thread && thread->labelIds.contains(label.id);
            labels.append(QVariantMap{{QStringLiteral("labelId"), label.id},
                                      {QStringLiteral("name"), label.name},
                                      {QStringLiteral("checked"), all}});
        }
        // Starts from a plain entry and overwrites its kind, since insert replaces the value of a
        // key that is already there.
        QVariantMap submenu = item(tr("Label"), QStringLiteral("tag"), QString());
        submenu.insert(QStringLiteral("kind"), QStringLiteral("labels"));
        submenu.insert(QStringLiteral("labels"), labels);
        items_.append(submenu);
    }
    items_.append(QVariantMap{{QStringLiteral("kind"), QStringLiteral("separator")}});
    if (store_->canRemind(targets_))
        items_.append(item(tr("Remind Me…"), QStringLiteral("alarm"), QStringLiteral("remind")));
    if (somePending)
        items_.append(item(tr("Remove Reminder"), QStringLiteral("bell.slash"), QStringLiteral("cancelReminder")));
    const SidebarItem &selection = store_->selection();
    // Spam is tested before the mailbox, so a set that is all spam says "Not Spam" even while the
    // trash is selected. Both titles lead to the same action.
    if (allSpam)
        items_.append(item(tr("Not Spam"), QStringLiteral("tray.and.arrow.down"), QStringLiteral("moveToInbox")));
    else if (selection.isMailbox(Mailbox::trash) || selection.isMailbox(Mailbox::archive))
        items_.append(item(tr("Move to Inbox"), QStringLiteral("tray.and.arrow.down"), QStringLiteral("moveToInbox")));
    else
        items_.append(item(tr("Mark Done"), QStringLiteral("checkmark"), QStringLiteral("archive")));
    if (!allSpam)
        items_.append(item(tr("Report Spam"), QStringLiteral("exclamationmark.octagon"), QStringLiteral("reportSpam")));
    items_.append(item(tr("Move to Trash"), QStringLiteral("trash"), QStringLiteral("trash"), true));
}

QStringList ThreadMenuBuilder::titles() const
{
    QStringList titles;
    for (const QVariant &entry : items_) {
        const QVariantMap map = entry.toMap();
        titles << (map.value(QStringLiteral("kind")) == QStringLiteral("separator")
                       ? QStringLiteral("-")
                       : map.value(QStringLiteral("title")).toString());
    }
    return titles;
}

void ThreadMenuBuilder::trigger(const QString &action)
{
    if (!store_ || targets_.isEmpty())
        return;
    if (action == QStringLiteral("editDraft"))
        startEdit(*targets_.cbegin());
    else if (action == QStringLiteral("trash"))
        store_->trash(targets_);
    else if (action == QStringLiteral("toggleUnread"))
        store_->toggleUnread(targets_);
    else if (action == QStringLiteral("toggleStar"))
        store_->toggleStar(targets_);
    else if (action == QStringLiteral("remind"))
        store_->showReminderPicker(targets_);
    else if (action == QStringLiteral("cancelReminder"))
        store_->cancelReminder(targets_);
    else if (action == QStringLiteral("moveToInbox"))
        store_->moveToInbox(targets_);
    else if (action == QStringLiteral("archive"))
        store_->archive(targets_);
    else if (action == QStringLiteral("reportSpam")) {
        // Drops the targets that are not mail first, so access is asked for only when something is
        // left to report. The set is then parked as pending; nothing is reported here.
        const QSet<QString> mail = store_->mailOnly(targets_);
        if (!mail.isEmpty() && store_->requireGmailAccess())
            store_->setPendingSpam(mail);
    }
}

void ThreadMenuBuilder::toggleLabel(const QString &labelId)
{
    if (store_ && !targets_.isEmpty())
        store_->toggleLabel(labelId, targets_);
}

// Opens the conversation, then opens its newest draft once the conversation
// has loaded; a slow load no longer loses the edit, and a user who moved on
// elsewhere meanwhile is not pulled back.
void ThreadMenuBuilder::startEdit(const QString &threadId)
{
    endEdit();
    store_->open(threadId);
    // Reads editing_ when called, not when created, so the same test serves both the immediate
    // check and the signal handler.
    auto loaded = [this] {
        return store_ && store_->openThread() && store_->openThread()->summary.record.id == editing_;
    };
    editing_ = threadId;
    // Covers a conversation that is open as soon as open() returns. The handlers are connected
    // further down and would miss a signal sent during that call.
    if (loaded()) {
        store_->editDraftInThread(threadId);
        editing_.clear();
        return;
    }
    editOpened_ = connect(store_, &MailStore::openThreadChanged, this, [this, loaded] {
        if (!loaded())
            return;
        // Copied before endEdit, which clears editing_. Ending the wait first also means that
        // signals caused by the edit cannot start it twice.
        const QString id = editing_;
        endEdit();
        store_->editDraftInThread(id);
    });
    // The wait lasts only while the awaited conversation is the last entry of the path.
    editLeft_ = connect(store_, &MailStore::pathChanged, this, [this] {
        if (!store_ || store_->path().isEmpty() || store_->path().last() != editing_)
            endEdit();
    });
    editTimeout_.start(editWait_);
}

// Harmless when no edit is pending, so setStore and startEdit call it without asking.
void ThreadMenuBuilder::endEdit()
{
    editing_.clear();
    editTimeout_.stop();
    disconnect(editOpened_);
    disconnect(editLeft_);
}
