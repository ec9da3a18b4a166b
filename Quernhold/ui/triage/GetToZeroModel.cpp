/*
 * Lists the age choices with a live count for each and marks the inbox mail older than the chosen
 * one as done. Counts are not stored: dates_ holds the loaded dates and count works out the cutoff
 * afresh from the store's clock, so a refresh is enough after a new choice or the passing of time.
 * A change of store or scope needs a load, and generation_ lets only the newest one deliver. Until
 * the first dates arrive, rows show a dash and marking is off.
 */
#include "GetToZeroModel.h"

#include "InboxZeroModel.h"

#include "runtime/Log.h"
#include "runtime/Tasks.h"
#include "store/MailStore.h"

#include <QLocale>

GetToZeroModel::GetToZeroModel(QObject *parent) : QAbstractListModel(parent)
{
    // Cutoffs move with the clock, so the counts are announced as changed once a minute; start()
    // runs the timer when there is a store and stops it otherwise.
    tick_.setInterval(60 * 1000);
    connect(&tick_, &QTimer::timeout, this, &GetToZeroModel::refresh);
}

GetToZeroModel::~GetToZeroModel() = default;

QString GetToZeroModel::title(GetToZeroCutoff cutoff)
{
    switch (cutoff.value()) {
    case GetToZeroCutoff::day:
        return tr("Older than 1 day");
    case GetToZeroCutoff::threeDays:
        return tr("Older than 3 days");
    case GetToZeroCutoff::week:
        return tr("Older than 1 week");
    case GetToZeroCutoff::twoWeeks:
        return tr("Older than 2 weeks");
    case GetToZeroCutoff::month:
        return tr("Older than 1 month");
    case GetToZeroCutoff::quarter:
        return tr("Older than 3 months");
    case GetToZeroCutoff::everything:
        return tr("Everything");
    }
    return {};
}

int GetToZeroModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(GetToZeroCutoff::allCases().size());
}

QVariant GetToZeroModel::data(const QModelIndex &index, int role) const
{
    const QList<GetToZeroCutoff> cutoffs = GetToZeroCutoff::allCases();
    if (!index.isValid() || index.row() >= cutoffs.size())
        return {};
    const GetToZeroCutoff cutoff = cutoffs[index.row()];
    switch (role) {
    case IdRole:
        return cutoff.rawValue();
    case Qt::DisplayRole:
    case TitleRole:
        return title(cutoff);
    case CountTextRole: {
        const std::optional<qint64> n = count(cutoff);
        return n ? QLocale().toString(*n) : QStringLiteral("–");
    }
    case IsChosenRole:
        return cutoff == choice_;
    default:
        return {};
    }
}

QHash<int, QByteArray> GetToZeroModel::roleNames() const
{
    return {{IdRole, "cutoffId"}, {TitleRole, "title"}, {CountTextRole, "countText"}, {IsChosenRole, "isChosen"}};
}

void GetToZeroModel::setStore(MailStore *store)
{
    if (store_ == store)
        return;
    disconnect(categoryConnection_);
    store_ = store;
    calendar_.reset();
    if (store)
        calendar_ = store->calendar();
    if (store)
        categoryConnection_ = connect(store, &MailStore::categoryChanged, this, &GetToZeroModel::refresh);
    emit storeChanged();
    start();
}

QString GetToZeroModel::categoryTitle() const
{
    return InboxZeroModel::categoryName(store_ ? store_->category() : InboxCategory(InboxCategory::primary));
}

std::optional<qint64> GetToZeroModel::count(GetToZeroCutoff cutoff) const
{
    if (!dates_ || !store_ || !calendar_)
        return std::nullopt;
    return GetToZeroCutoff::count(*dates_, cutoff.date(store_->now(), *calendar_));
}

QString GetToZeroModel::mainTitle() const
{
    const std::optional<qint64> n = count(choice_);
    if (!n || *n <= 0)
        return tr("Nothing to Mark Done");
    return tr("Mark %1 Done").arg(QLocale().toString(*n));
}

bool GetToZeroModel::mainEnabled() const
{
    const std::optional<qint64> n = count(choice_);
    return n && *n > 0;
}

// Returns to the defaults: one week, not the whole inbox, no dates. The rows are refreshed before
// the load, so they show dashes rather than the former counts while it runs.
void GetToZeroModel::start()
{
    const bool wasWhole = wholeInbox_;
    wholeInbox_ = false;
    choice_ = GetToZeroCutoff::week;
    dates_.reset();
    if (wasWhole)
        emit wholeInboxChanged();
    refresh();
    if (store_) {
        tick_.start();
        load();
    } else {
        tick_.stop();
        // This path does not go through load(), so the number is raised here to make a load still
        // running for the former store drop its result.
        ++generation_;
    }
}

void GetToZeroModel::setWholeInbox(bool whole)
{
    if (wholeInbox_ == whole)
        return;
    wholeInbox_ = whole;
    emit wholeInboxChanged();
    // The old scope's counts stay until the new dates arrive.
    load();
}

// An unknown id or the current choice changes nothing. The loaded dates serve every cutoff, so no
// new load is needed.
void GetToZeroModel::choose(const QString &cutoffId)
{
    const std::optional<GetToZeroCutoff> cutoff = GetToZeroCutoff::fromRawValue(cutoffId);
    if (!cutoff || *cutoff == choice_)
        return;
    choice_ = *cutoff;
    refresh();
}

void GetToZeroModel::refresh()
{
    emit dataChanged(index(0), index(rowCount() - 1));
    emit contentChanged();
}

void GetToZeroModel::load()
{
    // Switching the scope twice quickly starts, say, loads 4 and 5; if 4 answers last, generation_
    // is already 5 and its dates are dropped.
    const quint64 generation = ++generation_;
    if (!store_)
        return;
    spawnDetached(loadIn(QPointer<GetToZeroModel>(this), store_, generation, wholeInbox_), Log::database(),
                  QStringLiteral("inbox dates"));
}

QCoro::Task<void> GetToZeroModel::loadIn(QPointer<GetToZeroModel> model, QPointer<MailStore> store, quint64 generation,
                                         bool wholeInbox)
{
    if (!store)
        co_return;
    // If this throws, the lines below do not run and the former dates stay.
    QList<double> dates = co_await store->inboxDates(wholeInbox);
    // Dropped when a newer load has started, or the sheet or store is gone.
    if (!model || !store || model->store_ != store || model->generation_ != generation)
        co_return;
    model->dates_ = std::move(dates);
    model->refresh();
}

void GetToZeroModel::markDone()
{
    if (!store_ || !mainEnabled())
        return;
    // Worked out again at this call, not taken from the last refresh: with one week chosen at
    // 10:00 on the 15th, the limit is 10:00 on the 8th.
    const QDateTime before = choice_.date(store_->now(), store_->calendar());
    // The sheet shows nothing of the outcome: the store's toasts tell it.
    auto ignoringOutcome = [](QCoro::Task<bool> task) -> QCoro::Task<void> { co_await std::move(task); };
    // The wrapper captures nothing and takes the task by value, so its coroutine owns what it
    // needs after this method has returned.
    spawnDetached(ignoringOutcome(store_->markDone(before, wholeInbox_)), Log::outbox(), QStringLiteral("get to zero"));
}

void GetToZeroModel::cancel()
{
    if (store_)
        store_->setGetToZeroVisible(false);
}
