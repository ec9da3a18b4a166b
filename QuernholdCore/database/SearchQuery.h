#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>

// One line of search text in parsed form: free words plus operators such as
// from:, subject:, is:unread, newer_than:7d or in:sent. Parsing never fails:
// whatever cannot be read as an operator stays free text, and unreadable
// dates and sizes leave their field absent. A token written with a leading
// minus is dropped altogether (negation is not supported).
class SearchQuery {
public:
    std::optional<QString> from;
    std::optional<QString> to;
    std::optional<QString> subject;
    std::optional<QString> label;
    std::optional<QString> category;
    std::optional<QString> mailbox;
    std::optional<QDateTime> after;
    std::optional<QDateTime> before;
    std::optional<bool> isUnread;
    std::optional<bool> isStarred;
    bool hasAttachment = false;
    std::optional<QString> filename;
    std::optional<qint64> largerThan;
    std::optional<qint64> smallerThan;
    QString freeText;

    // The default query: every field at its default.
    SearchQuery() = default;
    // Parses with the current local time and the system time zone.
    explicit SearchQuery(const QString &text);
    // Parses with the given moment: relative dates count back from `now`, and
    // calendar dates are read in `now`'s time zone.
    static SearchQuery parse(const QString &text, const QDateTime &now);

    bool isEmpty() const;
    bool operator==(const SearchQuery &other) const = default;

    // The readers behind the date, relative-date and size operators; absent
    // when the value cannot be read.
    static std::optional<QDateTime> readDate(const QString &value, const QDateTime &now);
    static std::optional<QDateTime> readRelativeDate(const QString &value, const QDateTime &now);
    static std::optional<qint64> readSize(const QString &value);

    // Free text cut the way the full-text engine's ascii tokenizer cuts a
    // query: runs of ASCII letters and digits and non-ASCII characters, ASCII
    // letters folded to lower case, everything else separating.
    static QStringList asciiTokens(const QString &text);
    // The full-text pattern of free text: each token as a prefix ("tok*"),
    // joined with spaces; absent when the text holds no token.
    static std::optional<QString> fullTextPattern(const QString &text);
};

size_t qHash(const SearchQuery &query, size_t seed = 0);
