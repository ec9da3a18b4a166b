#pragma once

#include "ui/triage/GetToZeroCutoff.h"

#include "database/ViewModels.h"
#include "timephrases/Calendar.h"

#include <QAbstractListModel>
#include <QCoroTask>
#include <QDateTime>
#include <QLocale>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

Q_MOC_INCLUDE("ui/onboarding/OnboardingModel.h")

class MailStore;
class OnboardingModel;

// The onboarding's last step: while the first sync runs (or fails) it shows
// the sync's progress; once synced it reads every inbox conversation's date
// and offers how old mail must be to move to Done, with a count per choice
// and a summary. The rows are the offered cutoffs. The dates are kept sorted,
// so every count is a binary search. A read that was superseded, or that ends
// after the step went off screen, changes nothing.
class ZeroStepModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(MailStore *store READ store WRITE setStore NOTIFY storeChanged)
    // Whether the step is on screen: showing it again while synced reads again.
    Q_PROPERTY(bool active READ active WRITE setActive NOTIFY activeChanged)
    // The chosen cutoff's raw value ("week" at first).
    Q_PROPERTY(QString cutoff READ cutoffText WRITE setCutoffText NOTIFY cutoffChanged)
    // The onboarding flow the step chooses for: it keeps the chosen cutoff
    // and every finished read of the dates, and it counts nothing moving
    // once it has cleared the inbox.
    Q_PROPERTY(OnboardingModel *flow READ flow WRITE setFlow NOTIFY flowChanged)
    Q_PROPERTY(bool synced READ synced NOTIFY changed)
    Q_PROPERTY(bool loaded READ loaded NOTIFY changed)
    Q_PROPERTY(bool isEmpty READ isEmpty NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString message READ message NOTIFY changed)
    // "progress", "panel" or "none".
    Q_PROPERTY(QString content READ content NOTIFY changed)
    Q_PROPERTY(QString summary READ summary NOTIFY changed)
    Q_PROPERTY(int movingCount READ movingCount NOTIFY changed)
    Q_PROPERTY(QString introText READ intro CONSTANT)

public:
    enum Role { CutoffIdRole = Qt::UserRole + 1, LabelRole, IsPopularRole, IsSelectedRole, CountRole, CountTextRole };

    struct Face {
        QString title;
        QString message;
        QString content;
        bool operator==(const Face &) const = default;
    };

    static const QString introText;
    QString intro() const { return introText; }

    explicit ZeroStepModel(QObject *parent = nullptr);

    // Counted as synced: the first full sync is over and the sync is neither
    // running a full pass nor failing.
    static bool isSynced(const SyncStatus &status);
    static Face faceFor(bool synced, bool loaded, bool empty);
    // Dates (seconds since 1970, sorted) strictly before `instant`.
    static qint64 countBefore(const QList<double> &sorted, double instant);
    // Loaded and nothing older than `dayAgo`.
    static bool isEmptyInbox(const std::optional<QList<double>> &sorted, double dayAgo);
    // "12 conversations move to Done; 3 stay in your inbox.", or the
    // counting text while nothing is loaded.
    static QString summaryFor(std::optional<qint64> moving, qint64 total, const QLocale &locale = QLocale());
    static QString labelFor(GetToZeroCutoff cutoff);
    // The six cutoffs offered, in order.
    static const QList<GetToZeroCutoff> &offered();

    // For tests: the dates read, the clock and the calendar.
    using Loader = std::function<QCoro::Task<QList<double>>()>;
    void setLoader(Loader loader) { loader_ = std::move(loader); }
    void setNow(std::function<QDateTime()> now) { now_ = std::move(now); }
    void setCalendar(const Calendar &calendar) { calendar_ = calendar; }
    // For tests without a store: the sync status the step reads.
    void setStatus(const SyncStatus &status);

    MailStore *store() const;
    void setStore(MailStore *store);
    bool active() const { return active_; }
    void setActive(bool active);
    GetToZeroCutoff cutoff() const { return cutoff_; }
    QString cutoffText() const { return cutoff_.rawValue(); }
    void setCutoffText(const QString &raw);
    Q_INVOKABLE void choose(const QString &raw) { setCutoffText(raw); }
    OnboardingModel *flow() const;
    void setFlow(OnboardingModel *flow);

    bool synced() const;
    bool loaded() const { return dates_.has_value(); }
    // The loaded dates, sorted.
    const std::optional<QList<double>> &dates() const { return dates_; }
    bool isEmpty() const;
    Face face() const { return faceFor(synced(), loaded(), isEmpty()); }
    QString title() const { return face().title; }
    QString message() const { return face().message; }
    QString content() const { return face().content; }
    qint64 count(GetToZeroCutoff cutoff) const;
    int movingCount() const;
    QString summary() const;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void storeChanged();
    void flowChanged();
    void activeChanged();
    void cutoffChanged();
    void changed();
    // A read finished and its dates (sorted) are the step's.
    void datesLoaded();

private:
    void syncChanged();
    void load();
    static QCoro::Task<void> loadIn(QPointer<ZeroStepModel> model, Loader loader, quint64 generation);
    void refresh();
    SyncStatus status() const;
    QDateTime now() const;
    double cutoffInstant(GetToZeroCutoff cutoff) const;

    QPointer<MailStore> store_;
    std::optional<SyncStatus> status_;
    bool active_ = false;
    bool wasSynced_ = false;
    GetToZeroCutoff cutoff_ = GetToZeroCutoff::week;
    QPointer<OnboardingModel> flow_;
    std::optional<QList<double>> dates_;
    quint64 generation_ = 0;
    Loader loader_;
    std::function<QDateTime()> now_;
    std::optional<Calendar> calendar_;
};
