#pragma once

#include "ComposeState.h"
#include "LabelListModel.h"
#include "SidebarItem.h"
#include "StoreCompose.h"
#include "StoreList.h"
#include "StoreReader.h"
#include "StoreToasts.h"
#include "ThreadListModel.h"
#include "UndoToast.h"

#include "assistants/AutoDrafts.h"
#include "cloud/Session.h"
#include "database/Records.h"
#include "database/ThreadFilter.h"
#include "database/ViewModels.h"
#include "outgoing/ComposeDraft.h"
#include "outgoing/DraftRecord.h"
#include "outgoing/DraftRepository.h"
#include "outgoing/DraftSender.h"
#include "outgoing/MailRepository.h"
#include "outgoing/ReplyDrafts.h"
#include "runtime/Cancellation.h"
#include "runtime/Clock.h"
#include "runtime/ServiceLifetime.h"
#include "sqlite/RetryingObservation.h"
#include "ui/kit/AttachmentSource.h"
#include "ui/kit/MessageBodyProfile.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QTimeZone>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class Backend;
class Calendar;
class MailDatabase;

struct MailStoreOptions {
    // Timers of the search delay and the toasts; the system clock when absent.
    Clock *clock = nullptr;
    // The zone of the user's day for the done counter; the system's when invalid.
    QTimeZone timeZone;
    // Played when a change cannot be saved; the desktop's alert sound when absent.
    std::function<void()> alertSound;
};

// The interface-facing state of one signed-in account: what the window lists,
// searches, selects and opens, and the road by which the user's triage
// reaches the database and Gmail. It follows the database through live
// queries and publishes a property only when its value changed (the toast,
// which cannot be compared, on every write); the thread list and the label
// list are list models updated row by row.
//
// Everything here runs on the main thread. Work that outlives a call (live
// queries, the search delay, toast timers, reads awaited for a view, the
// writes of the user's changes) is counted by the store's lifetime (see
// runtime/ServiceLifetime.h): close() and signOut() cancel it and wait for it
// before the backend closes or erases the database, so no change the user
// made is cut off and nothing the store started runs on afterwards. That work
// holds the store weakly and drops its result once the store is gone or no
// longer ready; writes hold the repository, which keeps the database open.
class MailStore : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the accounts store for each account")

    Q_PROPERTY(Phase phase READ phase NOTIFY phaseChanged)
    Q_PROPERTY(bool isOnline READ isOnline NOTIFY isOnlineChanged)
    Q_PROPERTY(qint64 pendingActions READ pendingActions NOTIFY pendingActionsChanged)
    Q_PROPERTY(
        bool isConfirmingSignOut READ isConfirmingSignOut WRITE setConfirmingSignOut NOTIFY isConfirmingSignOutChanged)
    Q_PROPERTY(bool isSidebarVisible READ isSidebarVisible WRITE setSidebarVisible NOTIFY isSidebarVisibleChanged)
    Q_PROPERTY(bool isCommandPaletteVisible READ isCommandPaletteVisible WRITE setCommandPaletteVisible NOTIFY
                   isCommandPaletteVisibleChanged)
    Q_PROPERTY(bool isGetToZeroVisible READ isGetToZeroVisible WRITE setGetToZeroVisible NOTIFY isGetToZeroVisibleChanged)
    Q_PROPERTY(int doneCount READ doneCount NOTIFY doneCountChanged)
    Q_PROPERTY(int doneToday READ doneToday NOTIFY doneCountChanged)
    Q_PROPERTY(LabelListModel *labelModel READ labelModel CONSTANT)
    // The parts a view binds to: the thread list, the open conversation,
    // compose and the toast.
    Q_PROPERTY(StoreList *list READ listPart CONSTANT)
    Q_PROPERTY(StoreReader *reader READ readerPart CONSTANT)
    Q_PROPERTY(StoreCompose *compose READ composePart CONSTANT)
    Q_PROPERTY(StoreToasts *toasts READ toastsPart CONSTANT)
    // The account's attachment bytes and the web profile of its message
    // bodies, made on first use and dropped with the store.
    Q_PROPERTY(AttachmentSource *attachments READ attachments CONSTANT)
    Q_PROPERTY(MessageBodyProfile *bodyProfile READ bodyProfile CONSTANT)

public:
    enum class Phase { Launching, Ready, SigningOut };
    Q_ENUM(Phase)
    using ComposeState = ::ComposeState;
    using ComposeEnd = ::ComposeEnd;
    using ReplyKind = ::ReplyKind;

    // The error a send refused by the offline gate reports.
    class OfflineError final : public std::exception {
    public:
        const char *what() const noexcept override;
        static QString message();
    };

    using Options = MailStoreOptions;

    static constexpr int pageSize = 200;
    static constexpr double searchDelay = 0.15;
    static constexpr double toastDuration = 6;
    static constexpr double sendFailureToastDuration = 10;
    // How long a sent message waits, undoable, before the sender may take it.
    static constexpr double sendHold = 5;

    explicit MailStore(std::shared_ptr<Backend> backend, Options options = {}, QObject *parent = nullptr);
    ~MailStore() override;

    // ---- life cycle ----
    QCoro::Task<void> launch();
    QCoro::Task<void> adopt(Session session);
    QCoro::Task<void> signOut(bool removingMail);
    // Cancels what the store started, waits for it, then closes the backend;
    // the owner awaits it before dropping the store's backend.
    QCoro::Task<void> close();
    Phase phase() const { return phase_; }
    bool isRemovingMail() const { return removingMail_; }
    const std::shared_ptr<Backend> &backend() const { return backend_; }
    QString userId() const;

    // ---- observed data ----
    std::optional<Account> account() const { return account_; }
    const SyncStatus &syncStatus() const { return syncStatus_; }
    bool isOnline() const { return isOnline_; }
    qint64 pendingActions() const { return pendingActions_; }
    const MailboxCounts &counts() const { return counts_; }
    const QList<LabelRecord> &userLabels() const { return userLabels_; }
    const QHash<QString, LabelRecord> &labelsById() const { return labelsById_; }
    const QList<DraftRecord> &unsent() const { return unsent_; }
    const QList<DraftRecord> &savedDrafts() const { return savedDrafts_; }
    const QSet<QString> &unsyncedDraftThreads() const { return unsyncedDraftThreads_; }
    // The auto drafts nobody has touched yet, and their conversations.
    const QSet<QString> &autoDraftIds() const { return autoDraftIds_; }
    const QSet<QString> &autoDraftThreads() const { return autoDraftThreads_; }
    const std::optional<ThreadDetail> &openThread() const { return openThread_; }
    // The messages of the open conversation `threadId` that were unread when
    // it opened: opening marks them read, often before the reader first
    // shows them, and the reader still expands them.
    QSet<QString> unreadWhenOpened(const QString &threadId) const;

    // ---- thread list ----
    const QList<ThreadSummary> &threads() const { return threads_; }
    bool isListLoaded() const { return isListLoaded_; }
    qint64 threadTotal() const { return threadTotal_; }
    int pageLimit() const { return pageLimit_; }
    ThreadFilter filter() const;
    // The list's filter without the unread filter.
    ThreadFilter baseFilter() const;
    // The current list holds threads, read or not (it may show none of them
    // under the unread filter).
    bool listHasThreads() const { return listHasThreads_; }
    bool isSearching() const;
    QList<ThreadSummary> visibleThreads() const;
    void loadMoreIfNeeded(const QString &threadId);
    QString listTitle() const;
    // Read through an index of the page by id, so a call per row stays cheap.
    std::optional<ThreadSummary> summary(const QString &threadId) const;
    // The thread's row in `threads`, or none.
    std::optional<qsizetype> rowOf(const QString &threadId) const;
    bool hasCachedPage(const ThreadFilter &filter) const { return listCache_.contains(filter); }
    ThreadListModel *threadModel() { return &threadModel_; }
    LabelListModel *labelModel() { return &labelModel_; }
    StoreList *listPart() { return &list_; }
    StoreReader *readerPart() { return &reader_; }
    StoreCompose *composePart() { return &composePart_; }
    StoreToasts *toastsPart() { return &toasts_; }
    AttachmentSource *attachments();
    MessageBodyProfile *bodyProfile();

    // ---- inputs the views write ----
    bool isConfirmingSignOut() const { return isConfirmingSignOut_; }
    void setConfirmingSignOut(bool value);
    bool showUnreadOnly() const { return showUnreadOnly_; }
    void setShowUnreadOnly(bool value);
    bool isSidebarVisible() const { return isSidebarVisible_; }
    void setSidebarVisible(bool value);
    bool isCommandPaletteVisible() const { return isCommandPaletteVisible_; }
    void setCommandPaletteVisible(bool value);
    bool isGetToZeroVisible() const { return isGetToZeroVisible_; }
    void setGetToZeroVisible(bool value);
    InboxCategory category() const { return category_; }
    void setCategory(InboxCategory category);

    // ---- compose: the main window's draft and its state ----
    const std::optional<ComposeDraft> &compose() const { return compose_; }
    void setCompose(std::optional<ComposeDraft> draft);
    const ComposeState &composeState() const { return composeState_; }
    void setComposeState(ComposeState state);
    // Mirrored by the main window's form; read when its conversation is left.
    bool composeHasContent() const { return composeHasContent_; }
    void setComposeHasContent(bool value) { composeHasContent_ = value; }
    // The form's latest state of the draft, written on every change.
    const std::optional<ComposeDraft> &composeLive() const { return composeLive_; }
    void setComposeLive(std::optional<ComposeDraft> draft) { composeLive_ = std::move(draft); }
    int composeSendRequest() const { return composeSendRequest_; }
    int composeCloseRequest() const { return composeCloseRequest_; }
    void requestComposeClose();
    int composeFilePickerRequest() const { return composeFilePickerRequest_; }
    void requestComposeFilePicker();
    const std::optional<QList<OutgoingAttachment>> &composeAttachmentRequest() const
    {
        return composeAttachmentRequest_;
    }
    void setComposeAttachmentRequest(std::optional<QList<OutgoingAttachment>> attachments);
    const std::optional<SendLaterRequest> &sendLaterRequest() const { return sendLaterRequest_; }
    void setSendLaterRequest(std::optional<SendLaterRequest> request);
    // Compose draft id to the Gmail draft message it was opened from.
    const QHash<QUuid, QString> &syncedDraftMessages() const { return syncedDraftMessages_; }
    // The draft whose compose closeCompose() ended last, until it opens again.
    const std::optional<QUuid> &closedComposeID() const { return closedComposeID_; }
    // Opens `draft` in the main window in place of any other; nothing opens
    // while a message is being sent (true of every operation that opens one).
    void replaceCompose(const ComposeDraft &draft);
    void closeCompose(ComposeEnd end);
    void requestComposeSend();

    // ---- compose: replies and forwards ----
    // The draft of `kind` for the selected message; blank without messages.
    ComposeDraft draft(ReplyKind kind, const ThreadDetail &detail) const;
    // The Reply command: the conversation's own unfinished reply again, or a
    // new reply.
    void reply(const ThreadDetail &detail);
    // The attachments of the message `draft` answers, from the open conversation.
    QList<AttachmentRecord> originalAttachments(const ComposeDraft &draft) const;

    // ---- compose: saving, sending and scheduling ----
    void saveDraft(const ComposeDraft &draft, const std::optional<QString> &html, bool sync);
    void syncDraft(const QString &draftId);
    // Throws OfflineError offline, SendError over the attachment limit, or
    // what the repository throws; the draft is saved as typed whenever the
    // send is refused.
    QCoro::Task<void> queueSend(ComposeDraft draft, std::optional<QString> html, bool closesMain);
    QCoro::Task<void> undoSend(QString draftId);
    // Started as the store's work: a toast's action, the outbox's button.
    void undoSendLater(const QString &draftId);
    QCoro::Task<void> scheduleSend(ComposeDraft draft, std::optional<QString> html, QDateTime at, bool closesMain);
    void retrySend(const QString &draftId);
    void sendNow(const QString &draftId);
    void discardUnsent(const QString &draftId);

    // ---- compose: editing and discarding ----
    // The last draft message of the open conversation, when it is `threadId`.
    void editDraftInThread(const QString &threadId);
    // A Gmail draft shown as a message: its row, or a row made to mirror it.
    QCoro::Task<void> editDraft(MessageDetail message);
    // A draft row: a failed or scheduled one goes back to editing.
    QCoro::Task<void> editDraft(QString draftId);
    void editDraftLater(const QString &draftId);
    std::optional<DraftRecord> localDraft(const MessageDetail &message) const;
    void discardDraft(const ComposeDraft &draft, const std::optional<QString> &html, bool hadContent);
    void discardDraft(const MessageDetail &message);

    // ---- search ----
    const QString &searchText() const { return searchText_; }
    void setSearchText(const QString &text);
    bool isSearchActive() const { return isSearchActive_; }
    int searchFocusRequest() const { return searchFocusRequest_; }
    void beginSearch(std::optional<QString> text = std::nullopt);
    void endSearch();

    // ---- selection, cursor and navigation ----
    const SidebarItem &selection() const { return selection_; }
    void select(const SidebarItem &item);
    const QSet<QString> &selectedThreadIDs() const { return selectedThreadIDs_; }
    void setSelectedThreadIDs(QSet<QString> ids);
    const std::optional<QString> &cursorID() const { return cursorID_; }
    void setCursorID(std::optional<QString> id);
    int cursorScrollRequest() const { return cursorScrollRequest_; }
    const QStringList &path() const { return path_; }
    void setPath(QStringList path);
    const std::optional<QString> &selectedMessageID() const { return selectedMessageID_; }
    void setSelectedMessageID(std::optional<QString> id);
    const std::optional<QString> &hoveredMessageID() const { return hoveredMessageID_; }
    void setHoveredMessageID(std::optional<QString> id) { hoveredMessageID_ = std::move(id); }
    int attachmentPreviewRequest() const { return attachmentPreviewRequest_; }
    // Where the next preview starts (an attachment row id): set by the one
    // who asks for the preview, read and reset by the reader; not observed.
    const std::optional<qint64> &attachmentPreviewID() const { return attachmentPreviewID_; }
    void setAttachmentPreviewID(std::optional<qint64> id) { attachmentPreviewID_ = id; }
    int quoteToggleRequest() const { return quoteToggleRequest_; }
    // Asks the open reader to show or hide the quote of its current message.
    void requestQuoteToggle();
    // Asks the open reader to preview the attachments of its current message.
    void requestAttachmentPreview();
    void open(const QString &threadId);
    void reveal(std::optional<QString> threadId, InboxCategory category);
    struct Position {
        int index = 0;
        qint64 total = 0;
        bool operator==(const Position &) const = default;
    };
    std::optional<Position> openPosition() const;
    void openAdjacent(int offset);
    void moveCursor(int offset);
    void toggleSelected(const QString &threadId);
    void extendSelection(const QString &threadId);
    std::optional<MessageDetail> selectedMessage(const ThreadDetail &detail) const;
    void moveMessageSelection(int offset);
    QSet<QString> actionTargetIDs() const;
    bool isDraftOnly(const QString &threadId) const;

    // ---- actions ----
    const std::optional<QSet<QString>> &pendingTrash() const { return pendingTrash_; }
    const std::optional<QSet<QString>> &pendingSpam() const { return pendingSpam_; }
    const std::optional<QSet<QString>> &pendingNotSpam() const { return pendingNotSpam_; }
    void setPendingTrash(std::optional<QSet<QString>> ids);
    void setPendingSpam(std::optional<QSet<QString>> ids);
    void setPendingNotSpam(std::optional<QSet<QString>> ids);
    bool requireGmailAccess();
    void perform(const MailAction &action, const QSet<QString> &threadIds);
    void archive(const QSet<QString> &ids);
    void trash(const QSet<QString> &ids);
    void confirmTrash();
    void confirmReportSpam();
    void moveToInbox(const QSet<QString> &ids);
    void confirmNotSpam();
    void toggleUnread(const QSet<QString> &ids);
    void toggleStar(const QSet<QString> &ids);
    void toggleLabel(const QString &labelId, const QSet<QString> &ids);
    void markUnreadAndClose(const QString &id);
    void selectAll();
    QSet<QString> mailOnly(const QSet<QString> &ids) const;
    bool isOnlyDrafts(const QSet<QString> &ids) const;
    bool canDiscard(const ComposeDraft &draft);
    Q_INVOKABLE void refresh();

    // ---- toasts ----
    const std::optional<UndoToast> &toast() const { return toast_; }
    // The shown toast's id; none without a toast.
    std::optional<QUuid> toastId() const { return toast_ ? std::optional<QUuid>(toast_->id) : std::nullopt; }
    // Takes the toast off the screen (and its timed dismissal with it).
    void clearToast();
    // A message toast without a button for `seconds` (a failure told
    // outside the store, such as the voice conversation's).
    void showNotice(const QString &message, double seconds = 6);
    void undo();
    // Shows the toast of a draft sender's report: sent, or failed to send.
    void handle(const DraftEvent &event);

    // ---- reminders ----
    const std::optional<QSet<QString>> &reminderTargets() const { return reminderTargets_; }
    void setReminderTargets(std::optional<QSet<QString>> ids);
    bool canRemind(const QSet<QString> &ids) const;
    void showReminderPicker(std::optional<QSet<QString>> ids = std::nullopt);
    void remind(const QSet<QString> &ids, const QDateTime &date);
    void cancelReminder(const QSet<QString> &ids);

    // ---- get to zero and the done counter ----
    QCoro::Task<QList<double>> inboxDates(bool wholeInbox);
    // False when the offline gate refused (its toast told the user); true
    // once the inbox was read, whatever it held.
    QCoro::Task<bool> markDone(QDateTime before, bool wholeInbox);
    int doneCount() const { return doneCount_; }
    const std::optional<QString> &doneDay() const { return doneDay_; }
    int doneToday() const;
    // The user's calendar day at this moment, "yyyy-MM-dd".
    QString today() const;

    // ---- time, for texts worded against now (the store's timers and the views' delays run on its clock) ----
    Clock &clock() const { return *clock_; }
    // The clock's wall time as an instant.
    QDateTime now() const;
    // The user's calendar: the store's zone and the current locale.
    Calendar calendar() const;

signals:
    void phaseChanged();
    void accountChanged();
    void syncStatusChanged();
    void isOnlineChanged();
    void pendingActionsChanged();
    void isConfirmingSignOutChanged();
    void pendingTrashChanged();
    void pendingSpamChanged();
    void pendingNotSpamChanged();
    void selectionChanged();
    void categoryChanged();
    void showUnreadOnlyChanged();
    void isSidebarVisibleChanged();
    void isCommandPaletteVisibleChanged();
    void threadsChanged();
    void isListLoadedChanged();
    void threadTotalChanged();
    void listHasThreadsChanged();
    void selectedThreadIDsChanged();
    void cursorIDChanged();
    void cursorScrollRequestChanged();
    void searchTextChanged();
    void isSearchActiveChanged();
    void searchFocusRequestChanged();
    void countsChanged();
    void userLabelsChanged();
    void labelsByIdChanged();
    void reminderTargetsChanged();
    void isGetToZeroVisibleChanged();
    void toastChanged();
    void doneCountChanged();
    void doneDayChanged();
    void pathChanged();
    void openThreadChanged();
    void selectedMessageIDChanged();
    void attachmentPreviewRequestChanged();
    void quoteToggleRequestChanged();
    void listTitleChanged();
    void composeChanged();
    void composeStateChanged();
    void unsentChanged();
    void savedDraftsChanged();
    void unsyncedDraftThreadsChanged();
    void autoDraftIdsChanged();
    void autoDraftThreadsChanged();
    void composeSendRequestChanged();
    void composeCloseRequestChanged();
    void composeFilePickerRequestChanged();
    void composeAttachmentRequestChanged();
    void sendLaterRequestChanged();
    // The draft sender reported the queued draft of this row id sent.
    void draftSent(const QString &draftId);

private:
    struct ListPage {
        QList<ThreadSummary> threads;
        qint64 total = 0;
        bool hasAny = false;
        bool operator==(const ListPage &) const = default;
    };

    // Stores `value` in `field` and emits `changed` only when they differ.
    template<typename T>
    bool assign(T &field, const T &value, void (MailStore::*changed)())
    {
        if (field == value)
            return false;
        field = value;
        emit(this->*changed)();
        return true;
    }

    // Starts work the store's lifetime counts (`make()` creates the task);
    // nothing once the store is closing.
    template<typename Make>
    void startWork(Make make, const QLoggingCategory &category, const QString &what)
    {
        if (!work_.isStopped())
            work_.spawnDetached(make(), category, what);
    }
    // Stops the store's work and the backend's services together, then waits
    // for the store's work.
    QCoro::Task<void> stopWork();

    void setPhase(Phase phase, bool removingMail = false);
    // The thread list's rows follow the store's cursor, selection, marks and list kind.
    void connectThreadModel();
    void updateListContext();
    void startObserving();
    void stopObserving();
    void observeOpenThread();
    void notifyNewMail();
    void startListObservation(bool resetSelection);
    void restartList();
    void applyPage(const ListPage &page, const ThreadFilter &filter, int limit);
    void setThreads(const QList<ThreadSummary> &threads);
    void setThreadTotal(qint64 total);
    void setListLoaded(bool loaded);
    void setListHasThreads(bool value);
    void refreshVisibleRows();
    void updateTitle();
    void scheduleSearch();
    void applyLabels(const QList<LabelRecord> &labels);
    void applyAccount(const std::optional<Account> &account);
    void applySavedDrafts(const QList<DraftRecord> &drafts);
    void applyAutoDrafts(const QList<AutoDraft> &drafts);
    void setOpenThread(std::optional<ThreadDetail> detail);
    // Ends an inline reply when its conversation is left.
    void leaveInlineCompose();
    // Every compose member back to its value at start (sign-out).
    void resetCompose();
    // Keeps what was typed when a send or schedule is refused.
    void keepRefused(const DraftRecord &row);
    // The part a send and a schedule share: the gates, the compose's sending state, keeping what was typed on a
    // refusal (rethrown) and closing the compose with `end`. True when the store is still there and ready.
    QCoro::Task<bool> handOver(DraftRecord row, QUuid composeId, bool closesMain,
                               std::function<QCoro::Task<void>(DraftRepository &)> hand, ComposeEnd end);
    void showSendingToast(const QString &draftId);
    // The row of `summary()`, without a copy.
    const ThreadSummary *findSummary(const QString &threadId) const;
    void clearNotifications(const QString &threadId);

    void showToast(const QString &message, const QString &symbol, const QString &actionTitle, double duration,
                   std::function<void(MailStore &)> undo = {});
    // The road of one change; a failed write takes back `doneDelta` (the
    // counter change made with it) and says so.
    void performCounted(const MailAction &action, const QSet<QString> &threadIds, int doneDelta);
    void changeFailed(int doneDelta);
    void advance(const QSet<QString> &ids);
    // Takes a pending confirmation and moves its conversations with a toast
    // whose undo applies `reverse`.
    void confirmMove(std::optional<QSet<QString>> MailStore::*pending, void (MailStore::*changed)(),
                     const MailAction &action, const MailAction &reverse, const char *one, const char *many,
                     const QString &symbol);
    std::optional<QString> nextCursor(const QSet<QString> &removing) const;
    QSet<QString> inboxIDs(const QSet<QString> &ids) const;
    void countDone(int delta);
    // Stores the counter and its day in the settings, off the main thread.
    void saveDoneCounter() const;

    static QCoro::Task<void> connectivityLoop(QPointer<MailStore> store, Subscription<bool> updates,
                                              CancellationToken token);
    static QCoro::Task<void> prefetchLists(QPointer<MailStore> store, std::shared_ptr<MailDatabase> database,
                                           CancellationToken token);
    static QCoro::Task<void> delayedSearch(QPointer<MailStore> store, Clock *clock, CancellationToken token);
    static QCoro::Task<void> dismissLater(QPointer<MailStore> store, Clock *clock, double seconds, QUuid id,
                                          CancellationToken token);
    static QCoro::Task<void> markReadWhenUnread(QPointer<MailStore> store, std::shared_ptr<MailDatabase> database,
                                                QString threadId);
    static QCoro::Task<void> performIn(QPointer<MailStore> store, MailRepository repository, MailAction action,
                                       QSet<QString> threadIds, int doneDelta);
    static QCoro::Task<void> remindIn(QPointer<MailStore> store, MailRepository repository, QSet<QString> ids,
                                      double at, int doneDelta);
    static QCoro::Task<void> cancelRemindersIn(MailRepository repository, QSet<QString> restore,
                                               QSet<QString> others);
    static QCoro::Task<void> markDoneIn(QPointer<MailStore> store, MailRepository repository, double before,
                                        std::optional<InboxCategory> category);
    static QCoro::Task<void> discardDraftsIn(DraftRepository drafts, QSet<QString> threadIds);
    // Awaits a repository call whose failure is shown by the lists, if at all.
    static QCoro::Task<void> quietly(QCoro::Task<void> task, QString what);
    static QCoro::Task<void> saveIn(DraftRepository drafts, DraftRecord row, bool sync);
    static QCoro::Task<void> restoreDraft(QPointer<MailStore> store, DraftRepository drafts, DraftRecord row,
                                          ComposeDraft draft);

    std::shared_ptr<Backend> backend_;
    MailRepository repository_;
    // Every task the store starts.
    ServiceLifetime work_;
    Clock *clock_;
    QTimeZone timeZone_;
    std::function<void()> alertSound_;

    Phase phase_ = Phase::Launching;
    bool removingMail_ = false;
    std::optional<Account> account_;
    SyncStatus syncStatus_ = SyncStatus::idle;
    bool isOnline_ = true;
    qint64 pendingActions_ = 0;
    bool isConfirmingSignOut_ = false;
    std::optional<QSet<QString>> pendingTrash_;
    std::optional<QSet<QString>> pendingSpam_;
    std::optional<QSet<QString>> pendingNotSpam_;
    SidebarItem selection_ = SidebarItem::mailbox(Mailbox::inbox);
    InboxCategory category_ = InboxCategory::primary;
    bool showUnreadOnly_ = false;
    bool isSidebarVisible_ = true;
    bool isCommandPaletteVisible_ = false;
    QList<ThreadSummary> threads_;
    // Row of each id of `threads_`.
    QHash<QString, qsizetype> rowIndex_;
    bool isListLoaded_ = false;
    qint64 threadTotal_ = 0;
    bool listHasThreads_ = false;
    QSet<QString> selectedThreadIDs_;
    std::optional<QString> cursorID_;
    int cursorScrollRequest_ = 0;
    int pageLimit_ = pageSize;
    QHash<ThreadFilter, ListPage> listCache_;
    QString searchText_;
    bool isSearchActive_ = false;
    int searchFocusRequest_ = 0;
    MailboxCounts counts_;
    QList<LabelRecord> userLabels_;
    QHash<QString, LabelRecord> labelsById_;
    std::optional<QSet<QString>> reminderTargets_;
    bool isGetToZeroVisible_ = false;
    std::optional<UndoToast> toast_;
    std::unique_ptr<CancellationSource> toastDismissal_;
    int doneCount_ = 0;
    std::optional<QString> doneDay_;
    QStringList path_;
    std::optional<ThreadDetail> openThread_;
    // What unreadWhenOpened() answers, for the conversation it was read for.
    QString unreadAtOpenThread_;
    QSet<QString> unreadAtOpen_;
    std::optional<QString> selectedMessageID_;
    int attachmentPreviewRequest_ = 0;
    std::optional<qint64> attachmentPreviewID_;
    int quoteToggleRequest_ = 0;
    std::optional<QString> hoveredMessageID_;
    std::optional<ComposeDraft> compose_;
    bool composeHasContent_ = false;
    std::optional<ComposeDraft> composeLive_;
    int composeSendRequest_ = 0;
    int composeCloseRequest_ = 0;
    ComposeState composeState_;
    std::optional<SendLaterRequest> sendLaterRequest_;
    QHash<QUuid, QString> syncedDraftMessages_;
    std::optional<QUuid> closedComposeID_;
    std::optional<QList<OutgoingAttachment>> composeAttachmentRequest_;
    int composeFilePickerRequest_ = 0;
    QList<DraftRecord> unsent_;
    QList<DraftRecord> savedDrafts_;
    QSet<QString> unsyncedDraftThreads_;
    QSet<QString> autoDraftIds_;
    QSet<QString> autoDraftThreads_;

    RetryingObservation listTask_;
    RetryingObservation threadTask_;
    std::unique_ptr<CancellationSource> searchDebounce_;
    std::vector<RetryingObservation> globalTasks_;
    // The connectivity loop and the prefetch, cancelled with the observations.
    std::unique_ptr<CancellationSource> globalCancellation_;
    QString lastTitle_;

    ThreadListModel threadModel_;
    LabelListModel labelModel_;
    StoreList list_{*this};
    StoreReader reader_{*this};
    StoreCompose composePart_{*this};
    StoreToasts toasts_{*this};
    AttachmentSource *attachments_ = nullptr;
    MessageBodyProfile *bodyProfile_ = nullptr;
};
