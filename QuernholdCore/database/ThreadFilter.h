#pragma once

#include "SearchQuery.h"

#include "message/Mailbox.h"

#include <QString>

#include <optional>
#include <variant>

// What one thread list shows: a mailbox (the category narrows only the
// inbox), a label id, or a parsed search. Equal when the same case with equal
// payloads; usable as a map key.
class ThreadFilter {
public:
    enum class Kind { mailbox, label, search };

    static ThreadFilter mailbox(Mailbox mailbox, std::optional<InboxCategory> category = std::nullopt);
    static ThreadFilter label(const QString &labelId);
    static ThreadFilter search(const SearchQuery &query);

    Kind kind() const { return Kind(payload_.index()); }
    // The payload of each case; nothing for the other cases.
    std::optional<Mailbox> mailboxValue() const;
    std::optional<InboxCategory> category() const;
    std::optional<QString> labelId() const;
    const SearchQuery *searchQuery() const;

    bool operator==(const ThreadFilter &) const = default;

private:
    struct MailboxPayload {
        Mailbox mailbox;
        std::optional<InboxCategory> category;
        bool operator==(const MailboxPayload &) const = default;
    };
    using Payload = std::variant<MailboxPayload, QString, SearchQuery>;
    explicit ThreadFilter(Payload payload) : payload_(std::move(payload)) {}

    friend size_t qHash(const ThreadFilter &filter, size_t seed);
    Payload payload_;
};

size_t qHash(const ThreadFilter &filter, size_t seed = 0);
