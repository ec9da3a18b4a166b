/*
 * Asks a cloud model whether messages match the user's label descriptions and puts the matching
 * labels on their threads. The background run wakes on database changes and the inbox backfill on
 * request. Both pass through exclusive, so one such job runs at a time, and then through drain,
 * which fetches a batch, has classifyBatch question the model and lets apply store the answers and
 * label the threads. A test run uses classifyBatch too, but skips the gate and stores no
 * classification rows. The coroutines share one State object for the gate, the request pacing, the
 * backoff times and the cached suggestions.
 */
#include "SmartLabels.h"

#include "LinkedToken.h"

#include "cloud/CloudClient.h"
#include "cloud/CloudError.h"
#include "cloud/RateLimiter.h"
#include "database/AssistantRecords.h"
#include "database/GmailLabelRecord.h"
#include "database/MailDatabase.h"
#include "database/MailWriter.h"
#include "database/ThreadIndexer.h"
#include "message/HTMLText.h"
#include "runtime/AsyncChannel.h"
#include "runtime/Log.h"
#include "runtime/ServiceLifetime.h"
#include "runtime/Tasks.h"

#include <QRegularExpression>
#include <QTextBoundaryFinder>

#include <algorithm>

QString SmartLabelError::message() const
{
    // The empty-name case leaves the switch for the final return, so a string is returned on every
    // path.
    switch (kind_) {
    case Kind::reservedName:
        return QStringLiteral("\u201C") + name_ + QStringLiteral("\u201D is a built-in Gmail label. Choose another name.");
    case Kind::emptyName:
        break;
    }
    return QStringLiteral("Give the label a name.");
}

// The static coroutines take a shared pointer to this by value, so it lives as long as any of
// their frames. The database, cloud client and clock are held by reference and must outlive it.
struct SmartLabels::State {
    State(MailDatabase &database, CloudClient &cloud, MailRepository repository, Clock &clock)
        : database(database), cloud(cloud), repository(std::move(repository)), clock(clock),
          limiter(1, startsPerSecond, clock)
    {
    }

    MailDatabase &database;
    CloudClient &cloud;
    MailRepository repository;
    Clock &clock;
    // Paces every classifier request of the engine, the dry run's included:
    // one start every 20 ms once the single token is spent.
    RateLimiter limiter;
    // Spawns the classification jobs and the single requests, and its token cancels them when the
    // service stops.
    ServiceLifetime lifetime;

    // The one classification job that holds the gate.
    TaskHandle<qint64> current;
    // Identifies the job in current. Whoever clears the handle compares this id first, so a waiter
    // that resumes late does not drop the handle of a newer job.
    quint64 currentId = 0;
    quint64 lastId = 0;

    // Unset means nothing has been fetched yet. An empty list is a cached answer like any other.
    std::optional<QList<SmartLabelSuggestion>> suggested;

    // An entry stays after its time has passed, so the failure count keeps growing until a success
    // removes it.
    struct Backoff {
        int failures = 0;
        double until = 0; // on the monotonic clock
    };
    // By message id and held in memory, so the waits are gone once this State is.
    QHash<QString, Backoff> backoff;

    QSet<QString> backedOff() const
    {
        QSet<QString> out;
        const double now = clock.now();
        for (auto it = backoff.cbegin(); it != backoff.cend(); ++it) {
            // An entry whose time is exactly now is already due again.
            if (it->until > now)
                out.insert(it.key());
        }
        return out;
    }
};

namespace {

const QString model = QStringLiteral("qor-latest");

// Where `text` is cut after `limit` user-perceived characters; its length
// when it is not longer.
qsizetype graphemeCut(const QString &text, int limit)
{
    // Cutting at grapheme boundaries keeps surrogate pairs and combining marks whole. For "abcd"
    // and a limit of 2 the boundaries 1 and 2 are visited and the cut is 2.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype cut = 0;
    for (int characters = 0; characters < std::max(limit, 0); ++characters) {
        const qsizetype next = finder.toNextBoundary();
        // A text of exactly the limit ends here too: "abcd" with a limit of 4 reaches boundary 4,
        // the full length, so plainBody adds no ellipsis.
        if (next < 0 || next >= text.size())
            return text.size();
        cut = next;
    }
    return cut;
}

bool isHorizontalSpace(QChar c)
{
    return c != u'\n' && c.isSpace();
}

// The first character that is not a space decides. A blank line has none and counts as unquoted,
// so paragraph breaks survive.
bool isQuoted(const QString &line)
{
    for (const QChar c : line) {
        if (!isHorizontalSpace(c))
            return c == u'>';
    }
    return false;
}

// A classifier failure that belongs to one message (the backend refused or
// could not answer that request) rather than to the connection, the session
// or the backend as a whole: a refusal of the request itself, or an answer
// that cannot be read. Too many requests, a request time-out, a refused
// access and every server failure say nothing about the message.
bool isMessageFailure(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const CloudError &e) {
        if (e.kind() == CloudError::Kind::Decoding)
            return true;
        // A 400 or 422 does not get this far from classify, which turns it into a result without
        // probabilities. Of the other 4xx answers, 403, 408 and those CloudError calls transient
        // are kept out, and for example a 404 counts against the message.
        return e.kind() == CloudError::Kind::Http && e.status() >= 400 && e.status() < 500 && e.status() != 403
            && e.status() != 408 && !e.isTransient();
    } catch (...) {
        return false;
    }
}

// Carries either a result or an error, never both.
struct ChildOutcome {
    QString messageId;
    std::optional<SmartLabels::Result> result;
    std::exception_ptr error;
};

// Catches everything, because classifyBatch expects one outcome for each child it started and
// would wait on for a missing one. The channel is shared, since a batch that failed may be gone
// before its last children push.
QCoro::Task<void> classifyChild(CloudClient &cloud, MessageRecord message, QList<SmartLabel> labels,
                                CancellationToken token, std::shared_ptr<AsyncChannel<ChildOutcome>> out)
{
    ChildOutcome outcome;
    outcome.messageId = message.id;
    try {
        outcome.result = co_await SmartLabels::classify(std::move(message), std::move(labels), cloud, token);
    } catch (...) {
        outcome.error = std::current_exception();
    }
    out->push(std::move(outcome));
}

// Keeps the job and the cancellation source in its own frame until the work ends. A lambda that is
// itself a coroutine reads its captures from the closure object, so handing back the inner task
// directly would destroy them while it still runs.
QCoro::Task<qint64> runJob(std::function<QCoro::Task<qint64>(CancellationToken)> job,
                           std::shared_ptr<CancellationSource> source)
{
    const qint64 value = co_await job(source->token());
    co_return value;
}

} // namespace

SmartLabels::SmartLabels(MailDatabase &database, CloudClient &cloud, MailRepository repository, Clock &clock)
    : state_(std::make_shared<State>(database, cloud, std::move(repository), clock))
{
}

SmartLabels::~SmartLabels() = default;

QCoro::Task<void> SmartLabels::stop()
{
    return state_->lifetime.stop();
}

void SmartLabels::start()
{
    state_->lifetime.start();
}

// Counts the waits still running, not the entries whose time has passed.
int SmartLabels::backedOffCount() const
{
    return int(state_->backedOff().size());
}

// ---- the message text ----

QString SmartLabels::plainBody(const MessageRecord &message, int limit)
{
    // Takes the first source there is: a non-empty plain body, then the HTML body, then the
    // snippet, which Gmail delivers with HTML entities.
    QString source;
    if (message.bodyPlain && !message.bodyPlain->isEmpty())
        source = *message.bodyPlain;
    else if (message.bodyHtml)
        source = HTMLText::strip(*message.bodyHtml);
    else
        source = HTMLText::decodeEntities(message.snippet.value_or(QString()));

    // CR LF line ends count as line feeds, so mail with them loses its quoted
    // lines and blank-line runs like any other.
    source.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QStringList kept;
    for (const QString &line : source.split(u'\n')) {
        if (!isQuoted(line))
            kept.append(line);
    }
    static const QRegularExpression spaces(QStringLiteral("[ \\t\\x{00A0}]+"));
    static const QRegularExpression blankRuns(QStringLiteral("\\n{3,}"));
    // Quoted lines must be gone before blank runs are shortened, as dropping one can join the
    // blank lines around it. "a", "", "> q", "", "b" becomes "a\n\n\nb" and then "a\n\nb".
    QString text = kept.join(u'\n');
    text.replace(spaces, QStringLiteral(" "));
    text.replace(blankRuns, QStringLiteral("\n\n"));
    text = text.trimmed();
    // Cutting after the clean-up and the trim makes the limit count only text that is sent.
    const qsizetype cut = graphemeCut(text, limit);
    if (cut >= text.size())
        return text;
    // The ellipsis comes on top of the limit, so a cut text has limit + 1 characters.
    return text.left(cut) + QChar(0x2026);
}

QString SmartLabels::sender(const MessageRecord &message)
{
    return MailQueries::senderText(message.fromName, message.fromEmail);
}

SystemOneRequest::Email SmartLabels::email(const MessageRecord &message)
{
    SystemOneRequest::Email email;
    email.from = sender(message);
    const QString to = message.toRecipients.value_or(QString());
    // Cut without an ellipsis, so a long recipient list may end in the middle of an address.
    email.to = to.left(graphemeCut(to, 300));
    email.subject = message.subject.value_or(QString());
    email.body = plainBody(message, 4000);
    return email;
}

// ---- classification ----

QCoro::Task<SmartLabels::Result> SmartLabels::classify(MessageRecord message, QList<SmartLabel> labels,
                                                       CloudClient &cloud, CancellationToken token)
{
    // One request carries one email and a question for each label, so a message costs one start of
    // the limiter however many labels ask about it.
    SystemOneRequest request;
    request.model = model;
    request.state.email = email(message);
    // Questions are keyed by position and this list leads back to the labels: for labels A and B,
    // "label_0" is A and "label_1" is B.
    QList<std::pair<QString, QString>> keys; // question key, label id
    for (qsizetype i = 0; i < labels.size(); ++i) {
        const SmartLabel &label = labels.at(i);
        const QString key = QStringLiteral("label_") + QString::number(i);
        NoulQuestion question;
        question.instructions.label.name = label.name;
        // The question names the field it relies on. Without a description, the description stays
        // unset and the label's name alone must carry the decision.
        if (!label.description.isEmpty()) {
            question.instructions.label.description = label.description;
            question.instructions.question = QStringLiteral("Does `email` match `label.description`?");
        } else {
            question.instructions.question = QStringLiteral("Should `email` be filed under the label `label.name`?");
        }
        request.questions.insert(key, question);
        keys.append({key, label.labelId});
    }

    // Declared outside the try block because the handler fills it too. The message may be moved
    // only now that the email has been built from it.
    Result result;
    result.message = std::move(message);
    try {
        const SystemOneResponse response = co_await cloud.systemOne(std::move(request), token);
        result.model = response.model;
        for (const auto &[key, labelId] : std::as_const(keys)) {
            const auto answer = response.answers.constFind(key);
            // A question left unanswered still gets an entry, without a value. Each label asked
            // about thus ends up with a row in apply and is not asked again for this message.
            result.probabilities.insert(labelId, answer == response.answers.cend() ? std::nullopt : answer->noul);
        }
    } catch (const CloudError &e) {
        // These two statuses refuse the request itself, so repeating it would not help. The
        // message counts as judged, with no probability for any label and an empty model name.
        // Other errors go to the caller.
        if (e.kind() != CloudError::Kind::Http || (e.status() != 400 && e.status() != 422))
            throw;
        Log::error(Log::classify(), "Kestrova rejected message %{public}s: %{public}s", result.message.id, e.text());
        for (const auto &[key, labelId] : std::as_const(keys))
            result.probabilities.insert(labelId, std::nullopt);
    }
    co_return result;
}

// Results come back in the order the requests finish, not in the order of the pairs, and messages
// put into backoff are missing from them.
QCoro::Task<QList<SmartLabels::Result>> SmartLabels::classifyBatch(
    StatePtr s, QList<std::pair<MessageRecord, QList<SmartLabel>>> pairs, Progress progress, bool isolateFailures,
    CancellationToken token)
{
    auto outcomes = std::make_shared<AsyncChannel<ChildOutcome>>();
    // Linked to the caller's token but cancelled separately, so a failed batch can stop its
    // remaining requests without cancelling the caller.
    CancellationSource children(token);
    QList<Result> results;
    int running = 0;

    // Returns true when a result was added and false when a failure was absorbed, so progress is
    // reported for results only. Other failures are rethrown and end the batch.
    auto settle = [&](ChildOutcome outcome) {
        --running;
        if (!outcome.error) {
            s->backoff.remove(outcome.messageId);
            results.append(std::move(*outcome.result));
            return true;
        }
        // Cancellation, trouble with the connection or the service, and any failure in a test run
        // end the whole batch.
        if (isCancellation(outcome.error) || !isolateFailures || !isMessageFailure(outcome.error))
            std::rethrow_exception(outcome.error);
        // One message the backend keeps failing on must not hold up the
        // others: it waits, longer each time, and the batch goes on.
        State::Backoff &b = s->backoff[outcome.messageId];
        ++b.failures;
        // The wait doubles with each failure: the first waits firstBackoffSeconds, the second
        // twice that, the third four times, up to longestBackoffSeconds. The shift stops at 16 so
        // that it stays within an int however long the failures go on.
        const double wait = std::min(longestBackoffSeconds, firstBackoffSeconds * double(1 << std::min(b.failures - 1, 16)));
        b.until = s->clock.now() + wait;
        Log::error(Log::classify(), "Classification of message %{public}s failed: %{public}s", outcome.messageId,
                   describeException(outcome.error));
        return false;
    };

    try {
        for (qsizetype i = 0; i < pairs.size(); ++i) {
            co_await s->limiter.consume(1, token);
            token.throwIfCancelled();
            // Checked after the limiter's wait, during which the service may have stopped.
            if (s->lifetime.isStopped())
                throw CancelledError();
            s->lifetime.spawn(classifyChild(s->cloud, pairs.at(i).first, pairs.at(i).second, children.token(), outcomes));
            ++running;
            // Once inFlight requests are running, one must finish before the next starts. After
            // the last pair there is nothing to make room for, and the loop below collects the
            // rest.
            if (i + 1 < pairs.size() && running >= inFlight) {
                auto outcome = co_await outcomes->next(token);
                if (settle(std::move(*outcome)) && progress)
                    co_await progress(results.size());
            }
        }
        while (running > 0) {
            auto outcome = co_await outcomes->next(token);
            if (settle(std::move(*outcome)) && progress)
                co_await progress(results.size());
        }
    } catch (...) {
        // Stops the sibling requests without waiting for them. Results already collected are
        // dropped with the exception, so in drain their rows are never written and the messages
        // stay pending.
        children.cancel();
        throw;
    }
    co_return results;
}

// Works in two stages: one transaction records every answer, then each label goes on its threads
// through the repository. Returns the number of distinct threads labelled.
QCoro::Task<qint64> SmartLabels::apply(StatePtr s, QList<Result> results, CancellationToken token)
{
    const double now = s->clock.wallTime();
    // Per label: the threads it goes on, and the messages whose rows say so.
    using Applied = QHash<QString, std::pair<QSet<QString>, QList<QString>>>;
    Applied applied = co_await s->database.pool().write([results = std::move(results), now](Database &db) {
        Applied out;
        for (const Result &result : results) {
            for (auto it = result.probabilities.cbegin(); it != result.probabilities.cend(); ++it) {
                // A thread that already carries the label gets a row marked as not applied, so it
                // is neither labelled again nor counted as the classifier's work.
                const bool already = db.fetchOne<bool>(QStringLiteral("SELECT EXISTS (SELECT 1 FROM thread_labels WHERE "
                                                                      "thread_id = ? AND label_id = ?)"),
                                                       result.message.threadId, it.key())
                                         .value_or(false);
                // A probability equal to the threshold is enough, and a missing one never is.
                const bool isApplied = it.value() && *it.value() >= threshold && !already;
                if (isApplied) {
                    // If two messages of one thread both match, the thread is in the set once
                    // while both message ids are listed, so that a failure can reset both rows.
                    out[it.key()].first.insert(result.message.threadId);
                    out[it.key()].second.append(result.message.id);
                }
                Record::upsert(db, ClassificationRecord{result.message.id, it.key(), it.value(), isApplied,
                                                        result.model, now});
            }
        }
        return out;
    });

    QSet<QString> labelled;
    QStringList labels = applied.keys();
    // A hash gives its keys in no fixed order. Sorting makes the order of the label changes the
    // same each time.
    labels.sort();
    for (qsizetype i = 0; i < labels.size(); ++i) {
        const QString &labelId = labels.at(i);
        // Kept for later because C++ does not allow co_await inside a catch handler, and the reset
        // below has to wait for the database.
        std::exception_ptr error;
        try {
            // Inside the try block, so that a cancellation between two labels resets the remaining
            // rows as well.
            token.throwIfCancelled();
            co_await s->repository.perform(MailAction::modifyLabels({labelId}, {}), applied.value(labelId).first);
        } catch (...) {
            error = std::current_exception();
        }
        if (error) {
            // The rows of this label and of those not yet applied said
            // "applied" for a label that never went on: make those messages
            // pending again, so that a later pass asks and applies anew.
            QList<std::pair<QString, QString>> reset;
            // With labels a, b and c and a failure at b, a keeps its rows while the applied rows
            // of b and c are deleted.
            for (qsizetype j = i; j < labels.size(); ++j) {
                for (const QString &messageId : applied.value(labels.at(j)).second)
                    reset.append({messageId, labels.at(j)});
            }
            // Takes no token, so the reset is carried out even when the error is the caller's
            // cancellation.
            co_await s->database.pool().write([reset](Database &db) {
                for (const auto &[messageId, labelId] : reset)
                    db.execute(QStringLiteral("DELETE FROM classifications WHERE message_id = ? AND label_id = ?"),
                               messageId, labelId);
            });
            std::rethrow_exception(error);
        }
        // A union, so a thread that receives two labels counts once.
        labelled.unite(applied.value(labelId).first);
    }
    co_return qint64(labelled.size());
}

QCoro::Task<qint64> SmartLabels::drain(StatePtr s, Progress progress, Fetch fetch, CancellationToken token)
{
    token.throwIfCancelled();
    qint64 checked = 0;
    qint64 labelled = 0;
    for (;;) {
        const QSet<QString> backedOff = s->backedOff();
        // Messages in backoff still come back from the query, so the limit grows by their number.
        // With three of them, batchSize + 3 rows are fetched and at most three removed, leaving
        // room for a full batch. Candidates and labels are read in one go, so the ids match the
        // labels.
        auto [batch, labels] = co_await s->database.pool().read([fetch, extra = qint64(backedOff.size())](Database &db) {
            return std::pair{fetch(db, extra), MailQueries::smartLabels(db)};
        });
        batch.removeIf([&backedOff](const ClassificationCandidate &c) { return backedOff.contains(c.message.id); });
        // Reached when nothing is pending or everything fetched is in backoff. No timer brings
        // those messages back; a later call of drain does.
        if (batch.isEmpty())
            co_return labelled;

        QHash<QString, SmartLabel> byId;
        for (const SmartLabel &label : std::as_const(labels))
            byId.insert(label.labelId, label);
        const double started = s->clock.now();
        QList<std::pair<MessageRecord, QList<SmartLabel>>> pairs;
        for (const ClassificationCandidate &candidate : std::as_const(batch)) {
            QList<SmartLabel> asked;
            for (const QString &id : candidate.pendingLabelIds) {
                if (byId.contains(id))
                    asked.append(byId.value(id));
            }
            if (!asked.isEmpty())
                pairs.append({candidate.message, asked});
        }

        Progress inBatch;
        // Adds the total of the earlier batches, copied here by value, so the caller sees one
        // count that runs on across batches.
        if (progress)
            inBatch = [progress, checked](qint64 n) { return progress(checked + n); };
        QList<Result> results = co_await classifyBatch(s, std::move(pairs), inBatch, true, token);
        // Without results no rows would be written, and the next round could fetch the same batch
        // again without end.
        if (results.isEmpty())
            co_return labelled;
        labelled += co_await apply(s, std::move(results), token);
        // Counts the whole batch, including messages that failed and went into backoff, so this
        // may be more than the last count reported from within the batch.
        checked += batch.size();
        if (progress)
            co_await progress(checked);
        Log::info(Log::classify(), "Classified %ld message(s) in %{public}ss", qint64(batch.size()),
                  QString::number(s->clock.now() - started, 'f', 2));
        // Looked at once the batch has been applied, so finished work is kept when the caller
        // cancels.
        token.throwIfCancelled();
    }
}

QCoro::Task<qint64> SmartLabels::exclusive(StatePtr s, Job job, CancellationToken token)
{
    // A loop, because several callers may wait for the same job and another may have taken the
    // gate by the time this one resumes.
    while (s->current.isValid()) {
        const quint64 id = s->currentId;
        const TaskHandle<qint64> running = s->current;
        try {
            co_await running.wait(token);
        } catch (...) {
            // A failure of the running job belongs to the caller that started it. Only this
            // caller's own cancellation ends the wait.
            if (token.isCancelled())
                throw;
        }
        if (s->currentId == id)
            s->current = TaskHandle<qint64>();
    }
    if (s->lifetime.isStopped())
        throw CancelledError();

    // Linked to the service's lifetime, not to the caller's token, whose cancellation is passed on
    // further down. From the end of the loop until the handle is stored nothing is awaited, so a
    // waiter that resumes later finds the gate taken.
    auto source = std::make_shared<CancellationSource>(s->lifetime.token());
    const quint64 id = ++s->lastId;
    const TaskHandle<qint64> handle = s->lifetime.spawn(runJob(std::move(job), source));
    s->current = handle;
    s->currentId = id;

    std::exception_ptr error;
    qint64 value = 0;
    try {
        value = co_await handle.wait(token);
    } catch (...) {
        error = std::current_exception();
    }
    // The caller gave up while the job still runs. It is cancelled and awaited before the gate
    // opens, so that the next job does not overlap its last writes. This wait takes no token,
    // because the caller's would end it at once.
    if (error && token.isCancelled() && !handle.isFinished()) {
        source->cancel();
        try {
            co_await handle.wait();
        } catch (...) {
        }
    }
    if (s->currentId == id)
        s->current = TaskHandle<qint64>();
    if (error)
        std::rethrow_exception(error);
    co_return value;
}

QCoro::Task<void> SmartLabels::run(CancellationToken token)
{
    return state_->lifetime.runTask([&] { return runIn(state_, std::move(token)); });
}

QCoro::Task<void> SmartLabels::runIn(StatePtr s, CancellationToken callerToken)
{
    const LinkedToken linked(s->lifetime.token(), callerToken);
    const CancellationToken token = linked.token();
    // With duplicates removed, a database write that leaves these numbers as they were does not
    // start another pass.
    auto values = s->database.pool()
                      .observe([](Database &db) { return MailQueries::classificationTrigger(db); },
                               ObservationOptions{.deliverOnMainThread = false, .removeDuplicates = true})
                      .values();
    for (;;) {
        std::optional<QList<qint64>> value;
        try {
            value = co_await values.next(token);
        } catch (...) {
            // A cancelled or failed observation ends the run quietly.
            co_return;
        }
        if (!value)
            co_return;
        try {
            co_await exclusive(
                s,
                [s](CancellationToken t) {
                    // Not a coroutine itself: drain takes its own copy of the state pointer, so
                    // its task does not depend on this closure.
                    return drain(s, {}, [](Database &db, qint64 extra) {
                        return MailQueries::classificationCandidates(db, batchSize + extra);
                    }, t);
                },
                token);
        } catch (...) {
            const std::exception_ptr error = std::current_exception();
            // Cancellation ends the run. Any other failure is logged, and the loop waits for the
            // next change to try again.
            if (isCancellation(error) || token.isCancelled())
                co_return;
            Log::error(Log::classify(), "Classification failed: %{public}s", describeException(error));
        }
    }
}

// ---- test run and backfill ----

QCoro::Task<SmartLabelTest> SmartLabels::test(QString name, QString description, qint64 limit)
{
    return testIn(state_, std::move(name), std::move(description), limit);
}

QCoro::Task<SmartLabelTest> SmartLabels::testIn(StatePtr s, QString name, QString description, qint64 limit)
{
    // The label gets no id, so its probability is stored under a default-constructed QString,
    // which the loop below looks up.
    SmartLabel label;
    label.name = name.trimmed();
    label.description = description.trimmed();
    label.isEnabled = true;
    label.isSmart = true;
    // SQLite reads a negative LIMIT as no limit at all, so a negative number is raised to zero
    // first.
    const QList<MessageRecord> messages = co_await s->database.pool().read(
        [limit](Database &db) { return MailQueries::recentInboxMessages(db, std::max<qint64>(limit, 0)); });
    QList<std::pair<MessageRecord, QList<SmartLabel>>> pairs;
    for (const MessageRecord &message : messages)
        pairs.append({message, {label}});
    // Runs beside any job at the gate, sharing only the limiter and the backoff table, where a
    // success clears the message's entry. With isolation off, a single failure fails the test
    // instead of giving an incomplete count.
    const QList<Result> results = co_await classifyBatch(s, std::move(pairs), {}, false, s->lifetime.token());

    SmartLabelTest test;
    test.checked = results.size();
    for (const Result &result : results) {
        const std::optional<double> p = result.probabilities.value(QString());
        if (!p || *p < threshold)
            continue;
        const MessageRecord &m = result.message;
        // Shows the name alone, or the address if there is no name, unlike the combined form sent
        // to the model.
        test.matches.append({m.threadId, m.subject.value_or(QString()),
                             m.fromName ? *m.fromName : m.fromEmail.value_or(QString()), *p,
                             QDateTime::fromMSecsSinceEpoch(m.internalDate, Qt::UTC)});
    }
    // Results arrive in the order the requests finished, so they are put newest first here. Equal
    // dates keep their order of arrival.
    std::stable_sort(test.matches.begin(), test.matches.end(),
                     [](const SmartLabelTest::Match &a, const SmartLabelTest::Match &b) { return a.date > b.date; });
    co_return test;
}

QCoro::Task<qint64> SmartLabels::pendingCount(InboxScope scope)
{
    return state_->database.pool().read([scope](Database &db) { return MailQueries::inboxPendingCount(db, scope); });
}

QCoro::Task<qint64> SmartLabels::applyToInbox(InboxScope scope, InboxProgress progress, CancellationToken token)
{
    return applyToInboxIn(state_, scope, std::move(progress), std::move(token));
}

QCoro::Task<qint64> SmartLabels::applyToInboxIn(StatePtr s, InboxScope scope, InboxProgress progress,
                                                CancellationToken token)
{
    // A coroutine lambda, whose captures live only as long as the closure; runJob keeps that
    // closure until the job is done.
    auto job = [s, scope, progress](CancellationToken t) -> QCoro::Task<qint64> {
        // Counted once the gate is held, so messages settled by the job before this one are not
        // part of the total.
        const qint64 total =
            co_await s->database.pool().read([scope](Database &db) { return MailQueries::inboxPendingCount(db, scope); });
        if (progress)
            co_await progress(0, total);
        Progress checked;
        // The total is fixed at the start while new mail can still join the candidates, so the
        // count is capped: 45 checked of 40 is reported as 40 of 40.
        if (progress)
            checked = [progress, total](qint64 n) { return progress(std::min(n, total), total); };
        const qint64 labelled = co_await drain(
            s, checked,
            [scope](Database &db, qint64 extra) { return MailQueries::inboxCandidates(db, scope, batchSize + extra); }, t);
        co_return labelled;
    };
    const qint64 labelled = co_await exclusive(s, std::move(job), token);
    co_return labelled;
}

// ---- suggestions ----

QCoro::Task<QList<SmartLabelSuggestion>> SmartLabels::suggestions(std::optional<QString> request, bool refresh)
{
    return suggestionsIn(state_, std::move(request), refresh);
}

QCoro::Task<QList<SmartLabelSuggestion>> SmartLabels::suggestionsIn(StatePtr s, std::optional<QString> request,
                                                                    bool refresh)
{
    const QString wish = request.value_or(QString()).trimmed();
    // A wish made of spaces only is empty after trimming and can be answered from the cache.
    if (s->suggested && !refresh && wish.isEmpty()) {
        QList<SmartLabelSuggestion> cached = *s->suggested;
        co_return cached;
    }
    LabelSuggestionInput input =
        co_await s->database.pool().read([](Database &db) { return MailQueries::suggestionInput(db); });
    if (!wish.isEmpty()) {
        input.describe.clear();
        input.request = wish;
    }
    QList<SmartLabelSuggestion> list;
    // With no conversations, nothing to describe and no wish there is nothing to ask about, and
    // the empty list is stored without a request.
    if (!input.conversations.isEmpty() || !input.describe.isEmpty() || input.request)
        list = co_await s->cloud.suggestLabels(std::move(input), s->lifetime.token());
    // Replaces the cache even when the list answers a wish, so the next call without wish or
    // refresh returns this list.
    s->suggested = list;
    Log::info(Log::classify(), "%ld smart label suggestion(s)", qint64(list.size()));
    co_return list;
}

// ---- management ----

QCoro::Task<LabelRecord> SmartLabels::userLabel(StatePtr s, QString name, std::optional<LabelColor> color)
{
    // Looks for the name in the local copy, then tries to create it in Gmail, and on a name
    // conflict searches Gmail's own list. The colour is used only when a label is created; an
    // existing one keeps its own.
    const QString n = name.trimmed();
    if (n.isEmpty())
        throw SmartLabelError::emptyName();
    const std::optional<LabelRecord> found = co_await s->database.pool().read([n](Database &db) {
        return db.fetchOne<LabelRecord>(QStringLiteral("SELECT * FROM labels WHERE name = ? COLLATE NOCASE"), n);
    });
    LabelRecord label;
    if (found) {
        if (!found->isUserLabel())
            throw SmartLabelError::reservedName(n);
        label = *found;
    } else {
        std::optional<GmailLabel> created;
        try {
            created = co_await s->cloud.createLabel(n, color, s->lifetime.token());
        } catch (const CloudError &e) {
            // A 409 means the name is taken. It leaves the optional empty, which leads to the
            // search below.
            if (e.kind() != CloudError::Kind::Http || e.gmailStatus() != 409)
                throw;
        }
        if (created) {
            label = labelRecord(*created);
            label.type = QStringLiteral("user");
        } else {
            // Gmail has a label of that name that the local copy lacks.
            const QList<GmailLabel> all = co_await s->cloud.labels(s->lifetime.token());
            // Full Unicode case folding, whereas NOCASE in the local query treats only ASCII
            // letters alike.
            const QString folded = n.toCaseFolded();
            const auto match = std::find_if(all.cbegin(), all.cend(),
                                            [&folded](const GmailLabel &l) { return l.name.toCaseFolded() == folded; });
            // Gmail refused the name but lists no such label, so the name is reported as reserved.
            if (match == all.cend())
                throw SmartLabelError::reservedName(n);
            label = labelRecord(*match);
            if (!label.isUserLabel())
                throw SmartLabelError::reservedName(n);
        }
    }
    co_await s->database.pool().write([label](Database &db) { Record::upsert(db, label); });
    co_return label;
}

QCoro::Task<void> SmartLabels::create(QString name, QString description, std::optional<LabelColor> color)
{
    return createIn(state_, std::move(name), std::move(description), std::move(color));
}

QCoro::Task<void> SmartLabels::createIn(StatePtr s, QString name, QString description, std::optional<LabelColor> color)
{
    const LabelRecord label = co_await userLabel(s, std::move(name), std::move(color));
    const QString d = description.trimmed();
    const double now = s->clock.wallTime();
    co_await s->database.pool().write([id = label.id, d, now](Database &db) {
        const std::optional<SmartLabelRecord> existing = Record::fetchOne<SmartLabelRecord>(db, id);
        if (existing) {
            // Answers to the old description no longer hold, so the rows not applied are deleted
            // and those messages become pending again. Applied rows stay, and an unchanged
            // description keeps everything.
            if (existing->description != d)
                db.execute(QStringLiteral("DELETE FROM classifications WHERE label_id = ? AND NOT applied"), id);
            Record::update(db, SmartLabelRecord{id, d, true, existing->createdAt});
        } else {
            Record::insert(db, SmartLabelRecord{id, d, true, now});
        }
    });
    Log::info(Log::classify(), "Smart label %{public}s saved", label.id);
}

QCoro::Task<void> SmartLabels::update(QString labelId, QString description, bool isEnabled)
{
    // Everything the write needs is captured by value, because this function returns the task
    // before the write has to be finished.
    const QString d = description.trimmed();
    const double now = state_->clock.wallTime();
    return state_->database.pool().write([labelId = std::move(labelId), d, isEnabled, now](Database &db) {
        const std::optional<SmartLabelRecord> existing = Record::fetchOne<SmartLabelRecord>(db, labelId);
        if (existing && existing->description != d)
            db.execute(QStringLiteral("DELETE FROM classifications WHERE label_id = ? AND NOT applied"), labelId);
        // Switching a disabled label on moves its creation time to now, and any other edit keeps
        // it. Created at 100 and enabled again at 500 gives 500; a new description at 500 on an
        // enabled label leaves 100. The test sees the old is_enabled, as SQLite evaluates the
        // assignments against the row before the update.
        db.execute(QStringLiteral(
                       "INSERT INTO smart_labels (label_id, description, is_enabled, created_at) VALUES (?, ?, ?, ?)\n"
                       "ON CONFLICT(label_id) DO UPDATE SET\n"
                       "    description = excluded.description,\n"
                       "    created_at = CASE WHEN NOT smart_labels.is_enabled AND excluded.is_enabled THEN "
                       "excluded.created_at ELSE smart_labels.created_at END,\n"
                       "    is_enabled = excluded.is_enabled"),
                   labelId, d, isEnabled, now);
    });
}

QCoro::Task<void> SmartLabels::remove(QString labelId)
{
    return removeIn(state_, std::move(labelId));
}

QCoro::Task<void> SmartLabels::removeIn(StatePtr s, QString labelId)
{
    try {
        // Gmail goes first, so a failure there leaves the local label and its rows untouched. A
        // 404 means the label is already gone and only the local clean-up remains.
        co_await s->cloud.deleteLabel(labelId, s->lifetime.token());
    } catch (const CloudError &e) {
        if (e.kind() != CloudError::Kind::Http || e.gmailStatus() != 404)
            throw;
    }
    co_await s->database.pool().write([labelId](Database &db) {
        // One transaction covers all four steps. The affected threads are remembered here and
        // refreshed last, when the label and its classifications no longer exist.
        const QSet<QString> threads = MailWriter::removeLabel(db, labelId);
        db.execute(QStringLiteral("DELETE FROM classifications WHERE label_id = ?"), labelId);
        Record::deleteOne<LabelRecord>(db, labelId);
        ThreadIndexer::refresh(db, threads);
    });
    Log::info(Log::classify(), "Smart label %{public}s deleted", labelId);
}
