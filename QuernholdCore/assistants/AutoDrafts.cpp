/*
 * Writes reply drafts for new inbox mail and discards those that went stale untouched. run()
 * starts a pass whenever the observed trigger value changes, and retryLoop() repeats a pass that
 * failed or found no network. A pass cleans up first, then takes candidates in batches; draft()
 * puts each message through local checks, the daily cap, the needs-reply question and the writing
 * of the text. Each result becomes an auto_drafts row, which is also what keeps a message from
 * being picked again. The coroutines work on the shared State, not on the AutoDrafts object.
 */
#include "AutoDrafts.h"

#include "LinkedToken.h"
#include "SmartLabels.h"

#include "cloud/CloudClient.h"
#include "cloud/CloudError.h"
#include "database/MailDatabase.h"
#include "outgoing/ReplyDrafts.h"
#include "runtime/ClampedInteger.h"
#include "runtime/Connectivity.h"
#include "runtime/Log.h"
#include "runtime/ServiceLifetime.h"
#include "runtime/Tasks.h"

#include <QDateTime>
#include <QRegularExpression>

size_t qHash(const AutoDraft &draft, size_t seed)
{
    return qHashMulti(seed, draft.draftId, draft.threadId);
}

// Coroutines hold this through a shared pointer, so a pass can finish after its AutoDrafts object
// is gone. The database, cloud client, connectivity and clock are plain references and must
// outlive it.
struct AutoDrafts::State {
    State(MailDatabase &database, CloudClient &cloud, std::shared_ptr<DraftStore> drafts, Connectivity &connectivity,
          Clock &clock)
        : database(database), cloud(cloud), drafts(std::move(drafts)), connectivity(connectivity), clock(clock)
    {
    }

    MailDatabase &database;
    CloudClient &cloud;
    std::shared_ptr<DraftStore> drafts;
    Connectivity &connectivity;
    Clock &clock;
    // Empty until setComposer() is called; until then passes clean up but draft nothing.
    Composer composer;
    bool isRunning = false;
    // Set by a request that arrives during a pass, and turned into one more round when the current
    // one ends.
    bool runAgain = false;
    // Set when a pass failed or was offline, and cleared by a round that completes; retryLoop()
    // acts only while it is set.
    bool needsRetry = false;
    ServiceLifetime lifetime;
};

// What is known about a message before the model is asked. When skip holds a reason, thread and
// examples were not loaded.
struct AutoDrafts::Context {
    std::optional<QString> skip;
    std::optional<QString> myName;
    std::optional<QString> myEmail;
    QList<MessageRecord> thread;
    QList<MessageRecord> examples;
};

// draftId is set only for a drafted message. probability is missing when the question was not
// reached or gave no answer.
struct AutoDrafts::Outcome {
    AutoDraftRecord::Outcome kind = AutoDraftRecord::Outcome::skipped;
    std::optional<double> probability;
    std::optional<QString> draftId;
};

namespace {

// Categories of mail nobody answers.
const QStringList bulkLabels = {QStringLiteral("CATEGORY_PROMOTIONS"), QStringLiteral("CATEGORY_SOCIAL"),
                                QStringLiteral("CATEGORY_FORUMS")};

const QString needsReplyKey = QStringLiteral("needs_reply");
const QString needsReplyDescription = QStringLiteral(
    "Email from a person who expects a written answer from the recipient: a direct question, a request, an "
    "invitation, or a decision to make. Not newsletters, notifications, receipts, marketing, automated mail, or mail "
    "that only gives information.");

// Meant to be pasted into larger queries, in which the message must have the alias n.
const QString draftMessage =
    QStringLiteral("EXISTS (SELECT 1 FROM message_labels x WHERE x.message_id = n.id AND x.label_id = 'DRAFT')");

// An auto draft nobody touched: still drafted, still being edited, unchanged
// since written, and not replaced in Gmail by another draft.
const QString untouchedCondition = QStringLiteral(
    "JOIN drafts d ON d.id = a.draft_id\n"
    "WHERE a.outcome = 'drafted' AND d.status = 'editing' AND d.updated_at = a.draft_updated_at\n"
    "AND (\n"
    "    d.gmail_message_id IS NULL\n"
    "    OR EXISTS (SELECT 1 FROM messages g WHERE g.id = d.gmail_message_id)\n"
    "    OR NOT EXISTS (\n"
    "        SELECT 1 FROM messages g JOIN message_labels x ON x.message_id = g.id AND x.label_id = 'DRAFT'\n"
    "        WHERE g.thread_id = a.thread_id\n"
    "    )\n"
    ")");

// The address as a LIKE pattern that matches it literally anywhere in the
// text: its own "%", "_" and "\" are escaped.
QString containsPattern(const QString &text)
{
    QString escaped;
    escaped.reserve(text.size() + 2);
    for (const QChar c : text) {
        // For example, "a_b" becomes "%a\_b%"; unescaped, the underscore would also match "axb".
        // The query that uses the pattern has to name the backslash as its ESCAPE character.
        if (c == u'\\' || c == u'%' || c == u'_')
            escaped += u'\\';
        escaped += c;
    }
    return QLatin1Char('%') + escaped + QLatin1Char('%');
}

// The account's draft repository as the engine's store of drafts.
class RepositoryDrafts final : public AutoDrafts::DraftStore {
public:
    explicit RepositoryDrafts(DraftRepository drafts) : drafts_(std::move(drafts)) {}

    QCoro::Task<void> save(DraftRecord draft) override { return drafts_.save(std::move(draft)); }
    QCoro::Task<void> sync(QString draftId) override { return drafts_.sync(std::move(draftId)); }
    QCoro::Task<void> discard(QString draftId) override { return drafts_.discard(std::move(draftId)); }

private:
    DraftRepository drafts_;
};

bool exists(Database &db, const QString &sql, const SqlArguments &arguments)
{
    // The two optionals stand for no row and for NULL; both count as false.
    return db.fetchOneArguments<std::optional<bool>>(sql, arguments).value_or(std::nullopt).value_or(false);
}

} // namespace

AutoDrafts::AutoDrafts(MailDatabase &database, CloudClient &cloud, std::shared_ptr<DraftStore> drafts,
                       Connectivity &connectivity, Clock &clock)
    : state_(std::make_shared<State>(database, cloud, std::move(drafts), connectivity, clock))
{
}

AutoDrafts::AutoDrafts(MailDatabase &database, CloudClient &cloud, DraftRepository drafts, Connectivity &connectivity,
                       Clock &clock)
    : AutoDrafts(database, cloud, std::make_shared<RepositoryDrafts>(std::move(drafts)), connectivity, clock)
{
}

AutoDrafts::~AutoDrafts() = default;

QCoro::Task<void> AutoDrafts::stop()
{
    return state_->lifetime.stop();
}

void AutoDrafts::start()
{
    state_->lifetime.start();
}

// ---- settings ----

QCoro::Task<AutoDraftSettings> AutoDrafts::settings()
{
    return state_->database.pool().read([](Database &db) {
        const auto row = Record::fetchOne<AutoDraftSettingsRecord>(db, qint64(1));
        return row ? AutoDraftSettings{row->isEnabled, row->about, row->excludedLabelIds} : AutoDraftSettings{};
    });
}

QCoro::Task<void> AutoDrafts::update(AutoDraftSettings settings)
{
    const double now = state_->clock.wallTime();
    return state_->database.pool().write([settings = std::move(settings), now](Database &db) {
        const auto stored = Record::fetchOne<AutoDraftSettingsRecord>(db, qint64(1));
        AutoDraftSettingsRecord row;
        row.id = stored ? stored->id : 1;
        row.enabledAt = stored ? stored->enabledAt : 0;
        // Only the change from off to on moves enabledAt, which is the earliest mail date that
        // candidates() accepts. Switched on at 100 and edited at 500, it stays 100; switched off
        // and on again at 700, it becomes 700, so mail from the time it was off gets no drafts.
        if (settings.isEnabled && (!stored || !stored->isEnabled))
            row.enabledAt = now;
        row.isEnabled = settings.isEnabled;
        row.about = settings.about.trimmed();
        row.excludedLabelIds = settings.excludedLabelIds;
        Record::save(db, row);
    });
}

void AutoDrafts::setComposer(Composer composer)
{
    state_->composer = std::move(composer);
    // Earlier passes without a composer left no rows for waiting mail, so that mail is still
    // eligible and a pass can take it up now.
    if (!state_->lifetime.isStopped())
        state_->lifetime.spawnDetached(passIn(state_), Log::autoDraft(), QStringLiteral("An auto-draft pass"));
}

QList<AutoDraft> AutoDrafts::untouched(Database &db)
{
    QList<AutoDraft> out;
    Cursor cursor = db.query(QStringLiteral("SELECT a.draft_id, a.thread_id FROM auto_drafts a ") + untouchedCondition);
    while (cursor.next())
        out.append(AutoDraft{cursor.row().text(0), cursor.row().text(1)});
    return out;
}

bool AutoDrafts::isAutomated(const QString &address)
{
    // The name must be followed by "+", "@" or the end of the text. So "no-reply", "NoReply+abc"
    // and "bounces" match as local parts, while "bouncer" and "noreplyteam" do not.
    static const QRegularExpression automated(
        QStringLiteral("^(no[-_.]?reply|do[-_.]?not[-_.]?reply|notifications?|mailer-daemon|postmaster|bounces?)([+@]|$)"),
        QRegularExpression::CaseInsensitiveOption);
    return automated.match(address).hasMatch();
}

// ---- the loop ----

QCoro::Task<void> AutoDrafts::run(CancellationToken token)
{
    return state_->lifetime.runTask([&] { return runIn(state_, std::move(token)); });
}

QCoro::Task<void> AutoDrafts::runIn(StatePtr s, CancellationToken callerToken)
{
    // Either the service's stop or the caller's own token ends the loop.
    const LinkedToken linked(s->lifetime.token(), callerToken);
    const CancellationToken token = linked.token();
    // Derived from the loop's token, so cancellation reaches the retry loop as well; the cancel()
    // at the end covers the case where the observation ends by itself.
    CancellationSource retry(token);
    s->lifetime.spawn(retryLoop(s, s->clock, retry.token()));
    auto values = s->database.pool()
                      .observe([](Database &db) { return trigger(db); },
                               ObservationOptions{.deliverOnMainThread = false, .removeDuplicates = true})
                      .values();
    for (;;) {
        std::optional<QList<qint64>> value;
        try {
            value = co_await values.next(token);
        } catch (...) {
            break;
        }
        if (!value)
            break;
        co_await passIn(s);
    }
    retry.cancel();
}

// Holds the state weakly, so a sleeping loop does not keep it alive, and takes the clock
// separately because the sleep has to work without the state. An error from the sleep is
// swallowed; the check after it decides whether the loop goes on.
QCoro::Task<void> AutoDrafts::retryLoop(std::weak_ptr<State> weak, Clock &clock, CancellationToken token)
{
    while (!token.isCancelled()) {
        try {
            co_await clock.sleep(retryInterval, token);
        } catch (...) {
        }
        if (token.isCancelled())
            co_return;
        if (const StatePtr s = weak.lock(); s && s->needsRetry)
            co_await passIn(s);
    }
}

bool AutoDrafts::isPassing() const
{
    return state_->isRunning;
}

QCoro::Task<void> AutoDrafts::pass()
{
    return passIn(state_);
}

QCoro::Task<void> AutoDrafts::passIn(StatePtr s)
{
    // One pass runs at a time. A caller that comes in during a pass returns at once, before its
    // mail is handled, and three such calls still cause only one further round. Nothing suspends
    // between this check and setting isRunning.
    if (s->isRunning) {
        s->runAgain = true;
        co_return;
    }
    s->isRunning = true;
    do {
        // Cleared before the work, so that a request made during this round is not lost.
        s->runAgain = false;
        if (!s->connectivity.isOnline()) {
            s->needsRetry = true;
            break;
        }
        std::exception_ptr error;
        try {
            // Clean-up goes first because a leftover auto draft in a conversation would make
            // context() skip a newer message there, and that skip would be recorded for good.
            co_await cleanUp(s);
            co_await draftNewMail(s);
            s->needsRetry = false;
        } catch (...) {
            error = std::current_exception();
        }
        if (error) {
            // A cancelled pass is not a failure: it logs nothing and asks for no retry, but must
            // still release isRunning.
            if (isCancellation(error)) {
                s->isRunning = false;
                co_return;
            }
            s->needsRetry = true;
            Log::error(Log::autoDraft(), "Auto drafts failed: %{public}s", describeException(error));
        }
    } while (s->runAgain);
    s->isRunning = false;
}

QList<qint64> AutoDrafts::trigger(Database &db)
{
    // The new value is compared with the last one, and an equal value starts no pass. Slot 2 is
    // the number of classifications, slot 3 the on/off switch and slot 4 the time of switching on;
    // without a settings row the last two stay 0. The user's text and the excluded labels are not
    // part of it, so editing them alone starts no pass.
    QList<qint64> out = MailQueries::messageTotals(db);
    out.resize(5);
    out[2] = db.fetchOne<std::optional<qint64>>(QStringLiteral("SELECT COUNT(*) FROM classifications"))
                 .value_or(std::nullopt)
                 .value_or(0);
    if (const auto row = Record::fetchOne<AutoDraftSettingsRecord>(db, qint64(1))) {
        out[3] = row->isEnabled ? 1 : 0;
        out[4] = clampedInt64(row->enabledAt);
    }
    return out;
}

// ---- clean-up ----

QCoro::Task<void> AutoDrafts::cleanUp(StatePtr s)
{
    const double cutoff = s->clock.wallTime() - staleAfter;
    const QStringList ids = co_await s->database.pool().read([cutoff](Database &db) {
        // Of the untouched drafts, this picks those that are older than the cutoff, whose source
        // message is gone, or whose conversation has since received a later message that is not a
        // draft.
        return db.fetchAll<QString>(
            QStringLiteral("SELECT a.draft_id FROM auto_drafts a ") + untouchedCondition +
                QStringLiteral("\nAND (\n"
                               "    a.created_at < ?\n"
                               "    OR NOT EXISTS (SELECT 1 FROM messages s WHERE s.id = a.message_id)\n"
                               "    OR EXISTS (\n"
                               "        SELECT 1 FROM messages n WHERE n.thread_id = a.thread_id\n"
                               "        AND n.internal_date > (SELECT internal_date FROM messages s WHERE s.id = "
                               "a.message_id)\n"
                               "        AND NOT EXISTS (SELECT 1 FROM message_labels x WHERE x.message_id = n.id AND "
                               "x.label_id = 'DRAFT')\n"
                               "    )\n"
                               ")"),
            cutoff);
    });
    for (const QString &id : ids) {
        s->lifetime.token().throwIfCancelled();
        // Discarding comes before the update: if it throws, the row still says drafted and the
        // next clean-up finds the draft again.
        co_await s->drafts->discard(id);
        co_await s->database.pool().write([id](Database &db) {
            // The row is kept, not deleted. It stops candidates() from returning the message, and
            // with its draft_id it still counts towards the daily cap.
            db.execute(QStringLiteral("UPDATE auto_drafts SET outcome = 'stale' WHERE draft_id = ?"), id);
        });
        Log::info(Log::autoDraft(), "Old auto draft %{public}s discarded", id);
    }
}

// ---- drafting ----

QList<MessageRecord> AutoDrafts::candidates(Database &db, double since, qint64 limit)
{
    // A message waits until each enabled smart label that already existed when it arrived has
    // classified it, since a label may exclude it from drafting. Label times are seconds and
    // message dates milliseconds: a label created at 100 counts as 100000, so mail dated 150000
    // waits for it and mail dated 90000 does not. The newest mail comes first, so it gets the
    // drafts left under the cap.
    return db.fetchAll<MessageRecord>(
        QStringLiteral(
            "SELECT m.* FROM messages m\n"
            "WHERE m.internal_date >= ?\n"
            "AND EXISTS (SELECT 1 FROM message_labels i WHERE i.message_id = m.id AND i.label_id = 'INBOX')\n"
            "AND NOT EXISTS (SELECT 1 FROM message_labels o WHERE o.message_id = m.id AND o.label_id IN ('SENT', "
            "'DRAFT', 'SPAM', 'TRASH'))\n"
            "AND NOT EXISTS (SELECT 1 FROM auto_drafts a WHERE a.message_id = m.id)\n"
            "AND NOT EXISTS (\n"
            "    SELECT 1 FROM smart_labels s\n"
            "    WHERE s.is_enabled AND CAST(s.created_at * 1000 AS INTEGER) <= m.internal_date\n"
            "    AND NOT EXISTS (SELECT 1 FROM classifications c WHERE c.message_id = m.id AND c.label_id = "
            "s.label_id)\n"
            ")\n"
            "ORDER BY m.internal_date DESC LIMIT ?"),
        clampedMilliseconds(since), limit);
}

qint64 AutoDrafts::writtenSince(Database &db, double since)
{
    // Counts drafts that were discarded since, too, so cleaning up does not make room for more.
    return db.fetchOne<std::optional<qint64>>(
                 QStringLiteral("SELECT COUNT(*) FROM auto_drafts WHERE draft_id IS NOT NULL AND created_at >= ?"), since)
        .value_or(std::nullopt)
        .value_or(0);
}

AutoDrafts::Context AutoDrafts::context(Database &db, const MessageRecord &message, const QStringList &excluded)
{
    Context c;
    if (const auto account = Record::fetchOne<AccountRecord>(db, qint64(1))) {
        c.myName = account->name;
        c.myEmail = account->email;
    }
    const QString address = message.fromEmail.value_or(QString());
    const QStringList ids = bulkLabels + excluded;
    const QString placeholders = sqlPlaceholders(ids.size());
    // The order must follow the placeholders of the label query below: thread id, all label ids,
    // message id, all label ids again. With one excluded label there are four ids and ten
    // arguments. The fixed bulk labels keep the IN lists from being empty.
    SqlArguments excludedArguments{message.threadId};
    for (const QString &id : ids)
        excludedArguments << id;
    excludedArguments << message.id;
    for (const QString &id : ids)
        excludedArguments << id;

    // The first reason that applies wins, and the checks that need no query come first.
    if (address.isEmpty())
        c.skip = QStringLiteral("no sender");
    else if (c.myEmail && !c.myEmail->isEmpty() && address.compare(*c.myEmail, Qt::CaseInsensitive) == 0)
        c.skip = QStringLiteral("from the user");
    else if (isAutomated(address))
        c.skip = QStringLiteral("automated sender");
    else if (exists(db,
                    QStringLiteral("SELECT EXISTS (SELECT 1 FROM messages n WHERE n.thread_id = ? AND n.internal_date > "
                                   "? AND NOT ") +
                        draftMessage + QStringLiteral(")"),
                    {message.threadId, message.internalDate}))
        c.skip = QStringLiteral("not the newest message");
    else if (exists(db,
                    QStringLiteral("SELECT EXISTS (SELECT 1 FROM messages n WHERE n.thread_id = ? AND ") + draftMessage +
                        QStringLiteral(")\n    OR EXISTS (SELECT 1 FROM drafts d WHERE d.thread_id = ? AND d.status != "
                                       "'discarded')"),
                    {message.threadId, message.threadId}))
        c.skip = QStringLiteral("the conversation has a draft");
    else if (exists(db,
                    QStringLiteral("SELECT EXISTS (SELECT 1 FROM thread_labels WHERE thread_id = ? AND label_id IN (") +
                        placeholders +
                        QStringLiteral("))\n    OR EXISTS (SELECT 1 FROM classifications WHERE message_id = ? AND applied "
                                       "AND label_id IN (") +
                        placeholders + QStringLiteral("))"),
                    excludedArguments))
        c.skip = QStringLiteral("excluded label");
    if (c.skip)
        return c;

    // The inner query keeps the six newest messages up to this one, and the outer one puts them
    // back in time order, so write() finds the newest last.
    c.thread = db.fetchAll<MessageRecord>(
        QStringLiteral("SELECT * FROM (\n    SELECT n.* FROM messages n WHERE n.thread_id = ? AND n.internal_date <= ? "
                       "AND NOT ") +
            draftMessage + QStringLiteral("\n    ORDER BY n.internal_date DESC LIMIT ?\n) ORDER BY internal_date"),
        message.threadId, message.internalDate, qint64(6));
    const QString sent =
        QStringLiteral("SELECT m.* FROM messages m JOIN message_labels l ON l.message_id = m.id AND l.label_id = 'SENT'");
    // Up to three mails the user sent to this person show the model how the user writes to them;
    // without any, the latest sent mails stand in.
    c.examples = db.fetchAll<MessageRecord>(
        sent + QStringLiteral(" WHERE m.to_recipients LIKE ? ESCAPE '\\' ORDER BY m.internal_date DESC LIMIT ?"),
        containsPattern(address), qint64(3));
    if (c.examples.isEmpty())
        c.examples = db.fetchAll<MessageRecord>(sent + QStringLiteral(" ORDER BY m.internal_date DESC LIMIT ?"), qint64(3));
    return c;
}

QCoro::Task<void> AutoDrafts::draftNewMail(StatePtr s)
{
    if (!s->composer)
        co_return;
    const auto row = co_await s->database.pool().read(
        [](Database &db) { return Record::fetchOne<AutoDraftSettingsRecord>(db, qint64(1)); });
    // The settings are read once per pass, so a change made during it applies from the next pass
    // on.
    if (!row || !row->isEnabled)
        co_return;
    const CancellationToken token = s->lifetime.token();
    // The loop ends because each handled message gets a row below, which takes it out of
    // candidates(). Without that row the same batch would come back for ever. An exception from
    // draft() leaves no row, so that message is tried again later.
    for (;;) {
        token.throwIfCancelled();
        const QList<MessageRecord> batch = co_await s->database.pool().read(
            [since = row->enabledAt](Database &db) { return candidates(db, since, batchSize); });
        if (batch.isEmpty())
            co_return;
        for (const MessageRecord &message : batch) {
            token.throwIfCancelled();
            const Outcome outcome = co_await draft(s, message, *row);
            const double now = s->clock.wallTime();
            co_await s->database.pool().write([message, outcome, now](Database &db) {
                // Read back after saving and syncing, so it is the draft's time as the engine left
                // it. An edit that changes updated_at breaks the match in untouchedCondition, and
                // clean-up then leaves the draft alone.
                std::optional<double> updatedAt;
                if (outcome.draftId)
                    updatedAt = db.fetchOne<double>(QStringLiteral("SELECT updated_at FROM drafts WHERE id = ?"),
                                                    *outcome.draftId);
                Record::upsert(db, AutoDraftRecord{message.id, message.threadId, outcome.draftId, updatedAt,
                                                   outcome.kind, outcome.probability, now});
            });
        }
        token.throwIfCancelled();
    }
}

QCoro::Task<AutoDrafts::Outcome> AutoDrafts::draft(StatePtr s, MessageRecord message, AutoDraftSettingsRecord settings)
{
    using Kind = AutoDraftRecord::Outcome;
    const double now = s->clock.wallTime();
    const auto [context, count] = co_await s->database.pool().read([message, excluded = settings.excludedLabelIds,
                                                                     now](Database &db) {
        // Both come from the same read, before any cloud call, so mail that is skipped or over the
        // cap costs no request.
        return std::pair{AutoDrafts::context(db, message, excluded), writtenSince(db, now - capPeriod)};
    });
    if (context.skip) {
        Log::debug(Log::autoDraft(), "No draft for %{public}s: %{public}s", message.id, *context.skip);
        co_return Outcome{Kind::skipped, std::nullopt, std::nullopt};
    }
    // With a cap of N, a count of N - 1 still lets one more draft through and a count of N does
    // not. The outcome is recorded, so the message is not taken up once the cap has room again.
    if (count > dailyCap - 1)
        co_return Outcome{Kind::limit, std::nullopt, std::nullopt};

    const std::optional<double> p = co_await needsReply(s, message);
    if (!p)
        co_return Outcome{Kind::failed, std::nullopt, std::nullopt};
    if (*p < threshold)
        co_return Outcome{Kind::noReply, p, std::nullopt};

    const QString text = co_await write(s, context, settings.about);
    if (text.isEmpty())
        co_return Outcome{Kind::empty, p, std::nullopt};

    // The conversation may have moved on while the reply was written.
    const Context again = co_await s->database.pool().read(
        [message, excluded = settings.excludedLabelIds](Database &db) { return AutoDrafts::context(db, message, excluded); });
    // The same checks run a second time, because the user may have begun a reply or a newer
    // message may have come in. The composer may have been removed meanwhile as well.
    if (again.skip || !s->composer)
        co_return Outcome{Kind::skipped, p, std::nullopt};
    // A copy, so that setComposer() can replace the stored one while this call is suspended.
    const Composer composer = s->composer;
    const std::optional<DraftRecord> record = co_await composer(AutoDraftRequest{message, text});
    if (!record)
        co_return Outcome{Kind::skipped, p, std::nullopt};
    co_await s->drafts->save(*record);
    co_await s->drafts->sync(record->id);
    Log::info(Log::autoDraft(), "Draft written for message %{public}s", message.id);
    co_return Outcome{Kind::drafted, p, record->id};
}

QCoro::Task<std::optional<double>> AutoDrafts::needsReply(StatePtr s, MessageRecord message)
{
    SystemOneRequest request;
    request.model = QStringLiteral("qor-latest");
    request.state.email = SmartLabels::email(message);
    NoulQuestion question;
    question.instructions.label.name = QStringLiteral("Needs reply");
    question.instructions.label.description = needsReplyDescription;
    question.instructions.question = QStringLiteral("Does `email` match `label.description`?");
    request.questions.insert(needsReplyKey, question);

    std::optional<SystemOneResponse> response;
    try {
        response = co_await s->cloud.systemOne(std::move(request), s->lifetime.token());
    } catch (const CloudError &e) {
        // Statuses 400 and 422 reject this one message, so it ends as failed and the pass goes on;
        // rethrown, it would stop every later pass at the same place. Other errors end the pass
        // and leave the message for a retry.
        if (e.kind() != CloudError::Kind::Http || (e.status() != 400 && e.status() != 422))
            throw;
        Log::error(Log::autoDraft(), "Kestrova rejected message %{public}s: %{public}s", message.id, e.text());
    }
    std::optional<double> p;
    if (response && !response->answers.isEmpty()) {
        const auto answer = response->answers.constFind(needsReplyKey);
        if (answer != response->answers.cend())
            p = answer->noul;
    }
    co_return p;
}

QCoro::Task<QString> AutoDrafts::write(StatePtr s, Context context, QString about)
{
    AutoDraftReplyInput input;
    input.me.name = context.myName.value_or(QString());
    input.me.email = context.myEmail.value_or(QString());
    if (!about.isEmpty())
        input.about = about;
    // The newest message is given 4000 for its body and earlier ones 1500, so the mail to be
    // answered gets the most room. Dates are milliseconds and are cut to whole seconds: 90500
    // becomes 90.
    for (qsizetype i = 0; i < context.thread.size(); ++i) {
        const MessageRecord &m = context.thread.at(i);
        input.thread.append(
            {SmartLabels::sender(m),
             QDateTime::fromSecsSinceEpoch(m.internalDate / 1000, Qt::UTC).toString(Qt::ISODate),
             SmartLabels::plainBody(m, i == context.thread.size() - 1 ? 4000 : 1500)});
    }
    for (const MessageRecord &m : std::as_const(context.examples)) {
        const QString text = SmartLabels::plainBody(m, 800);
        if (!text.isEmpty())
            input.examples.append(text);
    }
    const QString reply = co_await s->cloud.autoDraftReply(std::move(input), s->lifetime.token());
    // A reply of nothing but white space becomes empty here, which draft() records as empty and
    // does not save.
    co_return reply.trimmed();
}

DraftRecord AutoDrafts::replyDraft(const AutoDraftRequest &request)
{
    const MessageRecord &message = request.message;
    ComposeDraft draft = ReplyDrafts::replyDraft(message, message.subject.value_or(QString()),
                                                 ReplyDrafts::replyRecipients(message, false, std::nullopt));
    // Replaces whatever body the reply draft started with. The record is only built here; saving
    // it is left to the caller.
    draft.body = request.text;
    return draft.record(std::nullopt);
}
