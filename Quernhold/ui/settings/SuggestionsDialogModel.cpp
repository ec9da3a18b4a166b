/*
 * Loads label ideas through the account's service and turns them into list rows, leaving out names
 * that are already smart labels and pairing the rest with the user's label of the same name. The
 * inputs from setUp must come first, because load does nothing without a suggestions function.
 * Each accepted load runs detached and ends by rebuilding the rows from the stored suggestions and
 * inputs, so a later setUp can filter them again without asking again.
 */
#include "SuggestionsDialogModel.h"

#include "ui/settings/SmartLabelSheetModel.h"

#include "runtime/Log.h"
#include "runtime/Tasks.h"

int SuggestionRowsModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(rows_.size());
}

// Without a matching label the id is an empty string and the colour an invalid QVariant; a
// matching label that has no colour gives the same invalid QVariant.
QVariant SuggestionRowsModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rows_.size())
        return {};
    const Row &row = rows_.at(index.row());
    switch (role) {
    case NameRole:
        return row.suggestion.name;
    case DescriptionRole:
        return row.suggestion.description;
    case IsExistingRole:
        return row.existing.has_value();
    case LabelIdRole:
        return row.existing ? row.existing->id : QString();
    case BackgroundColorRole:
        return row.existing && row.existing->backgroundColor ? QVariant(*row.existing->backgroundColor) : QVariant();
    default:
        return {};
    }
}

QHash<int, QByteArray> SuggestionRowsModel::roleNames() const
{
    return {{NameRole, "name"},
            {DescriptionRole, "description"},
            {IsExistingRole, "isExisting"},
            {LabelIdRole, "labelId"},
            {BackgroundColorRole, "backgroundColor"}};
}

void SuggestionRowsModel::setRows(QList<Row> rows)
{
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
}

SuggestionsDialogModel::SuggestionsDialogModel(QObject *parent) : QObject(parent), rows_(new SuggestionRowsModel(this))
{
}

void SuggestionsDialogModel::setUp(QList<LabelRecord> userLabels, QStringList smartNames, SmartLabelService service)
{
    userLabels_ = std::move(userLabels);
    smartNames_ = std::move(smartNames);
    service_ = std::move(service);
    refreshRows();
}

void SuggestionsDialogModel::setUpFor(SmartLabelSheetModel *sheet)
{
    if (sheet)
        setUp(sheet->userLabels(), sheet->smartNames(), sheet->service());
}

void SuggestionsDialogModel::setRequest(const QString &request)
{
    if (request == request_)
        return;
    request_ = request;
    emit changed();
}

QString SuggestionsDialogModel::buttonTitle() const
{
    return request_.trimmed().isEmpty() ? QStringLiteral("Suggest Again") : QStringLiteral("Suggest");
}

// Rows decide, not suggestions_: the text still shows when every suggestion was filtered out as a
// smart label, and it stays empty when a failed load leaves earlier rows in place.
QString SuggestionsDialogModel::emptyText() const
{
    if (isLoading_ || !rows_->rows().isEmpty())
        return {};
    return hasFailed_ ? QStringLiteral("Suggestions are not available at the moment.")
                      : QStringLiteral("No suggestions. Ask for the labels you want.");
}

void SuggestionsDialogModel::open()
{
    load(std::nullopt, false);
}

void SuggestionsDialogModel::suggest()
{
    // A blank field passes an empty string rather than no value, and refresh is set, so this
    // differs from open() even when nothing is typed.
    load(request_.trimmed(), true);
}

void SuggestionsDialogModel::load(std::optional<QString> request, bool refresh)
{
    if (isLoading_ || !service_.suggestions)
        return;
    // Set before the task starts because loadIn clears it at its end; a task that finished without
    // suspending would otherwise leave it true and block later loads.
    isLoading_ = true;
    emit changed();
    spawnDetached(loadIn(this, service_, std::move(request), refresh), Log::classify(),
                  QStringLiteral("label suggestions"));
}

QCoro::Task<void> SuggestionsDialogModel::loadIn(QPointer<SuggestionsDialogModel> model, SmartLabelService service,
                                                 std::optional<QString> request, bool refresh)
{
    QList<SmartLabelSuggestion> suggestions;
    bool failed = false;
    try {
        suggestions = co_await service.suggestions(std::move(request), refresh);
    } catch (...) {
        // Shown only as the line under an empty list.
        failed = true;
    }
    if (!model)
        co_return;
    if (!failed)
        model->suggestions_ = suggestions;
    model->hasFailed_ = failed;
    model->isLoading_ = false;
    model->refreshRows();
    emit model->changed();
}

void SuggestionsDialogModel::refreshRows()
{
    QList<SuggestionRowsModel::Row> rows;
    for (const SmartLabelSuggestion &suggestion : suggestions_) {
        // Only the suggestion is lowered here, so smartNames_ must hold lower-case names: "Travel"
        // is dropped by an entry "travel", but not by an entry "Travel".
        if (smartNames_.contains(suggestion.name.toLower()))
            continue;
        SuggestionRowsModel::Row row{suggestion, std::nullopt};
        for (const LabelRecord &label : userLabels_) {
            if (label.name.compare(suggestion.name, Qt::CaseInsensitive) == 0) {
                row.existing = label;
                break;
            }
        }
        rows.append(row);
    }
    rows_->setRows(std::move(rows));
}
