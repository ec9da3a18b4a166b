/*
 * Keeps the state of an editor for one label and runs its trial, save and removal. setUp()
 * supplies the inputs and the service first; without a service the actions return at once. Each
 * action starts a detached coroutine that owns copies of what it needs and holds the model only
 * through a QPointer, which it checks after the wait before writing a result back. Setters and
 * results are announced through the one changed() signal that all the properties share.
 */
#include "SmartLabelSheetModel.h"

#include "runtime/Log.h"
#include "runtime/Tasks.h"

#include <QLocale>

SmartLabelSheetModel::SmartLabelSheetModel(QObject *parent) : QObject(parent) {}

SmartLabelSheetModel::~SmartLabelSheetModel()
{
    close();
}

void SmartLabelSheetModel::setUp(Options options, SmartLabelService service)
{
    options_ = std::move(options);
    service_ = std::move(service);
    // The label's own description wins; the suggestion fills in only when that is empty or the
    // label is new, and with neither the field starts empty.
    const std::optional<SmartLabel> &editing = options_.editing;
    if (editing && !editing->description.isEmpty())
        description_ = editing->description;
    else
        description_ = options_.suggestedDescription.value_or(QString());
    // The switch starts off in one case only: editing a label that is off without asking to
    // activate it.
    isActive_ = options_.activating || !editing || editing->isEnabled;
    emit changed();
}

QStringList SmartLabelSheetModel::userLabelNames() const
{
    QStringList names;
    for (const LabelRecord &label : options_.userLabels)
        names.append(label.name);
    return names;
}

void SmartLabelSheetModel::setName(const QString &name)
{
    if (name == name_)
        return;
    name_ = name;
    emit changed();
}

void SmartLabelSheetModel::setDescription(const QString &description)
{
    if (description == description_)
        return;
    description_ = description;
    emit changed();
}

void SmartLabelSheetModel::setActive(bool active)
{
    if (active == isActive_)
        return;
    isActive_ = active;
    emit changed();
}

// Ignores case and outer spaces, so typing " work " finds a label named "Work". The first hit in
// list order is returned.
std::optional<LabelRecord> SmartLabelSheetModel::match() const
{
    const QString typed = name_.trimmed();
    for (const LabelRecord &label : options_.userLabels) {
        if (label.name.compare(typed, Qt::CaseInsensitive) == 0)
            return label;
    }
    return std::nullopt;
}

QString SmartLabelSheetModel::testName() const
{
    return options_.editing ? options_.editing->name : name_.trimmed();
}

QString SmartLabelSheetModel::nameHint() const
{
    if (!isNew() || name_.trimmed().isEmpty())
        return {};
    return match() ? QStringLiteral("Uses your existing Gmail label") : QStringLiteral("Creates a new Gmail label");
}

bool SmartLabelSheetModel::canTest() const
{
    // Either a name or a description is enough for a trial; only when both are blank is there
    // nothing to try.
    return !isTesting_ && !(testName().isEmpty() && description_.trimmed().isEmpty());
}

bool SmartLabelSheetModel::canSave() const
{
    return !isSaving_ && (!isNew() || !name_.trimmed().isEmpty());
}

bool SmartLabelSheetModel::isTestCurrent() const
{
    // runTest() passes on the trimmed description and testIn() records that one, so the comparison
    // trims too: adding a space at the end does not make a result outdated.
    return testedDescription_ == description_.trimmed();
}

QString SmartLabelSheetModel::testSummary() const
{
    if (!test_)
        return {};
    const QLocale locale;
    if (test_->matches.isEmpty())
        return QStringLiteral("No match in %1 conversations.").arg(locale.toString(test_->checked));
    QString summary = QStringLiteral("%1 of %2 conversations match")
                          .arg(locale.toString(qint64(test_->matches.size())), locale.toString(test_->checked));
    if (!isTestCurrent())
        summary += QStringLiteral(" (before your last change)");
    return summary;
}

QVariantList SmartLabelSheetModel::testRows() const
{
    QVariantList rows;
    if (!test_)
        return rows;
    // With 9 matches this gives 6 rows and testMore() says "and 3 more"; with exactly 6,
    // testMore() is empty.
    for (const SmartLabelTest::Match &match : test_->matches.mid(0, shownMatches)) {
        rows.append(QVariantMap{
            {QStringLiteral("threadId"), match.threadId},
            {QStringLiteral("subject"), match.subject.isEmpty() ? QStringLiteral("(no subject)") : match.subject},
            {QStringLiteral("from"), match.from}});
    }
    return rows;
}

QString SmartLabelSheetModel::testMore() const
{
    if (!test_ || test_->matches.size() <= shownMatches)
        return {};
    return QStringLiteral("and %1 more").arg(QLocale().toString(qint64(test_->matches.size() - shownMatches)));
}

QString SmartLabelSheetModel::removeTitle() const
{
    return QStringLiteral("Remove \u201C%1\u201D?").arg(labelName());
}

void SmartLabelSheetModel::runTest()
{
    if (!canTest() || !service_.test)
        return;
    // Name and description are fixed now, since the user may go on typing during the trial and the
    // result must be recorded against the text that was tried.
    const QString name = testName();
    const QString description = description_.trimmed();
    if (testTask_)
        testTask_->cancel();
    // Each trial gets its own source, so cancelling one can't touch the token of the next.
    testTask_ = std::make_unique<CancellationSource>();
    isTesting_ = true;
    error_.reset();
    emit changed();
    spawnDetached(testIn(this, service_, name, description, testTask_->token()), Log::classify(),
                  QStringLiteral("trying a label description"));
}

// Static with parameters by value: the coroutine's frame owns them, so they remain valid across
// the wait even if the sheet is destroyed meanwhile.
QCoro::Task<void> SmartLabelSheetModel::testIn(QPointer<SmartLabelSheetModel> model, SmartLabelService service,
                                               QString name, QString description, CancellationToken token)
{
    SmartLabelTest result;
    try {
        result = co_await service.test(name, description, testLimit);
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        // A failure of a cancelled trial is dropped like a late result, so it can't overwrite the
        // state of a newer one.
        if (!model || token.isCancelled() || isCancellation(failure))
            co_return;
        model->error_ = describeException(failure);
        model->isTesting_ = false;
        emit model->changed();
        co_return;
    }
    // A trial replaced or ended meanwhile drops its result.
    if (!model || token.isCancelled())
        co_return;
    model->test_ = result;
    // Stored together with the result, so that isTestCurrent() can tell later whether the text has
    // changed since.
    model->testedDescription_ = description;
    model->isTesting_ = false;
    emit model->changed();
}

void SmartLabelSheetModel::save()
{
    if (!canSave() || !service_.isValid())
        return;
    // Makes canSave() false, so a second click during the save does nothing.
    isSaving_ = true;
    emit changed();
    // The lambdas below capture local copies and not the model, because they may run after the
    // sheet is gone.
    const SmartLabelService service = service_;
    const std::function<void()> onSaved = options_.onSaved;
    if (options_.editing) {
        const QString labelId = options_.editing->labelId;
        const QString description = description_;
        const bool active = isActive_;
        perform([service, labelId, description, active] { return service.update(labelId, description, active); },
                [onSaved, active] {
                    // Saving an existing label as inactive skips the callback, while creating one
                    // further down calls it after every success.
                    if (active && onSaved)
                        onSaved();
                });
    } else {
        const QString name = name_;
        const QString description = description_;
        perform([service, name, description] { return service.create(name, description); },
                [onSaved] {
                    if (onSaved)
                        onSaved();
                });
    }
}

void SmartLabelSheetModel::remove()
{
    if (!options_.editing || !service_.isValid())
        return;
    isSaving_ = true;
    emit changed();
    const SmartLabelService service = service_;
    const QString labelId = options_.editing->labelId;
    // An empty follow-up: onSaved is not called for a removal.
    perform([service, labelId] { return service.remove(labelId); }, {});
}

void SmartLabelSheetModel::useSuggestion(const QString &name, const QString &description)
{
    // Both fields are set directly and announced once, so the view never sees the new name with
    // the old description.
    name_ = name;
    description_ = description;
    emit changed();
}

void SmartLabelSheetModel::close()
{
    // The running coroutine holds its own token, so the source may be dropped right after
    // cancelling. A repeated call, such as the one from the destructor after the sheet closed,
    // finds nothing to do.
    if (testTask_)
        testTask_->cancel();
    testTask_.reset();
}

void SmartLabelSheetModel::perform(std::function<QCoro::Task<void>()> operation, std::function<void()> then)
{
    spawnDetached(performIn(this, std::move(operation), std::move(then)), Log::classify(),
                  QStringLiteral("saving a smart label"));
}

QCoro::Task<void> SmartLabelSheetModel::performIn(QPointer<SmartLabelSheetModel> model,
                                                  std::function<QCoro::Task<void>()> operation,
                                                  std::function<void()> then)
{
    try {
        co_await operation();
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        if (!model || isCancellation(failure))
            co_return;
        // Clearing isSaving_ lets the user try again with the text still in place. After a success
        // it stays set, so canSave() remains false while the sheet is being dismissed.
        model->error_ = describeException(failure);
        model->isSaving_ = false;
        emit model->changed();
        co_return;
    }
    // The follow-up belongs to the presenter, not to the sheet: it runs also
    // once the sheet is gone.
    if (then)
        then();
    if (model)
        emit model->dismissRequested();
}
