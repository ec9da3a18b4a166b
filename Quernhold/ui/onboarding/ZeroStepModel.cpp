/*
 * Lists the cutoffs for clearing old mail, with the number of conversations each would move. Once
 * the step is active and the mail is synced, load reads the inbox dates in a coroutine, and loadIn
 * sorts and stores them, hands them to the flow and refreshes the rows. Counts are then binary
 * searches in that sorted list. The chosen cutoff is kept in step with the flow in both
 * directions. A generation number, raised whenever a running read loses its meaning, keeps late
 * results out.
 */
#include "ui/onboarding/ZeroStepModel.h"

#include "store/MailStore.h"
#include "ui/onboarding/OnboardingModel.h"

#include "runtime/Log.h"
#include "runtime/Tasks.h"

#include <QTimeZone>

#include <algorithm>

const QString ZeroStepModel::introText =
    QStringLiteral("What counts as old? Most people move mail older than 1 week. Be bold, and say goodbye to the old.");

ZeroStepModel::ZeroStepModel(QObject *parent) : QAbstractListModel(parent)
{
    connect(this, &ZeroStepModel::cutoffChanged, this, &ZeroStepModel::changed);
}

// A failed sync does not count as synced, and neither does an idle phase while the initial sync is
// still marked as open.
bool ZeroStepModel::isSynced(const SyncStatus &status)
{
    return !status.isInitialSync && status.phase != SyncStatus::Phase::full && status.phase != SyncStatus::Phase::error;
}

// The tests run from least to most known: `empty` has meaning only once the dates are loaded, so
// it is looked at last.
ZeroStepModel::Face ZeroStepModel::faceFor(bool synced, bool loaded, bool empty)
{
    static const QString moves = QStringLiteral("Quernhold moves old mail from your inbox to Done. You can always find "
                                                "it again with search, and you can undo.");
    if (!synced)
        return {QStringLiteral("Getting your inbox ready"),
                QStringLiteral("Copying your mail to this computer. The first time takes a few minutes."),
                QStringLiteral("progress")};
    if (!loaded)
        return {QStringLiteral("Welcome to your inbox"), moves, QStringLiteral("panel")};
    if (!empty)
        return {QStringLiteral("Now let\u2019s get you to inbox zero"), moves, QStringLiteral("panel")};
    return {QStringLiteral("Welcome to your inbox"),
            QStringLiteral("Your inbox has no old mail. You start at inbox zero."), QStringLiteral("none")};
}

// Needs an ascending list. Dates equal to the instant are not counted: for 10, 20, 20, 30 and the
// instant 20 the result is 1.
qint64 ZeroStepModel::countBefore(const QList<double> &sorted, double instant)
{
    return std::lower_bound(sorted.begin(), sorted.end(), instant) - sorted.begin();
}

bool ZeroStepModel::isEmptyInbox(const std::optional<QList<double>> &sorted, double dayAgo)
{
    // The front is the oldest date, so if it lies within the last day, so do all others. Dates not
    // yet loaded give false, not an empty inbox.
    return sorted && (sorted->isEmpty() || sorted->front() >= dayAgo);
}

QString ZeroStepModel::summaryFor(std::optional<qint64> moving, qint64 total, const QLocale &locale)
{
    if (!moving)
        return QStringLiteral("Counting your inbox\u2026");
    // Held at 0 or above, because the moving count may come from the flow rather than from the
    // list behind `total`. With 1 moving out of 3 the text reads "1 conversation moves to Done; 2
    // stay in your inbox."
    const qint64 staying = std::max<qint64>(total - *moving, 0);
    const QString first = *moving == 1 ? QStringLiteral("1 conversation moves to Done")
                                       : locale.toString(*moving) + QStringLiteral(" conversations move to Done");
    const QString second = staying == 1 ? QStringLiteral("1 stays in your inbox")
                                        : locale.toString(staying) + QStringLiteral(" stay in your inbox");
    return first + QStringLiteral("; ") + second + QLatin1Char('.');
}

QString ZeroStepModel::labelFor(GetToZeroCutoff cutoff)
{
    switch (cutoff.value()) {
    case GetToZeroCutoff::day:
        return QStringLiteral("1 day");
    case GetToZeroCutoff::threeDays:
        return QStringLiteral("3 days");
    case GetToZeroCutoff::week:
        return QStringLiteral("1 week");
    case GetToZeroCutoff::twoWeeks:
        return QStringLiteral("2 weeks");
    case GetToZeroCutoff::month:
        return QStringLiteral("1 month");
    case GetToZeroCutoff::quarter:
        return QStringLiteral("3 months");
    case GetToZeroCutoff::everything:
        break;
    }
    return QStringLiteral("Everything");
}

// The order here is the row order of the model. `everything` has a label but is not offered as a
// row.
const QList<GetToZeroCutoff> &ZeroStepModel::offered()
{
    static const QList<GetToZeroCutoff> cutoffs{GetToZeroCutoff::day,   GetToZeroCutoff::threeDays,
                                                GetToZeroCutoff::week,  GetToZeroCutoff::twoWeeks,
                                                GetToZeroCutoff::month, GetToZeroCutoff::quarter};
    return cutoffs;
}

// A status set here takes precedence over the store's from now on, as status looks at it first.
void ZeroStepModel::setStatus(const SyncStatus &status)
{
    status_ = status;
    syncChanged();
}

MailStore *ZeroStepModel::store() const
{
    return store_;
}

void ZeroStepModel::setStore(MailStore *store)
{
    if (store == store_)
        return;
    if (store_)
        disconnect(store_, nullptr, this, nullptr);
    store_ = store;
    if (store)
        connect(store, &MailStore::syncStatusChanged, this, &ZeroStepModel::syncChanged);
    emit storeChanged();
    // Another account's dates are not this one's.
    dates_.reset();
    ++generation_;
    // Forces syncChanged to see a change if the new store is already synced. Without this, going
    // from one synced store to another would load no dates.
    wasSynced_ = false;
    syncChanged();
}

void ZeroStepModel::setActive(bool active)
{
    if (active == active_)
        return;
    active_ = active;
    emit activeChanged();
    // Covers a sync that finished while the step was inactive, when syncChanged notes the change
    // but does not load.
    if (active && synced())
        load();
    else if (!active)
        ++generation_; // a read still running belongs to the step that went
}

void ZeroStepModel::setCutoffText(const QString &raw)
{
    const std::optional<GetToZeroCutoff> cutoff = GetToZeroCutoff::fromRawValue(raw);
    // Unknown text is ignored. The equality test also ends the round trip with the flow: cutoff_
    // is set before the flow is told, so a zeroChanged that brings back the same value stops here.
    if (!cutoff || *cutoff == cutoff_)
        return;
    cutoff_ = *cutoff;
    if (flow_)
        flow_->setZeroCutoff(cutoff_);
    emit cutoffChanged();
    refresh();
}

OnboardingModel *ZeroStepModel::flow() const
{
    return flow_;
}

void ZeroStepModel::setFlow(OnboardingModel *flow)
{
    if (flow == flow_)
        return;
    if (flow_)
        disconnect(flow_, nullptr, this, nullptr);
    flow_ = flow;
    if (flow) {
        // The flow's choice survives the step going and coming back.
        setCutoffText(flow->zeroCutoffText());
        // The refresh is needed besides setCutoffText, which returns early when only the flow's
        // count has changed. The handler can read flow_ because the old flow is disconnected
        // before flow_ is replaced.
        connect(flow, &OnboardingModel::zeroChanged, this, [this] {
            setCutoffText(flow_->zeroCutoffText());
            refresh();
        });
        // Dates loaded before the flow was attached are handed over now, as loadIn passes them on
        // only when a read ends.
        if (dates_)
            flow->setInboxDates(*dates_);
    }
    emit flowChanged();
    refresh();
}

SyncStatus ZeroStepModel::status() const
{
    if (status_)
        return *status_;
    return store_ ? store_->syncStatus() : SyncStatus::idle;
}

bool ZeroStepModel::synced() const
{
    return isSynced(status());
}

void ZeroStepModel::syncChanged()
{
    const bool now = synced();
    if (now == wasSynced_) {
        // The status may differ in other ways even though `synced` is the same, so the outputs are
        // still announced.
        emit changed();
        return;
    }
    wasSynced_ = now;
    // A change of `synced` ends the running read; turning synced reads anew,
    // turning unsynced keeps what was loaded.
    ++generation_;
    if (now && active_)
        load();
    emit changed();
}

QDateTime ZeroStepModel::now() const
{
    if (now_)
        return now_();
    return store_ ? store_->now() : QDateTime::currentDateTime();
}

// Gives seconds since the epoch, the unit the loaded dates are compared in: 1500 ms becomes 1.5.
// An injected calendar comes first, then the store's, then one built from the system's time zone
// and locale.
double ZeroStepModel::cutoffInstant(GetToZeroCutoff cutoff) const
{
    const Calendar calendar = calendar_ ? *calendar_
                              : store_  ? store_->calendar()
                                        : Calendar(QString::fromUtf8(QTimeZone::systemTimeZoneId()), QLocale().name());
    return double(cutoff.date(now(), calendar).toMSecsSinceEpoch()) / 1000.0;
}

bool ZeroStepModel::isEmpty() const
{
    // The 0 is never compared, since isEmptyInbox returns false for missing dates.
    return isEmptyInbox(dates_, dates_ ? cutoffInstant(GetToZeroCutoff::day) : 0);
}

qint64 ZeroStepModel::count(GetToZeroCutoff cutoff) const
{
    // 0 also stands for dates not yet loaded; summary checks dates_ itself to tell the two apart.
    return dates_ ? countBefore(*dates_, cutoffInstant(cutoff)) : 0;
}

int ZeroStepModel::movingCount() const
{
    // The flow's count is the one its buttons and its finishing act on (and
    // it is 0 once the flow has cleared the inbox).
    if (flow_)
        return int(flow_->zeroCount());
    return int(count(cutoff_));
}

QString ZeroStepModel::summary() const
{
    if (!dates_)
        return summaryFor(std::nullopt, 0);
    return summaryFor(movingCount(), dates_->size());
}

void ZeroStepModel::load()
{
    // Makes any earlier read stale. If two loads get 5 and 6, the one holding 5 fails the
    // comparison in loadIn, whichever finishes first.
    const quint64 generation = ++generation_;
    Loader loader = loader_;
    if (!loader) {
        if (!store_)
            return;
        QPointer<MailStore> store = store_;
        // The closure holds a QPointer, as the store may be deleted before the read begins; the
        // read then yields no dates.
        loader = [store]() -> QCoro::Task<QList<double>> {
            if (!store)
                co_return QList<double>();
            co_return co_await store->inboxDates(true);
        };
    }
    spawnDetached(loadIn(this, std::move(loader), generation), Log::database(),
                  QStringLiteral("onboarding inbox dates"));
}

// Takes the loader by value so that it lives in this coroutine's frame. A lambda coroutine reaches
// its captures through the closure, which therefore has to outlast the wait.
QCoro::Task<void> ZeroStepModel::loadIn(QPointer<ZeroStepModel> model, Loader loader, quint64 generation)
{
    QList<double> dates;
    try {
        dates = co_await loader();
    } catch (...) {
        // A failed read counts as an empty inbox.
        dates.clear();
    }
    // Everything may have changed during the wait, the model's own existence included, so that is
    // tested first. A failed read passes the same checks before it counts as empty.
    if (!model || model->generation_ != generation || !model->active_ || !model->synced())
        co_return;
    // countBefore and isEmptyInbox both depend on this order.
    std::sort(dates.begin(), dates.end());
    model->dates_ = std::move(dates);
    // The flow gets the dates before the refresh, because movingCount reads the flow's count when
    // one is attached.
    if (model->flow_)
        model->flow_->setInboxDates(*model->dates_);
    emit model->datesLoaded();
    model->refresh();
}

void ZeroStepModel::refresh()
{
    // A new cutoff or new dates can alter several rows at once, so the whole range is reported;
    // changed covers the properties outside the rows.
    if (rowCount() > 0)
        emit dataChanged(index(0), index(rowCount() - 1));
    emit changed();
}

int ZeroStepModel::rowCount(const QModelIndex &parent) const
{
    // A flat list: rows have no children, so a valid parent gives 0.
    return parent.isValid() ? 0 : int(offered().size());
}

QVariant ZeroStepModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= rowCount())
        return {};
    const GetToZeroCutoff cutoff = offered()[index.row()];
    switch (role) {
    case CutoffIdRole:
        return cutoff.rawValue();
    case Qt::DisplayRole:
    case LabelRole:
        return labelFor(cutoff);
    case IsPopularRole:
        return cutoff == GetToZeroCutoff::week;
    case IsSelectedRole:
        return cutoff == cutoff_;
    case CountRole:
        // Each row counts for its own cutoff from the loaded dates, whereas movingCount prefers
        // the flow's number for the chosen one.
        return count(cutoff);
    case CountTextRole:
        return QLocale().toString(count(cutoff));
    default:
        return {};
    }
}

QHash<int, QByteArray> ZeroStepModel::roleNames() const
{
    // Replaces Qt's default names, so QML reads the text as "label"; the display role stays
    // available to C++ callers.
    return {{CutoffIdRole, "cutoffId"},     {LabelRole, "label"}, {IsPopularRole, "isPopular"},
            {IsSelectedRole, "isSelected"}, {CountRole, "count"}, {CountTextRole, "countText"}};
}
