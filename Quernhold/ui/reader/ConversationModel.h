#pragma once

#include "database/ViewModels.h"

#include <QAbstractListModel>
#include <QList>
#include <QString>
#include <QtQml/qqmlregistration.h>

// One shown entry of the open conversation: the message and every flag and
// text the reader decided for it.
struct ConversationRow {
    MessageDetail message;
    bool isExpanded = false;
    bool isLast = false;
    // The reader's marked message (the keyboard selection).
    bool isSelected = false;
    bool repliesOnR = false;
    bool isFlashed = false;
    bool showsQuote = false;
    // The inline reply follows this entry.
    bool composerFollows = false;
    QString senderName;
    QString recipientLine;
    QString dateText;
    QString avatarURL;

    bool operator==(const ConversationRow &) const = default;
};

// The shown messages of the open conversation in date order, one row per
// message or draft, with the reader's flags as roles. Updated by message id
// with row signals, so a commit to the conversation changes the rows it
// touched in place and the views of the others stay as they are.
class ConversationModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the conversation reader")

public:
    enum Role {
        MessageIdRole = Qt::UserRole + 1,
        IsDraftRole,
        IsUnreadRole,
        IsExpandedRole,
        IsLastRole,
        IsSelectedRole,
        RepliesOnRRole,
        IsFlashedRole,
        ShowsQuoteRole,
        ComposerFollowsRole,
        SenderNameRole,
        SenderEmailRole,
        FromNameRole,
        AvatarURLRole,
        SnippetRole,
        DateTextRole,
        HasAttachmentsRole,
        RecipientLineRole,
        BodyHtmlRole,
        BodyTrimmedRole,
        BodyPlainRole,
        BodySnippetRole,
        QuoteKindRole,
        QuoteJumpTitleRole,
        QuoteJumpIdRole,
        QuoteToggleTitleRole,
        QuoteToggleSymbolRole,
        QuoteToggleHelpRole,
        AttachmentsRole,
    };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    const QList<ConversationRow> &rows() const { return rows_; }
    void setRows(const QList<ConversationRow> &rows);
    // The row of that message, or -1.
    Q_INVOKABLE int rowOf(const QString &messageId) const;

private:
    template<typename>
    friend struct RowSignals;

    QList<ConversationRow> rows_;
};
