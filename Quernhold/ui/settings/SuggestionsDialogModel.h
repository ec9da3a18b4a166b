#pragma once

#include "ui/settings/SmartLabelService.h"

#include "database/Records.h"

#include <QAbstractListModel>
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

class SmartLabelSheetModel;

// The suggestions the dialog offers: those not already smart labels, in the
// order received, each with the colour of the user's Gmail label of that name.
class SuggestionRowsModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the suggestions dialog")
public:
    enum Role { NameRole = Qt::UserRole + 1, DescriptionRole, IsExistingRole, LabelIdRole, BackgroundColorRole };
    struct Row {
        SmartLabelSuggestion suggestion;
        std::optional<LabelRecord> existing;
    };

    using QAbstractListModel::QAbstractListModel;
    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    void setRows(QList<Row> rows);
    const QList<Row> &rows() const { return rows_; }

private:
    QList<Row> rows_;
};

// The label suggestions dialog: asks the account's smart labels for label
// ideas, maybe steered by a typed request, and hands the chosen one to the
// editor. One request at a time: another while one runs is dropped.
class SuggestionsDialogModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString request READ request WRITE setRequest NOTIFY changed)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY changed)
    Q_PROPERTY(bool hasFailed READ hasFailed NOTIFY changed)
    Q_PROPERTY(QString buttonTitle READ buttonTitle NOTIFY changed)
    // The line under the request when nothing is listed; empty otherwise.
    Q_PROPERTY(QString emptyText READ emptyText NOTIFY changed)
    Q_PROPERTY(SuggestionRowsModel *rows READ rows CONSTANT)

public:
    explicit SuggestionsDialogModel(QObject *parent = nullptr);

    void setUp(QList<LabelRecord> userLabels, QStringList smartNames, SmartLabelService service);
    // The editor's inputs and its account.
    Q_INVOKABLE void setUpFor(SmartLabelSheetModel *sheet);

    QString request() const { return request_; }
    void setRequest(const QString &request);
    bool isLoading() const { return isLoading_; }
    bool hasFailed() const { return hasFailed_; }
    QString buttonTitle() const;
    QString emptyText() const;
    SuggestionRowsModel *rows() const { return rows_; }
    const QList<SmartLabelSuggestion> &suggestions() const { return suggestions_; }

    // The opening load (no request, no refresh), and the request button.
    Q_INVOKABLE void open();
    Q_INVOKABLE void suggest();
    void load(std::optional<QString> request, bool refresh);

signals:
    void changed();

private:
    void refreshRows();
    static QCoro::Task<void> loadIn(QPointer<SuggestionsDialogModel> model, SmartLabelService service,
                                    std::optional<QString> request, bool refresh);

    QList<LabelRecord> userLabels_;
    QStringList smartNames_;
    SmartLabelService service_;
    QList<SmartLabelSuggestion> suggestions_;
    bool isLoading_ = false;
    bool hasFailed_ = false;
    QString request_;
    SuggestionRowsModel *rows_;
};
