#pragma once

#include "GetToZeroCutoff.h"

#include <QAbstractListModel>
#include <QCoroTask>
#include <QPointer>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <optional>

#include "store/MailStore.h"

// The sheet that clears old inbox mail in one step: seven ages, the scope
// (the store's inbox category or the entire inbox), how many conversations
// each age would touch, and the button that hands the chosen cutoff to the
// store. The dates of the scope's conversations load in the background; a
// load that a newer scope has overtaken, or that ends after the sheet or the
// store has gone, is dropped. Counts are taken against the current time
// whenever they are shown, and again on a minute tick.
class GetToZeroModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(MailStore *store READ store WRITE setStore NOTIFY storeChanged)
    Q_PROPERTY(bool wholeInbox READ wholeInbox WRITE setWholeInbox NOTIFY wholeInboxChanged)
    Q_PROPERTY(QString choice READ choiceId NOTIFY contentChanged)
    // The first scope segment: the store's inbox category.
    Q_PROPERTY(QString categoryTitle READ categoryTitle NOTIFY contentChanged)
    Q_PROPERTY(bool isLoaded READ isLoaded NOTIFY contentChanged)
    Q_PROPERTY(QString mainTitle READ mainTitle NOTIFY contentChanged)
    Q_PROPERTY(bool mainEnabled READ mainEnabled NOTIFY contentChanged)

public:
    enum Role { IdRole = Qt::UserRole + 1, TitleRole, CountTextRole, IsChosenRole };

    explicit GetToZeroModel(QObject *parent = nullptr);
    ~GetToZeroModel() override;

    // The row title of each age ("Older than 1 week" ...).
    static QString title(GetToZeroCutoff cutoff);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    MailStore *store() const { return store_; }
    void setStore(MailStore *store);
    bool wholeInbox() const { return wholeInbox_; }
    void setWholeInbox(bool whole);
    GetToZeroCutoff choice() const { return choice_; }
    QString choiceId() const { return choice_.rawValue(); }
    QString categoryTitle() const;
    bool isLoaded() const { return dates_.has_value(); }
    // Absent until the dates are loaded.
    std::optional<qint64> count(GetToZeroCutoff cutoff) const;
    QString mainTitle() const;
    bool mainEnabled() const;

    // A sheet put on screen: the current category, "Older than 1 week", no
    // dates, and a load of them.
    Q_INVOKABLE void start();
    Q_INVOKABLE void choose(const QString &cutoffId);
    // The main button; nothing while it is disabled.
    Q_INVOKABLE void markDone();
    // Cancel and Escape.
    Q_INVOKABLE void cancel();
    // The counts again, for the current time.
    Q_INVOKABLE void refresh();

signals:
    void storeChanged();
    void wholeInboxChanged();
    void contentChanged();

private:
    void load();
    static QCoro::Task<void> loadIn(QPointer<GetToZeroModel> model, QPointer<MailStore> store, quint64 generation,
                                    bool wholeInbox);

    QPointer<MailStore> store_;
    // The store's calendar, read once: counts are worked out per row and draw.
    std::optional<Calendar> calendar_;
    QMetaObject::Connection categoryConnection_;
    bool wholeInbox_ = false;
    GetToZeroCutoff choice_ = GetToZeroCutoff::week;
    std::optional<QList<double>> dates_;
    // Which load may still deliver: each new load takes the next number.
    quint64 generation_ = 0;
    QTimer tick_;
};
