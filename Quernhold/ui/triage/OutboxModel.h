#pragma once

#include "outgoing/DraftRecord.h"
#include "timephrases/Calendar.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QTimer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include "store/MailStore.h"

// The outbox: every draft on its way out or that failed to reach Gmail, one
// row per draft of the store's unsent list, newest change first. Each row
// tells its state in one line and offers the actions that fit it; the
// actions go to the store's send queue, and the rows follow the database
// (with row signals, so a view keeps its place), never moved here.
class OutboxModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(MailStore *store READ store WRITE setStore NOTIFY storeChanged)
    Q_PROPERTY(bool isEmpty READ isEmpty NOTIFY countChanged)
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)

public:
    // What one row shows and offers, from its draft alone.
    struct RowState {
        struct Button {
            // "retry", "sync", "discardAgain", "undo", "sendNow", "edit"
            QString action;
            QString title;
            bool operator==(const Button &) const = default;
        };
        QString symbol;
        QString recipients;
        QString subject;
        QString status;
        // Failed, or a draft whose saving or deleting in Gmail failed.
        bool isProblem = false;
        QList<Button> buttons;
        bool hasDiscard = false;
        bool editsOnDoubleClick = false;
        bool operator==(const RowState &) const = default;
    };

    struct Row {
        QString id;
        RowState state;
        bool operator==(const Row &) const = default;
    };

    enum Role {
        IdRole = Qt::UserRole + 1,
        SymbolRole,
        RecipientsRole,
        SubjectRole,
        StatusRole,
        IsProblemRole,
        ButtonsRole,
        HasDiscardRole,
        EditsOnDoubleClickRole
    };

    // `canSend`: whether the sender can take the draft when it falls due
    // (the store is online). An untried queued draft offers Undo only while
    // Undo can still win: before it falls due, or while nothing can send it.
    static RowState state(const DraftRecord &draft, const QDateTime &now, const Calendar &calendar,
                          bool canSend = true);

    explicit OutboxModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    MailStore *store() const { return store_; }
    void setStore(MailStore *store);
    bool isEmpty() const { return rows_.isEmpty(); }
    const QList<Row> &rows() const { return rows_; }

    // A row's button by its action name.
    Q_INVOKABLE void act(int row, const QString &action);
    Q_INVOKABLE void discard(int row);
    Q_INVOKABLE void doubleClick(int row);
    // The rows again from the store's list, for the current time.
    Q_INVOKABLE void refresh();

signals:
    void storeChanged();
    void countChanged();

private:
    template<typename>
    friend struct RowSignals;

    // The draft of a row as the store lists it now; none when it has gone.
    std::optional<DraftRecord> draftAt(int row) const;
    void edit(const DraftRecord &draft);

    QPointer<MailStore> store_;
    QMetaObject::Connection unsentConnection_;
    QMetaObject::Connection onlineConnection_;
    QList<Row> rows_;
    QTimer tick_;
    // Fires when the next send hold ends, to take its Undo away.
    QTimer holdEnd_;
};
