#pragma once

#include "ui/onboarding/OnboardingFooter.h"
#include "ui/onboarding/OnboardingLabelList.h"
#include "ui/onboarding/OnboardingServices.h"
#include "ui/onboarding/OnboardingStep.h"

#include "database/ViewModels.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <exception>
#include <functional>
#include <optional>

Q_MOC_INCLUDE("store/MailStore.h")
Q_MOC_INCLUDE("shell/AccountsStore.h")

class AccountsStore;
class MailStore;

// The whole state of the first-run setup of one signed-in account: the step
// on screen, the choices of each step, the running save and its error line,
// the profile lookup that fills the About text, the proposed smart labels,
// and the finishing sequence that clears old inbox mail, makes the chosen
// labels and hands over to the mail view.
//
// Only Continue saves, one step at a time; Skip and Back never do. One flag,
// isSaving, keeps a second save or finish from starting. Everything runs on
// the main thread; saves, the lookup, the load and the finish suspend only
// while the account's services work. Work that resumes after the screen
// (and with it this model), its store or its account has gone touches
// nothing: it only lets the service it started on end.
class OnboardingModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(MailStore *store READ store WRITE setStore NOTIFY storeChanged)
    Q_PROPERTY(AccountsStore *accounts READ accounts WRITE setAccounts NOTIFY accountsChanged)
    Q_PROPERTY(int step READ stepValue NOTIFY stepChanged)
    Q_PROPERTY(QString stepName READ stepName NOTIFY stepChanged)
    Q_PROPERTY(QString stepCounter READ stepCounter NOTIFY stepChanged)
    Q_PROPERTY(QString stepAccessibleLabel READ stepAccessibleLabel NOTIFY stepChanged)
    Q_PROPERTY(bool isSaving READ isSaving NOTIFY isSavingChanged)
    Q_PROPERTY(QString error READ errorText NOTIFY errorChanged)
    Q_PROPERTY(bool draftsEnabled READ draftsEnabled WRITE setDraftsEnabled NOTIFY draftsChanged)
    Q_PROPERTY(QString about READ about WRITE setAbout NOTIFY draftsChanged)
    Q_PROPERTY(QString linkedinURL READ linkedinURL WRITE setLinkedinURL NOTIFY linkedinURLChanged)
    Q_PROPERTY(LookupState lookupState READ lookupState NOTIFY lookupChanged)
    Q_PROPERTY(bool canFillIn READ canFillIn NOTIFY lookupChanged)
    Q_PROPERTY(QString aboutFooter READ aboutFooter NOTIFY lookupChanged)
    Q_PROPERTY(OnboardingLabelList *labelOptions READ labelOptions CONSTANT)
    Q_PROPERTY(QString zeroCutoff READ zeroCutoffText WRITE setZeroCutoffText NOTIFY zeroChanged)
    Q_PROPERTY(qint64 zeroCount READ zeroCount NOTIFY zeroChanged)
    Q_PROPERTY(bool isSynced READ isSynced NOTIFY syncStatusChanged)
    // The footer (see OnboardingFooter).
    Q_PROPERTY(QString continueTitle READ continueTitle NOTIFY footerChanged)
    Q_PROPERTY(QString skipTitle READ skipTitle NOTIFY footerChanged)
    Q_PROPERTY(bool showsBack READ showsBack NOTIFY footerChanged)
    Q_PROPERTY(bool buttonsEnabled READ buttonsEnabled NOTIFY footerChanged)
    Q_PROPERTY(bool continueEnabled READ continueEnabled NOTIFY footerChanged)
    Q_PROPERTY(bool showsSpinner READ showsSpinner NOTIFY footerChanged)
    Q_PROPERTY(bool returnContinues READ returnContinues NOTIFY footerChanged)

public:
    enum LookupState { Idle, Loading, Failed };
    Q_ENUM(LookupState)

    // The lookup: idle, loading, or failed with the text to show.
    struct Lookup {
        LookupState state = Idle;
        QString message;
        bool operator==(const Lookup &) const = default;
    };

    static QString offlineMessage();
    // What auto drafts are proposed as: on, with an empty About.
    static AutoDraftSettings initialDrafts();

    explicit OnboardingModel(QObject *parent = nullptr);
    ~OnboardingModel() override;

    MailStore *store() const;
    // The signed-in account's store: its services, its sync state, its clock.
    void setStore(MailStore *store);
    AccountsStore *accounts() const;
    // Finishing ends the onboarding through these accounts.
    void setAccounts(AccountsStore *accounts);
    // For tests: the calls without a store.
    void setServices(OnboardingServices services);
    void setSyncStatus(const SyncStatus &status);

    OnboardingStep step() const { return step_; }
    int stepValue() const { return OnboardingSteps::rawValue(step_); }
    QString stepName() const { return OnboardingSteps::name(step_); }
    QString stepCounter() const { return OnboardingSteps::counter(step_); }
    QString stepAccessibleLabel() const { return OnboardingSteps::accessibleLabel(step_); }
    std::function<void()> onFinish;
    bool isSaving() const { return isSaving_; }
    const std::optional<QString> &error() const { return error_; }
    QString errorText() const { return error_.value_or(QString()); }

    const AutoDraftSettings &drafts() const { return drafts_; }
    bool draftsEnabled() const { return drafts_.isEnabled; }
    void setDraftsEnabled(bool value);
    QString about() const { return drafts_.about; }
    void setAbout(const QString &value);
    QString linkedinURL() const { return linkedinURL_; }
    void setLinkedinURL(const QString &value);
    const Lookup &lookup() const { return lookup_; }
    LookupState lookupState() const { return lookup_.state; }
    bool canFillIn() const;
    QString aboutFooter() const;
    bool didLoadDrafts() const { return didLoadDrafts_; }

    OnboardingLabelList *labelOptions() const { return labels_; }
    const QSet<QString> &enabledLabels() const { return labels_->enabled(); }
    Q_INVOKABLE void setLabelOn(const QString &name, bool on);
    bool makesLabels() const { return makesLabels_; }
    bool didClearInbox() const { return didClearInbox_; }
    bool labelsFailed() const { return labelsFailed_; }

    GetToZeroCutoff zeroCutoff() const { return zeroCutoff_; }
    void setZeroCutoff(GetToZeroCutoff cutoff);
    QString zeroCutoffText() const { return zeroCutoff_.rawValue(); }
    void setZeroCutoffText(const QString &raw);
    const std::optional<QList<double>> &inboxDates() const { return inboxDates_; }
    // Seconds since 1970, one per inbox conversation; set by the inbox-zero step.
    void setInboxDates(std::optional<QList<double>> dates);
    qint64 zeroCount() const;
    static bool isSynced(const SyncStatus &status);
    bool isSynced() const { return isSynced(syncStatus_); }

    OnboardingFooter footer() const;
    QString continueTitle() const { return footer().continueTitle; }
    QString skipTitle() const { return footer().skipTitle.value_or(QString()); }
    bool showsBack() const { return footer().showsBack; }
    bool buttonsEnabled() const { return footer().buttonsEnabled; }
    bool continueEnabled() const { return footer().continueEnabled; }
    bool showsSpinner() const { return footer().showsSpinner; }
    bool returnContinues() const { return footer().returnContinues; }

    // The footer's buttons.
    Q_INVOKABLE void back();
    Q_INVOKABLE void skip();
    Q_INVOKABLE void continueStep();
    // Return or Enter in the screen: Continue, unless a text field has the
    // keyboard or the footer takes no Return.
    Q_INVOKABLE void pressReturn(QObject *focusItem);
    Q_INVOKABLE static bool isTextField(QObject *item);

    // The drafts step: once per model, the stored settings; the fill-in.
    Q_INVOKABLE void loadDrafts();
    Q_INVOKABLE void lookUpDetails();

    // The labels step's form; false when refused (nothing changes then).
    bool addLabel(const QString &name, const QString &description, const LabelColor &color);
    bool updateLabel(const QString &oldName, const QString &name, const QString &description, const LabelColor &color);
    LabelColor nextLabelColor() const;

    // The screen's measures at the interface zoom.
    Q_INVOKABLE static double panelWidth(double windowWidth, double zoom);
    Q_INVOKABLE static double topSpace(double panelHeight, double zoom);

    // The lookup's texts.
    static QString aboutText(const ProfileDetails &details);
    static QString message(const std::exception_ptr &error);

signals:
    void storeChanged();
    void accountsChanged();
    void stepChanged();
    void isSavingChanged();
    void errorChanged();
    void draftsChanged();
    void linkedinURLChanged();
    void lookupChanged();
    void zeroChanged();
    void syncStatusChanged();
    void footerChanged();

private:
    using Guard = QPointer<OnboardingModel>;

    void setStep(OnboardingStep step);
    void setSaving(bool value);
    void setError(std::optional<QString> error);
    void setLookup(Lookup lookup);
    void setDrafts(AutoDraftSettings drafts);
    // Work started before this moment no longer belongs to the screen's
    // account: its results are dropped.
    void forget();
    bool current(quint64 epoch) const { return epoch == epoch_; }
    void finish(bool clearsInbox);

    static QCoro::Task<void> saveIn(Guard model, quint64 epoch, OnboardingServices services, OnboardingStep step,
                                    OnboardingStep next, AutoDraftSettings drafts);
    static QCoro::Task<void> loadIn(Guard model, quint64 epoch, OnboardingServices services);
    static QCoro::Task<void> lookUpIn(Guard model, quint64 epoch, OnboardingServices services, QString url);
    static QCoro::Task<void> finishIn(Guard model, quint64 epoch, OnboardingServices services, bool clearsInbox);

    QPointer<MailStore> store_;
    QMetaObject::Connection storeConnections_[3];
    QPointer<AccountsStore> accounts_;
    OnboardingServices services_;
    quint64 epoch_ = 0;
    SyncStatus syncStatus_ = SyncStatus::idle;

    OnboardingStep step_ = OnboardingStep::theme;
    bool isSaving_ = false;
    std::optional<QString> error_;
    QString linkedinURL_;
    Lookup lookup_;
    QString filledAbout_;
    bool didLoadDrafts_ = false;
    OnboardingLabelList *labels_;
    bool makesLabels_ = false;
    bool didClearInbox_ = false;
    bool labelsFailed_ = false;
    AutoDraftSettings drafts_ = initialDrafts();
    GetToZeroCutoff zeroCutoff_ = GetToZeroCutoff::week;
    std::optional<QList<double>> inboxDates_;
};
