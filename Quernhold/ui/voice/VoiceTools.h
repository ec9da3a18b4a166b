#pragma once

#include "ui/voice/VoiceToolReaders.h"

#include "database/ViewModels.h"
#include "outgoing/ComposeDraft.h"
#include "runtime/Cancellation.h"

#include <QCoroTask>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QLocale>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QTimeZone>
#include <QUuid>

#include <array>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

class Clock;
class MailDatabase;
class MailStore;
class VoiceAgent;

struct VoiceToolsOptions {
    // What the waits sleep on; the store's clock when absent.
    Clock *clock = nullptr;
    // The language and zone of the dates in the answers; the system's when absent.
    std::optional<QLocale> locale;
    std::optional<QTimeZone> timeZone;
};

// What the voice agent's language model can do in the window: 25 tools that
// read, find, open and triage mail and write, send and discard the message
// being composed. They act only through the mail store's own operations, the
// road of the window's keys and buttons, so the user sees everything they do
// and the window's Undo works on it. Every call answers a JSON object without
// nulls; a refusal or failure is {"error": sentence for the model}.
//
// Lives on the main thread. The agent's tool handler holds it; it holds the
// store weakly and answers an error once the store is gone.
class VoiceTools : public QObject {
    Q_OBJECT

public:
    using Options = VoiceToolsOptions;

    explicit VoiceTools(MailStore &store, Options options = {});
    // Ends the waits of calls still running.
    ~VoiceTools() override;

    // Runs the tool `name` with the model's arguments; never throws.
    QCoro::Task<QJsonObject> run(QString name, QJsonObject arguments);
    // Makes `tools` the agent's tool handler (which keeps it alive) and lets
    // it see each user turn the agent takes.
    static void install(VoiceAgent &agent, std::shared_ptr<VoiceTools> tools);

    // A user turn was taken: the message being written, as it stands now, is
    // what the user has heard and may confirm; "send_draft" sends nothing else.
    void userTurnTaken();

    // The names of the tools, in the order they are matched.
    static QStringList names();
    // The tools refused while the computer is offline.
    static bool changesMail(const QString &name);

    bool canUndo() const { return lastUndo_.has_value(); }

private:
    using Tool = QCoro::Task<QJsonObject> (VoiceTools::*)(QJsonObject);
    struct Entry {
        const char *name;
        Tool tool;
    };
    static const std::array<Entry, 25> &table();

    // What a message holds that the user must have heard before it is sent,
    // and what tells the tools' own text from the user's.
    struct Content {
        QString to, cc, bcc, subject, body;
        QList<OutgoingAttachment> attachments;
        static Content of(const ComposeDraft &draft);
        bool operator==(const Content &) const = default;
    };
    struct Undo {
        QString description;
        std::function<void()> run;
    };

    MailStore &store() const;
    std::shared_ptr<MailDatabase> database() const;
    QCoro::Task<void> sleep(double seconds);

    // Reading and navigation.
    QCoro::Task<QJsonObject> appState(QJsonObject arguments);
    QCoro::Task<QJsonObject> openMailbox(QJsonObject arguments);
    QCoro::Task<QJsonObject> listThreads(QJsonObject arguments);
    QCoro::Task<QJsonObject> searchMail(QJsonObject arguments);
    QCoro::Task<QJsonObject> readThread(QJsonObject arguments);
    QCoro::Task<QJsonObject> openThread(QJsonObject arguments);
    QCoro::Task<QJsonObject> findContact(QJsonObject arguments);
    QCoro::Task<QJsonObject> navigate(QJsonObject arguments);
    QCoro::Task<QJsonObject> showSearch(QJsonObject arguments);
    QJsonObject threadJSON(const ThreadSummary &summary) const;
    static QString describe(const EmailAddress &address);
    QCoro::Task<ThreadDetail> loadThread(QString id);

    // One message or attachment.
    QCoro::Task<QJsonObject> openMessage(QJsonObject arguments);
    QCoro::Task<QJsonObject> openAttachment(QJsonObject arguments);
    QCoro::Task<std::pair<ThreadDetail, MessageDetail>> locateMessage(QJsonObject arguments, QString id);
    QCoro::Task<void> show(ThreadDetail thread);
    QCoro::Task<ThreadDetail> oneThread(QJsonObject arguments);

    // Triage.
    QCoro::Task<QJsonObject> markDone(QJsonObject arguments);
    QCoro::Task<QJsonObject> moveToInbox(QJsonObject arguments);
    QCoro::Task<QJsonObject> setStarred(QJsonObject arguments);
    QCoro::Task<QJsonObject> setRead(QJsonObject arguments);
    QCoro::Task<QJsonObject> remindMe(QJsonObject arguments);
    QCoro::Task<QJsonObject> trash(QJsonObject arguments);
    QCoro::Task<QJsonObject> undo(QJsonObject arguments);
    QCoro::Task<QList<ThreadSummary>> targets(QJsonObject arguments);
    QJsonObject remember(const QString &description, std::function<void()> undo);

    // Compose.
    QCoro::Task<QJsonObject> composeEmail(QJsonObject arguments);
    QCoro::Task<QJsonObject> reply(QJsonObject arguments);
    QCoro::Task<QJsonObject> forward(QJsonObject arguments);
    QCoro::Task<QJsonObject> getDraft(QJsonObject arguments);
    QCoro::Task<QJsonObject> editDraft(QJsonObject arguments);
    QCoro::Task<QJsonObject> sendDraft(QJsonObject arguments);
    QCoro::Task<QJsonObject> discardDraft(QJsonObject arguments);
    void ensureNoDraftInProgress() const;
    void ensureNotSending() const;
    ComposeDraft currentDraft() const;
    QJsonObject draftJSON(const ComposeDraft &draft) const;
    static QString addresses(const QJsonObject &arguments, const QString &key, bool required);
    // Opens `draft` in compose as the tools wrote it.
    void write(const ComposeDraft &draft);

    QPointer<MailStore> store_;
    Clock *clock_;
    VoiceToolDates dates_;
    CancellationSource lifetime_;

    std::optional<Undo> lastUndo_;
    // The body tail of each reply or forward the tools made: text the draft
    // builder put there, not the model.
    QHash<QUuid, QString> quotes_;
    QSet<QString> readThreadIDs_;
    // What the tools last wrote into each message they opened.
    QHash<QUuid, Content> written_;
    // The message as it stood when the latest user turn was taken.
    std::optional<std::pair<QUuid, Content>> confirmed_;
    // Queued drafts the draft sender has reported sent.
    QSet<QString> sentDrafts_;
};
