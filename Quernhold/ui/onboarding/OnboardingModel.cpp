/*
 * Runs the onboarding flow: holds the current step and the user's choices, computes the footer and
 * moves on once a step's save succeeds. continueStep, loadDrafts, lookUpDetails and finish each
 * start a detached coroutine with a guard to the model, the epoch of that moment and a copy of the
 * services. After awaiting, the coroutine drops its result if the model is gone or forget has
 * raised the epoch. Drafts are saved at their own step, while labels are only marked there and
 * made in finishIn, after the inbox is cleared. isSaving_ keeps a second save or finish from
 * starting.
 */
#include "OnboardingModel.h"

#include "shell/AccountsStore.h"
#include "store/MailStore.h"

#include "cloud/CloudError.h"
#include "runtime/Error.h"
#include "runtime/Log.h"
#include "runtime/Tasks.h"

#include <QJsonDocument>
#include <stdexcept>
#include <QJsonObject>
#include <QLocale>
#include <QTimeZone>

namespace {

// Spaces, tabs and line breaks at both ends.
QString trimmed(const QString &text)
{
    return text.trimmed();
}

// An empty string counts as absent; one of only spaces counts as present.
bool isPresent(const std::optional<QString> &value)
{
    return value && !value->isEmpty();
}

} // namespace

QString OnboardingModel::offlineMessage()
{
    return QStringLiteral("You’re offline. This needs a connection.");
}

AutoDraftSettings OnboardingModel::initialDrafts()
{
    AutoDraftSettings drafts;
    drafts.isEnabled = true;
    return drafts;
}

OnboardingModel::OnboardingModel(QObject *parent) : QObject(parent), labels_(new OnboardingLabelList(this))
{
    onFinish = [] {};
    // The preview and the labels step follow the switched-on set too.
    connect(labels_, &OnboardingLabelList::enabledChanged, this, &OnboardingModel::footerChanged);
}

OnboardingModel::~OnboardingModel() = default;

MailStore *OnboardingModel::store() const
{
    return store_;
}

AccountsStore *OnboardingModel::accounts() const
{
    return accounts_;
}

void OnboardingModel::setStore(MailStore *store)
{
    if (store == store_)
        return;
    // The old store's signals are cut first, so none of them can reach forget or setSyncStatus
    // once the new store is in place.
    for (QMetaObject::Connection &connection : storeConnections_)
        disconnect(connection);
    forget();
    store_ = store;
    services_ = OnboardingServices::of(store);
    if (store) {
        storeConnections_[0] =
            connect(store, &MailStore::syncStatusChanged, this, [this] { setSyncStatus(store_->syncStatus()); });
        // The account signed out or its store went: what still runs is no
        // longer this screen's.
        storeConnections_[1] = connect(store, &MailStore::phaseChanged, this, [this] {
            if (store_ && store_->phase() == MailStore::Phase::SigningOut) {
                forget();
                services_ = {};
            }
        });
        storeConnections_[2] = connect(store, &QObject::destroyed, this, [this] {
            forget();
            services_ = {};
        });
        // The signal reports only later changes, so the status the store has now is taken over by
        // hand.
        setSyncStatus(store->syncStatus());
    }
    emit storeChanged();
}

void OnboardingModel::setAccounts(AccountsStore *accounts)
{
    if (accounts == accounts_)
        return;
    accounts_ = accounts;
    // onFinish outlives this call and may run after the accounts object is destroyed. The QPointer
    // is null by then, and finishing does nothing.
    const QPointer<AccountsStore> guarded(accounts);
    onFinish = [guarded] {
        if (guarded)
            guarded->finishOnboarding();
    };
    emit accountsChanged();
}

void OnboardingModel::setServices(OnboardingServices services)
{
    // Raising the epoch first makes coroutines started with the old services drop their results.
    forget();
    services_ = std::move(services);
}

void OnboardingModel::forget()
{
    // Running coroutines are not cancelled. They carry the epoch they started with, for example 3,
    // and find it no longer current once this makes it 4, so they return without touching the
    // model.
    ++epoch_;
    // A save or finish that was running can no longer clear the flag.
    setSaving(false);
    // The lookup that would have ended the Loading state is now ignored, so it has to be ended
    // here or canFillIn would stay false. A Failed message is kept.
    if (lookup_.state == Loading)
        setLookup({});
}

void OnboardingModel::setSyncStatus(const SyncStatus &status)
{
    // Listeners are told only when the synced answer flips, not for each new status: two different
    // statuses that both count as synced emit nothing.
    const bool was = isSynced();
    syncStatus_ = status;
    if (was != isSynced()) {
        emit syncStatusChanged();
        emit footerChanged();
    }
}

// ---- fields ----

void OnboardingModel::setStep(OnboardingStep step)
{
    if (step == step_)
        return;
    step_ = step;
    emit stepChanged();
    emit footerChanged();
}

void OnboardingModel::setSaving(bool value)
{
    if (value == isSaving_)
        return;
    isSaving_ = value;
    emit isSavingChanged();
    emit footerChanged();
}

void OnboardingModel::setError(std::optional<QString> error)
{
    if (error == error_)
        return;
    error_ = std::move(error);
    emit errorChanged();
}

void OnboardingModel::setLookup(Lookup lookup)
{
    if (lookup == lookup_)
        return;
    lookup_ = std::move(lookup);
    emit lookupChanged();
}

void OnboardingModel::setDrafts(AutoDraftSettings drafts)
{
    if (drafts == drafts_)
        return;
    drafts_ = std::move(drafts);
    emit draftsChanged();
}

void OnboardingModel::setDraftsEnabled(bool value)
{
    // Changing a copy and passing it to setDrafts keeps the comparison and the signal in one
    // place.
    AutoDraftSettings next = drafts_;
    next.isEnabled = value;
    setDrafts(std::move(next));
}

void OnboardingModel::setAbout(const QString &value)
{
    AutoDraftSettings next = drafts_;
    next.about = value;
    setDrafts(std::move(next));
}

void OnboardingModel::setLinkedinURL(const QString &value)
{
    if (value == linkedinURL_)
        return;
    linkedinURL_ = value;
    emit linkedinURLChanged();
    emit lookupChanged(); // canFillIn
}

bool OnboardingModel::canFillIn() const
{
    if (lookup_.state == Loading)
        return false;
    // Spaces and tabs only: a pasted line break is no address either, but
    // the field is one line.
    QStringView text(linkedinURL_);
    while (!text.isEmpty() && (text.front() == u' ' || text.front() == u'\t'))
        text = text.mid(1);
    while (!text.isEmpty() && (text.back() == u' ' || text.back() == u'\t'))
        text.chop(1);
    return !text.isEmpty();
}

QString OnboardingModel::aboutFooter() const
{
    if (lookup_.state == Failed)
        return lookup_.message;
    // The hint gives way to the message of a failed lookup and returns when the next lookup
    // starts.
    return QStringLiteral("Your role, your company, and how you write. Paste your LinkedIn link to fill it in: "
                          "Quernhold looks up the public profile through a data provider.");
}

void OnboardingModel::setLabelOn(const QString &name, bool on)
{
    labels_->setOn(name, on);
}

void OnboardingModel::setZeroCutoff(GetToZeroCutoff cutoff)
{
    if (cutoff == zeroCutoff_)
        return;
    zeroCutoff_ = cutoff;
    emit zeroChanged();
    emit footerChanged();
}

void OnboardingModel::setZeroCutoffText(const QString &raw)
{
    // Text that names no cutoff is ignored and the current one stays.
    if (const std::optional<GetToZeroCutoff> cutoff = GetToZeroCutoff::fromRawValue(raw))
        setZeroCutoff(*cutoff);
}

void OnboardingModel::setInboxDates(std::optional<QList<double>> dates)
{
    inboxDates_ = std::move(dates);
    emit zeroChanged();
    emit footerChanged();
}

qint64 OnboardingModel::zeroCount() const
{
    // Zero stands both for dates that are not read yet and for an inbox already cleared. Either
    // way the footer offers "Open Inbox" and finishIn skips the clearing.
    if (didClearInbox_ || !inboxDates_)
        return 0;
    // A cutoffDate service takes precedence; otherwise the cutoff is worked out from the current
    // time in the system's time zone and locale.
    const QDateTime cutoff =
        services_.cutoffDate
            ? services_.cutoffDate(zeroCutoff_)
            : zeroCutoff_.date(QDateTime::currentDateTimeUtc(),
                               Calendar(QString::fromUtf8(QTimeZone::systemTimeZoneId()), QLocale().name()));
    return GetToZeroCutoff::count(*inboxDates_, cutoff);
}

bool OnboardingModel::isSynced(const SyncStatus &status)
{
    // All three conditions must hold: a first sync, a full sync or an error each make the status
    // count as not synced, which disables Continue on the zero step.
    return !status.isInitialSync && status.phase != SyncStatus::Phase::full && status.phase != SyncStatus::Phase::error;
}

OnboardingFooter OnboardingModel::footer() const
{
    // Computed anew at each call from these four inputs. Whatever changes one of them has to emit
    // footerChanged, as the setters above do, or the footer on screen goes stale.
    return OnboardingFooter::of(step_, isSaving_, isSynced(), zeroCount());
}

double OnboardingModel::panelWidth(double windowWidth, double zoom)
{
    return OnboardingLayout::panelWidth(windowWidth, zoom);
}

double OnboardingModel::topSpace(double panelHeight, double zoom)
{
    return OnboardingLayout::topSpace(panelHeight, zoom);
}

// ---- moving between steps ----

void OnboardingModel::back()
{
    if (isSaving_)
        return;
    const std::optional<OnboardingStep> previous = OnboardingSteps::previous(step_);
    if (!previous)
        return;
    // The error belongs to the step being left, so it is cleared only once it is certain that
    // there is a previous step.
    setError(std::nullopt);
    setStep(*previous);
}

void OnboardingModel::skip()
{
    setError(std::nullopt);
    // A skipped labels step makes no labels, even one continued before.
    if (step_ == OnboardingStep::labels)
        makesLabels_ = false;
    if (step_ == OnboardingStep::zero) {
        // Skipping the last step still finishes: the inbox is left as it is, but labels accepted
        // earlier are made.
        finish(false);
        return;
    }
    // The dereference needs a following step; zero, which ends the flow, has returned above.
    setStep(*OnboardingSteps::next(step_));
}

void OnboardingModel::continueStep()
{
    if (isSaving_)
        return;
    if (step_ == OnboardingStep::zero) {
        finish(true);
        return;
    }
    const OnboardingStep step = step_;
    const OnboardingStep next = *OnboardingSteps::next(step);
    setError(std::nullopt);
    setSaving(true);
    // Drafts and services go in as copies, so edits or a change of store during the save do not
    // alter what is being written.
    spawnDetached(saveIn(this, epoch_, services_, step, next, drafts_), Log::autoDraft(),
                  QStringLiteral("saving an onboarding step"));
}

void OnboardingModel::pressReturn(QObject *focusItem)
{
    // Both conditions come from the footer: returnContinues is false while saving and on the zero
    // step, and a focused text field keeps Return for itself.
    if (footer().returnPressesContinue(isTextField(focusItem)))
        continueStep();
}

bool OnboardingModel::isTextField(QObject *item)
{
    // The class is compared by name through the meta-object, which needs no private Qt Quick
    // header. The text fields and text areas of Qt Quick Controls derive from these two classes
    // and match as well. No focused item gives false.
    return item && (item->inherits("QQuickTextInput") || item->inherits("QQuickTextEdit"));
}

QCoro::Task<void> OnboardingModel::saveIn(Guard model, quint64 epoch, OnboardingServices services, OnboardingStep step,
                                          OnboardingStep next, AutoDraftSettings drafts)
{
    std::optional<QString> failure;
    try {
        switch (step) {
        case OnboardingStep::drafts: {
            if (!services.draftSettings)
                throw std::runtime_error("The account is no longer signed in.");
            // The stored settings are read right before writing because the update replaces the
            // whole value, and the excluded labels must come from what is stored now.
            const AutoDraftSettings stored = co_await services.draftSettings();
            // What the user chose here; the excluded labels stay the stored ones.
            co_await services.updateDrafts(
                AutoDraftSettings{drafts.isEnabled, trimmed(drafts.about), stored.excludedLabelIds});
            break;
        }
        case OnboardingStep::labels:
            // Nothing is created yet: the mark lets the user go back, change the labels or skip
            // the step before finishIn makes them.
            if (model && model->current(epoch))
                model->makesLabels_ = true;
            break;
        case OnboardingStep::notifications:
            if (services.requestNotificationPermission)
                co_await services.requestNotificationPermission();
            break;
        // The theme step has nothing to save here, and continueStep sends the zero step to finish
        // instead.
        case OnboardingStep::theme:
        case OnboardingStep::zero:
            break;
        }
    } catch (...) {
        failure = describeException(std::current_exception());
    }
    if (!model || !model->current(epoch))
        co_return;
    // A failure leaves the user on the same step with the message; clearing the flag afterwards
    // lets them press Continue again.
    if (failure)
        model->setError(failure);
    else
        model->setStep(next);
    model->setSaving(false);
}

// ---- the drafts step ----

void OnboardingModel::loadDrafts()
{
    if (didLoadDrafts_)
        return;
    // Read at most once for the model's life, also when the read fails.
    didLoadDrafts_ = true;
    if (!services_.draftSettings)
        return;
    spawnDetached(loadIn(this, epoch_, services_), Log::autoDraft(), QStringLiteral("reading the auto-draft settings"));
}

QCoro::Task<void> OnboardingModel::loadIn(Guard model, quint64 epoch, OnboardingServices services)
{
    AutoDraftSettings stored;
    try {
        stored = co_await services.draftSettings();
    } catch (...) {
        // The settings the model already has stay in place, and no error is shown.
        co_return;
    }
    if (!model || !model->current(epoch))
        co_return;
    // Starts from the model's present value, since the user may have typed during the read. Only
    // an empty about text and the excluded labels are filled in; the stored on/off state is not
    // taken over.
    AutoDraftSettings next = model->drafts_;
    // White space counts as text the user typed.
    if (next.about.isEmpty())
        next.about = stored.about;
    next.excludedLabelIds = stored.excludedLabelIds;
    model->setDrafts(std::move(next));
}

void OnboardingModel::lookUpDetails()
{
    const QString url = trimmed(linkedinURL_);
    if (url.isEmpty())
        return;
    // One lookup at a time: a second (Return in the link field) would land
    // its failure over the text the first just filled in.
    if (lookup_.state == Loading || !services_.profileDetails)
        return;
    setLookup({Loading, {}});
    spawnDetached(lookUpIn(this, epoch_, services_, url), Log::cloud(), QStringLiteral("profile lookup"));
}

QCoro::Task<void> OnboardingModel::lookUpIn(Guard model, quint64 epoch, OnboardingServices services, QString url)
{
    std::optional<ProfileDetails> details;
    std::exception_ptr error;
    try {
        details = co_await services.profileDetails(url);
    } catch (...) {
        error = std::current_exception();
    }
    // Checked before the result or the error is used, so a late answer cannot write into a screen
    // that has moved to another store.
    if (!model || !model->current(epoch))
        co_return;
    if (error) {
        model->setLookup({Failed, message(error)});
        co_return;
    }
    const QString text = aboutText(*details);
    if (text.isEmpty()) {
        model->setLookup({Failed, QStringLiteral("No details found for this profile.")});
        co_return;
    }
    const QString current = trimmed(model->drafts_.about);
    // Text that is still exactly what the last lookup filled in is replaced, so looking up a
    // second profile does not pile up both.
    if (current.isEmpty() || current == model->filledAbout_) {
        model->setAbout(text);
        model->filledAbout_ = text;
    } else if (!current.contains(text)) {
        model->setAbout(current + QStringLiteral("\n\n") + text);
    }
    model->setLookup({});
}

QString OnboardingModel::aboutText(const ProfileDetails &details)
{
    QStringList sentences;
    if (isPresent(details.jobTitle)) {
        QString sentence = QStringLiteral("I am ") + *details.jobTitle;
        if (isPresent(details.companyName))
            sentence += QStringLiteral(" at ") + *details.companyName;
        sentences.append(sentence + u'.');
    } else if (isPresent(details.companyName)) {
        sentences.append(QStringLiteral("I work at ") + *details.companyName + u'.');
    }
    if (isPresent(details.companyDescription)) {
        QString sentence = *details.companyDescription;
        // Closes the description with a full stop unless it already ends a sentence, so that the
        // bio joined after it starts a new one.
        if (!sentence.endsWith(u'.') && !sentence.endsWith(u'!') && !sentence.endsWith(u'?'))
            sentence += u'.';
        if (isPresent(details.companyName))
            sentence = QStringLiteral("About ") + *details.companyName + QStringLiteral(": ") + sentence;
        sentences.append(sentence);
    }
    if (isPresent(details.bio))
        sentences.append(QStringLiteral("About me: ") + *details.bio);
    return sentences.join(u' ');
}

QString OnboardingModel::message(const std::exception_ptr &error)
{
    try {
        // Rethrowing is how the type behind an exception_ptr is found.
        std::rethrow_exception(error);
    } catch (const CloudError &cloud) {
        if (cloud.kind() == CloudError::Kind::Http) {
            const QJsonDocument body = QJsonDocument::fromJson(cloud.text().toUtf8());
            // An "error" string in a JSON body wins over the status, even for 503: {"error":"Try
            // again later"} gives "Try again later." Other bodies and other kinds of error fall
            // through to the general text at the end.
            const QJsonValue text = body.isObject() ? body.object().value(QStringLiteral("error")) : QJsonValue();
            if (text.isString()) {
                QString result = text.toString();
                if (!result.endsWith(u'.'))
                    result += u'.';
                return result;
            }
            if (cloud.status() == 503)
                return QStringLiteral("This is not available yet. Write a few words below.");
        }
    } catch (...) {
    }
    return QStringLiteral("Could not look up this profile. Write a few words below.");
}

// ---- the labels step ----

bool OnboardingModel::addLabel(const QString &name, const QString &description, const LabelColor &color)
{
    const QString trimmedName = trimmed(name);
    const QString trimmedDescription = trimmed(description);
    if (trimmedName.isEmpty() || trimmedDescription.isEmpty())
        return false;
    // Names must differ in more than case: "to do" is refused while "To Do" is listed. The same
    // rule holds in updateLabel.
    for (const OnboardingLabel &label : labels_->labels())
        if (label.name.compare(trimmedName, Qt::CaseInsensitive) == 0)
            return false;
    // The description also serves as the summary line, as the user enters just one text.
    labels_->append({trimmedName, trimmedDescription, trimmedDescription, color, QUuid::createUuid()}, true);
    return true;
}

bool OnboardingModel::updateLabel(const QString &oldName, const QString &name, const QString &description,
                                  const LabelColor &color)
{
    const QString trimmedName = trimmed(name);
    const QString trimmedDescription = trimmed(description);
    const int row = labels_->indexOf(oldName);
    if (row < 0 || trimmedName.isEmpty() || trimmedDescription.isEmpty())
        return false;
    // The label's own row is left out of the comparison, so "Urgent" can be renamed "urgent".
    for (const OnboardingLabel &label : labels_->labels())
        if (label.name != oldName && label.name.compare(trimmedName, Qt::CaseInsensitive) == 0)
            return false;
    OnboardingLabel label = labels_->labels().at(row);
    // A built-in label keeps its shorter summary as long as its description is unchanged, for
    // instance when just the name or colour is edited.
    if (label.description != trimmedDescription) {
        label.description = trimmedDescription;
        label.summary = trimmedDescription;
    }
    label.name = trimmedName;
    label.gmailColor = color;
    labels_->replace(row, label, oldName);
    return true;
}

LabelColor OnboardingModel::nextLabelColor() const
{
    // Takes the first palette colour that no listed label uses, switched on or not. Gray is the
    // answer when all are taken.
    for (const LabelColor &color : LabelColor::palette) {
        bool taken = false;
        for (const OnboardingLabel &label : labels_->labels())
            taken = taken || label.gmailColor == color;
        if (!taken)
            return color;
    }
    return LabelColor::gray;
}

// ---- finishing ----

void OnboardingModel::finish(bool clearsInbox)
{
    if (isSaving_)
        return;
    setError(std::nullopt);
    setSaving(true);
    spawnDetached(finishIn(this, epoch_, services_, clearsInbox), Log::classify(),
                  QStringLiteral("finishing the onboarding"));
}

QCoro::Task<void> OnboardingModel::finishIn(Guard model, quint64 epoch, OnboardingServices services, bool clearsInbox)
{
    // Has to be asked after each co_await before the model is used, since the model may be
    // destroyed or its epoch raised while the coroutine is suspended.
    auto gone = [&] { return !model || !model->current(epoch); };
    // didClearInbox_ keeps a second attempt, after a label failed, from clearing the inbox again.
    if (clearsInbox && !model->didClearInbox_ && model->zeroCount() > 0) {
        const QDateTime before = services.cutoffDate(model->zeroCutoff_);
        // A missing markDone service counts as not passed.
        const bool passed = services.markDone ? co_await services.markDone(before) : false;
        if (gone())
            co_return;
        if (!passed) {
            // Nothing was cleared: the user may try again once online, and
            // nothing else of the finish runs without the connection.
            model->setError(offlineMessage());
            model->setSaving(false);
            co_return;
        }
        model->didClearInbox_ = true;
        // zeroCount is now 0, so the footer turns to "Open Inbox" while the rest of the finish
        // runs.
        emit model->zeroChanged();
        emit model->footerChanged();
    }

    const QList<OnboardingLabel> chosen = model->labels_->chosen();
    // After one failure labelsFailed_ skips this block, so the next Continue goes straight to the
    // inbox instead of failing again.
    if (model->makesLabels_ && !model->labelsFailed_ && !chosen.isEmpty()) {
        for (const OnboardingLabel &label : chosen) {
            std::optional<QString> failure;
            try {
                if (!services.createLabel)
                    throw std::runtime_error("The account is no longer signed in.");
                // Labels are made one after the other. If the second of three fails, the first
                // stays made, the third is not tried and the recent inbox is not sorted.
                co_await services.createLabel(label.name, label.description, label.gmailColor);
            } catch (...) {
                failure = describeException(std::current_exception());
            }
            if (gone())
                co_return;
            if (failure) {
                model->labelsFailed_ = true;
                model->setError(QStringLiteral("Your labels could not be made (") + *failure
                                + QStringLiteral("). Continue opens the inbox; make them in Settings → Smart Labels."));
                model->setSaving(false);
                co_return;
            }
        }
        if (services.sortRecentInbox)
            services.sortRecentInbox();
    }

    // Finishing replaces the screen, which may take this model with it.
    const std::function<void()> finish = model->onFinish;
    // The call goes through a local copy, because the function could not keep running if the model
    // that owns onFinish were deleted during it.
    if (finish)
        finish();
    if (model)
        model->setSaving(false);
}
