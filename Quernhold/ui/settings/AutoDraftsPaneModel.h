#pragma once

#include "assistants/AutoDrafts.h"
#include "database/Records.h"
#include "runtime/Cancellation.h"

#include <QAbstractListModel>
#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

Q_MOC_INCLUDE("store/MailStore.h")

class Clock;
class MailStore;

// The labels of the auto-draft pane: the account's user labels, each with
// whether its mail gets no draft.
class AutoDraftLabelsModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the auto-draft pane")
public:
    enum Role { LabelIdRole = Qt::UserRole + 1, NameRole, BackgroundColorRole, ExcludedRole };

    using QAbstractListModel::QAbstractListModel;
    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    void setLabels(const QList<LabelRecord> &labels);
    void setExcluded(const QStringList &ids);
    const QList<LabelRecord> &labels() const { return labels_; }

private:
    QList<LabelRecord> labels_;
    QStringList excluded_;
};

// The Auto Drafts tab: the account's auto-draft settings as the pane edits
// them, stored by themselves 0.4 s after the last change.
//
// Loaded each time the pane is shown; until then the form is disabled. A
// change restarts the save delay; a value changed back before the delay
// ends stores nothing. Beyond the pane's own rules: an edit still waiting
// when the pane goes away (tab, window, account, quit) is stored at once,
// and when an update that was in flight lands on a value the pane no longer
// shows, the shown value is sent again, so storage ends at what the pane
// shows. Work that outlives the pane touches nothing of it.
class AutoDraftsPaneModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(MailStore *store READ store WRITE setStore NOTIFY storeChanged)
    Q_PROPERTY(bool isEnabled READ isEnabled WRITE setEnabled NOTIFY settingsChanged)
    Q_PROPERTY(QString about READ about WRITE setAbout NOTIFY settingsChanged)
    Q_PROPERTY(bool isLoaded READ isLoaded NOTIFY isLoadedChanged)
    Q_PROPERTY(QString error READ error NOTIFY errorChanged)
    Q_PROPERTY(AutoDraftLabelsModel *labels READ labels CONSTANT)
    Q_PROPERTY(bool hasLabels READ hasLabels NOTIFY hasLabelsChanged)

public:
    static constexpr double saveDelay = 0.4;

    // The two calls the pane makes, on the account's auto drafts.
    struct Service {
        std::function<QCoro::Task<AutoDraftSettings>()> settings;
        std::function<QCoro::Task<void>(AutoDraftSettings)> update;
    };

    explicit AutoDraftsPaneModel(QObject *parent = nullptr);
    ~AutoDraftsPaneModel() override;

    MailStore *store() const;
    // The account: its auto drafts, its user labels and its clock.
    void setStore(MailStore *store);
    // For tests: the calls and the clock without a store.
    void setService(Service service, Clock &clock);

    bool isEnabled() const { return settings_.isEnabled; }
    void setEnabled(bool value);
    QString about() const { return settings_.about; }
    void setAbout(const QString &value);
    Q_INVOKABLE bool isExcluded(const QString &labelId) const;
    Q_INVOKABLE void setExcluded(const QString &labelId, bool on);
    const AutoDraftSettings &settings() const { return settings_; }
    const std::optional<AutoDraftSettings> &saved() const { return saved_; }
    bool isLoaded() const { return saved_.has_value(); }
    QString error() const { return error_.value_or(QString()); }
    AutoDraftLabelsModel *labels() const { return labels_; }
    bool hasLabels() const { return !labels_->labels().isEmpty(); }

    // The list's exclusion written: every copy of the id out, then, when on,
    // the id at the end.
    static QStringList excluding(QStringList ids, const QString &labelId, bool on);

    // The pane is shown: load. The pane goes away: an edit still waiting is
    // stored at once.
    Q_INVOKABLE void appear();
    Q_INVOKABLE void disappear();

signals:
    void storeChanged();
    void settingsChanged();
    void isLoadedChanged();
    void errorChanged();
    void hasLabelsChanged();

private:
    void change(AutoDraftSettings next);
    void scheduleSave();
    void send(AutoDraftSettings value);
    void setError(std::optional<QString> error);
    void followLabels();
    static QCoro::Task<void> load(QPointer<AutoDraftsPaneModel> model, Service service);
    static QCoro::Task<void> delayedSave(QPointer<AutoDraftsPaneModel> model, Clock *clock, CancellationToken token);
    static QCoro::Task<void> update(QPointer<AutoDraftsPaneModel> model, Service service, AutoDraftSettings value);

    QPointer<MailStore> store_;
    QMetaObject::Connection labelsConnection_;
    Service service_;
    Clock *clock_ = nullptr;
    AutoDraftLabelsModel *labels_;
    AutoDraftSettings settings_;
    std::optional<AutoDraftSettings> saved_;
    std::optional<QString> error_;
    std::unique_ptr<CancellationSource> pendingSave_;
    int inFlight_ = 0;
};
