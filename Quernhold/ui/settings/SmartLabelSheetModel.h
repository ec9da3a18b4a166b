#pragma once

#include "ui/settings/SmartLabelService.h"

#include "database/Records.h"
#include "runtime/Cancellation.h"

#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

class MailStore;

// The smart-label editor: a new label (its name typed, an existing Gmail user
// label of that name reused) or an existing one (its description and Active
// switch), a trial of the description on the 50 newest inbox conversations,
// saving and removing. Every change goes through the account's smart labels;
// a save or removal outlives the sheet, a trial ends with it.
class SmartLabelSheetModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool isNew READ isNew NOTIFY changed)
    Q_PROPERTY(QString labelId READ labelId NOTIFY changed)
    Q_PROPERTY(QString labelName READ labelName NOTIFY changed)
    Q_PROPERTY(QStringList userLabelNames READ userLabelNames NOTIFY changed)
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY changed)
    Q_PROPERTY(QString description READ description WRITE setDescription NOTIFY changed)
    Q_PROPERTY(bool isActive READ isActive WRITE setActive NOTIFY changed)
    Q_PROPERTY(bool isSaving READ isSaving NOTIFY changed)
    Q_PROPERTY(bool isTesting READ isTesting NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    // "Uses your existing Gmail label" / "Creates a new Gmail label" / none.
    Q_PROPERTY(QString nameHint READ nameHint NOTIFY changed)
    Q_PROPERTY(bool nameHintUsesExisting READ nameHintUsesExisting NOTIFY changed)
    Q_PROPERTY(bool canTest READ canTest NOTIFY changed)
    Q_PROPERTY(bool canSave READ canSave NOTIFY changed)
    Q_PROPERTY(bool hasTest READ hasTest NOTIFY changed)
    Q_PROPERTY(bool isTestCurrent READ isTestCurrent NOTIFY changed)
    Q_PROPERTY(QString testSummary READ testSummary NOTIFY changed)
    // The first six matches: {subject, from}.
    Q_PROPERTY(QVariantList testRows READ testRows NOTIFY changed)
    Q_PROPERTY(QString testMore READ testMore NOTIFY changed)
    Q_PROPERTY(QString removeTitle READ removeTitle NOTIFY changed)

public:
    static constexpr qint64 testLimit = 50;
    static constexpr int shownMatches = 6;

    struct Options {
        QList<LabelRecord> userLabels;
        std::optional<SmartLabel> editing;
        bool activating = false;
        QStringList smartNames;
        std::optional<QString> suggestedDescription;
        // Called after a successful save (of an active label), also once the
        // sheet is gone.
        std::function<void()> onSaved;
    };

    explicit SmartLabelSheetModel(QObject *parent = nullptr);
    ~SmartLabelSheetModel() override;

    // Sets the inputs and runs what showing the sheet does.
    void setUp(Options options, SmartLabelService service);

    bool isNew() const { return !options_.editing; }
    QString labelId() const { return options_.editing ? options_.editing->labelId : QString(); }
    QString labelName() const { return options_.editing ? options_.editing->name : QString(); }
    QStringList userLabelNames() const;
    const QStringList &smartNames() const { return options_.smartNames; }
    const QList<LabelRecord> &userLabels() const { return options_.userLabels; }
    const SmartLabelService &service() const { return service_; }
    QString name() const { return name_; }
    void setName(const QString &name);
    QString description() const { return description_; }
    void setDescription(const QString &description);
    bool isActive() const { return isActive_; }
    void setActive(bool active);
    bool isSaving() const { return isSaving_; }
    bool isTesting() const { return isTesting_; }
    QString error() const { return error_.value_or(QString()); }
    std::optional<LabelRecord> match() const;
    QString testName() const;
    QString nameHint() const;
    bool nameHintUsesExisting() const { return match().has_value(); }
    bool canTest() const;
    bool canSave() const;
    bool hasTest() const { return test_.has_value(); }
    bool isTestCurrent() const;
    QString testSummary() const;
    QVariantList testRows() const;
    QString testMore() const;
    QString removeTitle() const;

    Q_INVOKABLE void runTest();
    Q_INVOKABLE void save();
    Q_INVOKABLE void remove();
    // A suggestion taken from the suggestions dialog.
    Q_INVOKABLE void useSuggestion(const QString &name, const QString &description);
    // The sheet goes away: a running trial ends.
    Q_INVOKABLE void close();

signals:
    void changed();
    // A save or removal succeeded: the sheet closes.
    void dismissRequested();

private:
    void perform(std::function<QCoro::Task<void>()> operation, std::function<void()> then);
    static QCoro::Task<void> performIn(QPointer<SmartLabelSheetModel> model,
                                       std::function<QCoro::Task<void>()> operation, std::function<void()> then);
    static QCoro::Task<void> testIn(QPointer<SmartLabelSheetModel> model, SmartLabelService service, QString name,
                                    QString description, CancellationToken token);

    Options options_;
    SmartLabelService service_;
    QString name_;
    QString description_;
    bool isSaving_ = false;
    bool isActive_ = true;
    std::optional<QString> error_;
    std::optional<SmartLabelTest> test_;
    QString testedDescription_;
    std::unique_ptr<CancellationSource> testTask_;
    bool isTesting_ = false;
};
