#pragma once

#include "DateGrouping.h"
#include "RowDiff.h"

#include "database/Records.h"
#include "database/ViewModels.h"

#include <QAbstractListModel>
#include <QHash>
#include <QSet>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <functional>

// What the rows read of the account and the list beyond their own summary.
struct ThreadListContext {
    // The account's own address, shown as "me" in the sender lines.
    std::optional<QString> myEmail;
    QSet<QString> autoDraftThreads;
    QSet<QString> unsyncedDraftThreads;
    QHash<QString, LabelRecord> labelsById;
    DateGrouping::Options grouping;
    // The Reminders mailbox is chosen (a search keeps it): pending reminders
    // show their time instead of the date.
    bool inReminders = false;
    // The Drafts mailbox outside a search offers no reminders.
    bool remindersBlocked = false;
    bool showsAttachmentChips = true;

    bool operator==(const ThreadListContext &) const = default;
};

// The rows of the thread list as the list view shows them, with everything a
// row draws worked out from its own summary and the context, a row at a time.
// Each update is applied as row inserts, removes, moves and changes, never as
// a reset: a cursor move changes two rows, a selection change the rows that
// joined or left it, a new top thread is one insert plus its neighbour's
// title; at local midnight the titles and dates are made again.
class ThreadListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("owned by the mail store")

public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        SubjectRole,
        SnippetRole,
        LastMessageAtRole,
        MessageCountRole,
        UnreadRole,
        StarredRole,
        LabelIdsRole,
        SenderLineRole,
        AttachmentCountRole,
        HasDraftRole,
        ReminderAtRole,
        HeaderRole,
        IsCursorRole,
        IsSelectedRole,
        DraftMarkRole,
        IsAutoDraftRole,
        IsUnsyncedRole,
        CountTextRole,
        UserLabelsRole,
        ShowsPaperclipRole,
        AttachmentsRole,
        DateTextRole,
        DateSymbolRole,
        DateTooltipRole,
        IsDraftOnlyRole,
        DoneSymbolRole,
        DoneHelpRole,
        IsInInboxRole,
        CanRemindRole,
        StarSymbolRole,
        StarHelpRole,
    };
    Q_ENUM(Role)

    explicit ThreadListModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    const QList<ThreadSummary> &rows() const { return rows_; }
    void setRows(const QList<ThreadSummary> &rows);
    // The row of a thread id, or -1.
    Q_INVOKABLE int rowOf(const QString &threadId) const { return index_.value(threadId, -1); }

    const ThreadListContext &context() const { return context_; }
    void setContext(const ThreadListContext &context);
    void setMyEmail(const std::optional<QString> &email);
    void setCursor(const std::optional<QString> &threadId);
    void setSelected(const QSet<QString> &threadIds);
    // Whether a thread holds only drafts (the store decides, from the open
    // conversation when it is that one).
    void setDraftOnlyTest(std::function<bool(const QString &)> test) { draftOnly_ = std::move(test); }
    // The clock, zone and locale the dates are made with; now when absent.
    void setNow(std::function<DateLabels::Context()> now);
    // Makes the titles and dates again (a new day).
    void refreshDates();

    // The row's derivations, readable without a view.
    QString header(int row) const
    {
        return row < 0 || row >= rows_.size() ? QString() : headers_.value(rows_[row].record.id);
    }
    QString draftMark(const ThreadSummary &thread) const;
    QVariantList userLabels(const ThreadSummary &thread) const;
    bool showsPaperclip(const ThreadSummary &thread) const;
    struct DateLook {
        QString text;
        QString symbol; // none, "alarm.fill", "alarm" or "arrowshape.turn.up.left"
        QString tooltip;
        bool operator==(const DateLook &) const = default;
    };
    DateLook dateLook(const ThreadSummary &thread) const;
    QString doneHelp(const ThreadSummary &thread) const;
    bool canRemind(const ThreadSummary &thread) const;

private:
    template<typename>
    friend struct RowSignals;
    DateLabels::Context now() const;
    QHash<QString, QString> makeHeaders(const QList<ThreadSummary> &rows);
    // Signals the title of each row that had one before (`existing`, or every
    // row when null) and whose title changed.
    void emitHeaderChanges(const QHash<QString, QString> &old, const QSet<QString> *existing);
    void reindex();
    void changeRow(const QString &threadId, const QList<int> &roles);
    void changeAll(const QList<int> &roles);
    void scheduleMidnight();

    QList<ThreadSummary> rows_;
    // Title of each row that shows one, by thread id.
    QHash<QString, QString> headers_;
    // The date group of each row and the moment it was worked out from, for
    // the day the titles were last made: placing a moment in the zone's
    // calendar is the dear part of a title, and an update of a long list
    // changes the moments of a few rows at most.
    struct Grouped {
        double time = 0;
        DateGrouping::Group group;
    };
    QHash<QString, Grouped> groups_;
    QHash<QString, int> index_;
    ThreadListContext context_;
    std::optional<QString> cursor_;
    QSet<QString> selected_;
    std::function<bool(const QString &)> draftOnly_;
    std::function<DateLabels::Context()> now_;
    QTimer midnight_;
};
