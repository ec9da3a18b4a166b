#pragma once

#include "store/MailStore.h"

#include "store/SidebarItem.h"

#include "database/ViewModels.h"

#include <QAbstractListModel>
#include <QColor>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <optional>

// The rows of an account's sidebar: "Compose", the "Mail" section with its
// mailboxes and the outbox, and the "Labels" section. It follows the store
// row by row (a count or the highlight changes one row; a label or the outbox
// comes and goes with an insert or a removal) and acts only through the
// store's selection and compose. The sections' expansion lives here, so a
// new sidebar starts with both open.
class SidebarModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(MailStore *store READ store WRITE setStore NOTIFY storeChanged)
    // Label dots follow the dark or light palette.
    Q_PROPERTY(bool isDark READ isDark WRITE setDark NOTIFY isDarkChanged)
    Q_PROPERTY(bool isMailExpanded READ isMailExpanded NOTIFY expansionChanged)
    Q_PROPERTY(bool isLabelsExpanded READ isLabelsExpanded NOTIFY expansionChanged)

public:
    enum class Kind { Compose, Header, Item };
    Q_ENUM(Kind)
    enum Role {
        RowIdRole = Qt::UserRole + 1,
        KindRole,
        TitleRole,
        SymbolRole,
        DotColorRole,  // transparent without a dot
        CountTextRole, // empty without a count
        IsSelectedRole,
        IsExpandedRole,
    };

    struct Row {
        QString id;
        Kind kind = Kind::Item;
        QString title;
        QString symbol;
        QColor dot;
        std::optional<qint64> count;
        bool isSelected = false;
        bool isExpanded = false;
        std::optional<SidebarItem> item;
        bool operator==(const Row &) const = default;
    };

    explicit SidebarModel(QObject *parent = nullptr);

    // The count a row of `item` shows; none below 1.
    static std::optional<qint64> count(const SidebarItem &item, const MailboxCounts &counts, qsizetype unsent);
    // The rows for a store's state and the sections' expansion.
    static QList<Row> rows(const MailStore &store, bool mailExpanded, bool labelsExpanded, bool dark);
    // The title and symbol the sidebar gives a mailbox ("Done" for the archive).
    static QString mailboxTitle(Mailbox mailbox);
    static QString mailboxSymbol(Mailbox mailbox);

    MailStore *store() const { return store_; }
    void setStore(MailStore *store);
    bool isDark() const { return dark_; }
    void setDark(bool dark);
    bool isMailExpanded() const { return mailExpanded_; }
    bool isLabelsExpanded() const { return labelsExpanded_; }
    const QList<Row> &currentRows() const { return rows_; }

    // A click on a row: selects its item, flips its section, or opens a blank
    // compose (not while a message is being sent).
    Q_INVOKABLE void activate(int row);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void storeChanged();
    void isDarkChanged();
    void expansionChanged();

private:
    template<typename>
    friend struct RowSignals;
    void update();

    QPointer<MailStore> store_;
    QList<QMetaObject::Connection> connections_;
    bool dark_ = false;
    bool mailExpanded_ = true;
    bool labelsExpanded_ = true;
    QList<Row> rows_;
};
