/*
 * Presents the store's thread list to QML: getters and commands pass through to the store, and its
 * change signals are repeated under this object's names. Two things are worked out here. The
 * selection, an unordered set in the store, is put in row order, and isSearchingChanged is derived
 * from two other signals by remembering the last answer in wasSearching_.
 */
#include "StoreList.h"

#include "MailStore.h"

#include <algorithm>
#include <limits>

namespace {

// category() and setCategory() cast through int between the two enums, so a value moved in either
// one would silently show the wrong tab. This stops the build instead.
static_assert(int(StoreList::Category::Primary) == InboxCategory::primary
              && int(StoreList::Category::Social) == InboxCategory::social
              && int(StoreList::Category::Promotions) == InboxCategory::promotions
              && int(StoreList::Category::Updates) == InboxCategory::updates
              && int(StoreList::Category::Forums) == InboxCategory::forums);

} // namespace

StoreList::StoreList(MailStore &store) : QObject(&store), store_(store), wasSearching_(store.isSearching())
{
    connect(&store, &MailStore::listTitleChanged, this, &StoreList::titleChanged);
    connect(&store, &MailStore::isListLoadedChanged, this, &StoreList::isLoadedChanged);
    connect(&store, &MailStore::threadTotalChanged, this, &StoreList::totalChanged);
    connect(&store, &MailStore::categoryChanged, this, &StoreList::categoryChanged);
    connect(&store, &MailStore::showUnreadOnlyChanged, this, &StoreList::showUnreadOnlyChanged);
    connect(&store, &MailStore::searchTextChanged, this, &StoreList::searchTextChanged);
    connect(&store, &MailStore::isSearchActiveChanged, this, &StoreList::isSearchActiveChanged);
    connect(&store, &MailStore::searchFocusRequestChanged, this, &StoreList::searchFocusRequestChanged);
    connect(&store, &MailStore::cursorIDChanged, this, &StoreList::cursorIDChanged);
    connect(&store, &MailStore::cursorScrollRequestChanged, this, &StoreList::cursorScrollRequestChanged);
    connect(&store, &MailStore::selectedThreadIDsChanged, this, &StoreList::selectedThreadIDsChanged);
    // The order of the selection follows the rows.
    connect(&store, &MailStore::threadsChanged, this, [this] {
        // With nothing selected there is no order to change, so the many row updates do not make
        // bindings read the list again.
        if (!store_.selectedThreadIDs().isEmpty())
            emit selectedThreadIDsChanged();
    });
    // Runs after a change of the search text or of the active flag, and emits only when
    // isSearching() really flips. If it stays true while more text is typed, nothing is sent.
    const auto searching = [this] {
        if (const bool now = store_.isSearching(); now != wasSearching_) {
            wasSearching_ = now;
            emit isSearchingChanged();
        }
    };
    // Connected after the plain repeats above; Qt calls slots in connection order, so
    // searchTextChanged goes out before isSearchingChanged.
    connect(&store, &MailStore::searchTextChanged, this, searching);
    connect(&store, &MailStore::isSearchActiveChanged, this, searching);
}

// Declared CONSTANT, so QML does not look again: the store has to return the same model for as
// long as it lives.
ThreadListModel *StoreList::rows() const
{
    return store_.threadModel();
}

QString StoreList::title() const
{
    return store_.listTitle();
}

bool StoreList::isLoaded() const
{
    return store_.isListLoaded();
}

int StoreList::total() const
{
    // Clamped because a plain cast of a larger 64-bit count could turn negative: 3000000000 is
    // reported as 2147483647.
    return int(std::min<qint64>(store_.threadTotal(), std::numeric_limits<int>::max()));
}

StoreList::Category StoreList::category() const
{
    return Category(int(store_.category().value()));
}

void StoreList::setCategory(Category category)
{
    store_.setCategory(InboxCategory(InboxCategory::Value(int(category))));
}

bool StoreList::showUnreadOnly() const
{
    return store_.showUnreadOnly();
}

void StoreList::setShowUnreadOnly(bool value)
{
    store_.setShowUnreadOnly(value);
}

QString StoreList::searchText() const
{
    return store_.searchText();
}

void StoreList::setSearchText(const QString &text)
{
    store_.setSearchText(text);
}

bool StoreList::isSearchActive() const
{
    return store_.isSearchActive();
}

bool StoreList::isSearching() const
{
    return store_.isSearching();
}

int StoreList::searchFocusRequest() const
{
    return store_.searchFocusRequest();
}

QString StoreList::cursorID() const
{
    return store_.cursorID().value_or(QString());
}

int StoreList::cursorScrollRequest() const
{
    return store_.cursorScrollRequest();
}

// Sorts pairs of row and id. An id without a row gets the largest value and so goes last, where
// ties are settled by id. With b in row 4, a in row 9, and d and c not shown, the result is b, a,
// c, d.
QStringList StoreList::selectedThreadIDs() const
{
    const QSet<QString> &selected = store_.selectedThreadIDs();
    QList<std::pair<qsizetype, QString>> ordered;
    ordered.reserve(selected.size());
    for (const QString &id : selected)
        ordered.append({store_.rowOf(id).value_or(std::numeric_limits<qsizetype>::max()), id});
    std::sort(ordered.begin(), ordered.end());
    QStringList ids;
    ids.reserve(ordered.size());
    for (const auto &[row, id] : std::as_const(ordered))
        ids.append(id);
    return ids;
}

// Order and duplicates in `ids` are lost in the set; reading the property back gives row order.
void StoreList::setSelectedThreadIDs(const QStringList &ids)
{
    store_.setSelectedThreadIDs(QSet<QString>(ids.cbegin(), ids.cend()));
}

void StoreList::open(const QString &threadId)
{
    store_.open(threadId);
}

void StoreList::moveCursor(int offset)
{
    store_.moveCursor(offset);
}

void StoreList::toggleSelected(const QString &threadId)
{
    store_.toggleSelected(threadId);
}

void StoreList::extendSelection(const QString &threadId)
{
    store_.extendSelection(threadId);
}

void StoreList::selectAll()
{
    store_.selectAll();
}

// Asks the set directly, without the sort of selectedThreadIDs(). As a plain call it has no notify
// signal, so a binding must also read selectedThreadIDs to stay current.
bool StoreList::isSelected(const QString &threadId) const
{
    return store_.selectedThreadIDs().contains(threadId);
}

void StoreList::loadMoreIfNeeded(const QString &threadId)
{
    store_.loadMoreIfNeeded(threadId);
}

void StoreList::beginSearch()
{
    store_.beginSearch();
}

void StoreList::beginSearch(const QString &text)
{
    store_.beginSearch(text);
}

void StoreList::endSearch()
{
    store_.endSearch();
}

bool StoreList::isDraftOnly(const QString &threadId) const
{
    return store_.isDraftOnly(threadId);
}
