#pragma once

#include "cloud/KestrovaDTO.h"
#include "database/AssistantRecords.h"
#include "database/Records.h"
#include "outgoing/DraftRecord.h"
#include "outgoing/DraftRepository.h"
#include "runtime/Cancellation.h"
#include "runtime/Clock.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class CloudClient;
class Connectivity;
class Database;
class MailDatabase;

// The auto-draft settings as the settings window edits them.
struct AutoDraftSettings {
    bool isEnabled = false;
    QString about;
    QStringList excludedLabelIds;

    bool operator==(const AutoDraftSettings &) const = default;
};

// An auto draft still exactly as the engine wrote it.
struct AutoDraft {
    QString draftId;
    QString threadId;

    bool operator==(const AutoDraft &) const = default;
};
size_t qHash(const AutoDraft &draft, size_t seed = 0);

// What the composer receives: the message to answer and the trimmed,
// non-empty reply text.
struct AutoDraftRequest {
    MessageRecord message;
    QString text;
};

// One account's auto drafts: new inbox mail that needs an answer gets a reply
// draft written by the backend's reply service, turned into a draft by the
// application's composer and saved to Gmail as a draft. Nothing is ever sent.
// Untouched auto drafts that are no longer useful are discarded again.
//
// Passes run one at a time; a pass asked for while one runs becomes one more
// cycle. A pass drafts only while auto drafts are on, a composer is set and
// the network is online; a failed or offline pass is retried every 300 s.
//
// Follows the services' lifetime model (runtime/ServiceLifetime.h).
class AutoDrafts {
public:
    // The part of the draft repository the engine uses.
    class DraftStore {
    public:
        virtual ~DraftStore() = default;
        // Stores the record as a draft being edited (fails with the database
        // error).
        virtual QCoro::Task<void> save(DraftRecord draft) = 0;
        // Uploads the draft to Gmail; a failure stays on the draft row.
        virtual QCoro::Task<void> sync(QString draftId) = 0;
        // Discards the draft locally and in Gmail (fails with the database
        // error; a Gmail failure stays on the draft row).
        virtual QCoro::Task<void> discard(QString draftId) = 0;
    };
    // Turns a reply text into a reply draft with a fresh id, or declines.
    using Composer = std::function<QCoro::Task<std::optional<DraftRecord>>(AutoDraftRequest)>;

    static constexpr qint64 batchSize = 20;
    static constexpr double threshold = 0.75;
    static constexpr qint64 dailyCap = 30;
    static constexpr double capPeriod = 86'400;
    static constexpr double staleAfter = 604'800;
    static constexpr double retryInterval = 300;

    // The database, the cloud client, the connectivity monitor and the clock
    // must outlive the engine's tasks: await stop() before closing them.
    AutoDrafts(MailDatabase &database, CloudClient &cloud, std::shared_ptr<DraftStore> drafts,
               Connectivity &connectivity, Clock &clock = Clock::system());
    // Drafts saved, uploaded and discarded through the account's repository.
    AutoDrafts(MailDatabase &database, CloudClient &cloud, DraftRepository drafts, Connectivity &connectivity,
               Clock &clock = Clock::system());
    ~AutoDrafts();
    AutoDrafts(const AutoDrafts &) = delete;
    AutoDrafts &operator=(const AutoDrafts &) = delete;

    QCoro::Task<AutoDraftSettings> settings();
    QCoro::Task<void> update(AutoDraftSettings settings);
    // Replaces the composer and starts a pass, so mail found meanwhile is
    // drafted now.
    void setComposer(Composer composer);
    // Passes on every change of the mail, the classifications or the switch;
    // returns when cancelled (or stopped) or when the observation ends.
    QCoro::Task<void> run(CancellationToken token = {});
    // One pass (clean-up, then drafting); folded into the running one when
    // one runs. Never fails.
    QCoro::Task<void> pass();
    // Whether a pass runs now.
    bool isPassing() const;

    QCoro::Task<void> stop();
    void start();

    // The auto drafts still exactly as written, inside the caller's read.
    static QList<AutoDraft> untouched(Database &db);
    // Whether the address is a machine's (no-reply, notifications, bounces).
    static bool isAutomated(const QString &address);
    // The reply draft a composer makes of a request: to the message's
    // Reply-To address when that reads as one, else to its sender, with the
    // reply text above the quoted message.
    static DraftRecord replyDraft(const AutoDraftRequest &request);

private:
    struct State;
    struct Context;
    struct Outcome;
    using StatePtr = std::shared_ptr<State>;

    static QCoro::Task<void> runIn(StatePtr s, CancellationToken token);
    static QCoro::Task<void> retryLoop(std::weak_ptr<State> weak, Clock &clock, CancellationToken token);
    static QCoro::Task<void> passIn(StatePtr s);
    static QCoro::Task<void> cleanUp(StatePtr s);
    static QCoro::Task<void> draftNewMail(StatePtr s);
    static QCoro::Task<Outcome> draft(StatePtr s, MessageRecord message, AutoDraftSettingsRecord settings);
    static QCoro::Task<std::optional<double>> needsReply(StatePtr s, MessageRecord message);
    static QCoro::Task<QString> write(StatePtr s, Context context, QString about);
    static QList<qint64> trigger(Database &db);
    static QList<MessageRecord> candidates(Database &db, double since, qint64 limit);
    static qint64 writtenSince(Database &db, double since);
    static Context context(Database &db, const MessageRecord &message, const QStringList &excluded);

    StatePtr state_;
};
