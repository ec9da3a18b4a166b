#pragma once

#include "message/EmailAddress.h"
#include "database/GmailParser.h"
#include "message/Mailbox.h"

#include <QDateTime>
#include <QString>

#include <optional>

// A message that arrived unread in the inbox, as new-mail notifications need
// it.
struct NewMail {
    QString messageId;
    QString threadId;
    EmailAddress from;
    std::optional<QString> subject;
    std::optional<QString> snippet;
    QDateTime date;
    InboxCategory category = InboxCategory::primary;

    // A notice only for a message labelled both "INBOX" and "UNREAD" and none
    // of "SENT", "DRAFT", "SPAM" and "TRASH".
    static std::optional<NewMail> fromParsed(const ParsedMessage &parsed);

    bool operator==(const NewMail &) const = default;
};

size_t qHash(const NewMail &mail, size_t seed = 0);
