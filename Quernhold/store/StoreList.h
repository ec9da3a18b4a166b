#pragma once

#include "ThreadListModel.h"

#include <QObject>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

class MailStore;

// The thread list's part of the mail store: the rows shown, the search, the
// keyboard cursor and the multi-selection. It holds no state of its own: it
// reads and writes the store, and repeats the store's change signals for
// what it shows, so a list view binds to this part alone.
class StoreList : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("part of the mail store")

    Q_PROPERTY(ThreadListModel *rows READ rows CONSTANT)
    Q_PROPERTY(QString title READ title NOTIFY titleChanged)
    Q_PROPERTY(bool isLoaded READ isLoaded NOTIFY isLoadedChanged)
    // The number of threads the list matches (the rows are its first page).
    Q_PROPERTY(int total READ total NOTIFY totalChanged)
    Q_PROPERTY(Category category READ category WRITE setCategory NOTIFY categoryChanged)
    Q_PROPERTY(bool showUnreadOnly READ showUnreadOnly WRITE setShowUnreadOnly NOTIFY showUnreadOnlyChanged)
    Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY searchTextChanged)
    Q_PROPERTY(bool isSearchActive READ isSearchActive NOTIFY isSearchActiveChanged)
    Q_PROPERTY(bool isSearching READ isSearching NOTIFY isSearchingChanged)
    Q_PROPERTY(int searchFocusRequest READ searchFocusRequest NOTIFY searchFocusRequestChanged)
    // Empty text while there is no cursor.
    Q_PROPERTY(QString cursorID READ cursorID NOTIFY cursorIDChanged)
    Q_PROPERTY(int cursorScrollRequest READ cursorScrollRequest NOTIFY cursorScrollRequestChanged)
    Q_PROPERTY(
        QStringList selectedThreadIDs READ selectedThreadIDs WRITE setSelectedThreadIDs NOTIFY selectedThreadIDsChanged)

public:
    // Gmail's inbox tabs, in the order of their tabs.
    enum class Category { Primary, Social, Promotions, Updates, Forums };
    Q_ENUM(Category)

    explicit StoreList(MailStore &store);

    ThreadListModel *rows() const;
    QString title() const;
    bool isLoaded() const;
    int total() const;
    Category category() const;
    void setCategory(Category category);
    bool showUnreadOnly() const;
    void setShowUnreadOnly(bool value);
    QString searchText() const;
    void setSearchText(const QString &text);
    bool isSearchActive() const;
    bool isSearching() const;
    int searchFocusRequest() const;
    QString cursorID() const;
    int cursorScrollRequest() const;
    // In the order of the rows shown, then the ones not shown.
    QStringList selectedThreadIDs() const;
    void setSelectedThreadIDs(const QStringList &ids);

    Q_INVOKABLE void open(const QString &threadId);
    Q_INVOKABLE void moveCursor(int offset);
    Q_INVOKABLE void toggleSelected(const QString &threadId);
    Q_INVOKABLE void extendSelection(const QString &threadId);
    Q_INVOKABLE void selectAll();
    Q_INVOKABLE bool isSelected(const QString &threadId) const;
    Q_INVOKABLE void loadMoreIfNeeded(const QString &threadId);
    // Opens search, keeping the text; with a text, starting from it.
    Q_INVOKABLE void beginSearch();
    Q_INVOKABLE void beginSearch(const QString &text);
    Q_INVOKABLE void endSearch();
    Q_INVOKABLE bool isDraftOnly(const QString &threadId) const;

signals:
    void titleChanged();
    void isLoadedChanged();
    void totalChanged();
    void categoryChanged();
    void showUnreadOnlyChanged();
    void searchTextChanged();
    void isSearchActiveChanged();
    void isSearchingChanged();
    void searchFocusRequestChanged();
    void cursorIDChanged();
    void cursorScrollRequestChanged();
    void selectedThreadIDsChanged();

private:
    MailStore &store_;
    bool wasSearching_ = false;
};
