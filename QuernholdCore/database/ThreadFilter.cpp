/*
 * Stores each filter as one variant alternative, built and read by index. kind() casts that index,
 * so the order of the alternatives must match the order of Kind. Accessors for another case return
 * nothing.
 */
#include "ThreadFilter.h"

ThreadFilter ThreadFilter::mailbox(Mailbox mailbox, std::optional<InboxCategory> category)
{
    return ThreadFilter(Payload(std::in_place_index<0>, MailboxPayload{mailbox, category}));
}

ThreadFilter ThreadFilter::label(const QString &labelId)
{
    return ThreadFilter(Payload(std::in_place_index<1>, labelId));
}

ThreadFilter ThreadFilter::search(const SearchQuery &query)
{
    return ThreadFilter(Payload(std::in_place_index<2>, query));
}

std::optional<Mailbox> ThreadFilter::mailboxValue() const
{
    if (const auto *p = std::get_if<0>(&payload_))
        return p->mailbox;
    return std::nullopt;
}

std::optional<InboxCategory> ThreadFilter::category() const
{
    if (const auto *p = std::get_if<0>(&payload_))
        return p->category;
    return std::nullopt;
}

std::optional<QString> ThreadFilter::labelId() const
{
    if (const auto *p = std::get_if<1>(&payload_))
        return *p;
    return std::nullopt;
}

const SearchQuery *ThreadFilter::searchQuery() const
{
    // Points into this filter, so it is valid only while the filter lives and keeps its search;
    // null for the other cases.
    return std::get_if<2>(&payload_);
}

size_t qHash(const ThreadFilter &filter, size_t seed)
{
    // The case number goes in first, so a label and a search start from different seeds.
    seed = qHash(int(filter.payload_.index()), seed);
    switch (filter.payload_.index()) {
    case 0: {
        const auto &p = std::get<0>(filter.payload_);
        // Hashing the presence of a category separates none from a category.
        seed = qHashMulti(seed, p.mailbox.rawValue(), p.category.has_value());
        return p.category ? qHash(p.category->rawValue(), seed) : seed;
    }
    case 1:
        return qHash(std::get<1>(filter.payload_), seed);
    default:
        return qHash(std::get<2>(filter.payload_), seed);
    }
}
