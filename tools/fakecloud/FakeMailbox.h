#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class JsonReader;
class MessageGenerator;

// A reply of the Gmail model: a status and a JSON body.
struct ModelReply {
    int status = 200;
    QByteArray body;
    static ModelReply ok(const QByteArray &body) { return {200, body}; }
    static ModelReply ok(const QJsonObject &object);
    // The backend's own error form: {"error": code, "message": text}.
    static ModelReply error(int status, const QString &code, const QString &message);
    // A Gmail failure relayed by the backend: Gmail's status and error object.
    static ModelReply gmailError(int status, const QString &message);
};

// One user's Gmail account: labels, messages in wire form, threads, drafts and
// the history of changes with a growing history id. Not thread-safe: the
// owner serialises every call.
class FakeMailbox {
public:
    struct Message {
        QString id;
        QString threadId;
        QStringList labels;
        qint64 internalDate = 0;
        quint64 historyId = 0;
        // The message's JSON without "labelIds" and "historyId", serialised
        // once, starting after its opening brace.
        QByteArray rest;
        QString draftId;
        bool alive = true;
    };
    enum class ChangeKind { Added, Deleted, LabelsAdded, LabelsRemoved };
    struct HistoryEntry {
        quint64 id = 0;
        ChangeKind kind = ChangeKind::Added;
        QString messageId;
        QString threadId;
        QStringList changed;                   // label ids added or removed
        std::optional<QStringList> labelsAfter; // the message's whole list, when included
    };

    FakeMailbox(quint64 seed, qint64 messages, QString userId, std::function<qint64()> nowMs);
    ~FakeMailbox();

    QString userId() const { return userId_; }
    QString emailAddress() const;
    QString name() const;
    quint64 historyId() const { return historyId_; }
    quint64 oldestHistoryId() const { return oldestHistoryId_; }
    // History before `id` is gone: a history request that starts below it
    // answers not-found.
    void expireHistoryBefore(quint64 id);
    // Whether history records carry the message's whole label list.
    void setHistoryIncludesLabelLists(bool include) { includeLabelLists_ = include; }
    void setHistoryPageSize(int size) { historyPageSize_ = std::max(1, size); }

    // Wire endpoints.
    ModelReply labels() const;
    ModelReply profile() const;
    ModelReply listMessages(const QJsonObject &body) const;
    ModelReply batch(const QJsonObject &body);
    ModelReply history(const QJsonObject &body) const;
    ModelReply modifyThread(const QString &threadId, const QJsonObject &body);
    ModelReply trashThread(const QString &threadId, bool trash);
    ModelReply attachment(const QString &messageId, const QString &attachmentId) const;
    ModelReply createLabel(const QJsonObject &body);
    ModelReply deleteLabel(const QString &labelId);
    // A draft's body may carry attachments of many megabytes: the reader
    // forms keep its strings in the request's bytes until they are used.
    ModelReply createDraft(const JsonReader &body);
    ModelReply createDraft(const QJsonObject &body);
    ModelReply updateDraft(const QString &draftId, const JsonReader &body);
    ModelReply updateDraft(const QString &draftId, const QJsonObject &body);
    ModelReply deleteDraft(const QString &draftId);
    ModelReply draftByMessage(const QString &messageId) const;
    ModelReply sendDraft(const QString &draftId);
    bool hasDraft(const QString &draftId) const { return drafts_.contains(draftId); }

    // Changes for tests and the control interface; each appends history.
    QString addMessage(QJsonObject wire, bool includeLabelList);
    QStringList addIncoming(int count, const QStringList &labels, const QString &replyTo, bool includeLabelList);
    bool modifyMessage(const QString &id, const QStringList &add, const QStringList &remove, bool includeLabelList);
    bool deleteMessage(const QString &id);
    // Ids that the batch call reports as failed, with the error text.
    void failInBatch(const QString &id, const QString &error) { batchFailures_.insert(id, error); }
    void clearBatchFailures() { batchFailures_.clear(); }

    // Reading state.
    const Message *message(const QString &id) const;
    QJsonObject messageJson(const QString &id) const;
    // Messages sent from drafts, oldest first.
    QStringList sentIds() const { return sentIds_; }
    QStringList messageIds(bool includeDeleted = false) const;
    QStringList threadMessageIds(const QString &threadId) const;
    QStringList draftIds() const;
    QString draftMessageId(const QString &draftId) const;
    QList<HistoryEntry> historySince(quint64 id) const;
    QStringList userLabelIds() const;
    QList<QJsonObject> sentMessages() const;
    // A message written from a draft as Gmail received it, in Internet
    // message form; empty for any other message.
    QByteArray rawMessage(const QString &id) const { return raw_.value(id); }

private:
    static Message toMessage(QJsonObject wire);
    Message &store(QJsonObject wire);
    Message &store(Message m);
    QByteArray serialise(const Message &m) const;
    quint64 bump() { return ++historyId_; }
    void record(ChangeKind kind, const Message &m, const QStringList &changed, bool includeLabelList);
    void changeLabels(Message &m, const QStringList &add, const QStringList &remove, bool includeLabelList);
    void removeMessage(Message &m);
    bool labelExists(const QString &id) const;
    qint64 newTime();
    QString newMessageId();
    std::optional<QString> buildDraftMessage(const JsonReader &body, QJsonObject *wire);
    void ensureSorted() const;
    static QJsonObject historyRef(const HistoryEntry &entry);

    QString userId_;
    std::unique_ptr<MessageGenerator> generator_;
    std::function<qint64()> nowMs_;
    QJsonArray labels_;
    std::vector<Message> messages_;
    QHash<QString, qsizetype> byId_;
    QHash<QString, QList<qsizetype>> byThread_;
    QHash<QString, qsizetype> drafts_;
    QHash<QString, QByteArray> uploadedAttachments_;
    QHash<QString, QByteArray> raw_; // by message id
    QHash<QString, QString> batchFailures_;
    QList<QString> sentIds_;
    std::vector<HistoryEntry> history_;
    quint64 historyId_ = 0;
    quint64 oldestHistoryId_ = 0;
    bool includeLabelLists_ = true;
    int historyPageSize_ = 100;
    qint64 serial_ = 0;
    qint64 newest_ = 0;
    quint64 nextDraft_ = 1;
    quint64 nextLabel_ = 1;
    quint64 nextAttachment_ = 1;
    mutable std::vector<qsizetype> sorted_;
    mutable bool sortedDirty_ = true;
};
