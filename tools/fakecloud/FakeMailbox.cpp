/*
 * Keeps a whole mailbox in memory and answers Gmail-style requests from it as a status and a JSON
 * body. Messages live in messages_ in the order they were stored; other containers refer to them
 * by index, and a deleted message stays in its slot with alive cleared. Message changes run
 * through store, changeLabels and removeMessage, and record appends them to history_ under rising
 * ids that history() pages through. A message's historyId is set after record, because record
 * itself cannot write to the message. Requests are checked before they change any message, so a
 * refused one adds nothing to the history.
 */
#include "FakeMailbox.h"

#include "MessageGenerator.h"
#include "MimeMessage.h"
#include "runtime/StrictJson.h"

#include <QJsonDocument>
#include <QtConcurrent/QtConcurrentMap>
#include <QRegularExpression>

#include <algorithm>

namespace {

// Ids that labelExists accepts even when labels_ lacks them, that deleteLabel refuses to delete,
// and that in: and is: search terms may name.
const QStringList kSystemLabels = {
    QStringLiteral("INBOX"),   QStringLiteral("SENT"),      QStringLiteral("DRAFT"),
    QStringLiteral("TRASH"),   QStringLiteral("SPAM"),      QStringLiteral("STARRED"),
    QStringLiteral("UNREAD"),  QStringLiteral("IMPORTANT"), QStringLiteral("CHAT"),
    QStringLiteral("CATEGORY_PERSONAL"), QStringLiteral("CATEGORY_SOCIAL"), QStringLiteral("CATEGORY_PROMOTIONS"),
    QStringLiteral("CATEGORY_UPDATES"),  QStringLiteral("CATEGORY_FORUMS"),
};

// The compact form starts with "{" and has no white space around it. toMessage depends on that
// when it cuts off the first byte.
QByteArray compact(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QByteArray jsonString(const QString &text)
{
    // A one-element array is the cheapest way to have Qt escape a string.
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    // Drops the brackets of the array: ["a\"b"] becomes "a\"b", quotes included.
    return array.mid(1, array.size() - 2);
}

// Writes the array text by hand, so that serialise and batch can join it to text that is already
// JSON. An empty list gives [].
QByteArray jsonStringList(const QStringList &items)
{
    QByteArray out = "[";
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (i)
            out += ',';
        out += jsonString(items[i]);
    }
    out += ']';
    return out;
}

// Paging tokens are opaque to the client; these carry where the next page starts.
QString encodeToken(const QByteArray &raw)
{
    // The URL alphabet without padding keeps "+", "/" and "=" out of the token. For example
    // "h:120" becomes "aDoxMjA".
    return QString::fromLatin1(raw.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// Gives nothing when the token holds a character outside the URL-safe alphabet. An empty token
// decodes to empty bytes, which both callers then refuse, because the "m" or "h:" mark at the
// front is missing.
std::optional<QByteArray> decodeToken(const QString &token)
{
    auto decoded = QByteArray::fromBase64Encoding(token.toLatin1(), QByteArray::Base64UrlEncoding
                                                                        | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return *decoded;
}

// Accepts 1 to 19 ASCII digits, with no sign or spaces. The limit of 19 keeps a later toULongLong
// from overflowing: 9999999999999999999 still fits in 64 unsigned bits, while some numbers of 20
// digits do not.
bool isDecimal(const QString &text)
{
    if (text.isEmpty() || text.size() > 19)
        return false;
    for (QChar c : text)
        if (c < u'0' || c > u'9')
            return false;
    return true;
}

// Searches the part and then its children, depth first, to any nesting. A part without an
// attachmentId reads as an empty string, so an empty id would match it; attachment() turns empty
// ids away before it calls this.
bool partHasAttachment(const QJsonObject &part, const QString &attachmentId)
{
    if (part.value(QStringLiteral("body")).toObject().value(QStringLiteral("attachmentId")).toString() == attachmentId)
        return true;
    for (const auto &child : part.value(QStringLiteral("parts")).toArray())
        if (partHasAttachment(child.toObject(), attachmentId))
            return true;
    return false;
}

// Splits an address header at its commas and takes the text in angle brackets, or the whole item
// when there are none. "Name <ABC>, def" gives "abc" and "def". The lower case lets sendDraft
// compare the result with the account's own address.
QStringList addressesIn(const QString &header)
{
    static const QRegularExpression angle(QStringLiteral("<([^>]*)>"));
    QStringList out;
    for (const QString &item : header.split(u',', Qt::SkipEmptyParts)) {
        const auto m = angle.match(item);
        const QString address = (m.hasMatch() ? m.captured(1) : item).trimmed().toLower();
        if (!address.isEmpty())
            out << address;
    }
    return out;
}

} // namespace

ModelReply ModelReply::ok(const QJsonObject &object)
{
    return {200, compact(object)};
}

// An error of the backend itself: a short code and a message. gmailError is for failures that
// Gmail reported and the backend passes on.
ModelReply ModelReply::error(int status, const QString &code, const QString &message)
{
    return {status, compact(QJsonObject{{QStringLiteral("error"), code}, {QStringLiteral("message"), message}})};
}

// Wraps Gmail's own error in the backend's. The details field holds Gmail's JSON as a string, not
// as a nested object, so a client has to parse it a second time. The same status is used for the
// reply, the status field and the inner code.
ModelReply ModelReply::gmailError(int status, const QString &message)
{
    const QJsonObject gmail{{QStringLiteral("error"),
                             QJsonObject{{QStringLiteral("code"), status}, {QStringLiteral("message"), message}}}};
    return {status, compact(QJsonObject{{QStringLiteral("error"), QStringLiteral("gmail_error")},
                                        {QStringLiteral("message"), message},
                                        {QStringLiteral("status"), status},
                                        {QStringLiteral("details"), QString::fromUtf8(compact(gmail))}})};
}

// Fills the mailbox from the seed. generator_ stays for the account's details and for later
// incoming mail; the first messages come from separate generators made with the same seed and
// count.
FakeMailbox::FakeMailbox(quint64 seed, qint64 messages, QString userId, std::function<qint64()> nowMs)
    : userId_(std::move(userId)), generator_(std::make_unique<MessageGenerator>(seed, messages)),
      nowMs_(std::move(nowMs))
{
    labels_ = generator_->labels();
    messages_.reserve(std::size_t(messages) + 64);
    byId_.reserve(messages);
    // Segments of the mailbox are generated and serialised side by side, then
    // stored in order.
    QList<qint64> starts;
    // One start per segment. If kSegment were 1000, 2500 messages would give starts 0, 1000 and
    // 2000, and the last segment would hold 500. With no messages the list is empty and the
    // mailbox starts empty.
    for (qint64 start = 0; start < messages; start += MessageGenerator::kSegment)
        starts << start;
    // blockingMapped returns the results in the order of starts, whichever thread ends first. The
    // lambda captures just two numbers and makes its own generator, so the threads share no state
    // of the mailbox.
    const QList<std::vector<Message>> segments = QtConcurrent::blockingMapped(starts, [seed, messages](qint64 start) {
        MessageGenerator generator(seed, messages);
        generator.skipTo(start);
        const qint64 end = std::min(messages, start + MessageGenerator::kSegment);
        std::vector<Message> out;
        out.reserve(std::size_t(end - start));
        while (generator.produced() < end)
            out.push_back(toMessage(generator.next()));
        return out;
    });
    // Storing happens on one thread after the parallel part, because store changes the shared
    // containers and the position of a message is its index.
    quint64 top = 0;
    for (const auto &segment : segments)
        for (const Message &m : segment)
            top = std::max(top, store(m).historyId);
    // Serial numbers for later messages go on after the generated ones; newMessageId and
    // addIncoming both draw from this counter.
    serial_ = messages;
    // The mailbox's history id starts above that of every generated message. As oldestHistoryId_
    // is set to the same value and no history exists yet, a client that starts from this id gets
    // an empty history, and one that starts lower gets 404. With an empty mailbox the id is 10.
    historyId_ = top + 10;
    oldestHistoryId_ = historyId_;
}

FakeMailbox::~FakeMailbox() = default;

QString FakeMailbox::emailAddress() const
{
    return generator_->accountAddress();
}

QString FakeMailbox::name() const
{
    return generator_->accountName();
}

// Splits a message into the parts that change during its life, labels and history id, and the
// rest, which is kept as finished JSON text. Later replies can then paste that text in without
// building the payload again. It uses no member of the mailbox, so the constructor can run it on
// several threads.
FakeMailbox::Message FakeMailbox::toMessage(QJsonObject wire)
{
    Message m;
    m.id = wire.value(QStringLiteral("id")).toString();
    m.threadId = wire.value(QStringLiteral("threadId")).toString();
    for (const auto &l : wire.value(QStringLiteral("labelIds")).toArray())
        m.labels << l.toString();
    // Dates and history ids are strings on the wire. A missing or unreadable one becomes 0.
    m.internalDate = wire.value(QStringLiteral("internalDate")).toString().toLongLong();
    m.historyId = wire.value(QStringLiteral("historyId")).toString().toULongLong();
    wire.remove(QStringLiteral("labelIds"));
    wire.remove(QStringLiteral("historyId"));
    // Cuts the opening brace, so {"id":"a","threadId":"t"} is kept as "id":"a","threadId":"t"} and
    // serialise can put the changing fields in front. Code that parses rest by itself must add the
    // brace back first.
    m.rest = compact(wire).mid(1);
    return m;
}

FakeMailbox::Message &FakeMailbox::store(QJsonObject wire)
{
    return store(toMessage(std::move(wire)));
}

// Appends the message and enters it in the lookup containers. It writes no history; callers that
// change the mailbox after construction call record themselves. The id must be new, since a second
// message with the same id would take over its byId_ entry.
FakeMailbox::Message &FakeMailbox::store(Message m)
{
    // newTime builds on the highest date seen here, so a stored message dated in the future also
    // pushes later ones forward.
    newest_ = std::max(newest_, m.internalDate);
    // Taken before the append, so it is the slot the message will get. It stays valid for good,
    // because messages are not erased from messages_.
    const qsizetype index = qsizetype(messages_.size());
    // A message with the DRAFT label gets a new draft id, the one drafts_ is keyed by. updateDraft
    // replaces this id afterwards to keep the old one.
    if (m.labels.contains(QStringLiteral("DRAFT"))) {
        m.draftId = QStringLiteral("r%1").arg(7000000000000000000ULL + nextDraft_++);
        drafts_.insert(m.draftId, index);
    }
    byId_.insert(m.id, index);
    byThread_[m.threadId].append(index);
    messages_.push_back(std::move(m));
    sortedDirty_ = true;
    // The reference holds until the next store, which may move the elements of messages_.
    return messages_.back();
}

// Joins the current history id and labels to the stored text:
// {"historyId":"12","labelIds":["INBOX"],"id":"a",...}. The result is a complete object with its
// closing brace, which comes from rest.
QByteArray FakeMailbox::serialise(const Message &m) const
{
    QByteArray out;
    out.reserve(m.rest.size() + 96);
    out += "{\"historyId\":\"";
    out += QByteArray::number(m.historyId);
    out += "\",\"labelIds\":";
    out += jsonStringList(m.labels);
    // When nothing else was in the message, rest is just the closing brace, and a comma before it
    // would break the JSON.
    if (m.rest != "}")
        out += ',';
    out += m.rest;
    return out;
}

// Makes the history before an id unavailable, as when the server has dropped it. With entries 11
// to 15 and id 13, entries 11 to 13 go: a start at 13 still gets 14 and 15, while a start at 12
// gets 404.
void FakeMailbox::expireHistoryBefore(quint64 id)
{
    // The limit does not move backwards, and it does not pass the current history id, so a client
    // that is up to date can still ask for changes.
    oldestHistoryId_ = std::max(oldestHistoryId_, std::min(id, historyId_));
    // Finds the first entry above the limit. The entry equal to it can go too, as history()
    // returns just the entries after the start id.
    auto end = std::lower_bound(history_.begin(), history_.end(), oldestHistoryId_,
                                [](const HistoryEntry &e, quint64 v) { return e.id <= v; });
    history_.erase(history_.begin(), end);
}

// Appends one change under a fresh id from bump(). Entries must stay in rising order of id,
// because history() and expireHistoryBefore use binary search. Call it after the message has been
// changed, then copy historyId_ into the message.
void FakeMailbox::record(ChangeKind kind, const Message &m, const QStringList &changed, bool includeLabelList)
{
    HistoryEntry e;
    e.id = bump();
    e.kind = kind;
    e.messageId = m.id;
    e.threadId = m.threadId;
    e.changed = changed;
    // A snapshot of the labels at this moment, so a later change does not alter what an old entry
    // reports. It stays unset for deletions and when the caller asks for entries without label
    // lists.
    if (includeLabelList && kind != ChangeKind::Deleted)
        e.labelsAfter = m.labels;
    history_.push_back(std::move(e));
}

bool FakeMailbox::labelExists(const QString &id) const
{
    if (kSystemLabels.contains(id))
        return true;
    for (const auto &l : labels_)
        if (l.toObject().value(QStringLiteral("id")).toString() == id)
            return true;
    return false;
}

// Applies both lists and records just what really changed. Adding and removing give separate
// entries: moving a message from INBOX to TRASH writes a LabelsAdded entry and then a
// LabelsRemoved one, and both carry the final labels, because both changes are made before either
// is recorded.
void FakeMailbox::changeLabels(Message &m, const QStringList &add, const QStringList &remove, bool includeLabelList)
{
    QStringList added, removed;
    for (const QString &l : add)
        if (!m.labels.contains(l) && !added.contains(l)) {
            m.labels << l;
            added << l;
        }
    for (const QString &l : remove)
        if (m.labels.removeAll(l) > 0 && !added.contains(l))
            removed << l;
    // A request that changes nothing leaves no trace in the history, and the message keeps its
    // history id.
    if (added.isEmpty() && removed.isEmpty())
        return;
    if (!added.isEmpty())
        record(ChangeKind::LabelsAdded, m, added, includeLabelList);
    if (!removed.isEmpty())
        record(ChangeKind::LabelsRemoved, m, removed, includeLabelList);
    // Read after the last record call, so a message with two entries takes the id of the second.
    m.historyId = historyId_;
}

// Marks the message as deleted but leaves its slot, its text and its entries in byId_ and
// byThread_. The stored indexes thus stay right and newMessageId does not hand out the id again;
// readers have to check alive. A second call does nothing, so one deletion gives one history
// entry.
void FakeMailbox::removeMessage(Message &m)
{
    if (!m.alive)
        return;
    m.alive = false;
    raw_.remove(m.id);
    // Clearing the draft id is what makes draftByMessage fail for a deleted draft, since that
    // method does not look at alive.
    if (!m.draftId.isEmpty()) {
        drafts_.remove(m.draftId);
        m.draftId.clear();
    }
    record(ChangeKind::Deleted, m, {}, false);
    sortedDirty_ = true;
}

// Returns a time at least one second after the newest message, even when the clock stands still or
// lies behind. With the newest at 5000 and the clock at 3000 it gives 6000; with the clock at 9000
// it gives 9000. New messages therefore sort in the order they were made.
qint64 FakeMailbox::newTime()
{
    newest_ = std::max(nowMs_(), newest_ + 1000);
    return newest_;
}

// Puts the newest message time above 20 bits of the serial number and writes it as hexadecimal:
// time 1 and serial 5 give 100005. Callers that want the id to follow the new message's time call
// newTime first.
QString FakeMailbox::newMessageId()
{
    QString id;
    do {
        // A negative time counts as 0. If the id is taken, also by a deleted message, the loop
        // tries again with the next serial.
        id = QString::number((quint64(std::max<qint64>(newest_, 0)) << 20) ^ quint64(serial_++ & 0xFFFFF), 16);
    } while (byId_.contains(id));
    return id;
}

// Rebuilds the sorted index of live messages when one was stored or removed since the last time.
// Label changes do not touch the order, so they leave it as it is. Many changes in a row cost one
// sort, at the next listing.
void FakeMailbox::ensureSorted() const
{
    if (!sortedDirty_)
        return;
    sorted_.clear();
    sorted_.reserve(messages_.size());
    for (qsizetype i = 0; i < qsizetype(messages_.size()); ++i)
        if (messages_[std::size_t(i)].alive)
            sorted_.push_back(i);
    std::sort(sorted_.begin(), sorted_.end(), [this](qsizetype a, qsizetype b) {
        const Message &x = messages_[std::size_t(a)], &y = messages_[std::size_t(b)];
        // Newest first, and the higher id first at equal dates. The id makes the order complete,
        // so a page token can name one exact position. The search in listMessages must compare in
        // the same way.
        if (x.internalDate != y.internalDate)
            return x.internalDate > y.internalDate;
        return x.id > y.id;
    });
    sortedDirty_ = false;
}

// ---------------------------------------------------------------------------
// Wire endpoints

ModelReply FakeMailbox::labels() const
{
    return ModelReply::ok(QJsonObject{{QStringLiteral("labels"), labels_}});
}

ModelReply FakeMailbox::profile() const
{
    // Counted afresh from the live messages, so a thread whose messages are all deleted is no
    // longer counted. The history id in the reply is the one a client passes to history() to get
    // later changes; it is sent as a string because a JSON number may lose digits of a 64-bit
    // value.
    qint64 total = 0;
    QSet<QString> threads;
    for (const auto &m : messages_) {
        if (!m.alive)
            continue;
        ++total;
        threads.insert(m.threadId);
    }
    return ModelReply::ok(QJsonObject{{QStringLiteral("emailAddress"), emailAddress()},
                                      {QStringLiteral("messagesTotal"), total},
                                      {QStringLiteral("threadsTotal"), qint64(threads.size())},
                                      {QStringLiteral("historyId"), QString::number(historyId_)}});
}

// Turns the query into a list of labels a message must have, finds where the page starts, and then
// walks the sorted messages. Several terms must all match.
ModelReply FakeMailbox::listMessages(const QJsonObject &body) const
{
    const JsonReader r(body);
    const qint64 maxResults = r.integer(QStringLiteral("maxResults"));
    if (maxResults < 1 || maxResults > 500)
        return ModelReply::gmailError(400, QStringLiteral("Invalid maxResults: must be between 1 and 500"));
    const auto pageToken = r.optionalString(QStringLiteral("pageToken"));
    const QString query = r.optionalString(QStringLiteral("q")).value_or(QString());

    // The few search terms a client of this backend sends.
    QStringList required;
    // Messages in SPAM or TRASH are left out of the listing unless an in: or is: term names one of
    // the two.
    bool spamOrTrash = false;
    for (const QString &term : query.split(u' ', Qt::SkipEmptyParts)) {
        const QString lower = term.toLower();
        // Both prefixes lead to a system label: "is:starred" requires STARRED and "in:drafts"
        // requires DRAFT. A word that is no system label gives 400.
        if (lower.startsWith(QLatin1String("in:")) || lower.startsWith(QLatin1String("is:"))) {
            QString label = lower.mid(3).toUpper();
            if (label == QLatin1String("DRAFTS"))
                label = QStringLiteral("DRAFT");
            if (!kSystemLabels.contains(label))
                return ModelReply::gmailError(400, QStringLiteral("Invalid search query: ") + term);
            spamOrTrash = spamOrTrash || label == QLatin1String("SPAM") || label == QLatin1String("TRASH");
            required << label;
        } else if (lower.startsWith(QLatin1String("label:"))) {
            // Cut from the term as it was typed, because label ids are compared exactly; names are
            // compared without regard to case. As the query is split at spaces, a label with a
            // space in its name has to be given by its id.
            const QString wanted = term.mid(6);
            QString id;
            for (const auto &l : labels_) {
                const auto o = l.toObject();
                if (o.value(QStringLiteral("id")).toString() == wanted
                    || o.value(QStringLiteral("name")).toString().compare(wanted, Qt::CaseInsensitive) == 0)
                    id = o.value(QStringLiteral("id")).toString();
            }
            if (id.isEmpty())
                return ModelReply::gmailError(400, QStringLiteral("Invalid search query: ") + term);
            required << id;
        } else {
            return ModelReply::gmailError(400, QStringLiteral("Unsupported search term: ") + term);
        }
    }

    // Must come before the search and the walk below, which both rely on sorted_ being up to date.
    ensureSorted();
    std::size_t start = 0;
    if (pageToken) {
        const auto raw = decodeToken(*pageToken);
        // A token has three parts: the mark "m", then the date and the id of the last message on
        // the page before. Another mark, a date that is no number or a wrong count of parts gives
        // 400, so a token from history() is refused here.
        const QList<QByteArray> parts = raw ? raw->split(':') : QList<QByteArray>();
        bool ok = parts.size() == 3 && parts[0] == "m";
        const qint64 date = ok ? parts[1].toLongLong(&ok) : 0;
        if (!ok)
            return ModelReply::gmailError(400, QStringLiteral("Invalid pageToken"));
        const QString id = QString::fromLatin1(parts[2]);
        // Finds the first message that sorts after the token's key. For messages (300,b), (300,a),
        // (200,c) and a token for (300,b), the page starts at (300,a). The key need not exist any
        // more: a message deleted or added between two pages does not shift the rest or cause
        // repeats.
        auto it = std::upper_bound(sorted_.begin(), sorted_.end(), std::make_pair(date, id),
                                   [this](const std::pair<qint64, QString> &key, qsizetype index) {
                                       const Message &m = messages_[std::size_t(index)];
                                       if (key.first != m.internalDate)
                                           return key.first > m.internalDate;
                                       return key.second > m.id;
                                   });
        start = std::size_t(it - sorted_.begin());
    }
    QJsonArray refs;
    const Message *last = nullptr;
    std::size_t i = start;
    // Stops when the page is full or the messages run out; i is then the first message not yet
    // looked at.
    for (; i < sorted_.size() && refs.size() < maxResults; ++i) {
        const Message &m = messages_[sorted_[i]];
        if (!spamOrTrash
            && (m.labels.contains(QStringLiteral("SPAM")) || m.labels.contains(QStringLiteral("TRASH"))))
            continue;
        bool match = true;
        for (const QString &l : required)
            match = match && m.labels.contains(l);
        if (!match)
            continue;
        refs.append(QJsonObject{{QStringLiteral("id"), m.id}, {QStringLiteral("threadId"), m.threadId}});
        last = &m;
    }
    QJsonObject reply;
    if (!refs.isEmpty())
        reply.insert(QStringLiteral("messages"), refs);
    // Looks on for one more match, so that no token is given when just unsuitable messages remain.
    // The conditions must stay the same as in the loop above, or the token would promise an empty
    // page or hide one.
    bool more = false;
    for (std::size_t j = i; j < sorted_.size() && !more; ++j) {
        const Message &m = messages_[sorted_[j]];
        if (!spamOrTrash && (m.labels.contains(QStringLiteral("SPAM")) || m.labels.contains(QStringLiteral("TRASH"))))
            continue;
        bool match = true;
        for (const QString &l : required)
            match = match && m.labels.contains(l);
        more = match;
    }
    if (more && last)
        reply.insert(QStringLiteral("nextPageToken"),
                     encodeToken("m:" + QByteArray::number(last->internalDate) + ':' + last->id.toLatin1()));
    // This is the number of messages on this page, not of all the matches.
    reply.insert(QStringLiteral("resultSizeEstimate"), refs.size());
    return ModelReply::ok(reply);
}

// Returns full messages in the order asked for, a repeated id repeated. A missing message does not
// fail the call: the status stays 200 and the id goes to the errors list. That key is absent when
// nothing failed. The reply is joined from stored text, which spares parsing large payloads.
ModelReply FakeMailbox::batch(const QJsonObject &body)
{
    const JsonReader r(body);
    const QStringList ids = r.stringList(QStringLiteral("messageIds"));
    if (ids.size() > 100)
        return ModelReply::error(400, QStringLiteral("invalid_request"), QStringLiteral("At most 100 ids per batch."));
    QByteArray out = "{\"messages\":[";
    QByteArray errors;
    bool first = true;
    for (const QString &id : ids) {
        // A failure set for an id wins over the message itself, so an existing message can be
        // reported as failed with the text from batchFailures_.
        const auto failure = batchFailures_.constFind(id);
        const auto it = byId_.constFind(id);
        if (failure != batchFailures_.cend() || it == byId_.cend() || !messages_[std::size_t(*it)].alive) {
            if (!errors.isEmpty())
                errors += ',';
            errors += "{\"id\":" + jsonString(id) + ",\"error\":"
                      + jsonString(failure != batchFailures_.cend() ? *failure : QStringLiteral("Not Found")) + '}';
            continue;
        }
        if (!first)
            out += ',';
        first = false;
        out += serialise(messages_[std::size_t(*it)]);
    }
    out += ']';
    if (!errors.isEmpty())
        out += ",\"errors\":[" + errors + ']';
    out += '}';
    return ModelReply::ok(out);
}

// labelIds appears when the entry has a snapshot, even an empty one. An unset snapshot and a
// message without labels are thus different on the wire.
QJsonObject FakeMailbox::historyRef(const HistoryEntry &e)
{
    QJsonObject ref{{QStringLiteral("id"), e.messageId}, {QStringLiteral("threadId"), e.threadId}};
    if (e.labelsAfter)
        ref.insert(QStringLiteral("labelIds"), QJsonArray::fromStringList(*e.labelsAfter));
    return ref;
}

// Returns the changes after startHistoryId, one record per entry. With entries 11, 12 and 13, a
// page size of 2 and a start of 10 that has not expired, the first page has 11 and 12 and a token
// for 12; the second has 13 and no token.
ModelReply FakeMailbox::history(const QJsonObject &body) const
{
    const JsonReader r(body);
    const QString start = r.string(QStringLiteral("startHistoryId"));
    const auto pageToken = r.optionalString(QStringLiteral("pageToken"));
    if (!isDecimal(start))
        return ModelReply::gmailError(400, QStringLiteral("Invalid startHistoryId"));
    const quint64 startId = start.toULongLong();
    // The changes after this id are no longer complete, so the client has to read the mailbox
    // anew. The oldest id itself is still accepted.
    if (startId < oldestHistoryId_)
        return ModelReply::gmailError(404, QStringLiteral("Requested entity was not found."));
    quint64 after = startId;
    if (pageToken) {
        // The token is "h:" and the id of the last entry sent. One that lies before the start id
        // does not belong to this request and is refused.
        const auto raw = decodeToken(*pageToken);
        bool ok = raw && raw->startsWith("h:");
        const quint64 from = ok ? raw->mid(2).toULongLong(&ok) : 0;
        if (!ok || from < startId)
            return ModelReply::gmailError(400, QStringLiteral("Invalid pageToken"));
        after = from;
    }
    // The first entry with an id above "after"; an entry equal to it was already known or sent.
    auto it = std::upper_bound(history_.begin(), history_.end(), after,
                               [](quint64 v, const HistoryEntry &e) { return v < e.id; });
    QJsonArray records;
    quint64 lastId = 0;
    for (; it != history_.end() && records.size() < historyPageSize_; ++it) {
        const HistoryEntry &e = *it;
        QJsonObject change{{QStringLiteral("message"), historyRef(e)}};
        QString key;
        switch (e.kind) {
        case ChangeKind::Added: key = QStringLiteral("messagesAdded"); break;
        case ChangeKind::Deleted: key = QStringLiteral("messagesDeleted"); break;
        case ChangeKind::LabelsAdded: key = QStringLiteral("labelsAdded"); break;
        case ChangeKind::LabelsRemoved: key = QStringLiteral("labelsRemoved"); break;
        }
        if (e.kind == ChangeKind::LabelsAdded || e.kind == ChangeKind::LabelsRemoved)
            change.insert(QStringLiteral("labelIds"), QJsonArray::fromStringList(e.changed));
        records.append(QJsonObject{
            {QStringLiteral("id"), QString::number(e.id)},
            {QStringLiteral("messages"),
             QJsonArray{QJsonObject{{QStringLiteral("id"), e.messageId}, {QStringLiteral("threadId"), e.threadId}}}},
            {key, QJsonArray{change}},
        });
        lastId = e.id;
    }
    // The current id of the mailbox, not that of the last record on this page. While a
    // nextPageToken is present, it is ahead of what the client has received.
    QJsonObject reply{{QStringLiteral("historyId"), QString::number(historyId_)}};
    if (!records.isEmpty())
        reply.insert(QStringLiteral("history"), records);
    // lastId is 0 when the page took no entry, as with a page size of 0. Giving no token then
    // keeps a client from asking for the same place for ever.
    if (it != history_.end() && lastId)
        reply.insert(QStringLiteral("nextPageToken"), encodeToken("h:" + QByteArray::number(lastId)));
    return ModelReply::ok(reply);
}

ModelReply FakeMailbox::modifyThread(const QString &threadId, const QJsonObject &body)
{
    const JsonReader r(body);
    const QStringList add = r.stringList(QStringLiteral("addLabels"));
    const QStringList remove = r.stringList(QStringLiteral("removeLabels"));
    // Every label is checked before the first message is touched, so an unknown one leaves the
    // thread as it was.
    for (const QString &l : add + remove)
        if (!labelExists(l))
            return ModelReply::gmailError(400, QStringLiteral("Invalid label: ") + l);
    // Holds live messages; a thread whose messages are all deleted counts as not found.
    const QStringList ids = threadMessageIds(threadId);
    if (ids.isEmpty())
        return ModelReply::gmailError(404, QStringLiteral("Requested entity was not found."));
    for (const QString &id : ids)
        changeLabels(messages_[std::size_t(byId_.value(id))], add, remove, includeLabelLists_);
    return ModelReply::ok(QJsonObject{{QStringLiteral("id"), threadId},
                                      {QStringLiteral("historyId"), QString::number(historyId_)}});
}

// Trash is a label here: the messages stay alive and can be brought back, while deleteMessage ends
// them. Messages already in the wanted state get no history entry.
ModelReply FakeMailbox::trashThread(const QString &threadId, bool trash)
{
    const QStringList ids = threadMessageIds(threadId);
    if (ids.isEmpty())
        return ModelReply::gmailError(404, QStringLiteral("Requested entity was not found."));
    for (const QString &id : ids) {
        Message &m = messages_[std::size_t(byId_.value(id))];
        // A thread moved to the trash leaves the inbox, and comes back to it
        // when taken out again.
        if (trash)
            changeLabels(m, {QStringLiteral("TRASH")}, {QStringLiteral("INBOX")}, includeLabelLists_);
        else
            changeLabels(m, {QStringLiteral("INBOX")}, {QStringLiteral("TRASH")}, includeLabelLists_);
    }
    return ModelReply::ok(QJsonObject{{QStringLiteral("id"), threadId}});
}

ModelReply FakeMailbox::attachment(const QString &messageId, const QString &attachmentId) const
{
    const auto it = byId_.constFind(messageId);
    if (it == byId_.cend() || !messages_[std::size_t(*it)].alive)
        return ModelReply::gmailError(404, QStringLiteral("Requested entity was not found."));
    // Puts back the brace that toMessage cut off. Labels and history id are missing from this
    // object, but just the payload is needed.
    const QJsonObject wire = QJsonDocument::fromJson('{' + messages_[std::size_t(*it)].rest).object();
    // The attachment must belong to this message. An id known from another message gives 404, even
    // though its content could be found.
    if (attachmentId.isEmpty() || !partHasAttachment(wire.value(QStringLiteral("payload")).toObject(), attachmentId))
        return ModelReply::gmailError(404, QStringLiteral("Requested entity was not found."));
    // Files uploaded with a draft are kept by id; content for other ids is asked of
    // MessageGenerator. Uploads are not dropped with their draft, so the message made by
    // sendDraft, which has the same attachment ids, can still serve them.
    std::optional<QByteArray> content = uploadedAttachments_.contains(attachmentId)
                                            ? std::optional<QByteArray>(uploadedAttachments_.value(attachmentId))
                                            : MessageGenerator::attachmentContent(attachmentId);
    if (!content)
        return ModelReply::gmailError(404, QStringLiteral("Requested entity was not found."));
    return ModelReply::ok(QJsonObject{{QStringLiteral("size"), qint64(content->size())},
                                      {QStringLiteral("data"), MimeJson::base64Url(*content)}});
}

ModelReply FakeMailbox::createLabel(const QJsonObject &body)
{
    const JsonReader r(body);
    const QString name = r.string(QStringLiteral("name")).trimmed();
    if (name.isEmpty())
        return ModelReply::gmailError(400, QStringLiteral("Invalid label name"));
    // Names are unique without regard to case: with "Work" present, "work" gives 409.
    for (const auto &l : labels_)
        if (l.toObject().value(QStringLiteral("name")).toString().compare(name, Qt::CaseInsensitive) == 0)
            return ModelReply::gmailError(409, QStringLiteral("Label name exists or conflicts"));
    // The number is used up here, before the colour is checked, so a refused colour leaves a gap
    // in the ids.
    QJsonObject label{{QStringLiteral("id"), QStringLiteral("Label_%1").arg(900000 + nextLabel_++)},
                      {QStringLiteral("name"), name},
                      {QStringLiteral("type"), QStringLiteral("user")},
                      {QStringLiteral("messageListVisibility"), QStringLiteral("show")},
                      {QStringLiteral("labelListVisibility"), QStringLiteral("labelShow")}};
    if (const auto colour = r.optionalObjectAt(QStringLiteral("color"))) {
        // Both colours are required, each as "#" and six hexadecimal digits: "#1a2B3c" passes,
        // "#fff" does not.
        static const QRegularExpression hex(QStringLiteral("^#[0-9a-fA-F]{6}$"));
        const QString bg = colour->string(QStringLiteral("backgroundColor"));
        const QString fg = colour->string(QStringLiteral("textColor"));
        if (!hex.match(bg).hasMatch() || !hex.match(fg).hasMatch())
            return ModelReply::gmailError(400, QStringLiteral("Invalid label color"));
        label.insert(QStringLiteral("color"), QJsonObject{{QStringLiteral("backgroundColor"), bg},
                                                          {QStringLiteral("textColor"), fg}});
    }
    labels_.append(label);
    return ModelReply::ok(label);
}

// Removes the label and takes it off the live messages that carry it, with a history entry for
// each of them. Returning from inside the loop matters, because removeAt has shifted the positions
// of the labels that follow.
ModelReply FakeMailbox::deleteLabel(const QString &labelId)
{
    if (kSystemLabels.contains(labelId))
        return ModelReply::gmailError(400, QStringLiteral("Invalid delete request"));
    for (qsizetype i = 0; i < labels_.size(); ++i) {
        if (labels_.at(i).toObject().value(QStringLiteral("id")).toString() != labelId)
            continue;
        labels_.removeAt(i);
        for (auto &m : messages_)
            if (m.alive && m.labels.contains(labelId))
                changeLabels(m, {}, {labelId}, includeLabelLists_);
        return ModelReply::ok(QJsonObject{});
    }
    return ModelReply::gmailError(404, QStringLiteral("Requested entity was not found."));
}

// Checks a draft request and builds the message in two forms: the JSON that clients read, in
// *wire, and the Internet message, in raw_. Returns nothing on success or a text that names the
// problem; "404" is a mark for an unknown thread that the callers turn into a Gmail error. Storing
// the message and recording the change is left to them.
std::optional<QString> FakeMailbox::buildDraftMessage(const JsonReader &r, QJsonObject *wire)
{
    const QStringList to = r.stringList(QStringLiteral("to"));
    const QStringList cc = r.stringList(QStringLiteral("cc"));
    const QStringList bcc = r.stringList(QStringLiteral("bcc"));
    const QString subject = r.string(QStringLiteral("subject"));
    const QString text = r.string(QStringLiteral("body"));
    const bool isHtml = r.boolean(QStringLiteral("isHtml"));
    const auto inReplyTo = r.optionalString(QStringLiteral("inReplyTo"));
    const auto references = r.optionalString(QStringLiteral("references"));
    const auto threadId = r.optionalString(QStringLiteral("threadId"));
    struct Upload {
        QString filename, mimeType;
        std::optional<QByteArray> data; // none: not base64
    };
    const QList<Upload> uploads =
        r.optionalList<Upload>(QStringLiteral("attachments"), [](const JsonReader &a) {
             return Upload{a.string(QStringLiteral("filename")), a.string(QStringLiteral("mimeType")),
                           a.base64String(QStringLiteral("data"))};
         }).value_or(QList<Upload>());
    // The checks come before a time, an id or an attachment number is used, so a refused draft
    // leaves nothing behind in the mailbox. They also make reading *u.data valid further down.
    for (qsizetype i = 0; i < uploads.size(); ++i)
        if (!uploads[i].data)
            return QStringLiteral("attachments[%1].data is not base64").arg(i);
    if (threadId && threadMessageIds(*threadId).isEmpty())
        return QStringLiteral("404");

    // newTime comes first because newMessageId builds the id from the newest time.
    const qint64 time = newTime();
    const QString id = newMessageId();
    QJsonObject bodyPart = MimeJson::textPart(isHtml ? QStringLiteral("text/html") : QStringLiteral("text/plain"),
                                              text.toUtf8(), QStringLiteral("UTF-8"),
                                              QStringLiteral("quoted-printable"));
    // Without attachments the text part is itself the root. With them, it becomes the first part
    // of a multipart/mixed root.
    QJsonObject root = bodyPart;
    if (!uploads.isEmpty()) {
        QList<QJsonObject> parts{bodyPart};
        for (const auto &u : uploads) {
            // Attachments get new ids on every build, so updating a draft with the same file gives
            // that file a new id.
            const QString attachmentId = QStringLiteral("FCatt%1").arg(nextAttachment_++);
            uploadedAttachments_.insert(attachmentId, *u.data);
            parts.append(MimeJson::attachmentPart(u.mimeType, u.filename, attachmentId, u.data->size(),
                                                  QStringLiteral("attachment"), QString()));
        }
        root = MimeJson::multipart(QStringLiteral("mixed"), parts, QStringLiteral("fc%1").arg(id));
    }
    QJsonArray headers;
    headers.append(MimeJson::header(QStringLiteral("MIME-Version"), QStringLiteral("1.0")));
    headers.append(MimeJson::header(QStringLiteral("Date"), MimeJson::rfc2822Date(time, 0)));
    if (references)
        headers.append(MimeJson::header(QStringLiteral("References"), *references));
    if (inReplyTo)
        headers.append(MimeJson::header(QStringLiteral("In-Reply-To"), *inReplyTo));
    headers.append(MimeJson::header(QStringLiteral("Message-ID"),
                                    QStringLiteral("<draft-%1@mail.gmail.example.com>").arg(id)));
    headers.append(MimeJson::header(QStringLiteral("Subject"), subject));
    headers.append(MimeJson::header(QStringLiteral("From"), name() + QStringLiteral(" <") + emailAddress() + u'>'));
    if (!to.isEmpty())
        headers.append(MimeJson::header(QStringLiteral("To"), to.join(QStringLiteral(", "))));
    if (!cc.isEmpty())
        headers.append(MimeJson::header(QStringLiteral("Cc"), cc.join(QStringLiteral(", "))));
    if (!bcc.isEmpty())
        headers.append(MimeJson::header(QStringLiteral("Bcc"), bcc.join(QStringLiteral(", "))));
    // The root part already has headers of its own. They are added after the message headers, as
    // the insert below replaces the whole list.
    for (const auto &h : root.value(QStringLiteral("headers")).toArray())
        headers.append(h);
    root.insert(QStringLiteral("headers"), headers);
    MimeJson::numberParts(root);

    // The backend writes the draft for Gmail as an Internet message.
    MimeMessage::Draft mime;
    mime.from = name() + QStringLiteral(" <") + emailAddress() + u'>';
    mime.to = to;
    mime.cc = cc;
    mime.bcc = bcc;
    mime.subject = subject;
    mime.body = text;
    mime.isHtml = isHtml;
    mime.inReplyTo = inReplyTo;
    mime.references = references;
    // Message-ID and Date are the same in both forms, so the JSON and the Internet message
    // describe one message.
    mime.messageId = MimeJson::headerOf(root, QStringLiteral("Message-ID"));
    mime.date = MimeJson::rfc2822Date(time, 0);
    for (const auto &u : std::as_const(uploads))
        mime.attachments.append(MimeMessage::Attachment{u.filename, u.mimeType, *u.data});
    // Kept under the message id, not the draft id. removeMessage drops it, and sendDraft carries
    // it over to the sent message.
    raw_.insert(id, MimeMessage::build(mime, QStringLiteral("=_fc%1").arg(id)));

    *wire = QJsonObject{
        {QStringLiteral("id"), id},
        {QStringLiteral("threadId"), threadId.value_or(id)},
        {QStringLiteral("labelIds"), QJsonArray{QStringLiteral("DRAFT")}},
        {QStringLiteral("snippet"), MimeJson::snippet(text)},
        {QStringLiteral("historyId"), QString::number(historyId_)},
        {QStringLiteral("internalDate"), QString::number(time)},
        {QStringLiteral("sizeEstimate"), MimeJson::estimateSize(root)},
        {QStringLiteral("payload"), root},
    };
    return std::nullopt;
}

ModelReply FakeMailbox::createDraft(const QJsonObject &body)
{
    return createDraft(JsonReader(body));
}

// Builds, stores, then records. store assigns the draft id that goes into the reply, as the new
// message has the DRAFT label.
ModelReply FakeMailbox::createDraft(const JsonReader &body)
{
    QJsonObject wire;
    if (const auto problem = buildDraftMessage(body, &wire)) {
        if (*problem == QLatin1String("404"))
            return ModelReply::gmailError(404, QStringLiteral("Requested entity was not found."));
        return ModelReply::error(400, QStringLiteral("invalid_request"), *problem);
    }
    Message &m = store(wire);
    record(ChangeKind::Added, m, {}, includeLabelLists_);
    // The wire object held the id from before this change; now the message gets the id of its own
    // history entry.
    m.historyId = historyId_;
    return ModelReply::ok(QJsonObject{{QStringLiteral("id"), m.draftId},
                                      {QStringLiteral("messageId"), m.id},
                                      {QStringLiteral("threadId"), m.threadId}});
}

ModelReply FakeMailbox::updateDraft(const QString &draftId, const QJsonObject &body)
{
    return updateDraft(draftId, JsonReader(body));
}

// Replaces the draft's message while its draft id stays the same. In the history this shows as a
// Deleted entry for the old message and an Added one for the new, so clients must expect the
// message id to change.
ModelReply FakeMailbox::updateDraft(const QString &draftId, const JsonReader &body)
{
    const auto it = drafts_.constFind(draftId);
    if (it == drafts_.cend())
        return ModelReply::gmailError(404, QStringLiteral("Requested entity was not found."));
    // Copied because removeMessage erases the entry that the iterator points to.
    const qsizetype oldIndex = *it;
    QJsonObject wire;
    if (const auto problem = buildDraftMessage(body, &wire)) {
        if (*problem == QLatin1String("404"))
            return ModelReply::gmailError(404, QStringLiteral("Requested entity was not found."));
        return ModelReply::error(400, QStringLiteral("invalid_request"), *problem);
    }
    // An updated draft keeps its thread and gets a new message.
    if (!body.has(QStringLiteral("threadId")))
        wire.insert(QStringLiteral("threadId"), messages_[std::size_t(oldIndex)].threadId);
    // Done after the new message was built without a problem, so a refused update keeps the old
    // draft. It also lets a draft that is alone in its thread name that thread, which must have a
    // live message when it is checked.
    removeMessage(messages_[std::size_t(oldIndex)]);
    Message &m = store(wire);
    // store gave the message a new draft id. That entry is taken out, and the message goes under
    // the old id, at the last slot, where store has just put it.
    drafts_.remove(m.draftId);
    m.draftId = draftId;
    drafts_.insert(draftId, qsizetype(messages_.size()) - 1);
    record(ChangeKind::Added, m, {}, includeLabelLists_);
    m.historyId = historyId_;
    return ModelReply::ok(QJsonObject{{QStringLiteral("id"), draftId},
                                      {QStringLiteral("messageId"), m.id},
                                      {QStringLiteral("threadId"), m.threadId}});
}

// Deletes the message for good instead of moving it to the trash. Success is 204 with an empty
// body.
ModelReply FakeMailbox::deleteDraft(const QString &draftId)
{
    const auto it = drafts_.constFind(draftId);
    if (it == drafts_.cend())
        return ModelReply::gmailError(404, QStringLiteral("Requested entity was not found."));
    removeMessage(messages_[std::size_t(*it)]);
    return {204, QByteArray()};
}

ModelReply FakeMailbox::draftByMessage(const QString &messageId) const
{
    const auto it = byId_.constFind(messageId);
    if (it == byId_.cend() || messages_[std::size_t(*it)].draftId.isEmpty())
        return ModelReply::gmailError(404, QStringLiteral("Requested entity was not found."));
    return ModelReply::ok(QJsonObject{{QStringLiteral("draftId"), messages_[std::size_t(*it)].draftId}});
}

// Deletes the draft and stores a new message with a new id in the same thread, so the history has
// a Deleted and an Added entry. Headers, including the draft's Date and Message-ID, carry over
// unchanged.
ModelReply FakeMailbox::sendDraft(const QString &draftId)
{
    const auto it = drafts_.constFind(draftId);
    if (it == drafts_.cend())
        return ModelReply::gmailError(404, QStringLiteral("Requested entity was not found."));
    Message &draft = messages_[std::size_t(*it)];
    QJsonObject wire = QJsonDocument::fromJson('{' + draft.rest).object();
    const QJsonObject payload = wire.value(QStringLiteral("payload")).toObject();
    // Bcc counts too, so a draft with just hidden recipients can be sent. With no recipient at all
    // the reply is 400 and the draft stays.
    const QStringList recipients = addressesIn(MimeJson::headerOf(payload, QStringLiteral("To")))
                                   + addressesIn(MimeJson::headerOf(payload, QStringLiteral("Cc")))
                                   + addressesIn(MimeJson::headerOf(payload, QStringLiteral("Bcc")));
    if (recipients.isEmpty())
        return ModelReply::gmailError(400, QStringLiteral("Invalid To header"));
    // Both are copied before the draft goes: removeMessage drops the raw text, and the store below
    // may move the elements of messages_, after which "draft" must not be used.
    const QString threadId = draft.threadId;
    const QByteArray raw = raw_.value(draft.id);
    removeMessage(draft);

    const qint64 time = newTime();
    const QString id = newMessageId();
    wire.insert(QStringLiteral("id"), id);
    wire.insert(QStringLiteral("threadId"), threadId);
    wire.insert(QStringLiteral("internalDate"), QString::number(time));
    // The labels are set anew, without DRAFT, so store assigns no draft id. Mail to the account's
    // own address also arrives, and gets INBOX and UNREAD on the same message.
    QStringList labels{QStringLiteral("SENT")};
    if (recipients.contains(emailAddress().toLower()))
        labels << QStringLiteral("INBOX") << QStringLiteral("UNREAD");
    wire.insert(QStringLiteral("labelIds"), QJsonArray::fromStringList(labels));
    Message &sent = store(wire);
    record(ChangeKind::Added, sent, {}, includeLabelLists_);
    sent.historyId = historyId_;
    sentIds_.append(id);
    // Drafts that buildDraftMessage did not make have no Internet message, and then none is kept
    // for the sent one.
    if (!raw.isEmpty())
        raw_.insert(id, raw);
    return ModelReply::ok(QJsonObject{{QStringLiteral("id"), id}, {QStringLiteral("threadId"), threadId}});
}

// ---------------------------------------------------------------------------
// Changes for tests

QString FakeMailbox::addMessage(QJsonObject wire, bool includeLabelList)
{
    // A missing id or one already in use, also by a deleted message, is replaced. Callers should
    // use the returned id, not the one they passed in.
    if (!wire.value(QStringLiteral("id")).isString() || byId_.contains(wire.value(QStringLiteral("id")).toString()))
        wire.insert(QStringLiteral("id"), newMessageId());
    // A message without a thread starts one under its own id, so this must follow the choice of
    // the id.
    if (!wire.value(QStringLiteral("threadId")).isString())
        wire.insert(QStringLiteral("threadId"), wire.value(QStringLiteral("id")));
    Message &m = store(wire);
    record(ChangeKind::Added, m, {}, includeLabelList);
    m.historyId = historyId_;
    return m.id;
}

// Adds messages one after another, each with a later time. With replyTo set they form a chain: for
// a count of 3 and message A, the first answers A, the second answers the first and the third
// answers the second.
QStringList FakeMailbox::addIncoming(int count, const QStringList &labels, const QString &replyTo,
                                     bool includeLabelList)
{
    QStringList ids;
    for (int i = 0; i < count; ++i) {
        QJsonObject previous;
        if (!replyTo.isEmpty())
            previous = messageJson(ids.isEmpty() ? replyTo : ids.last());
        QJsonObject wire = generator_->incoming(serial_++, newTime(), labels, previous);
        ids << addMessage(std::move(wire), includeLabelList);
    }
    return ids;
}

// Label ids are not checked here, unlike in modifyThread. Returns true for a live message even if
// its labels did not change.
bool FakeMailbox::modifyMessage(const QString &id, const QStringList &add, const QStringList &remove,
                                bool includeLabelList)
{
    const auto it = byId_.constFind(id);
    if (it == byId_.cend() || !messages_[std::size_t(*it)].alive)
        return false;
    changeLabels(messages_[std::size_t(*it)], add, remove, includeLabelList);
    return true;
}

bool FakeMailbox::deleteMessage(const QString &id)
{
    const auto it = byId_.constFind(id);
    if (it == byId_.cend() || !messages_[std::size_t(*it)].alive)
        return false;
    removeMessage(messages_[std::size_t(*it)]);
    return true;
}

// ---------------------------------------------------------------------------
// Reading state

const FakeMailbox::Message *FakeMailbox::message(const QString &id) const
{
    // Finds deleted messages too, so callers that care must check alive. The pointer holds until
    // the next message is stored.
    const auto it = byId_.constFind(id);
    return it == byId_.cend() ? nullptr : &messages_[std::size_t(*it)];
}

QJsonObject FakeMailbox::messageJson(const QString &id) const
{
    const Message *m = message(id);
    if (!m)
        return {};
    // Parses the same text that batch sends, so tests see the message as a client would. Deleted
    // messages are included; an unknown id gives an empty object.
    return QJsonDocument::fromJson(serialise(*m)).object();
}

QStringList FakeMailbox::messageIds(bool includeDeleted) const
{
    // In the order of storing, not by date as in listMessages.
    QStringList out;
    for (const auto &m : messages_)
        if (m.alive || includeDeleted)
            out << m.id;
    return out;
}

QStringList FakeMailbox::threadMessageIds(const QString &threadId) const
{
    // Live messages in the order they were stored. An unknown thread gives an empty list, which
    // callers treat as not found.
    QStringList out;
    for (qsizetype index : byThread_.value(threadId))
        if (messages_[std::size_t(index)].alive)
            out << messages_[std::size_t(index)].id;
    return out;
}

QStringList FakeMailbox::draftIds() const
{
    QStringList out = drafts_.keys();
    // Draft ids from store have the same length, so sorting them as text also sorts them by
    // number.
    out.sort();
    return out;
}

QString FakeMailbox::draftMessageId(const QString &draftId) const
{
    const auto it = drafts_.constFind(draftId);
    return it == drafts_.cend() ? QString() : messages_[std::size_t(*it)].id;
}

QList<FakeMailbox::HistoryEntry> FakeMailbox::historySince(quint64 id) const
{
    // Compares ids as history() does, but without pages or the 404 for an old start: entries that
    // have expired are simply absent.
    QList<HistoryEntry> out;
    for (const auto &e : history_)
        if (e.id > id)
            out << e;
    return out;
}

QStringList FakeMailbox::userLabelIds() const
{
    QStringList out;
    for (const auto &l : labels_)
        if (l.toObject().value(QStringLiteral("type")).toString() == QLatin1String("user"))
            out << l.toObject().value(QStringLiteral("id")).toString();
    return out;
}

QList<QJsonObject> FakeMailbox::sentMessages() const
{
    // In the order of sending. Sent messages deleted later are still listed, because messageJson
    // does not look at alive.
    QList<QJsonObject> out;
    for (const QString &id : sentIds_)
        out << messageJson(id);
    return out;
}
