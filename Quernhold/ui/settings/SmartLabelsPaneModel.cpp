/*
 * Drives the smart-label pane: it splits the account's labels into two row lists, starts changes
 * to them and runs the sorting of inbox mail. While the pane is shown, an observation of the
 * database feeds setLabels(), so a toggle or removal appears in the rows through the database and
 * is not written into them here. Work on the service runs in detached coroutines that hold the
 * pane by QPointer. A sort moves backfill_ from idle through running to done or stopped, or back
 * to idle on failure, and a generation number keeps an older sort from writing over a newer one.
 * Most of the view's state is announced by stateChanged().
 */
#include "SmartLabelsPaneModel.h"

#include "store/MailStore.h"

#include "account/Backend.h"
#include "database/MailDatabase.h"
#include "runtime/Log.h"
#include "runtime/Tasks.h"

#include <QLocale>
#include <QTimer>

// The joined list takes the two others as sources, so smart_ and other_ must be initialised before
// all_; members are initialised in the order of their declaration, not of this list. The parent
// deletes all three.
SmartLabelsPaneModel::SmartLabelsPaneModel(QObject *parent)
    : QObject(parent), smart_(new SmartLabelRowsModel(this)), other_(new SmartLabelRowsModel(this)),
      all_(new LabelRowsList(smart_, other_, this))
{
}

// A sort, a save or a removal still running goes on without the pane.
SmartLabelsPaneModel::~SmartLabelsPaneModel() = default;

void SmartLabelsPaneModel::setStore(MailStore *store)
{
    if (store == store_)
        return;
    // The old store must no longer trigger refreshRows() once another one is set. On the first
    // call the connection is empty and disconnecting it does nothing.
    disconnect(colorsConnection_);
    store_ = store;
    service_ = store ? SmartLabelService::of(store->backend()) : SmartLabelService{};
    if (store)
        colorsConnection_ = connect(store, &MailStore::labelsByIdChanged, this, &SmartLabelsPaneModel::refreshRows);
    // The labels held stay the same here, only their colours are looked up again. appear() reads
    // store_ when it starts observing, so the store has to be set before it.
    refreshRows();
    emit storeChanged();
}

// Replaces the functions setStore() made from the backend. A later change of store overwrites them
// again, so this call must come after setStore().
void SmartLabelsPaneModel::setService(SmartLabelService service)
{
    service_ = std::move(service);
}

QString SmartLabelsPaneModel::subtitle() const
{
    const std::optional<Account> account = store_ ? store_->account() : std::nullopt;
    if (account && account->email && !account->email->isEmpty())
        return QStringLiteral("Quernhold puts these on matching new mail in %1.").arg(*account->email);
    return QStringLiteral("Quernhold puts these on matching new mail.");
}

void SmartLabelsPaneModel::setLabels(const QList<SmartLabel> &labels)
{
    // Both answers are taken before labels_ changes, so that stateChanged() goes out only if the
    // sort section or its button is affected; the rows announce their own changes.
    const bool sectionBefore = showsSortSection();
    const bool canSortBefore = canSort();
    labels_ = labels;
    refreshRows();
    if (sectionBefore != showsSortSection() || canSortBefore != canSort())
        emit stateChanged();
}

void SmartLabelsPaneModel::refreshRows()
{
    QList<SmartLabel> smart;
    QList<SmartLabel> other;
    QHash<QString, std::optional<QString>> colors;
    // A label counts as smart if it is on or has a description. One switched off thus stays in the
    // smart list as long as its description exists, while one that is off and has none goes to the
    // other list.
    for (const SmartLabel &label : labels_) {
        (label.isEnabled || !label.description.isEmpty() ? smart : other).append(label);
        if (store_) {
            const auto record = store_->labelsById().constFind(label.labelId);
            if (record != store_->labelsById().constEnd())
                colors.insert(label.labelId, record->backgroundColor);
        }
    }
    // Both models get the same colour map; ids that a model has no row for are simply not looked
    // up.
    smart_->setRows(smart, colors);
    other_->setRows(other, colors);
}

bool SmartLabelsPaneModel::showsSortSection() const
{
    // Any phase but idle keeps the section visible, so the outcome of a sort can still be read
    // after the last label was switched off.
    if (backfill_.phase != Backfill::Phase::idle)
        return true;
    return std::any_of(labels_.begin(), labels_.end(), [](const SmartLabel &label) { return label.isEnabled; });
}

bool SmartLabelsPaneModel::canSort() const
{
    return backfill_.phase != Backfill::Phase::running
           && std::any_of(labels_.begin(), labels_.end(), [](const SmartLabel &label) { return label.isEnabled; });
}

QString SmartLabelsPaneModel::backfillPhase() const
{
    switch (backfill_.phase) {
    case Backfill::Phase::running:
        return QStringLiteral("running");
    case Backfill::Phase::done:
        return QStringLiteral("done");
    case Backfill::Phase::stopped:
        return QStringLiteral("stopped");
    case Backfill::Phase::idle:
        break;
    }
    return QStringLiteral("idle");
}

double SmartLabelsPaneModel::progress() const
{
    // The divisor is at least 1, so a sort that has not reported yet gives 0 / 1 = 0 and not a
    // division by zero; 30 of 120 gives 0.25.
    return double(backfill_.checked) / double(std::max<qint64>(backfill_.total, 1));
}

QString SmartLabelsPaneModel::statusText() const
{
    const QLocale locale;
    switch (backfill_.phase) {
    case Backfill::Phase::running:
        return QStringLiteral("Checking %1 of %2 conversations")
            .arg(locale.toString(backfill_.checked), locale.toString(backfill_.total));
    case Backfill::Phase::done:
        if (backfill_.labelled == 1)
            return QStringLiteral("Labelled 1 conversation.");
        return QStringLiteral("Labelled %1 conversations.").arg(locale.toString(backfill_.labelled));
    case Backfill::Phase::stopped:
        return QStringLiteral("Stopped. Labels already applied are kept.");
    case Backfill::Phase::idle:
        break;
    }
    return {};
}

QString SmartLabelsPaneModel::confirmationTitle() const
{
    if (!confirming_)
        return {};
    return QStringLiteral("Sort %1 inbox conversations?").arg(QLocale().toString(*confirming_));
}

QString SmartLabelsPaneModel::removeTitle() const
{
    return QStringLiteral("Remove \u201C%1\u201D?").arg(removing_ ? removing_->name : QString());
}

std::optional<QString> SmartLabelsPaneModel::suggestedDescription(const QString &name) const
{
    for (const SmartLabelSuggestion &suggestion : suggestions_) {
        if (suggestion.name.compare(name, Qt::CaseInsensitive) == 0)
            return suggestion.description;
    }
    return std::nullopt;
}

QStringList SmartLabelsPaneModel::smartNames() const
{
    QStringList names;
    for (const SmartLabel &label : smart_->rows())
        names.append(label.name.toLower());
    return names;
}

// Switching on either opens the editor or updates the label directly and then looks for recent
// mail to sort; switching off only updates.
void SmartLabelsPaneModel::toggle(const QString &labelId, bool on)
{
    // Any label the pane holds: the row may have been drawn from an older list.
    std::optional<SmartLabel> label = smart_->label(labelId);
    if (!label)
        label = other_->label(labelId);
    if (!label)
        return;
    // A label without a description is switched on only by saving it.
    if (on && label->description.isEmpty()) {
        // The true marks the request as activating, so the sheet opens with its Active switch on
        // although the label is still off.
        editing_ = EditRequest{*label, true};
        emit editingRequested();
        return;
    }
    const SmartLabelService service = service_;
    if (!service.isValid())
        return;
    QPointer<SmartLabelsPaneModel> self(this);
    // The follow-up runs only after a successful update, since sorting before the label is on
    // would leave it out.
    run([service, label, on] { return service.update(label->labelId, label->description, on); },
        [self, on] {
            if (self && on)
                self->sortRecent();
        });
}

void SmartLabelsPaneModel::edit(const QString &labelId)
{
    // Only the smart list is searched, and the label keeps its on or off state in the sheet;
    // setUp() takes a label of the other list and asks for activation.
    if (const std::optional<SmartLabel> label = smart_->label(labelId)) {
        editing_ = EditRequest{*label, false};
        emit editingRequested();
    }
}

void SmartLabelsPaneModel::setUp(const QString &labelId)
{
    if (const std::optional<SmartLabel> label = other_->label(labelId)) {
        editing_ = EditRequest{*label, true};
        emit editingRequested();
    }
}

void SmartLabelsPaneModel::requestRemove(const QString &labelId)
{
    std::optional<SmartLabel> label = smart_->label(labelId);
    if (!label)
        label = other_->label(labelId);
    if (!label)
        return;
    // A copy of the label is kept, so the question still has its name and id if the rows are
    // refreshed while it is open.
    removing_ = label;
    emit stateChanged();
}

void SmartLabelsPaneModel::confirmRemove()
{
    if (!removing_)
        return;
    // The id is copied out first, because reset() destroys the label it belongs to.
    const QString labelId = removing_->labelId;
    removing_.reset();
    emit stateChanged();
    const SmartLabelService service = service_;
    if (service.isValid())
        run([service, labelId] { return service.remove(labelId); });
}

void SmartLabelsPaneModel::dismissRemove()
{
    if (!removing_)
        return;
    removing_.reset();
    emit stateChanged();
}

void SmartLabelsPaneModel::newLabel()
{
    // A request left from an earlier edit would make prepareSheet() fill the sheet with that
    // label.
    editing_.reset();
    emit addingRequested();
}

void SmartLabelsPaneModel::dismissEditor()
{
    editing_.reset();
}

void SmartLabelsPaneModel::prepareSheet(SmartLabelSheetModel *sheet, bool forNewLabel) const
{
    if (!sheet)
        return;
    SmartLabelSheetModel::Options options;
    // The method is const, but the callback later calls sortRecent(), which is not. The weak
    // pointer covers a sheet whose save ends after the pane is gone.
    QPointer<SmartLabelsPaneModel> self(const_cast<SmartLabelsPaneModel *>(this));
    options.onSaved = [self] {
        if (self)
            self->sortRecent();
    };
    // Without a pending edit request the sheet is prepared for a new label whatever the flag says,
    // so editing_ is never read while empty below.
    if (forNewLabel || !editing_) {
        options.userLabels = store_ ? store_->userLabels() : QList<LabelRecord>();
        options.smartNames = smartNames();
    } else {
        options.editing = editing_->label;
        options.activating = editing_->activating;
        options.suggestedDescription = suggestedDescription(editing_->label.name);
    }
    sheet->setUp(std::move(options), service_);
}

void SmartLabelsPaneModel::run(std::function<QCoro::Task<void>()> operation, std::function<void()> then)
{
    spawnDetached(runIn(this, std::move(operation), std::move(then)), Log::classify(),
                  QStringLiteral("a smart-label change"));
}

// The operation is started from the coroutine's own copy and goes on if the pane is destroyed, but
// the follow-up is then skipped.
QCoro::Task<void> SmartLabelsPaneModel::runIn(QPointer<SmartLabelsPaneModel> model,
                                              std::function<QCoro::Task<void>()> operation, std::function<void()> then)
{
    try {
        co_await operation();
    } catch (...) {
        // A cancelled operation is no error to show. Any other failure replaces the message in the
        // pane, and the next success clears it.
        if (model && !isCancellation(std::current_exception()))
            model->setError(describeException(std::current_exception()));
        co_return;
    }
    if (!model)
        co_return;
    model->setError(std::nullopt);
    if (then)
        then();
}

// The quiet variant after a label was switched on or saved: it counts first and starts a sort only
// if something is pending. sortRecentNow() starts without counting.
void SmartLabelsPaneModel::sortRecent()
{
    if (backfill_.phase == Backfill::Phase::running || !service_.isValid())
        return;
    spawnDetached(sortRecentIn(this, service_), Log::classify(), QStringLiteral("counting recent mail"));
}

QCoro::Task<void> SmartLabelsPaneModel::sortRecentIn(QPointer<SmartLabelsPaneModel> model, SmartLabelService service)
{
    qint64 count = 0;
    try {
        count = co_await service.pendingCount(InboxScope::recent(recentCount));
    } catch (...) {
        // A failed count just ends the attempt; no error is shown and the phase stays as it was.
        co_return;
    }
    // The phase is checked again because another sort may have started during the count.
    if (model && count > 0 && model->backfill_.phase != Backfill::Phase::running)
        model->apply(InboxScope::recent(recentCount));
}

void SmartLabelsPaneModel::sortRecentNow()
{
    if (!canSort())
        return;
    apply(InboxScope::recent(recentCount));
}

void SmartLabelsPaneModel::confirmEntireInbox()
{
    if (!canSort() || !service_.isValid())
        return;
    // Only counts for now: the result is put to the user as a question, and sortEntireInbox()
    // starts the sort once it is accepted.
    spawnDetached(countEntireInbox(this, service_), Log::classify(), QStringLiteral("counting the inbox"));
}

QCoro::Task<void> SmartLabelsPaneModel::countEntireInbox(QPointer<SmartLabelsPaneModel> model,
                                                         SmartLabelService service)
{
    qint64 count = 0;
    try {
        count = co_await service.pendingCount(InboxScope::all());
    } catch (...) {
        // A count that failed is no count of 0: the pane says what failed.
        if (model && !isCancellation(std::current_exception()))
            model->setError(describeException(std::current_exception()));
        co_return;
    }
    if (!model)
        co_return;
    if (count == 0) {
        // With nothing to sort the question is skipped and the pane goes straight to done, which
        // reads "Labelled 0 conversations."
        model->setBackfill({Backfill::Phase::done, 0, 0, 0});
        co_return;
    }
    // Having a value here is what marks the question as open; it also supplies the number in
    // confirmationTitle().
    model->confirming_ = count;
    emit model->stateChanged();
}

void SmartLabelsPaneModel::sortEntireInbox()
{
    if (!confirming_)
        return;
    // The question is closed before the phase is checked, so it goes away even when no new sort
    // may start.
    confirming_.reset();
    emit stateChanged();
    // The dialog stayed open while another sort started: Stop must stay
    // bound to that one.
    if (backfill_.phase == Backfill::Phase::running)
        return;
    apply(InboxScope::all());
}

void SmartLabelsPaneModel::dismissEntireInbox()
{
    if (!confirming_)
        return;
    confirming_.reset();
    emit stateChanged();
}

// Callers make sure that no sort is running, because the source stored below replaces the previous
// one, and stop() can reach only the latest.
void SmartLabelsPaneModel::apply(InboxScope scope)
{
    if (!service_.isValid())
        return;
    // Cleared without a signal of its own; the setBackfill() that follows announces both changes
    // at once.
    error_.reset();
    setBackfill({Backfill::Phase::running, 0, 0, 0});
    backfillTask_ = std::make_shared<CancellationSource>();
    // Raising the number makes every earlier sort outdated: its late reports and its result no
    // longer pass the check in applyIn().
    spawnDetached(applyIn(this, service_, scope, backfillTask_->token(), ++backfillGeneration_), Log::classify(),
                  QStringLiteral("sorting the inbox"));
}

QCoro::Task<void> SmartLabelsPaneModel::applyIn(QPointer<SmartLabelsPaneModel> model, SmartLabelService service,
                                                InboxScope scope, CancellationToken token, quint64 generation)
{
    // True while the pane exists and no newer sort has begun; checked before each write to the
    // pane. If sort 1 reports after sort 2 started, 1 no longer equals 2 and the report is
    // dropped.
    auto current = [model, generation] { return model && model->backfillGeneration_ == generation; };
    SmartLabels::InboxProgress progress = [model, current](qint64 checked, qint64 total) -> QCoro::Task<void> {
        if (current())
            model->reportProgress(checked, total);
        co_return;
    };
    qint64 labelled = 0;
    try {
        labelled = co_await service.applyToInbox(scope, std::move(progress), std::move(token));
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        if (!current())
            co_return;
        if (isCancellation(failure)) {
            // A cancellation ends in its own phase, so the pane can say that labels already
            // applied are kept; any other failure returns to idle and shows the error.
            model->setBackfill({Backfill::Phase::stopped, 0, 0, 0});
        } else {
            // Set directly and not through setError(), so that the error and the new phase reach
            // the view in one signal.
            model->error_ = describeException(failure);
            model->setBackfill({Backfill::Phase::idle, 0, 0, 0});
        }
        co_return;
    }
    if (current())
        model->setBackfill({Backfill::Phase::done, 0, 0, labelled});
}

void SmartLabelsPaneModel::stop()
{
    // This only requests the end: the phase stays running until the service gives up and applyIn()
    // sees the cancellation. If the sort finishes first, it still ends as done.
    if (backfillTask_)
        backfillTask_->cancel();
}

void SmartLabelsPaneModel::setBackfill(Backfill backfill)
{
    backfill_ = backfill;
    emit stateChanged();
}

// A sort reports each conversation, far more often than a view draws: the
// figures are current at once, and the view is told at most once a frame.
void SmartLabelsPaneModel::reportProgress(qint64 checked, qint64 total)
{
    backfill_ = {Backfill::Phase::running, checked, total, 0};
    if (progressToldSoon_)
        return;
    progressToldSoon_ = true;
    // Ten reports within 16 ms cause one signal, and the view then reads the latest figures. The
    // flag is cleared before the signal so that the next report can start a new timer. With this
    // as context, the timer does not fire on a destroyed pane.
    QTimer::singleShot(16, this, [this] {
        progressToldSoon_ = false;
        emit stateChanged();
    });
}

void SmartLabelsPaneModel::setError(std::optional<QString> error)
{
    // An unchanged error gives no signal, so a success with no earlier error leaves the view
    // alone.
    if (error == error_)
        return;
    error_ = std::move(error);
    emit stateChanged();
}

void SmartLabelsPaneModel::appear()
{
    // Ends an earlier showing first, so that calling this twice leaves one observation and
    // outdates a prefetch still running.
    disappear();
    shown_ = std::make_unique<CancellationSource>();
    if (store_ && store_->backend() && store_->backend()->database()) {
        QPointer<SmartLabelsPaneModel> self(this);
        observation_ = RetryingObservation::start(
            store_->backend()->database()->observe([](Database &db) { return MailQueries::labelSettings(db); }), this,
            [self](const QList<SmartLabel> &labels) {
                if (self)
                    self->setLabels(labels);
            },
            QStringLiteral("the smart label settings"));
    }
    // The function is empty when the service was made without a backend, and calling it would
    // throw.
    if (service_.suggestions)
        spawnDetached(prefetch(this, service_, shown_->token()), Log::classify(),
                      QStringLiteral("prefetching label suggestions"));
}

QCoro::Task<void> SmartLabelsPaneModel::prefetch(QPointer<SmartLabelsPaneModel> model, SmartLabelService service,
                                                 CancellationToken token)
{
    QList<SmartLabelSuggestion> suggestions;
    try {
        suggestions = co_await service.suggestions(std::nullopt, false);
    } catch (...) {
        // A failed prefetch counts as having no suggestions; the editor then opens without a
        // suggested description.
        suggestions.clear();
    }
    // The token belongs to one showing of the pane, so an answer that arrives after it was hidden
    // or shown again is dropped.
    if (model && !token.isCancelled())
        model->suggestions_ = suggestions;
}

void SmartLabelsPaneModel::disappear()
{
    // Stops the updates but keeps the labels and rows already loaded. A running sort is not
    // cancelled here; it has its own source, which stop() uses.
    observation_.stop();
    if (shown_)
        shown_->cancel();
    shown_.reset();
}

MailStore *SmartLabelsPaneModel::store() const
{
    return store_;
}
