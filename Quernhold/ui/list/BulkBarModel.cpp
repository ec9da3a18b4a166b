/*
 * Describes the selection bar as data: whether it shows, its count and a list of button maps whose
 * action string comes back through trigger(). The getters compute their answers from the store on
 * each read, so the relayed changed signal is what makes bindings read again. An action name added
 * in buttons() also needs a branch in trigger(), which ignores names it does not know.
 */
#include "BulkBarModel.h"

namespace {

// A default-constructed QVariant for title, key or help is what QML sees as undefined.
QVariantMap button(const QVariant &title, const QString &symbol, const QVariant &key, bool prominent,
                   const QString &action, const QVariant &help = {})
{
    return {{QStringLiteral("title"), title}, {QStringLiteral("symbol"), symbol},
            {QStringLiteral("key"), key},     {QStringLiteral("isProminent"), prominent},
            {QStringLiteral("help"), help},   {QStringLiteral("action"), action}};
}

} // namespace

BulkBarModel::BulkBarModel(QObject *parent) : QObject(parent) {}

void BulkBarModel::setStore(MailStore *store)
{
    if (store == store_)
        return;
    // Without this the previous store would go on triggering updates for a selection the bar no
    // longer reads.
    for (const auto &connection : connections_)
        disconnect(connection);
    connections_.clear();
    store_ = store;
    if (store_) {
        for (auto signal :
             {&MailStore::selectedThreadIDsChanged, &MailStore::threadsChanged, &MailStore::openThreadChanged,
              &MailStore::pathChanged, &MailStore::composeChanged, &MailStore::selectionChanged,
              &MailStore::isSearchActiveChanged, &MailStore::searchTextChanged})
            connections_.append(connect(store_, signal, this, &BulkBarModel::changed));
    }
    // The store property has its own signal; the derived properties listen to changed, so both are
    // needed.
    emit storeChanged();
    emit changed();
}

QSet<QString> BulkBarModel::ids() const
{
    // A non-empty result proves that a store is set. The loops in isDraftGroup() and buttons()
    // rely on this when they use store_ unchecked.
    return store_ ? store_->selectedThreadIDs() : QSet<QString>();
}

bool BulkBarModel::isShown() const
{
    // The compose page stands in the list's place: a bar over it would act
    // on threads the user cannot see.
    return store_ && store_->selectedThreadIDs().size() > 1 && store_->path().isEmpty() && !store_->compose();
}

QString BulkBarModel::countText() const
{
    return tr("%1 selected").arg(ids().size());
}

bool BulkBarModel::isDraftGroup() const
{
    const QSet<QString> selected = ids();
    // An empty selection would pass the loop below without a single test, so it is ruled out
    // first.
    if (selected.isEmpty())
        return false;
    for (const QString &id : selected) {
        if (!store_->isDraftOnly(id))
            return false;
    }
    return true;
}

QVariantList BulkBarModel::buttons() const
{
    // Discard carries the same action as Trash; only the title and the prominence differ.
    if (isDraftGroup())
        return {button(tr("Discard"), QStringLiteral("trash"), QStringLiteral("#"), true, QStringLiteral("trash"))};
    const QSet<QString> selected = ids();
    // Not Spam appears only if each selected thread is known to carry the spam label. With two
    // spam threads and one without the label, or one whose summary is missing, the bar offers Spam
    // instead.
    bool allSpam = !selected.isEmpty();
    for (const QString &id : selected) {
        const std::optional<ThreadSummary> thread = store_->summary(id);
        if (!thread || !thread->labelIds.contains(SystemLabel::spam)) {
            allSpam = false;
            break;
        }
    }
    QVariantList list;
    list.append(button(tr("Done"), QStringLiteral("checkmark"), QStringLiteral("E"), true, QStringLiteral("archive")));
    // This button is the only optional one, so the mail group has five or six entries.
    if (store_ && store_->canRemind(selected))
        list.append(
            button(tr("Remind Me"), QStringLiteral("alarm"), QStringLiteral("H"), false, QStringLiteral("remind")));
    list.append(button(tr("Read"), QStringLiteral("envelope.open"), {}, false, QStringLiteral("markRead")));
    list.append(button(tr("Star"), QStringLiteral("star"), QStringLiteral("S"), false, QStringLiteral("toggleStar")));
    if (allSpam)
        list.append(
            button(tr("Not Spam"), QStringLiteral("tray.and.arrow.down"), {}, false, QStringLiteral("moveToInbox")));
    else
        list.append(button(tr("Spam"), QStringLiteral("exclamationmark.octagon"), QStringLiteral("!"), false,
                           QStringLiteral("reportSpam")));
    list.append(button(tr("Trash"), QStringLiteral("trash"), QStringLiteral("#"), false, QStringLiteral("trash")));
    return list;
}

QVariantMap BulkBarModel::deselectButton()
{
    return button({}, QStringLiteral("xmark"), {}, false, QStringLiteral("deselect"), tr("Deselect (Esc)"));
}

QStringList BulkBarModel::titles() const
{
    QStringList titles;
    for (const QVariant &entry : buttons())
        titles << entry.toMap().value(QStringLiteral("title")).toString();
    return titles;
}

void BulkBarModel::trigger(const QString &action)
{
    if (!store_)
        return;
    // A copy of the set, so the actions below keep the full selection even if the store changes
    // its own meanwhile.
    const QSet<QString> selected = ids();
    if (action == QStringLiteral("deselect"))
        store_->setSelectedThreadIDs({});
    else if (action == QStringLiteral("trash"))
        store_->trash(selected);
    else if (action == QStringLiteral("archive"))
        store_->archive(selected);
    else if (action == QStringLiteral("remind"))
        store_->showReminderPicker(selected);
    else if (action == QStringLiteral("markRead"))
        store_->perform(MailAction::markRead, selected);
    else if (action == QStringLiteral("toggleStar"))
        store_->toggleStar(selected);
    else if (action == QStringLiteral("moveToInbox"))
        store_->moveToInbox(selected);
    else if (action == QStringLiteral("reportSpam")) {
        // Only the threads that mailOnly() returns go on. If there are none, Gmail access is not
        // asked for; otherwise the set is handed over as pending and nothing is reported here.
        const QSet<QString> mail = store_->mailOnly(selected);
        if (!mail.isEmpty() && store_->requireGmailAccess())
            store_->setPendingSpam(mail);
    }
}
