#pragma once

#include "ui/mainwindow/CommandCatalog.h"

#include <QAbstractListModel>
#include <QLocale>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

class MailStore;

// The command palette's list: the catalog of the store's current state
// filtered by the typed query, with a last row that searches the mail for it,
// and the highlighted row that Return runs. The overlay makes one afresh each
// time it shows, so it opens with an empty query and the first row
// highlighted. The list follows the store and the settings while it lives;
// the highlight is left where it is when rows change under it.
class CommandListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(MailStore *store READ store WRITE setStore NOTIFY storeChanged)
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY queryChanged)
    Q_PROPERTY(int highlighted READ highlighted WRITE setHighlighted NOTIFY highlightedChanged)
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)

public:
    enum Role {
        CommandIdRole = Qt::UserRole + 1,
        TitleRole,
        SymbolRole,
        ShortcutRole, // this desktop's form ("Ctrl+1"); empty without one
        SectionRole,
        ShowsHeaderRole, // the first row of a run of one section
        IsHighlightedRole,
    };

    // The query without spaces and tabs at either end (line breaks stay).
    static QString trimmedQuery(const QString &query);
    // The commands whose title holds the trimmed query, ignoring case but not
    // accents, compared in `locale`, in their order, then the search row;
    // everything and no search row for an empty query. `search` runs the
    // search row with the trimmed text.
    static QList<PaletteCommand> filter(const QList<PaletteCommand> &commands, const QString &query,
                                        const QLocale &locale, const std::function<void(const QString &)> &search);

    explicit CommandListModel(QObject *parent = nullptr);

    MailStore *store() const { return store_; }
    void setStore(MailStore *store);
    QString query() const { return query_; }
    // A change of the text highlights the first row again.
    void setQuery(const QString &query);
    int highlighted() const { return highlighted_; }
    void setHighlighted(int row);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The rows as they stand.
    const QList<PaletteCommand> &commands() const { return commands_; }
    // Moves the highlight by `delta` rows, wrapping round; nothing without rows.
    Q_INVOKABLE void move(int delta);
    // Runs the highlighted row; nothing while the highlight is out of range.
    Q_INVOKABLE void runHighlighted();
    // Runs that row, whichever is highlighted.
    Q_INVOKABLE void run(int row);
    // Hides the palette.
    Q_INVOKABLE void close();

signals:
    void storeChanged();
    void queryChanged();
    void highlightedChanged();
    void countChanged();

private:
    struct Row {
        QString id;
        QString title;
        QString symbol;
        QString shortcut;
        QString section;
        bool showsHeader = false;
        bool operator==(const Row &) const = default;
    };
    template<typename>
    friend struct RowSignals;

    void rebuild();
    void watch();

    QPointer<MailStore> store_;
    QString query_;
    int highlighted_ = 0;
    QList<PaletteCommand> commands_;
    QList<Row> rows_;
    QList<QMetaObject::Connection> connections_;
};
