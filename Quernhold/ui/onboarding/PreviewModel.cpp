/*
 * Turns the onboarding preview's inputs into plain maps, lists and strings that QML can bind to.
 * Inputs come either from an attached flow and store, copied in by followFlow and followStore, or
 * from the setters, which give way while the matching source is attached. The output methods pass
 * the present inputs through the PreviewContent functions on each call. A single signal, changed,
 * tells QML to read inputs and outputs again.
 */
#include "ui/onboarding/PreviewModel.h"

#include "store/MailStore.h"
#include "ui/onboarding/OnboardingModel.h"

using namespace PreviewContent;

namespace {

// A field of a label option given as a map or as an object.
QString field(const QVariant &option, const char *name)
{
    // A plain QObject pointer is sent on to the property lookup below, whatever conversions its
    // variant offers. A key that is missing gives an empty string, which chosen relies on to try a
    // second name for the colour.
    if (option.canConvert<QVariantMap>() && option.typeId() != QMetaType::QObjectStar)
        return option.toMap().value(QLatin1String(name)).toString();
    if (QObject *object = option.value<QObject *>())
        return object->property(name).toString();
    return {};
}

QVariantMap labelValue(const Label &label)
{
    return {{QStringLiteral("name"), label.name}, {QStringLiteral("color"), label.color}};
}

} // namespace

PreviewModel::PreviewModel(QObject *parent) : QObject(parent) {}

OnboardingModel *PreviewModel::flow() const
{
    return flow_;
}

void PreviewModel::setFlow(OnboardingModel *flow)
{
    if (flow == flow_)
        return;
    if (flow_) {
        disconnect(flow_, nullptr, this, nullptr);
        // The label list is a sender of its own, so disconnecting the flow does not cover it. Left
        // connected, the previous flow's list would go on triggering followFlow.
        disconnect(flow_->labelOptions(), nullptr, this, nullptr);
    }
    flow_ = flow;
    if (flow) {
        // Flow and label list both lead to the same full re-read, so the handler need not know
        // which signal fired.
        connect(flow, &OnboardingModel::stepChanged, this, &PreviewModel::followFlow);
        connect(flow, &OnboardingModel::draftsChanged, this, &PreviewModel::followFlow);
        OnboardingLabelList *labels = flow->labelOptions();
        connect(labels, &OnboardingLabelList::enabledChanged, this, &PreviewModel::followFlow);
        connect(labels, &QAbstractItemModel::dataChanged, this, &PreviewModel::followFlow);
        connect(labels, &QAbstractItemModel::rowsInserted, this, &PreviewModel::followFlow);
        connect(labels, &QAbstractItemModel::modelReset, this, &PreviewModel::followFlow);
        // The connections report later changes only, so the present values are pulled in here.
        // Detaching skips this: the last copied values stay, and the setters work from them again.
        followFlow();
    }
    emit flowChanged();
}

// Copies every flow-driven input afresh, then emits changed once for the whole set, even if the
// values came out the same.
void PreviewModel::followFlow()
{
    static const QStringList steps{QStringLiteral("theme"), QStringLiteral("drafts"), QStringLiteral("labels"),
                                   QStringLiteral("notifications"), QStringLiteral("zero")};
    if (!flow_)
        return;
    // The position in the list is the flow's step number, so 2 gives "labels". A number outside 0
    // to 4 falls back to "theme".
    step_ = steps.value(flow_->stepValue(), steps.first());
    draftsEnabled_ = flow_->draftsEnabled();
    labelOptions_.clear();
    for (const OnboardingLabel &label : flow_->labelOptions()->labels())
        labelOptions_.append(QVariantMap{{QStringLiteral("name"), label.name},
                                         {QStringLiteral("backgroundColor"), label.gmailColor.backgroundColor}});
    // In the offered order, so that the list compares equal across reads.
    enabledLabels_.clear();
    for (const OnboardingLabel &label : flow_->labelOptions()->chosen())
        enabledLabels_.append(label.name);
    emit changed();
}

MailStore *PreviewModel::store() const
{
    return store_;
}

void PreviewModel::setStore(MailStore *store)
{
    if (store == store_)
        return;
    if (store_)
        disconnect(store_, nullptr, this, nullptr);
    store_ = store;
    if (store)
        connect(store, &MailStore::accountChanged, this, &PreviewModel::followStore);
    // Runs for a null store too, which clears the name taken from the store that left.
    followStore();
    emit storeChanged();
}

void PreviewModel::followStore()
{
    const std::optional<Account> account = store_ ? store_->account() : std::nullopt;
    // A missing store, account or name all end as an invalid QVariant, which thread reads as no
    // name.
    accountName_ = account && account->name ? QVariant(*account->name) : QVariant();
    emit changed();
}

void PreviewModel::setStep(const QString &step)
{
    if (flow_)
        return; // the flow decides
    if (step == step_)
        return;
    step_ = step;
    emit changed();
}

// Makes no comparison, unlike setEnabledLabels, so assigning an equal list still emits changed.
void PreviewModel::setLabelOptions(const QVariantList &options)
{
    if (flow_)
        return; // the flow decides
    labelOptions_ = options;
    emit changed();
}

void PreviewModel::setEnabledLabels(const QStringList &names)
{
    if (flow_)
        return; // the flow decides
    if (names == enabledLabels_)
        return;
    enabledLabels_ = names;
    emit changed();
}

void PreviewModel::setDraftsEnabled(bool value)
{
    if (flow_)
        return; // the flow decides
    if (value == draftsEnabled_)
        return;
    draftsEnabled_ = value;
    emit changed();
}

void PreviewModel::setAccountName(const QVariant &name)
{
    if (store_)
        return; // the store's account decides
    accountName_ = name;
    emit changed();
}

QList<Label> PreviewModel::chosen() const
{
    QList<LabelOption> options;
    for (const QVariant &option : labelOptions_) {
        QString color = field(option, "backgroundColor");
        // "backgroundColor" wins when both keys are filled; "color" is read only when the first is
        // missing or empty.
        if (color.isEmpty())
            color = field(option, "color");
        options.append({field(option, "name"), color});
    }
    // Order and duplicates in enabledLabels_ are dropped here.
    const QSet<QString> enabled(enabledLabels_.begin(), enabledLabels_.end());
    return chosenLabels(stepFrom(step_), options, enabled);
}

QVariantList PreviewModel::sidebar() const
{
    QVariantList result;
    for (const Label &label : sidebarFor(stepFrom(step_), chosen()))
        result.append(labelValue(label));
    return result;
}

// Writes the same keys for every row, so QML never meets a missing one. Without a label or bars
// the values are fillers (empty name, invalid colour, 0.0), and hasLabel and isPlaceholder tell
// them from real ones.
QVariantMap PreviewModel::rowValue(const PreviewContent::Row &row)
{
    return {
        {QStringLiteral("from"), row.from},
        {QStringLiteral("subject"), row.subject},
        {QStringLiteral("isUnread"), row.isUnread},
        {QStringLiteral("hasLabel"), row.label.has_value()},
        {QStringLiteral("labelName"), row.label ? row.label->name : QString()},
        {QStringLiteral("labelColor"), row.label ? row.label->color : QColor()},
        {QStringLiteral("isPlaceholder"), row.bars.has_value()},
        {QStringLiteral("fromBar"), row.bars ? row.bars->from : 0.0},
        {QStringLiteral("subjectBar"), row.bars ? row.bars->subject : 0.0},
    };
}

QVariantList PreviewModel::rows() const
{
    QVariantList result;
    for (const PreviewContent::Row &row : rowsFor(stepFrom(step_), chosen()))
        result.append(rowValue(row));
    return result;
}

QVariantMap PreviewModel::thread() const
{
    if (stepFrom(step_) != Step::drafts)
        return {};
    std::optional<QString> name;
    // Both tests are needed: QML's undefined arrives as an invalid variant, its null as a valid
    // one that is null. An empty string still counts as a name.
    if (accountName_.isValid() && !accountName_.isNull())
        name = accountName_.toString();
    const Thread thread = draftThread(draftsEnabled_, name);
    // hasDraft tells a missing draft from an empty one, since both give an empty "draft" string.
    return {
        {QStringLiteral("from"), thread.from},
        {QStringLiteral("subject"), thread.subject},
        {QStringLiteral("body"), thread.body},
        {QStringLiteral("hasDraft"), thread.draft.has_value()},
        {QStringLiteral("draft"), thread.draft.value_or(QString())},
    };
}

QString PreviewModel::window() const
{
    switch (windowFor(stepFrom(step_))) {
    case Window::drafts:
        return QStringLiteral("drafts");
    case Window::zero:
        return QStringLiteral("zero");
    case Window::shared:
        break;
    }
    return QStringLiteral("shared");
}
