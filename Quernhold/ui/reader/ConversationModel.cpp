/*
 * Serves the shown entries of the open conversation to views as a flat Qt list model. A complete
 * new list goes into setRows, which compares it with rows_ by message id; views then fetch single
 * values through data(), under the names given by roleNames(). The flags and the sender, recipient
 * and date texts arrive ready in each row, while bodies, attachments and quote texts are taken
 * from the message at the moment they are asked for, the quote wording through ReaderTexts.
 */
#include "ConversationModel.h"

#include "ReaderTexts.h"

#include "store/RowDiff.h"

#include <QVariantMap>

namespace {

// An empty optional becomes an invalid QVariant, which QML sees as undefined, so a delegate can
// tell a missing text from one that is present but empty.
QVariant optionalText(const std::optional<QString> &text)
{
    return text ? QVariant(*text) : QVariant();
}

QVariantList attachmentList(const QList<AttachmentRecord> &attachments)
{
    QVariantList list;
    list.reserve(attachments.size());
    for (const AttachmentRecord &a : attachments) {
        // The row id and size go out as doubles, the number type of QML, exact up to 2^53. An
        // attachment without a row id carries an undefined rowId instead of a made-up number.
        list.append(QVariantMap{
            {QStringLiteral("rowId"), a.id ? QVariant(double(*a.id)) : QVariant()},
            {QStringLiteral("messageId"), a.messageId},
            {QStringLiteral("attachmentId"), a.attachmentId},
            {QStringLiteral("filename"), a.filename},
            {QStringLiteral("mimeType"), optionalText(a.mimeType)},
            {QStringLiteral("sizeBytes"), double(a.sizeBytes)},
        });
    }
    return list;
}

} // namespace

int ConversationModel::rowCount(const QModelIndex &parent) const
{
    // A list has no children, so a valid parent, which is itself a row, has to answer 0.
    return parent.isValid() ? 0 : int(rows_.size());
}

QVariant ConversationModel::data(const QModelIndex &index, int role) const
{
    // A view can still hold an index from before the list shrank, so the row is checked before
    // rows_ is read; such an index gets an invalid value.
    if (!index.isValid() || index.row() < 0 || index.row() >= rows_.size())
        return {};
    const ConversationRow &row = rows_[index.row()];
    const MessageDetail &detail = row.message;
    const MessageRecord &m = detail.message;
    const std::optional<QuotedReply> &quote = detail.quotedReply;
    switch (Role(role)) {
    case MessageIdRole:
        return m.id;
    case IsDraftRole:
        return detail.isDraft();
    case IsUnreadRole:
        return detail.isUnread();
    case IsExpandedRole:
        return row.isExpanded;
    case IsLastRole:
        return row.isLast;
    case IsSelectedRole:
        return row.isSelected;
    case RepliesOnRRole:
        return row.repliesOnR;
    case IsFlashedRole:
        return row.isFlashed;
    case ShowsQuoteRole:
        return row.showsQuote;
    case ComposerFollowsRole:
        return row.composerFollows;
    case SenderNameRole:
        return row.senderName;
    case SenderEmailRole:
        // A missing address reads as an empty string here, unlike fromName below, which stays
        // undefined.
        return m.fromEmail.value_or(QString());
    case FromNameRole:
        return optionalText(m.fromName);
    case AvatarURLRole:
        return row.avatarURL;
    case SnippetRole:
        return m.snippet.value_or(QString());
    case DateTextRole:
        return row.dateText;
    case HasAttachmentsRole:
        return m.hasAttachments;
    case RecipientLineRole:
        return row.recipientLine;
    case BodyHtmlRole:
        return optionalText(m.bodyHtml);
    case BodyTrimmedRole:
        return optionalText(m.bodyTrimmed);
    case BodyPlainRole:
        return optionalText(m.bodyPlain);
    // The same field as SnippetRole, but a missing snippet stays undefined here, while SnippetRole
    // turns it into an empty string.
    case BodySnippetRole:
        return optionalText(m.snippet);
    case QuoteKindRole:
        // Without a quote the kind is an empty string, so QML compares one string against three
        // values: "", "earlier" and "unmatched".
        if (!quote)
            return QString();
        return quote->kind() == QuotedReply::Kind::earlier ? QStringLiteral("earlier") : QStringLiteral("unmatched");
    case QuoteJumpTitleRole:
        // A quote may carry no message ids; then both the jump title and the jump id are empty.
        // With ids a, b and c the title counts 3 and the jump goes to a.
        return quote && !quote->ids().isEmpty() ? ReaderTexts::quoteJumpTitle(quote->ids().size()) : QString();
    case QuoteJumpIdRole:
        return quote && !quote->ids().isEmpty() ? quote->ids().first() : QString();
    case QuoteToggleTitleRole:
        return quote ? ReaderTexts::quoteToggleTitle(quote->kind(), row.showsQuote) : QString();
    case QuoteToggleSymbolRole:
        return quote ? ReaderTexts::quoteToggleSymbol(quote->kind(), row.showsQuote) : QString();
    case QuoteToggleHelpRole:
        return quote ? ReaderTexts::quoteToggleHelp(quote->kind()) : QString();
    case AttachmentsRole:
        return attachmentList(detail.attachments);
    }
    return {};
}

// A new role needs its enum value, a case in data() and an entry here; without the entry QML can't
// reach it by name. Delegates bind to these strings, so renaming one means changing them too.
QHash<int, QByteArray> ConversationModel::roleNames() const
{
    return {
        {MessageIdRole, "messageId"},
        {IsDraftRole, "isDraft"},
        {IsUnreadRole, "isUnread"},
        {IsExpandedRole, "isExpanded"},
        {IsLastRole, "isLast"},
        {IsSelectedRole, "isSelected"},
        {RepliesOnRRole, "repliesOnR"},
        {IsFlashedRole, "isFlashed"},
        {ShowsQuoteRole, "showsQuote"},
        {ComposerFollowsRole, "composerFollows"},
        {SenderNameRole, "senderName"},
        {SenderEmailRole, "senderEmail"},
        {FromNameRole, "fromName"},
        {AvatarURLRole, "avatarURL"},
        {SnippetRole, "snippet"},
        {DateTextRole, "dateText"},
        {HasAttachmentsRole, "hasAttachments"},
        {RecipientLineRole, "recipientLine"},
        {BodyHtmlRole, "bodyHtml"},
        {BodyTrimmedRole, "bodyTrimmed"},
        {BodyPlainRole, "bodyPlain"},
        {BodySnippetRole, "bodySnippet"},
        {QuoteKindRole, "quoteKind"},
        {QuoteJumpTitleRole, "quoteJumpTitle"},
        {QuoteJumpIdRole, "quoteJumpId"},
        {QuoteToggleTitleRole, "quoteToggleTitle"},
        {QuoteToggleSymbolRole, "quoteToggleSymbol"},
        {QuoteToggleHelpRole, "quoteToggleHelp"},
        {AttachmentsRole, "attachments"},
    };
}

// The message id is the identity of a row: the same id with other flags counts as one changed row,
// not as a removal and an insertion. Ids therefore have to be unique within the list. The trailing
// underscore in signals_ keeps clear of Qt's signals macro.
void ConversationModel::setRows(const QList<ConversationRow> &rows)
{
    RowSignals<ConversationModel> signals_{*this};
    applyRowDiff(rows_, rows, signals_, [](const ConversationRow &row) { return row.message.id(); });
}

// A linear search from the top. The result is a position in the present rows_, so it may no longer
// fit after the next setRows.
int ConversationModel::rowOf(const QString &messageId) const
{
    for (qsizetype i = 0; i < rows_.size(); ++i) {
        if (rows_[i].message.id() == messageId)
            return int(i);
    }
    return -1;
}
