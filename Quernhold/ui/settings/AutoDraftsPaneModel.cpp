/*
 * Keeps two copies of an account's auto-draft settings: settings_ is what the pane shows, and
 * saved_ is what the last load or successful update gave, unset until the first load. Edits pass
 * through change() to a delay, then delayedSave() calls send(), and update() records the outcome
 * in saved_. pendingSave_ stands for a waiting delay and inFlight_ counts running updates;
 * together they tell whether a finished update needs another after it. setStore() or setService()
 * has to come before appear(), which otherwise loads nothing.
 */
#include "AutoDraftsPaneModel.h"

#include "store/MailStore.h"

#include "account/Backend.h"
#include "runtime/Clock.h"
#include "runtime/Log.h"
#include "runtime/Tasks.h"

int AutoDraftLabelsModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(labels_.size());
}

QVariant AutoDraftLabelsModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= labels_.size())
        return {};
    const LabelRecord &label = labels_.at(index.row());
    switch (role) {
    case LabelIdRole:
        return label.id;
    case NameRole:
        return label.name;
    case BackgroundColorRole:
        // A label without a colour gives an invalid QVariant, which QML reads as undefined.
        return label.backgroundColor ? QVariant(*label.backgroundColor) : QVariant();
    case ExcludedRole:
        return excluded_.contains(label.id);
    default:
        return {};
    }
}

QHash<int, QByteArray> AutoDraftLabelsModel::roleNames() const
{
    return {{LabelIdRole, "labelId"},
            {NameRole, "name"},
            {BackgroundColorRole, "backgroundColor"},
            {ExcludedRole, "excluded"}};
}

void AutoDraftLabelsModel::setLabels(const QList<LabelRecord> &labels)
{
    // An equal list skips the reset, so views keep their delegates and position.
    if (labels == labels_)
        return;
    beginResetModel();
    labels_ = labels;
    endResetModel();
}

void AutoDraftLabelsModel::setExcluded(const QStringList &ids)
{
    // The new ids are in place before the signals go out, so a view that reads at once gets the
    // new state. Only rows that flip are announced: from a, b to b, c, the rows of a and c signal
    // and b stays quiet.
    const QStringList old = std::exchange(excluded_, ids);
    for (int row = 0; row < labels_.size(); ++row) {
        const QString &id = labels_.at(row).id;
        if (old.contains(id) != excluded_.contains(id))
            emit dataChanged(index(row), index(row), {ExcludedRole});
    }
}

AutoDraftsPaneModel::AutoDraftsPaneModel(QObject *parent) : QObject(parent), labels_(new AutoDraftLabelsModel(this)) {}

// The null model makes update() stop after the call, and the coroutine works on its own copies of
// the service and the settings, so it needs no member of this object. Without a waiting delay
// nothing is sent here.
AutoDraftsPaneModel::~AutoDraftsPaneModel()
{
    // The last edit goes out on its own: nothing of the pane is left for it.
    if (pendingSave_ && saved_ && *saved_ != settings_ && service_.update)
        spawnDetached(update(nullptr, service_, settings_), Log::autoDraft(),
                      QStringLiteral("saving the auto-draft settings"));
}

void AutoDraftsPaneModel::setStore(MailStore *store)
{
    if (store == store_)
        return;
    disconnect(labelsConnection_);
    store_ = store;
    if (store) {
        const std::shared_ptr<Backend> backend = store->backend();
        Service service;
        // Both lambdas share ownership of the backend, so a Service copied into a coroutine still
        // has it after the store is gone.
        service.settings = [backend] { return backend->autoDrafts().settings(); };
        service.update = [backend](AutoDraftSettings value) { return backend->autoDrafts().update(std::move(value)); };
        service_ = std::move(service);
        clock_ = &store->clock();
        labelsConnection_ = connect(store, &MailStore::userLabelsChanged, this, &AutoDraftsPaneModel::followLabels);
    }
    followLabels();
    emit storeChanged();
}

void AutoDraftsPaneModel::setService(Service service, Clock &clock)
{
    service_ = std::move(service);
    clock_ = &clock;
}

void AutoDraftsPaneModel::followLabels()
{
    // Has to be read before setLabels(), since hasLabels() looks at the list being replaced.
    const bool had = hasLabels();
    labels_->setLabels(store_ ? store_->userLabels() : QList<LabelRecord>());
    if (had != hasLabels())
        emit hasLabelsChanged();
}

void AutoDraftsPaneModel::setEnabled(bool value)
{
    // The setters edit a copy, which lets change() compare old and new settings as a whole and
    // drop an edit that alters nothing.
    AutoDraftSettings next = settings_;
    next.isEnabled = value;
    change(std::move(next));
}

void AutoDraftsPaneModel::setAbout(const QString &value)
{
    AutoDraftSettings next = settings_;
    next.about = value;
    change(std::move(next));
}

bool AutoDraftsPaneModel::isExcluded(const QString &labelId) const
{
    return settings_.excludedLabelIds.contains(labelId);
}

void AutoDraftsPaneModel::setExcluded(const QString &labelId, bool on)
{
    AutoDraftSettings next = settings_;
    next.excludedLabelIds = excluding(next.excludedLabelIds, labelId, on);
    change(std::move(next));
}

// From a, b, a, switching a on gives b, a and switching it off gives b. Removing first means the
// id cannot end up in the list twice.
QStringList AutoDraftsPaneModel::excluding(QStringList ids, const QString &labelId, bool on)
{
    ids.removeAll(labelId);
    if (on)
        ids.append(labelId);
    return ids;
}

void AutoDraftsPaneModel::change(AutoDraftSettings next)
{
    // The form takes no input before the first load.
    if (!saved_ || next == settings_)
        return;
    // The settings and the label rows are both updated before the signal, so its listeners see
    // them agree. The save comes last because it compares settings_ with saved_.
    settings_ = std::move(next);
    labels_->setExcluded(settings_.excludedLabelIds);
    emit settingsChanged();
    scheduleSave();
}

void AutoDraftsPaneModel::scheduleSave()
{
    // The old delay is dropped even when no new one follows, as after an edit that was undone:
    // update() and disappear() take a null pendingSave_ to mean that no edit is waiting.
    if (pendingSave_)
        pendingSave_->cancel();
    pendingSave_.reset();
    if (!saved_ || *saved_ == settings_ || !clock_)
        return;
    pendingSave_ = std::make_unique<CancellationSource>();
    spawnDetached(delayedSave(this, clock_, pendingSave_->token()), Log::autoDraft(),
                  QStringLiteral("saving the auto-draft settings"));
}

// Static, with the model as a QPointer, because the model may be destroyed during the sleep.
QCoro::Task<void> AutoDraftsPaneModel::delayedSave(QPointer<AutoDraftsPaneModel> model, Clock *clock,
                                                   CancellationToken token)
{
    try {
        co_await clock->sleep(saveDelay, token);
    } catch (const CancelledError &) {
        co_return;
    }
    // The token can be cancelled just as the sleep ends normally. pendingSave_ may then belong to
    // a newer delay, which the reset below would throw away.
    if (token.isCancelled() || !model)
        co_return;
    model->pendingSave_.reset();
    // Sends the settings as they are now, with the delay already cleared so that update() does not
    // take it for a waiting edit.
    model->send(model->settings_);
}

void AutoDraftsPaneModel::send(AutoDraftSettings value)
{
    if (!service_.update)
        return;
    // Counted before the coroutine starts, because update() counts down itself and may finish
    // before spawnDetached() returns.
    ++inFlight_;
    spawnDetached(update(this, service_, std::move(value)), Log::autoDraft(),
                  QStringLiteral("saving the auto-draft settings"));
}

QCoro::Task<void> AutoDraftsPaneModel::update(QPointer<AutoDraftsPaneModel> model, Service service,
                                              AutoDraftSettings value)
{
    // The exception is kept rather than handled in the catch block, so that success and failure
    // share the model test and the countdown below.
    std::exception_ptr failure;
    try {
        co_await service.update(value);
    } catch (...) {
        failure = std::current_exception();
    }
    // A pane that went away takes no result.
    if (!model)
        co_return;
    --model->inFlight_;
    if (failure) {
        // A cancelled update is not shown as an error. After a failure saved_ keeps its old value,
        // so the edit still differs from it and a later change can send it again.
        if (!isCancellation(failure))
            model->setError(describeException(failure));
        co_return;
    }
    // Say A is saved and B is on its way when the user goes back to A: scheduleSave() sees A equal
    // to saved_ and starts no delay. Here saved_ becomes B, the pane shows A, and so A is sent.
    model->saved_ = value;
    model->setError(std::nullopt);
    // A change made while this update was on its way and then undone found
    // nothing to save; storage ends at what the pane shows.
    if (!model->pendingSave_ && model->inFlight_ == 0 && model->settings_ != value)
        model->send(model->settings_);
}

void AutoDraftsPaneModel::appear()
{
    if (!service_.settings)
        return;
    spawnDetached(load(this, service_), Log::autoDraft(), QStringLiteral("loading the auto-draft settings"));
}

QCoro::Task<void> AutoDraftsPaneModel::load(QPointer<AutoDraftsPaneModel> model, Service service)
{
    AutoDraftSettings loaded;
    try {
        loaded = co_await service.settings();
    } catch (...) {
        if (model && !isCancellation(std::current_exception()))
            model->setError(describeException(std::current_exception()));
        co_return;
    }
    if (!model)
        co_return;
    // isLoaded() depends on saved_, so it is read before the assignment; later loads then do not
    // announce it again.
    const bool wasLoaded = model->isLoaded();
    model->settings_ = loaded;
    model->saved_ = loaded;
    model->labels_->setExcluded(loaded.excludedLabelIds);
    emit model->settingsChanged();
    if (!wasLoaded)
        emit model->isLoadedChanged();
}

void AutoDraftsPaneModel::disappear()
{
    if (!pendingSave_)
        return;
    // Cancelling first keeps the delay from sending the same edit a second time.
    pendingSave_->cancel();
    pendingSave_.reset();
    if (saved_ && *saved_ != settings_)
        send(settings_);
}

void AutoDraftsPaneModel::setError(std::optional<QString> error)
{
    // The same message twice in a row signals once.
    if (error == error_)
        return;
    error_ = std::move(error);
    emit errorChanged();
}

MailStore *AutoDraftsPaneModel::store() const
{
    return store_;
}
