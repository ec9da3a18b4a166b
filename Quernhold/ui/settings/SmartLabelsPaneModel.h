#pragma once

#include "ui/settings/LabelRowsList.h"
#include "ui/settings/SmartLabelRowsModel.h"
#include "ui/settings/SmartLabelService.h"
#include "ui/settings/SmartLabelSheetModel.h"

#include "runtime/Cancellation.h"
#include "sqlite/RetryingObservation.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

Q_MOC_INCLUDE("store/MailStore.h")

class MailStore;

// The Smart Labels tab: the account's labels from a live query, split into
// smart labels and other Gmail labels; switching, editing, setting up and
// removing them through the account's smart labels; and sorting mail already
// in the inbox (the 100 newest conversations, or the whole inbox after a
// confirmation) with progress, Stop and a result line.
//
// Beyond the pane's own rules: a failed count for the whole inbox shows the
// error instead of a result of 0; a confirmation accepted while a sort runs
// starts none, so Stop always stops the sort shown; and no task outliving the
// pane touches it (a sort goes on in its account's service).
class SmartLabelsPaneModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(MailStore *store READ store WRITE setStore NOTIFY storeChanged)
    Q_PROPERTY(SmartLabelRowsModel *smartLabels READ smartLabels CONSTANT)
    Q_PROPERTY(SmartLabelRowsModel *otherLabels READ otherLabels CONSTANT)
    // Both lists in one, for a view that makes only the rows it shows.
    Q_PROPERTY(LabelRowsList *allLabels READ allLabels CONSTANT)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY storeChanged)
    Q_PROPERTY(bool showsSortSection READ showsSortSection NOTIFY stateChanged)
    Q_PROPERTY(bool canSort READ canSort NOTIFY stateChanged)
    // "idle", "running", "done" or "stopped".
    Q_PROPERTY(QString backfillPhase READ backfillPhase NOTIFY stateChanged)
    Q_PROPERTY(double progress READ progress NOTIFY stateChanged)
    Q_PROPERTY(QString statusText READ statusText NOTIFY stateChanged)
    Q_PROPERTY(QString error READ error NOTIFY stateChanged)
    Q_PROPERTY(bool isConfirmingEntireInbox READ isConfirmingEntireInbox NOTIFY stateChanged)
    Q_PROPERTY(QString confirmationTitle READ confirmationTitle NOTIFY stateChanged)
    Q_PROPERTY(bool isRemoving READ isRemoving NOTIFY stateChanged)
    Q_PROPERTY(QString removeTitle READ removeTitle NOTIFY stateChanged)

public:
    struct Backfill {
        enum class Phase { running, done, idle, stopped };
        Phase phase = Phase::idle;
        qint64 checked = 0;
        qint64 total = 0;
        qint64 labelled = 0;
        bool operator==(const Backfill &) const = default;
    };
    // The editor the pane shows: a new label (a fresh id per request), or
    // one label, maybe to switch it on.
    struct EditRequest {
        SmartLabel label;
        bool activating = false;
    };

    static constexpr qint64 recentCount = 100;

    explicit SmartLabelsPaneModel(QObject *parent = nullptr);
    ~SmartLabelsPaneModel() override;

    MailStore *store() const;
    void setStore(MailStore *store);
    // For tests: the account's calls without a store.
    void setService(SmartLabelService service);

    SmartLabelRowsModel *smartLabels() const { return smart_; }
    SmartLabelRowsModel *otherLabels() const { return other_; }
    LabelRowsList *allLabels() const { return all_; }
    QString subtitle() const;
    const QList<SmartLabel> &labels() const { return labels_; }
    // What the live query delivered.
    void setLabels(const QList<SmartLabel> &labels);

    const Backfill &backfill() const { return backfill_; }
    bool showsSortSection() const;
    bool canSort() const;
    QString backfillPhase() const;
    double progress() const;
    QString statusText() const;
    QString error() const { return error_.value_or(QString()); }
    std::optional<qint64> confirmingEntireInbox() const { return confirming_; }
    bool isConfirmingEntireInbox() const { return confirming_.has_value(); }
    QString confirmationTitle() const;
    bool isRemoving() const { return removing_.has_value(); }
    QString removeTitle() const;
    const std::optional<EditRequest> &editing() const { return editing_; }
    const QList<SmartLabelSuggestion> &suggestions() const { return suggestions_; }
    // The description of the first prefetched suggestion named like the
    // label (letter case aside).
    std::optional<QString> suggestedDescription(const QString &name) const;
    QStringList smartNames() const;

    // The rows' callbacks.
    Q_INVOKABLE void toggle(const QString &labelId, bool on);
    Q_INVOKABLE void edit(const QString &labelId);
    Q_INVOKABLE void setUp(const QString &labelId);
    Q_INVOKABLE void requestRemove(const QString &labelId);
    // The remove confirmation.
    Q_INVOKABLE void confirmRemove();
    Q_INVOKABLE void dismissRemove();
    // "New Label…": tells the view to show a new editor.
    Q_INVOKABLE void newLabel();
    Q_INVOKABLE void dismissEditor();
    // "Recent 100", "Entire Inbox…", the dialog's "Sort Entire Inbox" and its
    // cancel, and "Stop".
    Q_INVOKABLE void sortRecentNow();
    Q_INVOKABLE void confirmEntireInbox();
    Q_INVOKABLE void sortEntireInbox();
    Q_INVOKABLE void dismissEntireInbox();
    Q_INVOKABLE void stop();
    // After a save in the editor: sorts the newest conversations when some
    // are unchecked.
    Q_INVOKABLE void sortRecent();

    // Shown: the live query and the suggestions prefetch; gone: both end.
    Q_INVOKABLE void appear();
    Q_INVOKABLE void disappear();

    // Gives an editor its inputs: for a new label, or for `editing()`.
    Q_INVOKABLE void prepareSheet(SmartLabelSheetModel *sheet, bool forNewLabel) const;

signals:
    void storeChanged();
    void stateChanged();
    // The view shows the editor for a new label, or for `editing()`.
    void addingRequested();
    void editingRequested();

private:
    void run(std::function<QCoro::Task<void>()> operation, std::function<void()> then = {});
    void apply(InboxScope scope);
    void setBackfill(Backfill backfill);
    void reportProgress(qint64 checked, qint64 total);
    void setError(std::optional<QString> error);
    void refreshRows();
    static QCoro::Task<void> runIn(QPointer<SmartLabelsPaneModel> model, std::function<QCoro::Task<void>()> operation,
                                   std::function<void()> then);
    static QCoro::Task<void> applyIn(QPointer<SmartLabelsPaneModel> model, SmartLabelService service, InboxScope scope,
                                     CancellationToken token, quint64 generation);
    static QCoro::Task<void> sortRecentIn(QPointer<SmartLabelsPaneModel> model, SmartLabelService service);
    static QCoro::Task<void> countEntireInbox(QPointer<SmartLabelsPaneModel> model, SmartLabelService service);
    static QCoro::Task<void> prefetch(QPointer<SmartLabelsPaneModel> model, SmartLabelService service,
                                      CancellationToken token);

    QPointer<MailStore> store_;
    QMetaObject::Connection colorsConnection_;
    SmartLabelService service_;
    SmartLabelRowsModel *smart_;
    SmartLabelRowsModel *other_;
    LabelRowsList *all_;
    QList<SmartLabel> labels_;
    Backfill backfill_;
    std::shared_ptr<CancellationSource> backfillTask_;
    quint64 backfillGeneration_ = 0;
    bool progressToldSoon_ = false;
    std::optional<qint64> confirming_;
    std::optional<SmartLabel> removing_;
    std::optional<EditRequest> editing_;
    std::optional<QString> error_;
    QList<SmartLabelSuggestion> suggestions_;
    RetryingObservation observation_;
    std::unique_ptr<CancellationSource> shown_;
};
