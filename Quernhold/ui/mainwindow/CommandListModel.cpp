/*
 * Keeps the command palette's rows in step with the store, the settings and the typed query, and
 * runs the row that is chosen. Signals from the store and the settings, like a new query, lead to
 * rebuild(), which takes fresh commands from the catalog, filters them and applies the difference
 * to the rows that views read. Two parallel lists result: commands_ holds the actions and rows_
 * what data() serves, with the same index for the same entry once a rebuild is done. The highlight
 * is a bare row number beside them, which a rebuild by itself does not touch.
 */
#include "CommandListModel.h"

#include "shell/InterfaceZoom.h"
#include "store/MailStore.h"
#include "store/RowDiff.h"
#include "ui/kit/AppSettings.h"
#include "ui/kit/Appearance.h"
#include "ui/kit/KeyForms.h"

#include <unicode/ucol.h>
#include <unicode/usearch.h>

#include <memory>

namespace {

bool trimmed(QChar c)
{
    // A tab is a control character in Unicode, not a space separator, so it needs its own test.
    // Line feeds are control characters too and therefore stay.
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

// Finds a pattern in titles the way the user's locale compares text: case
// does not count, accents do (the collator's secondary strength).
class TitleSearch {
public:
    TitleSearch(const QString &pattern, const QLocale &locale) : pattern_(pattern)
    {
        UErrorCode status = U_ZERO_ERROR;
        collator_.reset(ucol_open(locale.name().toUtf8().constData(), &status));
        // Without a collator for this locale collator_ stays null, and contains() takes that as
        // the sign to use Qt's own comparison.
        if (U_FAILURE(status))
            collator_.reset();
        else
            ucol_setStrength(collator_.get(), UCOL_SECONDARY);
    }

    // Opens the ICU search on the first title and afterwards only points it at the next one. ICU
    // keeps pointers to the pattern and the text instead of copying them, so pattern_ must not
    // change, and each call must set its own text before searching.
    bool contains(const QString &text)
    {
        // ICU refuses an empty text. If the first title were empty, opening the search would fail
        // and the collator would be dropped for all the titles after it.
        if (text.isEmpty())
            return false;
        if (!collator_)
            return text.contains(pattern_, Qt::CaseInsensitive);
        UErrorCode status = U_ZERO_ERROR;
        const auto *chars = reinterpret_cast<const UChar *>(text.utf16());
        if (!search_) {
            search_.reset(usearch_openFromCollator(reinterpret_cast<const UChar *>(pattern_.utf16()),
                                                   int32_t(pattern_.size()), chars, int32_t(text.size()),
                                                   collator_.get(), nullptr, &status));
            if (U_FAILURE(status)) {
                search_.reset();
                // Dropping the collator as well sends the later titles down the Qt path, so one
                // pass never mixes two kinds of comparison.
                collator_.reset();
                return text.contains(pattern_, Qt::CaseInsensitive);
            }
        } else {
            usearch_setText(search_.get(), chars, int32_t(text.size()), &status);
        }
        // A failed usearch_setText leaves its error in status, and the title then counts as not
        // matching.
        const int32_t found = usearch_first(search_.get(), &status);
        return U_SUCCESS(status) && found != USEARCH_DONE;
    }

private:
    struct CloseCollator {
        void operator()(UCollator *c) const { ucol_close(c); }
    };
    struct CloseSearch {
        void operator()(UStringSearch *s) const { usearch_close(s); }
    };

    // Members are destroyed from the last to the first: the search goes before the collator and
    // the pattern it refers to.
    QString pattern_;
    std::unique_ptr<UCollator, CloseCollator> collator_;
    std::unique_ptr<UStringSearch, CloseSearch> search_;
};

} // namespace

QString CommandListModel::trimmedQuery(const QString &query)
{
    qsizetype begin = 0;
    qsizetype end = query.size();
    while (begin < end && trimmed(query[begin]))
        ++begin;
    // The bound on begin matters for a query of blanks only: for two spaces the first loop ends
    // with begin at 2, this one stops at once, and the result is empty.
    while (end > begin && trimmed(query[end - 1]))
        --end;
    return query.mid(begin, end - begin);
}

QList<PaletteCommand> CommandListModel::filter(const QList<PaletteCommand> &commands, const QString &query,
                                               const QLocale &locale,
                                               const std::function<void(const QString &)> &search)
{
    const QString text = trimmedQuery(query);
    if (text.isEmpty())
        return commands;
    QList<PaletteCommand> matches;
    TitleSearch titles(text, locale);
    for (const PaletteCommand &command : commands) {
        if (titles.contains(command.title))
            matches.append(command);
    }
    // Must be read before the search row is added, as the list is never empty after that. The
    // Return label shows only when the search row stands alone.
    const bool none = matches.isEmpty();
    matches.append({QStringLiteral("search"), QStringLiteral("Search mail for “") + text + QStringLiteral("”"),
                    QStringLiteral("magnifyingglass"),
                    none ? std::optional<QString>(QStringLiteral("↩")) : std::nullopt, QStringLiteral("Search"),
                    [search, text] {
                        if (search)
                            search(text);
                    }});
    return matches;
}

// Builds nothing yet: the list stays empty until a store is set.
CommandListModel::CommandListModel(QObject *parent) : QAbstractListModel(parent)
{
    // The appearance, hint and zoom entries name the current settings.
    connect(&Appearance::shared(), &Appearance::settingChanged, this, &CommandListModel::rebuild);
    connect(&AppSettings::shared(), &AppSettings::showsShortcutHintsChanged, this, &CommandListModel::rebuild);
    connect(&InterfaceZoom::shared(), &InterfaceZoom::scaleChanged, this, &CommandListModel::rebuild);
}

void CommandListModel::setStore(MailStore *store)
{
    if (store_ == store)
        return;
    store_ = store;
    watch();
    rebuild();
    emit storeChanged();
}

void CommandListModel::watch()
{
    // Cuts only the connections to the former store. The settings connections from the constructor
    // are not in this list and last as long as the model.
    for (const QMetaObject::Connection &c : std::as_const(connections_))
        disconnect(c);
    connections_.clear();
    if (!store_)
        return;
    // Everything the catalog reads.
    const auto followed = {&MailStore::selectedThreadIDsChanged,
                           &MailStore::cursorIDChanged,
                           &MailStore::composeChanged,
                           &MailStore::openThreadChanged,
                           &MailStore::pathChanged,
                           &MailStore::countsChanged,
                           &MailStore::toastChanged,
                           &MailStore::userLabelsChanged,
                           &MailStore::threadsChanged,
                           &MailStore::selectionChanged,
                           &MailStore::isSearchActiveChanged,
                           &MailStore::isOnlineChanged,
                           &MailStore::savedDraftsChanged,
                           &MailStore::unsyncedDraftThreadsChanged};
    // The braced list compiles only while all its signals share one type. Each signal rebuilds by
    // itself, so a store change that emits three of them rebuilds three times.
    for (auto signal : followed)
        connections_.append(connect(store_, signal, this, &CommandListModel::rebuild));
}

void CommandListModel::setQuery(const QString &query)
{
    if (query_ == query)
        return;
    query_ = query;
    emit queryChanged();
    // Rebuilt before the highlight moves, so that setHighlighted() checks its range against the
    // new rows.
    rebuild();
    setHighlighted(0);
}

// Takes any number without clamping: out of range, no row shows as highlighted, run() does nothing
// and move() brings it back.
void CommandListModel::setHighlighted(int row)
{
    if (highlighted_ == row)
        return;
    const int old = highlighted_;
    // Set before dataChanged goes out, because views call data() in answer and that compares with
    // highlighted_.
    highlighted_ = row;
    for (int changed : {old, row}) {
        if (changed >= 0 && changed < rows_.size())
            emit dataChanged(index(changed), index(changed), {IsHighlightedRole});
    }
    emit highlightedChanged();
}

void CommandListModel::rebuild()
{
    const qsizetype before = rows_.size();
    if (store_) {
        // The action can be copied and run after the store is gone, so it holds a guarded pointer
        // and checks it. It captures nothing of the model, which may vanish once the palette
        // hides.
        QPointer<MailStore> held = store_;
        commands_ = filter(CommandCatalog::build(*store_, CommandCatalog::current()), query_, QLocale(),
                           [held](const QString &text) {
                               if (!held)
                                   return;
                               held->setCommandPaletteVisible(false);
                               held->beginSearch(text);
                           });
    } else {
        commands_.clear();
    }
    // commands_ is already the new list here while rows_ is still the old one; they agree again
    // only after the diff.
    QList<Row> next;
    next.reserve(commands_.size());
    for (qsizetype i = 0; i < commands_.size(); ++i) {
        const PaletteCommand &c = commands_[i];
        // Worked out after filtering, so a header moves to the first match of its section.
        // Sections A, A, B, A give true, false, true, true.
        next.append({c.id, c.title, c.symbol, c.shortcut ? KeyForms::textFromSymbols(*c.shortcut) : QString(),
                     c.section, i == 0 || commands_[i - 1].section != c.section});
    }
    RowSignals<CommandListModel> adapter{*this};
    // Old and new rows are matched by id, hence the need for unique ids.
    applyRowDiff(rows_, next, adapter, [](const Row &row) { return row.id; });
    if (rows_.size() != before)
        emit countChanged();
}

int CommandListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(rows_.size());
}

QVariant CommandListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rows_.size())
        return {};
    const Row &row = rows_[index.row()];
    switch (role) {
    case CommandIdRole:
        return row.id;
    case Qt::DisplayRole:
    case TitleRole:
        return row.title;
    case SymbolRole:
        return row.symbol;
    case ShortcutRole:
        return row.shortcut;
    case SectionRole:
        return row.section;
    case ShowsHeaderRole:
        return row.showsHeader;
    case IsHighlightedRole:
        // Computed on reading and not stored in Row, so the diff never sees a highlight change;
        // setHighlighted() has to announce it.
        return index.row() == highlighted_;
    }
    return {};
}

QHash<int, QByteArray> CommandListModel::roleNames() const
{
    return {{CommandIdRole, "commandId"},        {TitleRole, "title"},     {SymbolRole, "symbol"},
            {ShortcutRole, "shortcut"},          {SectionRole, "section"}, {ShowsHeaderRole, "showsHeader"},
            {IsHighlightedRole, "isHighlighted"}};
}

// The remainder in C++ keeps the sign, so n is added before the second one. With five rows, -1
// from row 0 gives -1, then 4; +1 from a stale row 12 gives 13 % 5 = 3.
void CommandListModel::move(int delta)
{
    const int n = int(rows_.size());
    if (n == 0)
        return;
    // Reduced first, so that a highlight far out of range comes back too.
    setHighlighted((((highlighted_ + delta) % n) + n) % n);
}

void CommandListModel::runHighlighted()
{
    run(highlighted_);
}

void CommandListModel::run(int row)
{
    if (row < 0 || row >= commands_.size())
        return;
    // A copy: the action may rebuild the list under it.
    const std::function<void()> action = commands_[row].run;
    if (action)
        action();
}

void CommandListModel::close()
{
    if (store_)
        store_->setCommandPaletteVisible(false);
}
