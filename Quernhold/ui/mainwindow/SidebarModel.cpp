/*
 * Builds the sidebar's flat list of rows from the mail store and turns clicks back into store
 * calls. A change in the store, the palette or a section's expansion leads to update(), which has
 * rows() compute the full list afresh and applies the difference to rows_, the list that data()
 * serves to the view. A click goes through activate(), which changes the store or an expansion
 * flag and leaves the rows to follow from there. Row ids tie the old and the new list together, so
 * they must stay stable and unique.
 */
#include "SidebarModel.h"

#include "store/MailStore.h"
#include "store/RowDiff.h"
#include "ui/kit/LabelStyle.h"

namespace {

// The table is read in two ways: rows() walks it for the display order, while mailboxTitle() and
// mailboxSymbol() index it by the mailbox's numeric value. The entries must therefore stand in the
// order of the Mailbox values, with one for each value passed in; moving one only for looks would
// give mailboxes each other's titles.
struct MailboxRow {
    Mailbox mailbox;
    const char *title;
    const char *symbol;
};

// The archive is "Done" here, as everywhere the user sees it.
const MailboxRow mailboxRows[] = {
    {Mailbox::inbox, "Inbox", "tray"},
    {Mailbox::starred, "Starred", "star"},
    {Mailbox::reminders, "Reminders", "alarm"},
    {Mailbox::sent, "Sent", "paperplane"},
    {Mailbox::drafts, "Drafts", "doc"},
    {Mailbox::archive, "Done", "checkmark.circle"},
    {Mailbox::spam, "Spam", "exclamationmark.octagon"},
    {Mailbox::trash, "Trash", "trash"},
};

// The prefixes keep the kinds apart: a label whose id equals a mailbox's raw value still gets a
// different row id.
QString idOf(const SidebarItem &item)
{
    switch (item.kind()) {
    case SidebarItem::Kind::mailbox:
        return QStringLiteral("mailbox.") + item.mailboxValue().rawValue();
    case SidebarItem::Kind::label:
        return QStringLiteral("label.") + item.labelId();
    case SidebarItem::Kind::outbox:
        break;
    }
    return QStringLiteral("outbox");
}

} // namespace

SidebarModel::SidebarModel(QObject *parent) : QAbstractListModel(parent) {}

QString SidebarModel::mailboxTitle(Mailbox mailbox)
{
    return QString::fromUtf8(mailboxRows[mailbox.value()].title);
}

QString SidebarModel::mailboxSymbol(Mailbox mailbox)
{
    return QString::fromUtf8(mailboxRows[mailbox.value()].symbol);
}

// A count of zero, or a label absent from `counts.labels`, ends as no value, so the row shows no
// number. Mailboxes without a case here, such as Sent or Trash, never show one.
std::optional<qint64> SidebarModel::count(const SidebarItem &item, const MailboxCounts &counts, qsizetype unsent)
{
    qint64 value = 0;
    switch (item.kind()) {
    case SidebarItem::Kind::mailbox:
        switch (item.mailboxValue().value()) {
        case Mailbox::inbox:
            value = counts.inboxUnread;
            break;
        case Mailbox::starred:
            value = counts.starred;
            break;
        case Mailbox::reminders:
            value = counts.reminders;
            break;
        case Mailbox::drafts:
            value = counts.drafts;
            break;
        default:
            return std::nullopt;
        }
        break;
    case SidebarItem::Kind::label:
        value = counts.labels.value(item.labelId(), 0);
        break;
    case SidebarItem::Kind::outbox:
        value = unsent;
        break;
    }
    return value >= 1 ? std::optional<qint64>(value) : std::nullopt;
}

// Depends only on its arguments and the store's present state, and changes neither.
QList<SidebarModel::Row> SidebarModel::rows(const MailStore &store, bool mailExpanded, bool labelsExpanded, bool dark)
{
    const MailboxCounts &counts = store.counts();
    const qsizetype unsent = store.unsent().size();
    auto item = [&](const SidebarItem &it, const QString &title, const QString &symbol, QColor dot) {
        Row row;
        row.id = idOf(it);
        row.kind = Kind::Item;
        row.title = title;
        row.symbol = symbol;
        row.dot = dot;
        row.count = count(it, counts, unsent);
        // While a search is active no row is highlighted, though the store still keeps its
        // selection.
        row.isSelected = !store.isSearchActive() && store.selection() == it;
        // Only item rows carry an item; activate() checks for it before selecting.
        row.item = it;
        return row;
    };
    auto header = [](const QString &id, const QString &title, bool expanded) {
        Row row;
        row.id = id;
        row.kind = Kind::Header;
        row.title = title;
        row.symbol = QStringLiteral("chevron.down");
        row.isExpanded = expanded;
        return row;
    };

    QList<Row> list;
    Row compose;
    compose.id = QStringLiteral("compose");
    compose.kind = Kind::Compose;
    compose.title = tr("Compose");
    compose.symbol = QStringLiteral("square.and.pencil");
    list << compose;
    list << header(QStringLiteral("header.mail"), tr("Mail"), mailExpanded);
    if (mailExpanded) {
        for (const MailboxRow &m : mailboxRows)
            list << item(SidebarItem::mailbox(m.mailbox), tr(m.title), QString::fromLatin1(m.symbol), QColor());
        // The outbox stays while it is chosen, even after its last draft left.
        const SidebarItem outbox = SidebarItem::outbox();
        // With `unsent` at 0 and the outbox chosen, the row stays but count() gives it no number.
        if (unsent > 0 || store.selection() == outbox)
            list << item(outbox, tr("Outbox"), QStringLiteral("tray.and.arrow.up"), QColor());
    }
    // Without user labels the section's header is left out too, not just its rows.
    const QList<LabelRecord> &labels = store.userLabels();
    if (!labels.isEmpty()) {
        list << header(QStringLiteral("header.labels"), tr("Labels"), labelsExpanded);
        if (labelsExpanded) {
            // The full name, nesting slashes included: two labels may share
            // their last part.
            for (const LabelRecord &label : labels)
                list << item(SidebarItem::label(label.id), label.name, QString(), LabelStyle::color(label, dark));
        }
    }
    return list;
}

void SidebarModel::setStore(MailStore *store)
{
    if (store_ == store)
        return;
    // The old store's signals must be cut first, or it would go on triggering updates after the
    // switch.
    for (const QMetaObject::Connection &c : connections_)
        disconnect(c);
    connections_.clear();
    store_ = store;
    if (store) {
        // These five signals cover what rows() reads from the store; a new input there needs its
        // change signal added here.
        for (auto signal : {&MailStore::selectionChanged, &MailStore::isSearchActiveChanged, &MailStore::countsChanged,
                            &MailStore::unsentChanged, &MailStore::userLabelsChanged})
            connections_ << connect(store, signal, this, &SidebarModel::update);
    }
    // The rows are replaced before storeChanged goes out, so its listeners already find the new
    // store's rows. A null store empties the list.
    update();
    emit storeChanged();
}

void SidebarModel::setDark(bool dark)
{
    if (dark_ == dark)
        return;
    dark_ = dark;
    update();
    emit isDarkChanged();
}

// Rows are matched by id, so a row that keeps its id can change in place, while a new or vanished
// id is an insert or a removal.
void SidebarModel::update()
{
    const QList<Row> next = store_ ? rows(*store_, mailExpanded_, labelsExpanded_, dark_) : QList<Row>();
    // Passes the diff's changes on as this model's row notifications; the header makes it a friend
    // because those functions are protected in Qt's model class. The trailing underscore avoids
    // Qt's `signals` macro.
    RowSignals<SidebarModel> signals_{*this};
    applyRowDiff(rows_, next, signals_, [](const Row &row) { return row.id; });
}

void SidebarModel::activate(int index)
{
    if (index < 0 || index >= rows_.size() || !store_)
        return;
    // A copy, not a reference: flipping a section or selecting an item can run update() before
    // this method returns, and that changes rows_.
    const Row row = rows_[index];
    switch (row.kind) {
    case Kind::Compose:
        if (store_->composeState().kind != ComposeState::Sending)
            store_->replaceCompose(ComposeDraft{});
        return;
    case Kind::Header:
        // Any header other than "header.mail" counts as the labels' one, so a third section would
        // need its own branch.
        if (row.id == QLatin1String("header.mail"))
            mailExpanded_ = !mailExpanded_;
        else
            labelsExpanded_ = !labelsExpanded_;
        emit expansionChanged();
        update();
        return;
    case Kind::Item:
        if (row.item)
            store_->select(*row.item);
        return;
    }
}

int SidebarModel::rowCount(const QModelIndex &parent) const
{
    // A flat list: rows have no children, so a valid parent must report zero.
    return parent.isValid() ? 0 : int(rows_.size());
}

QVariant SidebarModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rows_.size())
        return {};
    const Row &row = rows_[index.row()];
    switch (role) {
    case RowIdRole:
        return row.id;
    case KindRole:
        return QVariant::fromValue(row.kind);
    case TitleRole:
    case Qt::DisplayRole:
        return row.title;
    case SymbolRole:
        return row.symbol;
    case DotColorRole:
        // Mailboxes, the outbox and the section headers hold an invalid colour, which is turned
        // into a real, transparent one for the view.
        return row.dot.isValid() ? row.dot : QColor(Qt::transparent);
    case CountTextRole:
        // Plain digits, no grouping: the column is narrow.
        return row.count ? QString::asprintf("%lld", static_cast<long long>(*row.count)) : QString();
    case IsSelectedRole:
        return row.isSelected;
    case IsExpandedRole:
        return row.isExpanded;
    default:
        return {};
    }
}

QHash<int, QByteArray> SidebarModel::roleNames() const
{
    // QML delegates bind to these names, so renaming one here means changing the delegates as
    // well.
    return {{RowIdRole, "rowId"},           {KindRole, "kind"},
            {TitleRole, "title"},           {SymbolRole, "symbol"},
            {DotColorRole, "dotColor"},     {CountTextRole, "countText"},
            {IsSelectedRole, "isSelected"}, {IsExpandedRole, "isExpanded"}};
}
