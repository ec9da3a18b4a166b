#pragma once

#include "SmartLabelStore.h"

#include "cloud/KestrovaDTO.h"
#include "database/Records.h"
#include "message/GmailDTO.h"
#include "outgoing/MailRepository.h"
#include "runtime/Cancellation.h"
#include "runtime/Clock.h"
#include "runtime/Error.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class CloudClient;
class MailDatabase;

// Why a smart label cannot be made.
class SmartLabelError final : public Error {
public:
    enum class Kind { reservedName, emptyName };

    static SmartLabelError reservedName(QString name) { return SmartLabelError(Kind::reservedName, std::move(name)); }
    static SmartLabelError emptyName() { return SmartLabelError(Kind::emptyName, {}); }

    Kind kind() const { return kind_; }
    const QString &name() const { return name_; }
    QString message() const override;

private:
    SmartLabelError(Kind kind, QString name) : kind_(kind), name_(std::move(name)) {}
    Kind kind_;
    QString name_;
};

// One account's smart labels: new inbox mail is put to the backend's
// classifier, one question per enabled smart label that has not judged it,
// every answer is stored, and a label whose probability is at least 0.7 goes
// on the message's thread the way a label the user adds travels to Gmail.
// Also makes, changes and removes smart labels, asks for suggestions, and
// runs a dry run or a backfill over mail already in the inbox.
//
// One classification job at a time (the new-mail pass or a backfill) passes
// the engine's gate; requests to the classifier go at most 50 at once and at
// most 50 started a second, shared with the dry run.
//
// The engine follows the services' lifetime model (runtime/ServiceLifetime.h):
// its work holds the engine's shared state, stop() cancels it and ends when it
// has ended.
class SmartLabels {
public:
    // Messages checked so far.
    using Progress = std::function<QCoro::Task<void>(qint64 checked)>;
    // Conversations checked so far, and how many there are.
    using InboxProgress = std::function<QCoro::Task<void>(qint64 checked, qint64 total)>;

    // One classified message.
    struct Result {
        MessageRecord message;
        std::optional<QString> model;                        // none when the classifier rejected it
        QHash<QString, std::optional<double>> probabilities; // per label id asked
    };

    static constexpr double threshold = 0.7;
    static constexpr qint64 batchSize = 100;
    static constexpr int inFlight = 50;
    static constexpr double startsPerSecond = 50;
    // A message whose request keeps failing waits this long, doubling with
    // each failure up to the longest wait, while the others go on.
    static constexpr double firstBackoffSeconds = 30;
    static constexpr double longestBackoffSeconds = 3600;

    // Labels go on through the repository, as a label the user adds: locally
    // at once and queued for Gmail. The database, the cloud client and the
    // clock must outlive the engine's tasks: await stop() before closing them.
    SmartLabels(MailDatabase &database, CloudClient &cloud, MailRepository repository, Clock &clock = Clock::system());
    ~SmartLabels();
    SmartLabels(const SmartLabels &) = delete;
    SmartLabels &operator=(const SmartLabels &) = delete;

    // Management.
    QCoro::Task<void> create(QString name, QString description, std::optional<LabelColor> color = std::nullopt);
    QCoro::Task<void> update(QString labelId, QString description, bool isEnabled);
    QCoro::Task<void> remove(QString labelId);

    // Label proposals for the mailbox (or for the user's wish), cached until
    // refreshed or replaced.
    QCoro::Task<QList<SmartLabelSuggestion>> suggestions(std::optional<QString> request = std::nullopt,
                                                         bool refresh = false);

    // How a name and description would sort the newest inbox conversations;
    // writes nothing.
    QCoro::Task<SmartLabelTest> test(QString name, QString description, qint64 limit);

    // Classifies new inbox mail whenever the mail or the smart labels change;
    // returns when cancelled (or stopped) or when the observation ends.
    QCoro::Task<void> run(CancellationToken token = {});

    // Conversations of the scope still to classify.
    QCoro::Task<qint64> pendingCount(InboxScope scope);
    // Classifies the scope's conversations through the gate; returns how many
    // it labelled.
    QCoro::Task<qint64> applyToInbox(InboxScope scope, InboxProgress progress = {}, CancellationToken token = {});

    // Cancels every task of the engine and ends when all have ended.
    QCoro::Task<void> stop();
    void start();

    // One classifier request for one message and its labels.
    static QCoro::Task<Result> classify(MessageRecord message, QList<SmartLabel> labels, CloudClient &cloud,
                                        CancellationToken token = {});
    // The message's plain text for the backend: quoted lines dropped, spaces
    // and blank lines collapsed, trimmed, cut to `limit` characters plus "…".
    static QString plainBody(const MessageRecord &message, int limit);
    // The sender as "Name <address>" (an absent address empty), or the bare
    // address without a name.
    static QString sender(const MessageRecord &message);
    // The message as the classifier sees it.
    static SystemOneRequest::Email email(const MessageRecord &message);

    // Messages in back-off after failed requests (for tests and logs).
    int backedOffCount() const;

private:
    struct State;
    using StatePtr = std::shared_ptr<State>;
    using Job = std::function<QCoro::Task<qint64>(CancellationToken)>;
    using Fetch = std::function<QList<ClassificationCandidate>(Database &, qint64 extra)>;

    static QCoro::Task<qint64> exclusive(StatePtr s, Job job, CancellationToken token);
    static QCoro::Task<qint64> drain(StatePtr s, Progress progress, Fetch fetch, CancellationToken token);
    static QCoro::Task<QList<Result>> classifyBatch(StatePtr s, QList<std::pair<MessageRecord, QList<SmartLabel>>> pairs,
                                                    Progress progress, bool isolateFailures,
                                                    CancellationToken token);
    static QCoro::Task<qint64> apply(StatePtr s, QList<Result> results, CancellationToken token);
    static QCoro::Task<void> runIn(StatePtr s, CancellationToken token);
    static QCoro::Task<LabelRecord> userLabel(StatePtr s, QString name, std::optional<LabelColor> color);
    static QCoro::Task<void> createIn(StatePtr s, QString name, QString description, std::optional<LabelColor> color);
    static QCoro::Task<void> removeIn(StatePtr s, QString labelId);
    static QCoro::Task<QList<SmartLabelSuggestion>> suggestionsIn(StatePtr s, std::optional<QString> request,
                                                                  bool refresh);
    static QCoro::Task<SmartLabelTest> testIn(StatePtr s, QString name, QString description, qint64 limit);
    static QCoro::Task<qint64> applyToInboxIn(StatePtr s, InboxScope scope, InboxProgress progress,
                                              CancellationToken token);

    StatePtr state_;
};
