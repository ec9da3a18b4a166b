/*
 * Imitates the mail backend over local HTTP and a push socket, on a thread of its own. A request
 * passes through handle(), which logs it and picks a fault, then answer(), then dispatch(), which
 * checks session and body and runs the route's handler on the account's mailbox. Tests steer it
 * through the public methods, other processes through the "_control" paths. mutex_ guards the
 * state both sides use, while the list of sockets belongs to the server thread and is reached
 * through runOnServer(). Frames go out after mutex_ has been released.
 */
#include "FakeCloud.h"

#include "FakeAssistants.h"
#include "FakeHttpServer.h"
#include "FakeVoiceReply.h"
#include "MessageGenerator.h"
#include "runtime/Clock.h"
#include "runtime/StrictJson.h"
#include "runtime/Tasks.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QPointer>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QThread>
#include <QTimer>
#include <QUrlQuery>
#include <QWebSocket>

namespace {

// The result is URL-safe and unpadded, so it can stand in a query or a header as it is. 32 bytes
// give 43 characters, 24 give 32.
QString randomToken(int bytes)
{
    QByteArray raw(bytes, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(raw.data()), bytes / 4);
    return QString::fromLatin1(raw.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QByteArray compact(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// The text before the quoted history of a reply, or nothing when the body
// quotes nothing (or is nothing but quote).
std::optional<QString> trimQuotedHtml(const QString &html)
{
    // The earliest marker of either kind wins, wherever the other one stands, since all that
    // follows the first quote is history.
    qsizetype cut = -1;
    for (const char *marker : {"<div class=\"gmail_quote\"", "<blockquote"}) {
        const qsizetype at = html.indexOf(QLatin1String(marker), 0, Qt::CaseInsensitive);
        if (at >= 0 && (cut < 0 || at < cut))
            cut = at;
    }
    if (cut < 0)
        return std::nullopt;
    QString own = html.left(cut);
    // Strips the blank lines that mail programs put before a quote: "Thanks<br><br>" followed by a
    // quote gives "Thanks". A break tag is four characters, the other endings one.
    while (own.endsWith(QLatin1String("<br>")) || own.endsWith(u' ') || own.endsWith(u'\n'))
        own.chop(own.endsWith(QLatin1String("<br>")) ? 4 : 1);
    if (own.trimmed().isEmpty())
        return std::nullopt;
    return own;
}

std::optional<QString> trimQuotedPlain(const QString &plain)
{
    // The trailing blank match lets a line still match when it keeps its carriage return after the
    // split at line feeds.
    static const QRegularExpression attribution(QStringLiteral("^On .+ wrote:\\s*$"));
    const QStringList lines = plain.split(u'\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (!lines[i].startsWith(u'>') && !attribution.match(lines[i]).hasMatch())
            continue;
        // Everything from the first quoted or attribution line on is dropped, including text the
        // writer put below the quote. A quote at the very top leaves nothing and reports no
        // result.
        const QString own = lines.mid(0, i).join(u'\n').trimmed();
        if (own.isEmpty())
            return std::nullopt;
        return own;
    }
    return std::nullopt;
}

Q_LOGGING_CATEGORY(fakeCloudLog, "fakecloud")

QCoro::Task<void> waitThen(Clock *clock, double seconds, std::function<void()> then)
{
    // The callback is a by-value parameter, so the coroutine's own frame keeps it alive while the
    // sleep is pending.
    co_await clock->sleep(seconds, {});
    then();
}

} // namespace

// Names compare without regard to case, the first of several equal headers wins, and a missing one
// gives an empty array.
QByteArray FakeCloud::RecordedRequest::header(const QByteArray &name) const
{
    for (const auto &h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    return {};
}

// One REST route: method, path template ("{}" segments take an identifier)
// and what it does. Routes marked `body` take a JSON object.
struct FakeCloud::Route {
    QString method;
    QString name; // the template, e.g. "api/gmail/drafts/{id}/send"
    QStringList segments;
    // When false, the handler is given the primary account, whoever sent the request.
    bool auth = true;
    bool body = false;
    std::function<ModelReply(FakeCloud &, User &, const HttpRequest &, const QStringList &, const QJsonObject &)> run;
    // Called instead of `run` with the body as parsed, for bodies too large
    // to copy into a document (a draft with its attachments).
    std::function<ModelReply(FakeCloud &, User &, const QStringList &, const JsonReader &)> read;
    // A route whose answer is streamed: called instead of `run` once the
    // session and the body have been checked.
    bool streamed = false;
};

// A request caught by a fault with `hold` set. It carries copies of all that answer() needs,
// because the call that received it returned long ago. Nothing has been done to the mailbox yet.
struct FakeCloud::Held {
    HttpRequest request;
    // Points into routes_, which is filled in the constructor and left unchanged afterwards. Null
    // for control requests.
    const Route *route = nullptr;
    QStringList args;
    std::shared_ptr<HttpReply> reply;
    // Position in log_, where the status is filled in once the request is answered.
    int logIndex = -1;
    Fault fault;
    QString routeName;
};

FakeCloud::FakeCloud() : FakeCloud(Options()) {}

// Fills gaps in the options, creates the primary account, registers the routes and wires up the
// server. It does not listen yet; that is left to start(). Later accounts come from addUser().
FakeCloud::FakeCloud(Options options) : options_(std::move(options))
{
    if (!options_.nowMs)
        options_.nowMs = [] { return QDateTime::currentMSecsSinceEpoch(); };
    token_ = options_.token.isEmpty() ? randomToken(32) : options_.token;
    userId_ = options_.userId.isEmpty() ? QStringLiteral("user-%1").arg(options_.seed) : options_.userId;
    controlToken_ = options_.controlToken.isEmpty() ? randomToken(24) : options_.controlToken;
    auto first = std::make_shared<User>();
    first->userId = userId_;
    first->mailbox = std::make_unique<FakeMailbox>(options_.seed, options_.messages, userId_, options_.nowMs);
    users_.append(first);
    // The empty device id keeps this session out of the per-device clean-up in
    // api/sessions/release.
    tokens_.insert(token_, TokenInfo{userId_, QString()});
    // Times in the request log and the frame log are seconds since this point, so the two can be
    // put in order.
    clock_.start();

    using R = ModelReply;
    // Appends a route and leaves `read` and `streamed` at their defaults. A route that needs
    // either sets it through routes_.back() directly after its own add().
    auto add = [this](QString method, QString name, bool auth, bool body,
                      std::function<ModelReply(FakeCloud &, User &, const HttpRequest &, const QStringList &,
                                               const QJsonObject &)> run) {
        Route r;
        r.method = std::move(method);
        r.segments = name.split(u'/');
        r.name = std::move(name);
        r.auth = auth;
        r.body = body;
        r.run = std::move(run);
        routes_.push_back(std::move(r));
    };
    const QString get = QStringLiteral("GET"), post = QStringLiteral("POST"), put = QStringLiteral("PUT"),
                  del = QStringLiteral("DELETE");

    // Stands for the whole sign-in page: it checks the parameters and goes straight to the
    // callback. The reply's body holds the target address, which answer() moves into the Location
    // header because the status is 302.
    add(get, QStringLiteral("auth/google"), false, false, [](FakeCloud &c, User &, const HttpRequest &rq, auto &, auto &) {
        const QUrlQuery query(QString::fromUtf8(rq.query));
        const QString challenge = query.queryItemValue(QStringLiteral("code_challenge"), QUrl::FullyDecoded);
        for (const char *item : {"clientOrigin", "deviceId", "deviceName", "code_challenge", "code_challenge_method"})
            if (!query.hasQueryItem(QLatin1String(item)))
                return R::error(400, QStringLiteral("invalid_request"), QStringLiteral("Missing ") + QLatin1String(item));
        // 43 is the length of a SHA-256 digest of 32 bytes in base64 without padding, so any other
        // length cannot match a verifier later.
        if (query.queryItemValue(QStringLiteral("code_challenge_method")) != QLatin1String("S256") || challenge.size() != 43)
            return R::error(400, QStringLiteral("invalid_request"), QStringLiteral("Unsupported code challenge."));
        QString location;
        // Refuses one sign-in and resets itself. The parameter checks come first, so a malformed
        // request does not use it up.
        if (c.signInFails_) {
            c.signInFails_ = false;
            location = QStringLiteral("quernhold://auth/callback?error=access_denied");
        } else {
            const QString code = randomToken(18);
            const QString account = c.nextSignInUser_.isEmpty() ? c.userId_ : c.nextSignInUser_;
            // Keeps the challenge with the code so that the exchange can check it, along with the
            // account and device the session will belong to.
            c.signInCodes_.insert(code, SignIn{challenge, account,
                                               query.queryItemValue(QStringLiteral("deviceId"), QUrl::FullyDecoded), false});
            location = QStringLiteral("quernhold://auth/callback?code=") + code;
        }
        // The page hands the caller's state back unchanged.
        if (query.hasQueryItem(QStringLiteral("state")))
            location += QStringLiteral("&state=")
                + QString::fromLatin1(QUrl::toPercentEncoding(
                    query.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded)));
        return R{302, location.toUtf8()};
    });
    // Trades a code for a session. The code is bound to whoever started the sign-in: only the
    // holder of the verifier behind the stored challenge can redeem it.
    add(post, QStringLiteral("auth/exchange"), false, true, [](FakeCloud &c, User &, const HttpRequest &, auto &, auto &b) {
        const JsonReader r(b);
        const QString code = r.string(QStringLiteral("code"));
        const QString verifier = r.string(QStringLiteral("code_verifier"));
        auto it = c.signInCodes_.find(code);
        if (it == c.signInCodes_.end() || it->used)
            return R::error(400, QStringLiteral("invalid_grant"), QStringLiteral("Unknown or used code."));
        // Repeats what the client did to form its challenge: SHA-256 of the verifier, then
        // URL-safe base64 without padding. Padding would add a character and the comparison could
        // never succeed.
        const QByteArray digest = QCryptographicHash::hash(verifier.toUtf8(), QCryptographicHash::Sha256);
        const QString expected = QString::fromLatin1(
            digest.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
        if (expected != it->challenge)
            return R::error(400, QStringLiteral("invalid_grant"), QStringLiteral("The code verifier does not match."));
        // Marked only after the verifier matched, so an attempt with a wrong one leaves the code
        // usable. A second successful use is refused above.
        it->used = true;
        const QString token = randomToken(32);
        c.tokens_.insert(token, TokenInfo{it->userId, it->deviceId});
        return R::ok(QJsonObject{{QStringLiteral("session"), token}, {QStringLiteral("userId"), it->userId}});
    });

    add(post, QStringLiteral("api/gmail/sync/labels"), true, false,
        [](FakeCloud &, User &u, auto &, auto &, auto &) { return u.mailbox->labels(); });
    add(post, QStringLiteral("api/gmail/sync/profile"), true, false,
        [](FakeCloud &, User &u, auto &, auto &, auto &) { return u.mailbox->profile(); });
    add(post, QStringLiteral("api/gmail/sync/messages/list"), true, true,
        [](FakeCloud &, User &u, auto &, auto &, auto &b) { return u.mailbox->listMessages(b); });
    add(post, QStringLiteral("api/gmail/sync/messages/batch"), true, true,
        [](FakeCloud &, User &u, auto &, auto &, auto &b) { return u.mailbox->batch(b); });
    add(post, QStringLiteral("api/gmail/sync/history"), true, true,
        [](FakeCloud &, User &u, auto &, auto &, auto &b) { return u.mailbox->history(b); });
    add(post, QStringLiteral("api/watch/start"), true, false, [](FakeCloud &c, User &u, auto &, auto &, auto &) {
        ++u.watchStarts;
        // Both numbers travel as strings. The expiry lies seven days ahead, 604,800,000 ms; the LL
        // suffix keeps the product in 64 bits.
        return R::ok(QJsonObject{
            {QStringLiteral("historyId"), QString::number(u.mailbox->historyId())},
            {QStringLiteral("expiration"), QString::number(c.options_.nowMs() + 7LL * 24 * 3600 * 1000)}});
    });
    // a[0] is the path segment that stood in for "{id}", already percent-decoded by handle().
    add(post, QStringLiteral("api/gmail/threads/{id}/modify"), true, true,
        [](FakeCloud &, User &u, auto &, auto &a, auto &b) { return u.mailbox->modifyThread(a[0], b); });
    add(post, QStringLiteral("api/gmail/threads/{id}/trash"), true, false,
        [](FakeCloud &, User &u, auto &, auto &a, auto &) { return u.mailbox->trashThread(a[0], true); });
    add(post, QStringLiteral("api/gmail/threads/{id}/untrash"), true, false,
        [](FakeCloud &, User &u, auto &, auto &a, auto &) { return u.mailbox->trashThread(a[0], false); });
    add(get, QStringLiteral("api/gmail/messages/{id}/attachments"), true, false,
        [](FakeCloud &, User &u, const HttpRequest &rq, auto &a, auto &) {
            // The attachment id comes in the query and not in the path, so it is checked here and
            // not by the route match.
            const QUrlQuery query(QString::fromUtf8(rq.query));
            if (!query.hasQueryItem(QStringLiteral("attachmentId")))
                return R::error(400, QStringLiteral("invalid_request"), QStringLiteral("Missing attachmentId."));
            return u.mailbox->attachment(a[0], query.queryItemValue(QStringLiteral("attachmentId"), QUrl::FullyDecoded));
        });
    add(post, QStringLiteral("api/gmail/labels"), true, true,
        [](FakeCloud &, User &u, auto &, auto &, auto &b) { return u.mailbox->createLabel(b); });
    add(del, QStringLiteral("api/gmail/labels/{id}"), true, false,
        [](FakeCloud &, User &u, auto &, auto &a, auto &) { return u.mailbox->deleteLabel(a[0]); });
    // Has no `run`; the next line gives it `read` instead, which hands the parsed body over
    // without first making a document of it. The two lines must stay together, since back() means
    // the route just added.
    add(post, QStringLiteral("api/gmail/drafts"), true, true, nullptr);
    routes_.back().read = [](FakeCloud &, User &u, auto &, auto &b) { return u.mailbox->createDraft(b); };
    add(get, QStringLiteral("api/gmail/drafts/by-message/{id}"), true, false,
        [](FakeCloud &, User &u, auto &, auto &a, auto &) { return u.mailbox->draftByMessage(a[0]); });
    add(put, QStringLiteral("api/gmail/drafts/{id}"), true, true, nullptr);
    routes_.back().read = [](FakeCloud &, User &u, auto &a, auto &b) { return u.mailbox->updateDraft(a[0], b); };
    add(del, QStringLiteral("api/gmail/drafts/{id}"), true, false,
        [](FakeCloud &, User &u, auto &, auto &a, auto &) { return u.mailbox->deleteDraft(a[0]); });
    add(post, QStringLiteral("api/gmail/drafts/{id}/send"), true, false,
        [](FakeCloud &, User &u, auto &, auto &a, auto &) { return u.mailbox->sendDraft(a[0]); });

    // Books a draft for sending, with one entry per draft: a second booking replaces the first,
    // whatever its status.
    add(post, QStringLiteral("api/scheduled"), true, true, [](FakeCloud &c, User &u, auto &, auto &, auto &b) {
        const JsonReader r(b);
        const QString draftId = r.string(QStringLiteral("draftId"));
        const qint64 sendAt = r.integer(QStringLiteral("sendAt"));
        if (!u.mailbox->hasDraft(draftId))
            return R::error(404, QStringLiteral("not_found"), QStringLiteral("Draft not found."));
        const QJsonObject entry{{QStringLiteral("draftId"), draftId},
                                {QStringLiteral("sendAt"), double(sendAt)},
                                {QStringLiteral("status"), QStringLiteral("pending")}};
        // The timer cannot run before the entry is stored, even for a time in the past, because
        // this handler occupies the server thread. A timer left from an earlier booking finds
        // another sendAt in the entry and does nothing.
        c.scheduleFiring(u, QStringLiteral("send"), draftId, double(sendAt));
        for (qsizetype i = 0; i < u.scheduled.size(); ++i)
            if (u.scheduled[i].value(QStringLiteral("draftId")).toString() == draftId) {
                u.scheduled[i] = entry;
                return R::ok(entry);
            }
        u.scheduled.append(entry);
        return R::ok(entry);
    });
    add(get, QStringLiteral("api/scheduled"), true, false, [](FakeCloud &, User &u, auto &, auto &, auto &) {
        QJsonArray list;
        for (const auto &s : std::as_const(u.scheduled))
            list.append(s);
        return R::ok(QJsonObject{{QStringLiteral("scheduled"), list}});
    });
    add(del, QStringLiteral("api/scheduled/{id}"), true, false, [](FakeCloud &, User &u, auto &, auto &a, auto &) {
        // Only a pending entry can be withdrawn. One that was sent or has failed stays in the list
        // and the answer is 404.
        for (qsizetype i = 0; i < u.scheduled.size(); ++i)
            if (u.scheduled[i].value(QStringLiteral("draftId")).toString() == a[0]
                && u.scheduled[i].value(QStringLiteral("status")).toString() == QLatin1String("pending")) {
                u.scheduled.removeAt(i);
                return R::ok(QJsonObject{});
            }
        return R::error(404, QStringLiteral("not_found"), QStringLiteral("No scheduled send for this draft."));
    });

    // Merges the given reminders into the stored ones by thread; those not mentioned stay as they
    // are.
    add(put, QStringLiteral("api/reminders"), true, true, [](FakeCloud &c, User &u, auto &, auto &, auto &b) {
        const JsonReader r(b);
        const QJsonArray list = r.array(QStringLiteral("reminders"));
        // All entries are read before any is stored, so a malformed one refuses the request and
        // changes nothing.
        QList<QJsonObject> incoming;
        for (qsizetype i = 0; i < list.size(); ++i) {
            const JsonReader e(list.at(i), QStringLiteral("reminders[%1]").arg(i));
            QJsonObject reminder{{QStringLiteral("threadId"), e.string(QStringLiteral("threadId"))},
                                 {QStringLiteral("kind"), e.string(QStringLiteral("kind"))},
                                 {QStringLiteral("remindAt"), e.number(QStringLiteral("remindAt"))},
                                 {QStringLiteral("createdAt"), e.number(QStringLiteral("createdAt"))}};
            if (const auto fired = e.optionalNumber(QStringLiteral("firedAt")))
                reminder.insert(QStringLiteral("firedAt"), *fired);
            incoming.append(reminder);
        }
        for (const auto &reminder : incoming) {
            const QString thread = reminder.value(QStringLiteral("threadId")).toString();
            bool replaced = false;
            for (auto &existing : u.reminders)
                if (existing.value(QStringLiteral("threadId")).toString() == thread) {
                    existing = reminder;
                    replaced = true;
                }
            if (!replaced)
                u.reminders.append(reminder);
            // A reminder that arrives with firedAt has already gone off and needs no timer.
            if (!reminder.contains(QStringLiteral("firedAt")))
                c.scheduleFiring(u, QStringLiteral("reminder"), thread, reminder.value(QStringLiteral("remindAt")).toDouble());
        }
        return R::ok(QJsonObject{});
    });
    add(get, QStringLiteral("api/reminders"), true, false, [](FakeCloud &, User &u, auto &, auto &, auto &) {
        QJsonArray list;
        for (const auto &r : std::as_const(u.reminders))
            list.append(r);
        return R::ok(QJsonObject{{QStringLiteral("reminders"), list}});
    });
    add(post, QStringLiteral("api/reminders/cancel"), true, true, [](FakeCloud &, User &u, auto &, auto &, auto &b) {
        const QStringList threads = JsonReader(b).stringList(QStringLiteral("threadIds"));
        // Ids without a reminder are ignored and the answer is still a success. A timer of a
        // cancelled reminder finds no entry and does nothing.
        u.reminders.removeIf([&](const QJsonObject &r) {
            return threads.contains(r.value(QStringLiteral("threadId")).toString());
        });
        return R::ok(QJsonObject{});
    });

    add(post, QStringLiteral("api/quotes/trim"), true, true, [](FakeCloud &, User &, auto &, auto &, auto &b) {
        const QJsonArray list = JsonReader(b).array(QStringLiteral("messages"));
        QJsonObject results;
        for (qsizetype i = 0; i < list.size(); ++i) {
            const JsonReader m(list.at(i), QStringLiteral("messages[%1]").arg(i));
            const QString id = m.string(QStringLiteral("id"));
            const auto html = m.optionalString(QStringLiteral("html"));
            const auto plain = m.optionalString(QStringLiteral("plain"));
            // HTML takes precedence: when it is present the plain text is not tried, even if the
            // HTML holds no quote. A null result tells the client that there was nothing to trim.
            const std::optional<QString> trimmed = html ? trimQuotedHtml(*html)
                                                   : plain ? trimQuotedPlain(*plain)
                                                           : std::nullopt;
            results.insert(id, trimmed ? QJsonValue(*trimmed) : QJsonValue(QJsonValue::Null));
        }
        return R::ok(QJsonObject{{QStringLiteral("results"), results}});
    });
    // The assistants' services answer from the request alone, so that a
    // wrong request shows as a wrong answer.
    add(post, QStringLiteral("api/kestrova/v1/systemone"), true, true, [](FakeCloud &, User &, auto &, auto &, auto &b) {
        return classifierAnswer(b);
    });
    add(post, QStringLiteral("api/labels/suggest"), true, true, [](FakeCloud &, User &, auto &, auto &, auto &b) {
        return labelSuggestions(b);
    });
    add(post, QStringLiteral("api/auto-drafts/reply"), true, true, [](FakeCloud &, User &, auto &, auto &, auto &b) {
        return draftedReply(b);
    });
    add(get, QStringLiteral("api/user/profile"), true, false, [](FakeCloud &, User &u, auto &, auto &, auto &) {
        QJsonObject profile{{QStringLiteral("id"), u.userId},
                            {QStringLiteral("email"), u.mailbox->emailAddress()},
                            {QStringLiteral("name"), u.mailbox->name()},
                            {QStringLiteral("avatarUrl"), QStringLiteral("https://avatars.example.com/") + u.userId
                                                              + QStringLiteral(".png")}};
        // The field is absent, not null, for an account that has not been through onboarding.
        if (u.onboarded)
            profile.insert(QStringLiteral("onboardedAt"), QStringLiteral("2026-01-05T10:00:00.000Z"));
        return R::ok(profile);
    });
    add(post, QStringLiteral("api/profile/enrich"), true, true, [](FakeCloud &, User &, auto &, auto &, auto &b) {
        const QString url = JsonReader(b).string(QStringLiteral("linkedinUrl"));
        if (!url.contains(QLatin1String("linkedin")))
            return R::ok(QJsonObject{});
        return R::ok(QJsonObject{{QStringLiteral("bio"), QStringLiteral("Builds tools for small teams.")},
                                 {QStringLiteral("jobTitle"), QStringLiteral("Product Manager")},
                                 {QStringLiteral("companyName"), QStringLiteral("Contoso")},
                                 {QStringLiteral("companyDescription"),
                                  QStringLiteral("Contoso makes planning software.")}});
    });
    // Ends this device's sessions of the accounts that are not kept.
    add(post, QStringLiteral("api/sessions/release"), true, true,
        [](FakeCloud &c, User &u, const HttpRequest &rq, auto &, auto &b) {
            // Keeps the last request for lastReleasedSessions(), whether or not it ends any
            // session.
            const QStringList keep = JsonReader(b).stringList(QStringLiteral("keepUserIds"));
            u.releasedSessions = QJsonObject{{QStringLiteral("keepUserIds"), QJsonArray::fromStringList(keep)}};
            // Skips the seven characters of "Bearer " to get the caller's token, whose entry names
            // the device. Tokens from issueToken() have no device, so a call made with one ends
            // nothing.
            const QString device = c.tokens_.value(QString::fromUtf8(rq.header("Authorization").mid(7))).deviceId;
            if (!device.isEmpty())
                c.tokens_.removeIf([&](const QHash<QString, TokenInfo>::iterator &t) {
                    // The caller's own session ends as well if its account is not among those
                    // kept.
                    return t->deviceId == device && !keep.contains(t->userId);
                });
            return R::ok(QJsonObject{});
        });
    add(post, QStringLiteral("api/user/onboarded"), true, false, [](FakeCloud &, User &u, auto &, auto &, auto &) {
        u.onboarded = true;
        return R::ok(QJsonObject{});
    });
    add(post, QStringLiteral("api/sessions/heartbeat"), true, false,
        [](FakeCloud &, User &, auto &, auto &, auto &) { return R::ok(QJsonObject{{QStringLiteral("ok"), true}}); });
    // Revoking withdraws the backend's access to the account's Gmail; logging
    // out ends the session whose token made the request.
    add(post, QStringLiteral("api/auth/revoke"), true, false, [](FakeCloud &, User &u, auto &, auto &, auto &) {
        u.gmailRevoked = true;
        return R::ok(QJsonObject{});
    });
    add(post, QStringLiteral("api/auth/logout"), true, false, [](FakeCloud &c, User &, const HttpRequest &rq, auto &, auto &) {
        c.tokens_.remove(QString::fromUtf8(rq.header("Authorization").mid(7)));
        return R::ok(QJsonObject{});
    });

    // The default answer of api/voice/session, sent as it stands until setVoiceSession() replaces
    // it.
    voiceSession_ = QJsonObject{
        {QStringLiteral("soniox"), QJsonObject{{QStringLiteral("apiKey"), QStringLiteral("stand-in-stt-key")}}},
        {QStringLiteral("cartesia"), QJsonObject{{QStringLiteral("token"), QStringLiteral("stand-in-tts-token")}}}};
    add(post, QStringLiteral("api/voice/session"), true, false, [](FakeCloud &c, User &, auto &, auto &, auto &) {
        return R::ok(c.voiceSession_);
    });
    // The empty 200 only tells answer() that session and body were accepted; streamVoiceReply()
    // then produces the real content.
    add(post, QStringLiteral("api/voice/reply"), true, true, [](FakeCloud &, User &, auto &, auto &, auto &) {
        return R{200, {}};
    });
    routes_.back().streamed = true;

    thread_ = new QThread;
    thread_->setObjectName(QStringLiteral("fakecloud"));
    server_ = new FakeHttpServer;
    // The move has to come from the thread the server lives in, which is still this one. The
    // handlers are installed before thread_ starts, so none can run half configured.
    server_->moveToThread(thread_);
    server_->setHandler([this](const HttpRequest &request, std::shared_ptr<HttpReply> reply) {
        handle(request, std::move(reply));
    });
    // Decides about a socket before the upgrade: nothing returned lets it through, a response
    // refuses it. Path and session are checked in that order, after any fault.
    server_->setUpgradeCheck([this](const HttpRequest &request) -> std::optional<HttpResponse> {
        QMutexLocker lock(&mutex_);
        RecordedRequest entry;
        entry.method = QString::fromLatin1(request.method);
        entry.route = QStringLiteral("ws");
        entry.target = request.target;
        entry.rawPath = request.rawPath;
        entry.query = request.query;
        entry.headers = request.headers;
        entry.time = double(clock_.nsecsElapsed()) / 1e9;
        // Upgrades do not take part in the in-flight counts of ordinary requests, so the entry
        // simply counts itself.
        entry.inFlight = 1;
        const int index = int(log_.size());
        log_.append(entry);
        for (qsizetype i = 0; i < faults_.size(); ++i) {
            Fault &f = faults_[i];
            // Of the faults, only those that carry a status can act on an upgrade. Delays and
            // holds belong to handle().
            if ((f.route == QLatin1String("ws") || f.route == QLatin1String("*")) && f.status > 0) {
                // Copied first, because f refers to an element that removeAt() may take out of the
                // list before its status and body are used.
                const Fault copy = f;
                if (f.times > 0 && --f.times == 0)
                    faults_.removeAt(i);
                log_[index].status = copy.status;
                return HttpResponse::json(copy.status, copy.body);
            }
        }
        if (request.rawPath != "/ws") {
            log_[index].status = 404;
            return HttpResponse::json(404, compact(QJsonObject{{QStringLiteral("error"), QStringLiteral("not_found")},
                                                               {QStringLiteral("message"), QStringLiteral("No socket here.")}}));
        }
        if (!userFor(request)) {
            log_[index].status = 401;
            return HttpResponse::json(401, compact(QJsonObject{{QStringLiteral("error"), QStringLiteral("unauthorized")},
                                                               {QStringLiteral("message"),
                                                                QStringLiteral("Invalid or expired session.")}}));
        }
        log_[index].status = 101;
        return std::nullopt;
    });
    // A direct connection, so onSocket() has attached its own slots by the time the server's emit
    // returns.
    connect(server_, &FakeHttpServer::webSocketOpened, server_,
            [this](QWebSocket *socket, const HttpRequest &request) { onSocket(socket, request); }, Qt::DirectConnection);
    thread_->start();
}

FakeCloud::~FakeCloud()
{
    // Sockets and server live in the server thread and are taken down there. The thread is stopped
    // only afterwards, since this call needs its event loop.
    runOnServer([this] {
        for (QWebSocket *s : std::as_const(sockets_)) {
            // Cuts the signals before aborting; otherwise the slot for `disconnected` would remove
            // the socket from sockets_ while this loop walks the list.
            s->disconnect();
            s->abort();
            delete s;
        }
        sockets_.clear();
        // Clients still waiting on a held request get their connection reset instead of waiting
        // on.
        for (const auto &h : std::as_const(held_))
            h->reply->reset();
        held_.clear();
        delete server_;
        server_ = nullptr;
    });
    thread_->quit();
    thread_->wait();
    delete thread_;
}

// Runs fn in the server thread and returns when it is done, so fn may capture locals by reference.
// A caller on another thread must not hold mutex_: the server thread may be waiting for it and
// would never get to fn.
void FakeCloud::runOnServer(const std::function<void()> &fn)
{
    // A blocking call queued to one's own thread would wait for itself for ever, hence the direct
    // call.
    if (QThread::currentThread() == thread_)
        fn();
    else
        QMetaObject::invokeMethod(server_, fn, Qt::BlockingQueuedConnection);
}

// Listens on the configured port and reports the outcome. On failure port_ becomes 0 and the
// reason goes to error, if one was given; on success error is left untouched.
bool FakeCloud::start(QString *error)
{
    bool ok = false;
    QString why;
    runOnServer([&] {
        ok = server_->listen(options_.port, &why);
        port_ = ok ? server_->port() : 0;
    });
    if (!ok && error)
        *error = why;
    return ok;
}

quint16 FakeCloud::port() const
{
    return port_;
}

QUrl FakeCloud::baseUrl() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(port()));
}

QUrl FakeCloud::pushUrl() const
{
    return QUrl(QStringLiteral("ws://127.0.0.1:%1/ws").arg(port()));
}

// Finds the account a session token belongs to; the caller must hold mutex_, as tokens_ is read
// without locking. The scheme must be written exactly "Bearer ", whose seven characters are cut
// off: "Bearer abc" looks up "abc".
std::optional<QString> FakeCloud::userFor(const HttpRequest &request) const
{
    const QByteArray auth = request.header("Authorization");
    if (!auth.startsWith("Bearer "))
        return std::nullopt;
    const auto it = tokens_.constFind(QString::fromUtf8(auth.mid(7)));
    if (it == tokens_.cend())
        return std::nullopt;
    return it->userId;
}

void FakeCloud::setStatus(int logIndex, int status)
{
    QMutexLocker lock(&mutex_);
    // The log may have been cleared between the arrival of a request and its answer, which can
    // leave the index beyond its end.
    if (logIndex >= 0 && logIndex < log_.size())
        log_[logIndex].status = status;
}

// Matches a request to a route, logs it, picks at most one fault and acts on it. A reset comes
// before a hold and a hold before a delay, so a fault that sets several follows the first of
// these. Whatever is left goes to answer(), now or later.
void FakeCloud::handle(const HttpRequest &request, std::shared_ptr<HttpReply> reply)
{
    // Which route, if any.
    QStringList segments;
    // Split before decoding, so an encoded slash inside an identifier stays part of its segment.
    // Empty segments are dropped, so doubled or trailing slashes make no difference.
    for (const QByteArray &s : request.rawPath.split('/'))
        if (!s.isEmpty())
            segments << QUrl::fromPercentEncoding(s);
    const Route *route = nullptr;
    QStringList args;
    bool pathKnown = false;
    // Control requests skip the route table and the faults, so a test can always lift a fault it
    // has set.
    const bool isControl = !segments.isEmpty() && segments.first() == QLatin1String("_control");
    if (!isControl) {
        for (const auto &r : routes_) {
            if (r.segments.size() != segments.size())
                continue;
            QStringList found;
            bool match = true;
            for (qsizetype i = 0; i < segments.size() && match; ++i) {
                // A placeholder accepts any text and collects it in order; other segments must be
                // equal.
                if (r.segments[i] == QLatin1String("{id}"))
                    found << segments[i];
                else
                    match = r.segments[i] == segments[i];
            }
            if (!match)
                continue;
            // Remembers that the path exists under some method, which turns the later 404 into a
            // 405. The search goes on, because the same path may be listed again with another
            // method, as api/scheduled is with POST and GET.
            pathKnown = true;
            if (r.method.toLatin1() == request.method) {
                route = &r;
                args = found;
                break;
            }
        }
    }
    const QString routeName = isControl ? QStringLiteral("_control") : route ? route->name : QString();

    int logIndex;
    std::optional<Fault> fault;
    {
        QMutexLocker lock(&mutex_);
        RecordedRequest entry;
        entry.method = QString::fromLatin1(request.method);
        entry.route = routeName;
        entry.target = request.target;
        entry.rawPath = request.rawPath;
        entry.query = request.query;
        entry.headers = request.headers;
        entry.body = request.body;
        entry.time = double(clock_.nsecsElapsed()) / 1e9;
        // The count includes this request: of two that overlap, the first records 1 and the second
        // 2, and the maximum becomes 2. The callback set below takes it off again.
        entry.inFlight = ++inFlight_[routeName];
        maxInFlight_[routeName] = std::max(maxInFlight_.value(routeName), entry.inFlight);
        logIndex = int(log_.size());
        log_.append(entry);
        if (!isControl) {
            for (qsizetype i = 0; i < faults_.size(); ++i) {
                Fault &f = faults_[i];
                // Faults are tried in the order they were added and the first that fits is used.
                // "*" stands for any route, but a request without a route is never matched, as the
                // next test shows.
                const bool routeMatch = f.route == QLatin1String("*") || f.route == routeName;
                const bool methodMatch = f.method.isEmpty() || f.method.toLatin1() == request.method;
                if (!routeMatch || !methodMatch || routeName.isEmpty())
                    continue;
                if (!f.bodyContains.isEmpty() && !request.body.contains(f.bodyContains))
                    continue;
                // Lets that many matching requests pass before the fault takes effect: with after
                // = 2 the third one is hit. A request passed over here can still meet a later
                // fault in the list.
                if (f.after > 0) {
                    --f.after;
                    continue;
                }
                // The copy is made before the entry may be removed. times = 1 takes it out after
                // this use, while 0 skips the countdown and leaves the fault in place until
                // clearFaults().
                fault = f;
                if (f.times > 0 && --f.times == 0)
                    faults_.removeAt(i);
                break;
            }
        }
    }
    // Set before any path below can finish the reply, so that the count comes down however the
    // request ends. The callback takes mutex_, so a reply must not be finished by code that holds
    // it.
    reply->setOnDone([this, routeName] {
        QMutexLocker lock(&mutex_);
        --inFlight_[routeName];
    });

    if (!route && !isControl) {
        const int status = pathKnown ? 405 : 404;
        setStatus(logIndex, status);
        reply->send(HttpResponse::json(status, compact(QJsonObject{
            {QStringLiteral("error"), pathKnown ? QStringLiteral("method_not_allowed") : QStringLiteral("not_found")},
            {QStringLiteral("message"), QStringLiteral("No route for ") + QString::fromLatin1(request.method) + u' '
                                            + QString::fromUtf8(request.rawPath)}})));
        return;
    }
    if (fault && fault->reset) {
        reply->reset();
        return;
    }
    if (fault && fault->hold) {
        // Waits in held_ until applyHeld() or releaseHeld() picks it up. No handler has run, so
        // the mailbox does not show the request yet.
        auto held = std::make_shared<Held>();
        held->request = request;
        held->route = route;
        held->args = args;
        held->reply = reply;
        held->logIndex = logIndex;
        held->fault = *fault;
        held->routeName = routeName;
        QMutexLocker lock(&mutex_);
        held_.append(held);
        return;
    }
    if (fault && fault->delayMs > 0) {
        // The deferred call needs a fault that outlives this function, so the lambda carries its
        // own copy and hands out a pointer to that.
        const Fault copy = *fault;
        auto later = [this, request, route, args, reply, logIndex, copy] {
            answer(request, route, args, reply, logIndex, &copy);
        };
        // Without a clock from the options the delay is real time, measured in the server thread.
        if (!options_.clock) {
            QTimer::singleShot(fault->delayMs, server_, later);
            return;
        }
        // The wait runs where the clock is driven; the answer goes back to
        // the server thread.
        QPointer<FakeCloud> self(this);
        // Faults count in milliseconds and the clock in seconds: 250 becomes 0.25.
        const double seconds = fault->delayMs / 1000.0;
        QMetaObject::invokeMethod(this, [self, seconds, later] {
            if (!self)
                return;
            // The object can be destroyed during the sleep as well as before it, so self is tested
            // again when the sleep ends.
            spawnDetached(waitThen(self->options_.clock, seconds, [self, later] {
                              if (self)
                                  QMetaObject::invokeMethod(self->server_, later, Qt::QueuedConnection);
                          }),
                          fakeCloudLog(), QStringLiteral("Delayed answer"));
        }, Qt::QueuedConnection);
        return;
    }
    answer(request, route, args, reply, logIndex, fault ? &*fault : nullptr);
}

// Produces the response for a request that is due, runs in the server thread and must be called
// without mutex_, which dispatch() and setStatus() take. A fault with a status replaces the
// handler altogether, so the client sees an error and the mailbox stays unchanged.
void FakeCloud::answer(const HttpRequest &request, const Route *route, const QStringList &args,
                       const std::shared_ptr<HttpReply> &reply, int logIndex, const Fault *fault)
{
    // The client may have gone while the request was held or delayed. The handler is then not run
    // either; applyHeld() covers the case where it should be.
    if (reply->isDone())
        return;
    HttpResponse response;
    if (fault && fault->status > 0) {
        response = HttpResponse::json(fault->status, fault->body);
    } else {
        ModelReply result;
        // handle() has already turned away unknown paths, so a missing route can only mean a
        // control request. mid(1) drops the "_control" segment.
        if (!route) {
            QStringList segments;
            for (const QByteArray &s : request.rawPath.split('/'))
                if (!s.isEmpty())
                    segments << QUrl::fromPercentEncoding(s);
            result = control(request, segments.mid(1));
        } else {
            result = dispatch(request, route, args);
            // Only an accepted request is streamed. A refusal such as 401 or 400 goes out as an
            // ordinary JSON response below.
            if (route->streamed && result.status == 200) {
                setStatus(logIndex, 200);
                // Parsed a second time, since dispatch() passes back only its reply and not the
                // body it read.
                streamVoiceReply(JsonReader(parseJson(request.body), QStringLiteral("body")).object(), reply);
                return;
            }
        }
        response = HttpResponse::json(result.status, result.body);
        // Redirects carry their target in the body. It moves to the header here, and the body
        // becomes a small page.
        if (result.status == 302) {
            response.headers.append({"Location", result.body});
            response.contentType = "text/html";
            response.body = "<html><body>Signing in...</body></html>";
        }
    }
    setStatus(logIndex, response.status);
    // Applies to the handler's own response as well as to one set by the fault. In the first case
    // the change has been made, and only the answer arrives incomplete.
    if (fault && fault->cutShort)
        reply->sendCutShort(response);
    else
        reply->send(response);
}

// Checks the session, then the content type, then the body, and runs the route's handler. mutex_
// is held throughout, so a handler sees and leaves consistent state, but must not wait for another
// thread or call a method that locks again.
ModelReply FakeCloud::dispatch(const HttpRequest &request, const Route *route, const QStringList &args)
{
    QMutexLocker lock(&mutex_);
    User *account = &primary();
    if (route->auth) {
        const auto id = userFor(request);
        // A token may name an account that does not exist, for instance after setNextSignInUser()
        // with an unknown id. That counts as no session.
        account = id ? user(*id) : nullptr;
        if (!account)
            return ModelReply::error(401, QStringLiteral("unauthorized"), QStringLiteral("Invalid or expired session."));
    }
    std::optional<JsonReader> reader;
    if (route->body) {
        // Compares only the beginning, so a charset parameter after the type is accepted.
        if (!request.header("Content-Type").toLower().startsWith("application/json"))
            return ModelReply::error(415, QStringLiteral("unsupported_media_type"),
                                     QStringLiteral("Expected a JSON body."));
        try {
            reader = JsonReader::parse(request.body);
        } catch (const JsonDecodeError &e) {
            return ModelReply::error(400, QStringLiteral("invalid_request"), e.message());
        }
    }
    // Handlers read fields without checking them first. A missing or mistyped one throws, and the
    // client gets the message with a 400.
    try {
        // Comparing the history id before and after tells whether the handler changed the mailbox,
        // so routes need not announce changes themselves.
        const quint64 before = account->mailbox->historyId();
        // Routes with `read` are registered as taking a body, so the reader is set when it is
        // dereferenced here. The others get an object, empty for routes without a body.
        ModelReply reply = route->read ? route->read(*this, *account, args, *reader)
                                       : route->run(*this, *account, request, args, reader ? reader->object() : QJsonObject());
        if (options_.pushOnChange && account->mailbox->historyId() != before)
            notifyChanged(account->userId);
        return reply;
    } catch (const JsonDecodeError &e) {
        return ModelReply::error(400, QStringLiteral("invalid_request"), e.message());
    }
}

void FakeCloud::notifyChanged(const QString &userId)
{
    // Changes that come together are announced once, as the mail service's
    // own notifications are.
    if (pendingNotices_.contains(userId))
        return;
    // The first change starts a wait of 50 ms, and further changes to the same account within it
    // add nothing: three changes in 20 ms lead to one frame. The caller holds mutex_.
    pendingNotices_.insert(userId);
    QTimer::singleShot(50, server_, [this, userId] {
        {
            QMutexLocker lock(&mutex_);
            // Taken off before the frame goes out, so a change that comes after this point starts
            // a new notice. The lock ends with this block, ahead of the push.
            pendingNotices_.remove(userId);
        }
        pushFrameTo(userId, R"({"type":"sync_needed"})", false);
    });
}

// ---------------------------------------------------------------------------
// Out-of-process control, for the demo script and manual testing.

ModelReply FakeCloud::control(const HttpRequest &request, const QStringList &segments)
{
    // Session tokens do not work here; the control token is a separate one.
    if (request.header("Authorization") != "Bearer " + controlToken_.toUtf8())
        return ModelReply::error(401, QStringLiteral("unauthorized"), QStringLiteral("Control token required."));
    // A request without a body counts as an empty object, so optional fields take their defaults
    // and required ones raise the usual 400.
    QJsonObject body;
    if (!request.body.isEmpty()) {
        try {
            body = JsonReader(parseJson(request.body), QStringLiteral("body")).object();
        } catch (const JsonDecodeError &e) {
            return ModelReply::error(400, QStringLiteral("invalid_request"), e.message());
        }
    }
    const QString what = segments.value(0);
    const QString method = QString::fromLatin1(request.method);
    // Clients are told of a change unless the request says "push": false. A value that is not a
    // boolean also counts as true.
    const bool push = body.value(QStringLiteral("push")).toBool(true);
    try {
        if (method == QLatin1String("GET") && what == QLatin1String("state")) {
            QMutexLocker lock(&mutex_);
            return ModelReply::ok(QJsonObject{{QStringLiteral("historyId"), QString::number(primary().mailbox->historyId())},
                                              {QStringLiteral("messages"), primary().mailbox->messageIds().size()},
                                              {QStringLiteral("sockets"), socketCounts_.value(userId_)},
                                              {QStringLiteral("drafts"), QJsonArray::fromStringList(primary().mailbox->draftIds())}});
        }
        if (method == QLatin1String("POST") && what == QLatin1String("messages")) {
            const JsonReader r(body);
            const int count = int(r.optionalInteger(QStringLiteral("count")).value_or(1));
            // The two switches below remove labels from this list, whether it came from the
            // request or from the defaults; neither adds a label.
            QStringList labels = r.optionalStringList(QStringLiteral("labelIds")).value_or(defaultIncomingLabels());
            if (!r.optionalBoolean(QStringLiteral("unread")).value_or(true))
                labels.removeAll(QStringLiteral("UNREAD"));
            if (!r.optionalBoolean(QStringLiteral("inbox")).value_or(true))
                labels.removeAll(QStringLiteral("INBOX"));
            const QString replyTo = r.optionalString(QStringLiteral("replyTo")).value_or(QString());
            if (count < 1 || count > 10000)
                return ModelReply::error(400, QStringLiteral("invalid_request"), QStringLiteral("count out of range"));
            QStringList ids;
            {
                // Locked only for the change itself. The ids are copied out and the frame is sent
                // once the lock is gone.
                QMutexLocker lock(&mutex_);
                ids = primary().mailbox->addIncoming(count, labels, replyTo, true);
            }
            if (push)
                pushFrame(R"({"type":"sync_needed"})", false);
            return ModelReply::ok(QJsonObject{{QStringLiteral("ids"), QJsonArray::fromStringList(ids)}});
        }
        if (method == QLatin1String("POST") && what == QLatin1String("modify")) {
            const JsonReader r(body);
            const QStringList ids = r.stringList(QStringLiteral("messageIds"));
            const QStringList add = r.optionalStringList(QStringLiteral("add")).value_or(QStringList());
            const QStringList remove = r.optionalStringList(QStringLiteral("remove")).value_or(QStringList());
            const bool lists = r.optionalBoolean(QStringLiteral("labelLists")).value_or(true);
            // Unknown ids are collected and reported instead of failing the request; the other
            // messages are still changed.
            QStringList missing;
            {
                QMutexLocker lock(&mutex_);
                for (const QString &id : ids)
                    if (!primary().mailbox->modifyMessage(id, add, remove, lists))
                        missing << id;
            }
            if (push)
                pushFrame(R"({"type":"sync_needed"})", false);
            return ModelReply::ok(QJsonObject{{QStringLiteral("missing"), QJsonArray::fromStringList(missing)}});
        }
        if (method == QLatin1String("POST") && what == QLatin1String("delete")) {
            const QStringList ids = JsonReader(body).stringList(QStringLiteral("messageIds"));
            QStringList missing;
            {
                QMutexLocker lock(&mutex_);
                for (const QString &id : ids)
                    if (!primary().mailbox->deleteMessage(id))
                        missing << id;
            }
            if (push)
                pushFrame(R"({"type":"sync_needed"})", false);
            return ModelReply::ok(QJsonObject{{QStringLiteral("missing"), QJsonArray::fromStringList(missing)}});
        }
        if (method == QLatin1String("POST") && what == QLatin1String("push")) {
            const JsonReader r(body);
            // The first of the three forms that is present is sent. "text" goes out as given, so
            // it can carry malformed JSON, and "binary" is base64.
            if (const auto frame = r.optionalObjectAt(QStringLiteral("frame")))
                pushFrame(compact(frame->object()), false);
            else if (const auto text = r.optionalString(QStringLiteral("text")))
                pushFrame(text->toUtf8(), false);
            else if (const auto binary = r.optionalString(QStringLiteral("binary")))
                pushFrame(QByteArray::fromBase64(binary->toLatin1()), true);
            else
                return ModelReply::error(400, QStringLiteral("invalid_request"),
                                         QStringLiteral("Give \"frame\", \"text\" or \"binary\"."));
            return ModelReply::ok(QJsonObject{});
        }
        if (method == QLatin1String("POST") && what == QLatin1String("drop-sockets")) {
            for (QWebSocket *s : std::as_const(sockets_))
                s->abort();
            return ModelReply::ok(QJsonObject{});
        }
        if (what == QLatin1String("faults")) {
            QMutexLocker lock(&mutex_);
            if (method == QLatin1String("DELETE")) {
                faults_.clear();
                return ModelReply::ok(QJsonObject{});
            }
            const JsonReader r(body);
            Fault f;
            f.method = r.optionalString(QStringLiteral("method")).value_or(QString());
            // The only field a fault must have. An answer without a status is still computed
            // normally, which allows a mere delay.
            f.route = r.string(QStringLiteral("route"));
            f.status = int(r.optionalInteger(QStringLiteral("status")).value_or(0));
            f.body = r.optionalString(QStringLiteral("body")).value_or(QString()).toUtf8();
            f.delayMs = int(r.optionalInteger(QStringLiteral("delayMs")).value_or(0));
            f.after = int(r.optionalInteger(QStringLiteral("after")).value_or(0));
            f.hold = r.optionalBoolean(QStringLiteral("hold")).value_or(false);
            f.reset = r.optionalBoolean(QStringLiteral("reset")).value_or(false);
            f.cutShort = r.optionalBoolean(QStringLiteral("cutShort")).value_or(false);
            // A fault acts once unless told otherwise; 0 keeps it until the faults are cleared.
            f.times = int(r.optionalInteger(QStringLiteral("times")).value_or(1));
            f.bodyContains = r.optionalString(QStringLiteral("bodyContains")).value_or(QString()).toUtf8();
            faults_.append(f);
            return ModelReply::ok(QJsonObject{});
        }
        if (method == QLatin1String("POST") && what == QLatin1String("release")) {
            // Without a route the string is empty, which releases every held request.
            const QString route = body.value(QStringLiteral("route")).toString();
            releaseHeld(route);
            return ModelReply::ok(QJsonObject{});
        }
        if (method == QLatin1String("POST") && what == QLatin1String("scheduled") && segments.size() == 2) {
            const JsonReader r(body);
            // Called without the lock, because completeScheduledSend() takes it and sends a frame
            // afterwards. The second path segment is the draft's id.
            if (!completeScheduledSend(segments[1], r.string(QStringLiteral("status")),
                                       r.optionalString(QStringLiteral("error")).value_or(QString())))
                return ModelReply::error(404, QStringLiteral("not_found"), QStringLiteral("No pending send."));
            return ModelReply::ok(QJsonObject{});
        }
        if (method == QLatin1String("POST") && what == QLatin1String("reminders") && segments.size() == 2) {
            const JsonReader r(body);
            if (!finishReminder(segments[1], r.string(QStringLiteral("status")),
                                r.optionalNumber(QStringLiteral("firedAt"))))
                return ModelReply::error(404, QStringLiteral("not_found"), QStringLiteral("No such reminder."));
            return ModelReply::ok(QJsonObject{});
        }
        if (method == QLatin1String("POST") && what == QLatin1String("expire-history")) {
            QMutexLocker lock(&mutex_);
            // Without "before", the current history id is the limit.
            const QString before = body.value(QStringLiteral("before")).toString();
            primary().mailbox->expireHistoryBefore(before.isEmpty() ? primary().mailbox->historyId() : before.toULongLong());
            return ModelReply::ok(QJsonObject{{QStringLiteral("oldest"), QString::number(primary().mailbox->oldestHistoryId())}});
        }
        if (method == QLatin1String("GET") && what == QLatin1String("requests")) {
            QJsonArray list;
            // requests() returns a copy made under the lock. It includes this very request, logged
            // as "_control" before its status is known.
            for (const auto &r : requests())
                list.append(QJsonObject{{QStringLiteral("method"), r.method},
                                        {QStringLiteral("route"), r.route},
                                        {QStringLiteral("target"), QString::fromUtf8(r.target)},
                                        {QStringLiteral("status"), r.status},
                                        {QStringLiteral("time"), r.time}});
            return ModelReply::ok(QJsonObject{{QStringLiteral("requests"), list}});
        }
    } catch (const JsonDecodeError &e) {
        return ModelReply::error(400, QStringLiteral("invalid_request"), e.message());
    }
    // Reached when no combination of method and word above applied, so a known word with the wrong
    // method also gives 404.
    return ModelReply::error(404, QStringLiteral("not_found"), QStringLiteral("Unknown control request."));
}

// ---------------------------------------------------------------------------
// Push socket

void FakeCloud::onSocket(QWebSocket *socket, const HttpRequest &request)
{
    // Runs in the server thread. sockets_ and socketUsers_ are used only there and need no lock;
    // socketCounts_ is read from other threads and does.
    QString owner;
    {
        QMutexLocker lock(&mutex_);
        // The upgrade was already checked, but the token can have been revoked since. The socket
        // is then counted under an empty owner.
        owner = userFor(request).value_or(QString());
        ++socketCounts_[owner];
    }
    sockets_.append(socket);
    socketUsers_.insert(socket, owner);
    // Serves both kinds of message. The time comes from the same clock as the request log, so
    // frames and requests can be put in order.
    auto receive = [this](const QByteArray &data, bool binary) {
        QMutexLocker lock(&mutex_);
        frames_.append(ReceivedFrame{data, binary, double(clock_.nsecsElapsed()) / 1e9});
    };
    connect(socket, &QWebSocket::textMessageReceived, server_,
            [receive](const QString &text) { receive(text.toUtf8(), false); });
    connect(socket, &QWebSocket::binaryMessageReceived, server_,
            [receive](const QByteArray &bytes) { receive(bytes, true); });
    connect(socket, &QWebSocket::disconnected, server_, [this, socket] {
        // The socket leaves both lists before it is deleted, so a later push cannot reach it.
        sockets_.removeAll(socket);
        const QString owner = socketUsers_.take(socket);
        {
            QMutexLocker lock(&mutex_);
            --socketCounts_[owner];
        }
        // Deferred, because the socket is still in the middle of emitting the signal that led
        // here.
        socket->deleteLater();
    });
    bool greet;
    {
        QMutexLocker lock(&mutex_);
        // Copied out so that the greeting is sent without holding the lock.
        greet = sendConnected_;
    }
    if (greet)
        socket->sendTextMessage(QStringLiteral("{\"type\":\"connected\"}"));
}

void FakeCloud::pushFrame(const QByteArray &data, bool binary)
{
    pushFrameTo(QString(), data, binary);
}

// Sends to one account's sockets, or to all when the user id is empty, and returns when the data
// has been handed over. Because of runOnServer(), a caller on another thread must have let go of
// mutex_.
void FakeCloud::pushFrameTo(const QString &userId, const QByteArray &data, bool binary)
{
    runOnServer([&] {
        for (QWebSocket *s : std::as_const(sockets_)) {
            if (!userId.isEmpty() && socketUsers_.value(s) != userId)
                continue;
            if (binary)
                s->sendBinaryMessage(data);
            else
                s->sendTextMessage(QString::fromUtf8(data));
            // Hands the data to the network now instead of when the event loop next comes round.
            s->flush();
        }
    });
}

// Affects sockets opened from now on; those already open have had their greeting or not.
void FakeCloud::setSendConnectedOnOpen(bool send)
{
    QMutexLocker lock(&mutex_);
    sendConnected_ = send;
}

int FakeCloud::socketCount()
{
    QMutexLocker lock(&mutex_);
    // Adds up all accounts, including the empty owner of sockets whose token was gone when they
    // opened.
    int n = 0;
    for (int count : std::as_const(socketCounts_))
        n += count;
    return n;
}

int FakeCloud::socketCount(const QString &userId)
{
    QMutexLocker lock(&mutex_);
    return socketCounts_.value(userId);
}

void FakeCloud::pushJson(const QString &userId, const QJsonObject &frame)
{
    pushFrameTo(userId, compact(frame), false);
}

void FakeCloud::pushJson(const QJsonObject &frame)
{
    pushFrame(compact(frame), false);
}

// Sent without a check of its content, so a test can use it for frames that are not valid JSON.
void FakeCloud::pushText(const QByteArray &text)
{
    pushFrame(text, false);
}

void FakeCloud::pushBinary(const QByteArray &bytes)
{
    pushFrame(bytes, true);
}

void FakeCloud::pushSyncNeeded()
{
    pushFrame(R"({"type":"sync_needed"})", false);
}

void FakeCloud::dropSockets()
{
    runOnServer([this] {
        for (QWebSocket *s : std::as_const(sockets_))
            s->abort();
    });
}

QList<FakeCloud::ReceivedFrame> FakeCloud::receivedFrames()
{
    QMutexLocker lock(&mutex_);
    return frames_;
}

// ---------------------------------------------------------------------------
// Sessions, mailbox and backend state

FakeCloud::User *FakeCloud::user(const QString &userId)
{
    // The caller holds mutex_. The result is null for an unknown id; otherwise the pointer stays
    // good, since accounts are added but not taken out of users_.
    for (const auto &u : std::as_const(users_))
        if (u->userId == userId)
            return u.get();
    return nullptr;
}

// Adds a further account and returns its id, by default made from the seed: 7 gives "user-7". The
// id must be new, so two accounts with the same seed need an explicit id for at least one of them.
QString FakeCloud::addUser(quint64 seed, qint64 messages, const QString &userId)
{
    auto account = std::make_shared<User>();
    account->userId = userId.isEmpty() ? QStringLiteral("user-%1").arg(seed) : userId;
    // The mailbox is filled before the lock is taken, so a large one does not hold up requests in
    // the meantime.
    account->mailbox = std::make_unique<FakeMailbox>(seed, messages, account->userId, options_.nowMs);
    QMutexLocker lock(&mutex_);
    Q_ASSERT(!user(account->userId));
    users_.append(account);
    return account->userId;
}

QStringList FakeCloud::userIds()
{
    QMutexLocker lock(&mutex_);
    QStringList out;
    for (const auto &u : std::as_const(users_))
        out << u->userId;
    return out;
}

// Stays in force for all later sign-ins until it is set again; an empty id goes back to the
// primary account. The account has to exist by the time the new session is used.
void FakeCloud::setNextSignInUser(const QString &userId)
{
    QMutexLocker lock(&mutex_);
    nextSignInUser_ = userId;
}

QString FakeCloud::issueToken()
{
    return issueToken(userId_);
}

// Creates a session without the sign-in steps. It belongs to no device, so api/sessions/release
// neither ends it nor acts on its behalf.
QString FakeCloud::issueToken(const QString &userId)
{
    const QString token = randomToken(32);
    QMutexLocker lock(&mutex_);
    tokens_.insert(token, TokenInfo{userId, QString()});
    return token;
}

// Later requests with the token get a 401. Sockets opened with it stay connected.
void FakeCloud::revokeToken(const QString &token)
{
    QMutexLocker lock(&mutex_);
    tokens_.remove(token);
}

bool FakeCloud::isTokenValid(const QString &token) const
{
    QMutexLocker lock(&mutex_);
    return tokens_.contains(token);
}

// Refuses the next sign-in whose parameters are in order, and then clears itself.
void FakeCloud::setSignInFails(bool fails)
{
    QMutexLocker lock(&mutex_);
    signInFails_ = fails;
}

QString FakeCloud::accountAddress()
{
    QMutexLocker lock(&mutex_);
    return primary().mailbox->emailAddress();
}

QString FakeCloud::historyId()
{
    QMutexLocker lock(&mutex_);
    return QString::number(primary().mailbox->historyId());
}

QStringList FakeCloud::defaultIncomingLabels()
{
    return {QStringLiteral("INBOX"), QStringLiteral("UNREAD"), QStringLiteral("CATEGORY_PERSONAL")};
}

// Changes the primary mailbox and sends no frame, unlike the control request of the same purpose.
// A test that wants clients to notice calls pushSyncNeeded() afterwards; the same goes for the
// other direct changes below.
QStringList FakeCloud::addIncoming(int count, const QStringList &labels, const QString &replyTo, bool includeLabelList)
{
    QMutexLocker lock(&mutex_);
    return primary().mailbox->addIncoming(count, labels, replyTo, includeLabelList);
}

QString FakeCloud::addMessage(const QJsonObject &wire, bool includeLabelList)
{
    QMutexLocker lock(&mutex_);
    return primary().mailbox->addMessage(wire, includeLabelList);
}

bool FakeCloud::modifyMessage(const QString &id, const QStringList &add, const QStringList &remove,
                              bool includeLabelList)
{
    QMutexLocker lock(&mutex_);
    return primary().mailbox->modifyMessage(id, add, remove, includeLabelList);
}

bool FakeCloud::deleteMessage(const QString &id)
{
    QMutexLocker lock(&mutex_);
    return primary().mailbox->deleteMessage(id);
}

void FakeCloud::expireHistoryBefore(const QString &historyId)
{
    QMutexLocker lock(&mutex_);
    // A string that is not a number converts to 0.
    primary().mailbox->expireHistoryBefore(historyId.toULongLong());
}

void FakeCloud::failInBatch(const QString &messageId, const QString &error)
{
    QMutexLocker lock(&mutex_);
    primary().mailbox->failInBatch(messageId, error);
}

// A copy of the primary account's entries. Completed sends stay among them with their final
// status.
QList<QJsonObject> FakeCloud::scheduledSends()
{
    QMutexLocker lock(&mutex_);
    return primary().scheduled;
}

QList<QJsonObject> FakeCloud::reminders()
{
    QMutexLocker lock(&mutex_);
    return primary().reminders;
}

// Settles a pending send the way the backend would and tells the owner's clients. False means that
// no account has a pending entry for the draft, in which case nothing is changed or sent.
bool FakeCloud::completeScheduledSend(const QString &draftId, const QString &status, const QString &error)
{
    QJsonObject entry;
    QString owner;
    {
        QMutexLocker lock(&mutex_);
        User *account = nullptr;
        qsizetype index = -1;
        for (const auto &u : std::as_const(users_))
            for (qsizetype i = 0; i < u->scheduled.size() && !account; ++i)
                if (u->scheduled[i].value(QStringLiteral("draftId")).toString() == draftId
                    && u->scheduled[i].value(QStringLiteral("status")).toString() == QLatin1String("pending")) {
                    account = u.get();
                    index = i;
                }
        if (!account)
            return false;
        owner = account->userId;
        entry = account->scheduled[index];
        QString finalStatus = status;
        QString finalError = error;
        // "sent" really sends the draft. If the mailbox refuses, for example because the draft is
        // gone, the entry becomes "failed" with an error text. Other statuses are only recorded.
        if (status == QLatin1String("sent")) {
            const ModelReply sent = account->mailbox->sendDraft(draftId);
            if (sent.status != 200) {
                finalStatus = QStringLiteral("failed");
                finalError = QStringLiteral("The draft could not be sent.");
            }
        }
        entry.insert(QStringLiteral("status"), finalStatus);
        if (!finalError.isEmpty())
            entry.insert(QStringLiteral("error"), finalError);
        account->scheduled[index] = entry;
    }
    // Outside the locked block, because the push may wait for the server thread, which may itself
    // be waiting for mutex_.
    pushJson(owner, QJsonObject{{QStringLiteral("type"), QStringLiteral("scheduled_status")},
                                {QStringLiteral("scheduled"), entry}});
    return true;
}

// Settles a reminder and reports it to its owner. "fired" keeps it and stamps firedAt; any other
// status removes it. Thread ids may repeat between accounts, so a user id narrows the search, and
// an empty one searches them all.
bool FakeCloud::finishReminder(const QString &threadId, const QString &status, std::optional<double> firedAtMs,
                               const QString &userId)
{
    QJsonObject report{{QStringLiteral("threadId"), threadId}, {QStringLiteral("status"), status}};
    QString owner;
    {
        QMutexLocker lock(&mutex_);
        User *account = nullptr;
        qsizetype index = -1;
        for (const auto &u : std::as_const(users_)) {
            if (!userId.isEmpty() && u->userId != userId)
                continue;
            for (qsizetype i = 0; i < u->reminders.size() && !account; ++i)
                if (u->reminders[i].value(QStringLiteral("threadId")).toString() == threadId) {
                    account = u.get();
                    index = i;
                }
        }
        if (!account)
            return false;
        owner = account->userId;
        if (status == QLatin1String("fired")) {
            // Without a given time, the configured clock supplies the present one. The same value
            // goes into the entry and the frame, so the two agree.
            const double fired = firedAtMs.value_or(double(options_.nowMs()));
            account->reminders[index].insert(QStringLiteral("firedAt"), fired);
            report.insert(QStringLiteral("firedAt"), fired);
        } else {
            account->reminders.removeAt(index);
        }
    }
    pushJson(owner, QJsonObject{{QStringLiteral("type"), QStringLiteral("reminder_status")},
                                {QStringLiteral("reminder"), report}});
    return true;
}

// Arranges for a send or reminder to go off by itself, if the options ask for that. Called by
// route handlers, so it runs in the server thread with mutex_ held.
void FakeCloud::scheduleFiring(const User &account, const QString &what, const QString &id, double atMs)
{
    if (!options_.autoFire)
        return;
    // A time in the past gives 0 and fires as soon as the event loop is free. The upper limit
    // keeps the delay within an int, whose largest value is 2,147,483,647.
    const double delay = std::clamp(atMs - double(options_.nowMs()), 0.0, 2'000'000'000.0);
    // The timer keeps the account's id and looks the account up again when it fires, instead of
    // holding on to the reference.
    const QString owner = account.userId;
    QTimer::singleShot(int(delay), server_, [this, owner, what, id, atMs] {
        // Timers are not cancelled when an entry changes. Each one checks that an entry with its
        // id still has its time and is still open: after a move from 1000 to 2000, the timer for
        // 1000 finds 2000 and stops.
        bool due = false;
        {
            QMutexLocker lock(&mutex_);
            const User *u = user(owner);
            if (!u)
                return;
            const bool send = what == QLatin1String("send");
            const QList<QJsonObject> &list = send ? u->scheduled : u->reminders;
            const QString key = send ? QStringLiteral("draftId") : QStringLiteral("threadId");
            const QString at = send ? QStringLiteral("sendAt") : QStringLiteral("remindAt");
            for (const auto &entry : list)
                if (entry.value(key).toString() == id && entry.value(at).toDouble() == atMs
                    && (send ? entry.value(QStringLiteral("status")).toString() == QLatin1String("pending")
                             : !entry.contains(QStringLiteral("firedAt"))))
                    due = true;
        }
        if (!due)
            return;
        // Done after the lock has been released, since both methods take it themselves and then
        // push a frame.
        if (what == QLatin1String("send"))
            completeScheduledSend(id, QStringLiteral("sent"));
        else
            finishReminder(id, QStringLiteral("fired"), std::nullopt, owner);
    });
}

void FakeCloud::setOnboarded(bool onboarded)
{
    QMutexLocker lock(&mutex_);
    primary().onboarded = onboarded;
}

bool FakeCloud::gmailRevoked()
{
    QMutexLocker lock(&mutex_);
    return primary().gmailRevoked;
}

int FakeCloud::watchStarts()
{
    QMutexLocker lock(&mutex_);
    return primary().watchStarts;
}

// The body of the latest api/sessions/release request made by the primary account, empty before
// the first.
QJsonObject FakeCloud::lastReleasedSessions()
{
    QMutexLocker lock(&mutex_);
    return primary().releasedSessions;
}

// ---------------------------------------------------------------------------
// Requests and faults

QList<FakeCloud::RecordedRequest> FakeCloud::requests()
{
    QMutexLocker lock(&mutex_);
    return log_;
}

// The name is the route's template, such as "api/gmail/drafts/{id}", not the path that was called.
// Sockets are found under "ws", control requests under "_control" and unknown paths under the
// empty string.
QList<FakeCloud::RecordedRequest> FakeCloud::requests(const QString &route)
{
    QMutexLocker lock(&mutex_);
    QList<RecordedRequest> out;
    for (const auto &r : std::as_const(log_))
        if (r.route == route)
            out << r;
    return out;
}

// The running counts in inFlight_ are left alone: requests still open will take themselves off
// when they finish, and a reset would drive the counts below zero.
void FakeCloud::clearRequests()
{
    QMutexLocker lock(&mutex_);
    log_.clear();
    maxInFlight_.clear();
}

// The largest number of requests to the route that were open at once since the last
// clearRequests().
int FakeCloud::maxInFlight(const QString &route)
{
    QMutexLocker lock(&mutex_);
    return maxInFlight_.value(route);
}

// Goes to the end of the list, so among faults that fit the same request the older one acts first.
void FakeCloud::addFault(const Fault &fault)
{
    QMutexLocker lock(&mutex_);
    faults_.append(fault);
}

void FakeCloud::clearFaults()
{
    QMutexLocker lock(&mutex_);
    faults_.clear();
}

int FakeCloud::heldCount()
{
    QMutexLocker lock(&mutex_);
    int n = 0;
    // A client that hung up no longer counts, although its request stays in held_ until it is
    // applied or released.
    for (const auto &h : std::as_const(held_))
        n += h->reply->isDone() ? 0 : 1;
    return n;
}

// Carries out held requests even when the client has gone, which imitates a server that did the
// work while its answer was lost. An empty route means all of them.
void FakeCloud::applyHeld(const QString &route)
{
    runOnServer([this, route] {
        QList<std::shared_ptr<Held>> apply;
        {
            QMutexLocker lock(&mutex_);
            // takeAt() moves the rest down by one, so the index advances only past entries that
            // stay. The entries are answered after the lock ends, because answer() takes it again.
            for (qsizetype i = 0; i < held_.size();) {
                if (route.isEmpty() || held_[i]->routeName == route)
                    apply.append(held_.takeAt(i));
                else
                    ++i;
            }
        }
        for (const auto &h : apply) {
            if (!h->reply->isDone()) {
                Fault f = h->fault;
                f.hold = false;
                answer(h->request, h->route, h->args, h->reply, h->logIndex, &f);
            } else if (h->route) {
                // Nobody is left to answer, but the handler still runs and its effect on the
                // mailbox remains. Control requests have no route and are dropped.
                dispatch(h->request, h->route, h->args);
            }
        }
    });
}

// Answers held requests whose client is still there. Those whose client hung up are forgotten
// without effect, since answer() returns at once for a finished reply; applyHeld() differs in just
// this.
void FakeCloud::releaseHeld(const QString &route)
{
    runOnServer([this, route] {
        QList<std::shared_ptr<Held>> release;
        {
            QMutexLocker lock(&mutex_);
            for (qsizetype i = 0; i < held_.size();) {
                if (route.isEmpty() || held_[i]->routeName == route)
                    release.append(held_.takeAt(i));
                else
                    ++i;
            }
        }
        for (const auto &h : release) {
            Fault f = h->fault;
            f.hold = false;
            answer(h->request, h->route, h->args, h->reply, h->logIndex, &f);
        }
    });
}

// ---------------------------------------------------------------------------
// Voice.

void FakeCloud::setVoiceSession(const QJsonObject &body)
{
    // Replaces the whole body, not single fields, for all later voice session requests.
    QMutexLocker lock(&mutex_);
    voiceSession_ = body;
}

QJsonObject FakeCloud::voiceSession()
{
    QMutexLocker lock(&mutex_);
    return voiceSession_;
}

// Lines set here take precedence over turns and the echo, and an empty list brings those back.
// Each line goes out as given with a blank line after it, so it has to be a complete event line.
// The interval applies to all three sources.
void FakeCloud::setVoiceReplyScript(const QList<QByteArray> &lines, int intervalMs)
{
    QMutexLocker lock(&mutex_);
    voiceReplyScript_ = lines;
    voiceReplyInterval_ = intervalMs;
}

// Used when no script is set; the lines are then worked out from these turns and the request.
void FakeCloud::setVoiceReplyTurns(const QJsonArray &turns)
{
    QMutexLocker lock(&mutex_);
    voiceReplyTurns_ = turns;
}

// Counts over all streams since the object was created, so a test should compare two readings.
int FakeCloud::voiceReplyLinesSent()
{
    QMutexLocker lock(&mutex_);
    return voiceReplyLines_;
}

namespace {

// Wraps a piece of text as one streamed chunk: "Hi" becomes data:
// {"choices":[{"delta":{"content":"Hi"}}]}.
QByteArray contentEvent(const QString &piece)
{
    const QJsonObject delta{{QStringLiteral("content"), piece}};
    const QJsonArray choices{QJsonObject{{QStringLiteral("delta"), delta}}};
    return "data: " + compact(QJsonObject{{QStringLiteral("choices"), choices}});
}

} // namespace

// Server thread. The lines go out one per interval while the client keeps
// the connection; a client that hangs up ends the stream.
void FakeCloud::streamVoiceReply(const QJsonObject &body, const std::shared_ptr<HttpReply> &reply)
{
    // The settings are copied once, so changing them during a stream affects only the next one.
    QList<QByteArray> lines;
    int interval = 0;
    QJsonArray turns;
    {
        QMutexLocker lock(&mutex_);
        lines = voiceReplyScript_;
        interval = voiceReplyInterval_;
        turns = voiceReplyTurns_;
    }
    if (lines.isEmpty())
        lines = FakeVoiceReply::lines(turns, body).value_or(QList<QByteArray>());
    if (lines.isEmpty()) {
        // Each user message overwrites the one before, so the reply repeats the last of them.
        QString said;
        for (const QJsonValue &message : body.value(QStringLiteral("messages")).toArray())
            if (message.toObject().value(QStringLiteral("role")).toString() == QLatin1String("user"))
                said = message.toObject().value(QStringLiteral("content")).toString();
        const QString answer = said.isEmpty() ? QStringLiteral("I heard nothing.") : QStringLiteral("You said: ") + said;
        // One event per word, with the space put back in front of all but the first, so the pieces
        // join to the original text: "You said: hi" goes out as "You", " said:" and " hi".
        for (const QString &word : answer.split(u' '))
            lines << contentEvent(lines.isEmpty() ? word : u' ' + word);
        lines << "data: [DONE]";
    }
    HttpResponse head;
    head.contentType = "text/event-stream";
    reply->beginStream(head);
    // Each pending step holds the stepper; the stepper holds itself only
    // weakly, so a stream dropped with the server frees everything.
    auto next = std::make_shared<std::function<void(qsizetype)>>();
    *next = [this, reply, lines, interval, weak = std::weak_ptr(next)](qsizetype at) {
        // Covers both endings, the client gone and the lines used up. The second is seen one
        // interval after the last line: three lines at 50 ms go out at 0, 50 and 100, and the
        // stream ends at 150.
        if (!reply->connectionAlive() || at >= lines.size()) {
            reply->endStream();
            return;
        }
        // The blank line ends an event; without it the client would take the next line as part of
        // the same one.
        reply->streamData(lines[at] + "\n\n");
        {
            QMutexLocker lock(&mutex_);
            ++voiceReplyLines_;
        }
        // The weak pointer can be locked here because whoever runs this step holds the stepper:
        // the function below for the first step, the previous timer for the others.
        QTimer::singleShot(interval, server_, [self = weak.lock(), at] { (*self)(at + 1); });
    };
    (*next)(0);
}
