#pragma once

#include "ConversationModel.h"
#include "ReaderRules.h"
#include "ReaderToolbarModel.h"

#include "runtime/Cancellation.h"
#include "runtime/Clock.h"
#include "store/MailStore.h"
#include "ui/kit/AttachmentSource.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QUrl>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

// The state of one opened conversation's reader and everything derived from
// it: which messages are expanded, which quotes unfolded, which message
// flashes, the attachment preview, where the inline reply and the reply
// prompt go, and where the view should scroll. It takes the conversation as
// the store last read it and acts on the store's changes after that (never
// on the values it starts with). The view carries out its scroll intents.
//
// One is made for each opened thread id and dropped when the conversation
// closes; work that outlives it (the flash's wait, attachment downloads, the
// scroll after a reply opens) reaches it weakly and is dropped once it is gone.
class ThreadReaderController : public QObject {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(MailStore *store READ store WRITE setStore NOTIFY storeChanged)
    Q_PROPERTY(QString threadId READ threadId WRITE setThreadId NOTIFY threadIdChanged)
    // Where attachment copies come from; the store's own unless set.
    Q_PROPERTY(AttachmentSource *attachmentSource READ attachmentSource WRITE setAttachmentSource NOTIFY
                   attachmentSourceChanged)
    Q_PROPERTY(bool isLoaded READ isLoaded NOTIFY detailChanged)
    Q_PROPERTY(QString subject READ subject NOTIFY detailChanged)
    Q_PROPERTY(bool isSpam READ isSpam NOTIFY detailChanged)
    Q_PROPERTY(ConversationModel *messages READ messages CONSTANT)
    Q_PROPERTY(ReaderToolbarModel *toolbar READ toolbar CONSTANT)
    Q_PROPERTY(EndSlot endSlot READ endSlot NOTIFY layoutChanged)
    // The inline reply sits after its anchor message rather than at the end.
    Q_PROPERTY(bool hasComposeAnchor READ hasComposeAnchor NOTIFY layoutChanged)
    // The anchor is the last shown message: the form follows it closely.
    Q_PROPERTY(bool composerAfterLast READ composerAfterLast NOTIFY layoutChanged)
    // "<draft uuid>-<revision>": the form is made afresh when it changes.
    Q_PROPERTY(QString composerIdentity READ composerIdentity NOTIFY layoutChanged)
    // The scroll name of the end slot: "composer-end" while the form sits
    // higher up, else "composer".
    Q_PROPERTY(QString endIdentity READ endIdentity NOTIFY layoutChanged)
    // The message whose top the view keeps at the top of the visible area
    // while the bodies above it grow, until the user scrolls; empty for none.
    Q_PROPERTY(QString pinnedTarget READ pinnedTarget NOTIFY pinnedTargetChanged)
    Q_PROPERTY(QVariantList previewItems READ previewItems NOTIFY previewChanged)
    // The file the preview shows; empty while it is closed.
    // The account's address for the tiles' links; undefined without one.
    Q_PROPERTY(QVariant accountEmail READ accountEmail NOTIFY accountChanged)
    Q_PROPERTY(QUrl previewURL READ previewURL NOTIFY previewChanged)
    Q_PROPERTY(int previewIndex READ previewIndex NOTIFY previewChanged)
    Q_PROPERTY(bool isPreviewOpen READ isPreviewOpen NOTIFY previewChanged)

public:
    enum class EndSlot { Nothing, Composer, ReplyPrompt };
    Q_ENUM(EndSlot)
    enum class Edge { Top, Bottom };
    Q_ENUM(Edge)
    enum class Motion { None, Quick, Slow };
    Q_ENUM(Motion)

    // How long a jumped-to message stays highlighted, in seconds.
    static constexpr double flashDuration = 1.2;

    explicit ThreadReaderController(QObject *parent = nullptr);
    ~ThreadReaderController() override;

    MailStore *store() const { return store_; }
    void setStore(MailStore *store);
    QString threadId() const { return threadId_; }
    void setThreadId(const QString &id);
    AttachmentSource *attachmentSource() const;
    void setAttachmentSource(AttachmentSource *source);

    bool isLoaded() const { return detail_.has_value(); }
    const std::optional<ThreadDetail> &detail() const { return detail_; }
    QString subject() const;
    bool isSpam() const;
    ConversationModel *messages() { return &model_; }
    ReaderToolbarModel *toolbar() { return &toolbar_; }
    EndSlot endSlot() const;
    bool hasComposeAnchor() const;
    bool composerAfterLast() const;
    QString composerIdentity() const;
    QString endIdentity() const;
    QString pinnedTarget() const { return pinnedTarget_; }
    QVariantList previewItems() const;
    QUrl previewURL() const { return previewURL_; }
    bool isPreviewOpen() const { return !previewURL_.isEmpty(); }
    int previewIndex() const;
    QVariant accountEmail() const;

    const QSet<QString> &expanded() const { return expanded_; }
    const QSet<QString> &shownQuotes() const { return shownQuotes_; }
    const std::optional<QString> &flashedID() const { return flashedID_; }
    const QList<QUrl> &previewFiles() const { return previewItems_; }

    // The view is on screen with the conversation: the first expansion and
    // scroll, once.
    Q_INVOKABLE void appear();
    Q_INVOKABLE void toggle(const QString &messageId);
    Q_INVOKABLE void toggleQuote(const QString &messageId);
    // Selects, expands, scrolls to and briefly highlights a quoted message.
    Q_INVOKABLE void jump(const QString &messageId);
    Q_INVOKABLE void hoverEntered(const QString &messageId);
    Q_INVOKABLE void hoverLeft(const QString &messageId);
    // The reply prompt: a reply in the inline form, unless a send is under way.
    Q_INVOKABLE void replyFromPrompt();
    // The spam banner's "Not Spam".
    Q_INVOKABLE void notSpam();
    // The user scrolled: the first scroll's hold ends.
    Q_INVOKABLE void userScrolled();
    // The preview window closed.
    Q_INVOKABLE void previewClosed();
    // Whether a message view shows its "R replies to this message" note.
    Q_INVOKABLE bool showsReplyNote(bool repliesOnR, bool isHovering, bool isSelected) const;

signals:
    void storeChanged();
    void threadIdChanged();
    void attachmentSourceChanged();
    void detailChanged();
    void layoutChanged();
    void pinnedTargetChanged();
    void previewChanged();
    void accountChanged();
    // Scroll `target` (a message id, "composer" or "composer-end") so that its
    // `edge` meets the same edge of the visible area.
    void scrollRequested(const QString &target, ThreadReaderController::Edge edge,
                         ThreadReaderController::Motion motion);

private:
    void attach();
    void onOpenThreadChanged();
    void onSelectionChanged();
    void onComposeChanged();
    void onQuoteToggleRequest();
    void onAttachmentPreviewRequest();
    void rebuild();
    void scroll(const QString &target, Edge edge, Motion motion);
    void setFlashed(std::optional<QString> id);
    void setPreview(QList<QUrl> files, int index);
    std::optional<QUuid> composeId() const;

    static QCoro::Task<void> clearFlashLater(QPointer<ThreadReaderController> self, Clock *clock, QString id,
                                             CancellationToken token);
    static QCoro::Task<void> fetchPreview(QPointer<ThreadReaderController> self, QPointer<AttachmentSource> source,
                                          QList<AttachmentRecord> attachments, std::optional<qint64> startId);

    QPointer<MailStore> store_;
    QString threadId_;
    QPointer<AttachmentSource> attachmentSource_;
    std::optional<ThreadDetail> detail_;
    ConversationModel model_;
    ReaderToolbarModel toolbar_;
    QSet<QString> expanded_;
    QSet<QString> shownQuotes_;
    std::optional<QString> flashedID_;
    QList<QUrl> previewItems_;
    QUrl previewURL_;
    QString pinnedTarget_;
    bool appeared_ = false;
    std::optional<QUuid> lastComposeId_;
    // Ends the flash's wait when the reader goes.
    CancellationSource lifetime_;
};
