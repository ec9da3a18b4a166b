/*
 * Carries requests to the cloud backend over HTTP in the name of the signed-in user. The endpoint
 * methods build a Call (method, address, body, cost, retry count) and hand it to perform(), which
 * fetches the session, pays the shared limiter_, lets send() make one attempt, and then returns
 * the body, waits and tries again, or throws a CloudError. send() keeps a failed transfer apart
 * from an error status, because perform() retries the two by different rules. voiceReplyRequest()
 * and pushEndpoint() send nothing themselves: they return an address and the session's authority
 * for the caller to use.
 */
#include "CloudClient.h"

#include "runtime/Log.h"
#include "runtime/NetworkReply.h"

#include <QHostAddress>
#include <QJsonArray>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRandomGenerator>

#include <cmath>
#include <cstring>

namespace {

bool isLoopbackHost(const QString &host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

// Refuses an identifier that could not stand as one path segment of its own.
void checkIdentifier(const QString &id)
{
    // Percent-encoding leaves dots as they are, so "." and ".." have to be refused here; as path
    // segments they would mean the current or the parent directory. An empty identifier would turn
    // "threads/" + id + "/modify" into a path with no thread in it.
    if (id.isEmpty() || id == QLatin1String(".") || id == QLatin1String(".."))
        throw CloudError::invalidRequest(QStringLiteral("Invalid identifier in a cloud request."));
}

// Deletes a reply through the event loop instead of at once, since the coroutine that owns it may
// be resumed from within one of the reply's own signals.
struct DeleteLater {
    void operator()(QNetworkReply *reply) const
    {
        if (reply)
            reply->deleteLater();
    }
};

// Errors that mean no usable reply arrived, whatever status came before them.
bool isConnectionFailure(QNetworkReply::NetworkError error)
{
    // Qt numbers network and proxy errors below ContentAccessDenied (201), and the errors it
    // derives from HTTP statuses from there up. A 404 therefore is not a connection failure, while
    // a refused or dropped connection is.
    return error != QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied;
}

// A request body that can be read only once. The HTTP layer re-sends a
// request on its own when the connection drops before the reply starts; with
// this body it cannot, and reports the drop instead. Used where a second
// delivery would repeat an action (sending a message).
class OneShotBody final : public QIODevice {
public:
    explicit OneShotBody(QByteArray data) : data_(std::move(data)) { open(QIODevice::ReadOnly); }
    // Being sequential is what makes the body unrepeatable: the HTTP layer cannot seek back to its
    // start.
    bool isSequential() const override { return true; }
    // The base class's count has to be added, as QIODevice may hold bytes it has already taken
    // from readData() but not yet handed out.
    qint64 bytesAvailable() const override { return data_.size() - position_ + QIODevice::bytesAvailable(); }

protected:
    qint64 readData(char *out, qint64 max) override
    {
        // Copies whatever is left, up to max, and moves position_ on. With 10 bytes and max 8, the
        // calls give 8, then 2, then -1 for the end of the data.
        const qint64 n = std::min<qint64>(max, data_.size() - position_);
        if (n <= 0)
            return -1;
        std::memcpy(out, data_.constData() + position_, size_t(n));
        position_ += n;
        return n;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QByteArray data_;
    qint64 position_ = 0;
};

const QString timedOutText = QStringLiteral("The request timed out.");

} // namespace

// Construction

CloudClient::CloudClient(QUrl baseURL, std::shared_ptr<SessionProvider> sessions)
    : CloudClient(std::move(baseURL), std::move(sessions), Options{})
{
}

// A null clock or an empty jitter function falls back to the system ones; the default jitter lies
// from 0 up to, but not including, 0.5, the range backoff() counts on. limiter_ is built from
// clock_, so clock_ must be declared before it in the class. An unusable address does not throw
// here: it is kept in baseProblem_ and reported by checkBase() when a request is made.
CloudClient::CloudClient(QUrl baseURL, std::shared_ptr<SessionProvider> sessions, Options options)
    : baseURL_(std::move(baseURL)),
      sessions_(std::move(sessions)),
      clock_(options.clock ? *options.clock : Clock::system()),
      jitter_(options.jitter ? std::move(options.jitter)
                             : std::function<double()>([] { return QRandomGenerator::system()->generateDouble() * 0.5; })),
      requestTimeout_(options.requestTimeout),
      network_(std::make_unique<QNetworkAccessManager>()),
      limiter_(250, 250, clock_)
{
    baseProblem_ = addressProblem(baseURL_);
    network_->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    // send() owns its replies and still reads them after they have finished, so the manager must
    // not delete them itself.
    network_->setAutoDeleteReplies(false);
}

CloudClient::~CloudClient() = default;

std::optional<QString> CloudClient::addressProblem(const QUrl &baseURL)
{
    // Tokens and sign-in codes must never travel in the clear or to another host.
    const QString scheme = baseURL.scheme();
    if (!baseURL.isValid() || baseURL.host().isEmpty())
        return QStringLiteral("The cloud address is not valid.");
    if (scheme == QLatin1String("http") && !isLoopbackHost(baseURL.host()))
        return QStringLiteral("The cloud address must use https.");
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return QStringLiteral("The cloud address must use https.");
    return std::nullopt;
}

void CloudClient::setUnauthorizedHandler(UnauthorizedHandler handler)
{
    onUnauthorized_ = std::move(handler);
}

// perform() calls this first. A method that reads the session without going through perform() has
// to call it too, before it hands out a token.
void CloudClient::checkBase() const
{
    if (baseProblem_)
        throw CloudError::invalidRequest(*baseProblem_);
}

QUrl CloudClient::route(const QString &path) const
{
    QUrl url = baseURL_;
    QString base = baseURL_.path(QUrl::FullyEncoded);
    if (!base.endsWith(u'/'))
        base += u'/';
    url.setPath(base + path, QUrl::StrictMode);
    return url;
}

QUrl CloudClient::route(const QString &prefix, const QString &id, const QString &suffix) const
{
    // The identifier is one segment: "/", "?", "#" and "%" inside it are
    // percent-encoded so that it can neither add a component nor end the path.
    checkIdentifier(id);
    // An identifier "a/b" becomes "a%2Fb" and stays one segment. The prefix and the suffix are not
    // encoded, so they must be fixed text and not outside input.
    return route(prefix + QString::fromLatin1(QUrl::toPercentEncoding(id)) + suffix);
}

QNetworkRequest CloudClient::makeRequest(const QUrl &url, const QString &token, double timeoutSeconds) const
{
    QNetworkRequest request(url);
    // Qt's transfer time-out measures silence, not total length: it runs out when no bytes move
    // for this long, so a slow but steady download may take longer.
    request.setTransferTimeout(int(std::lround(timeoutSeconds * 1000)));
    // A redirect comes back as an ordinary 3xx reply, which perform() turns into an error.
    // Following it would send the bearer token on to an address that addressProblem() has not
    // checked.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // Cookies are neither sent nor stored, which leaves the Authorization header as the one thing
    // that identifies the user.
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    return request;
}

// retry counts from 1. The base wait is 1, 2, then 4 for every later retry, scaled by 0.5 plus the
// jitter. With the default jitter the first wait lies between 0.5 and 1, the second between 1 and
// 2, the third between 2 and 4, so clients that failed together do not all return together.
double CloudClient::backoff(int retry) const
{
    const double base = std::min(std::pow(2.0, retry - 1), 4.0);
    return base * (0.5 + jitter_());
}

// The request engine

QCoro::Task<QByteArray> CloudClient::perform(Call call, CancellationToken token)
{
    checkBase();
    const std::optional<Session> session = co_await sessions_->session();
    if (!session) {
        if (call.reportUnauthorized && onUnauthorized_) {
            // The handler is copied before it is awaited, because setUnauthorizedHandler() may
            // replace onUnauthorized_ while this coroutine is suspended. It receives nothing when
            // there is no session, and the refused token after a 401.
            const UnauthorizedHandler handler = onUnauthorized_;
            co_await handler(std::nullopt);
        }
        throw CloudError::notSignedIn();
    }

    // The request is built once, so all attempts of this call carry the same token even if the
    // session changes during a wait.
    QNetworkRequest request = makeRequest(call.url, session->token, call.timeout.value_or(requestTimeout_));
    if (call.body)
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));

    // Failed transfers and error replies share this counter. With retries at 3 there are at most
    // four attempts, whatever mix of failures occurs.
    int retriesMade = 0;
    for (;;) {
        // The cost is paid again for each attempt: a call of cost 5 that needs three attempts
        // takes 15 units. Calls with cost 0 do not touch the limiter.
        if (call.cost > 0)
            co_await limiter_.consume(call.cost, token);

        const Outcome outcome = co_await send(request, call.method, call.body, call.retryOn == RetryOn::RateLimitOnly, token);

        if (!outcome.sent) {
            // Without a reply nobody knows whether the backend acted on the request. A
            // RateLimitOnly call therefore fails here at once, even with retries left, since
            // another attempt could carry out the action twice.
            if (call.retryOn == RetryOn::Transient && retriesMade < call.retries) {
                ++retriesMade;
                co_await clock_.sleep(backoff(retriesMade), token);
                continue;
            }
            throw CloudError::transport(outcome.failure);
        }

        if (outcome.status >= 200 && outcome.status <= 299)
            co_return outcome.body;

        // A 401 is not retried, as the next attempt would present the same token. The handler
        // finishes before the error reaches the caller.
        if (outcome.status == 401) {
            if (call.reportUnauthorized && onUnauthorized_) {
                const UnauthorizedHandler handler = onUnauthorized_;
                co_await handler(session->token);
            }
            throw CloudError::unauthorized();
        }

        const CloudError error = CloudError::fromReply(outcome.status, outcome.body);
        // A RateLimitOnly call is repeated just for 429, the reply that says the request was
        // turned away. Gmail's own status, when the error carries one, counts before the HTTP
        // status: a 502 that reports Gmail's 429 is retried.
        const bool retryable = call.retryOn == RetryOn::Transient
                                   ? error.isTransient()
                                   : error.gmailStatus().value_or(error.status()) == 429;
        if (!retryable || retriesMade >= call.retries)
            throw error;
        ++retriesMade;
        // Logs the path alone, which leaves out the query and with it the attachment identifier
        // that attachment() puts there.
        Log::error(Log::cloud(), "Retrying %{public}s after %{public}s (attempt %ld)", call.url.path(),
                   error.errorDescription(), retriesMade);
        co_await clock_.sleep(backoff(retriesMade), token);
    }
}

// Makes one attempt. With sent false, failure holds the reason and there is no usable reply; with
// sent true, status and body are set, and the status may still be an error. The parameters are
// taken by value because they must outlive the suspension below.
QCoro::Task<CloudClient::Outcome> CloudClient::send(QNetworkRequest request, QByteArray method,
                                                    std::optional<QByteArray> body, bool deliverOnce,
                                                    CancellationToken token)
{
    token.throwIfCancelled();
    std::unique_ptr<QNetworkReply, DeleteLater> reply;
    if (body && deliverOnce) {
        // Qt would otherwise buffer a sequential body in full, and could then send it again.
        // Without the buffer it cannot learn the size from the device, so the length header is set
        // by hand.
        request.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);
        request.setHeader(QNetworkRequest::ContentLengthHeader, body->size());
        auto *device = new OneShotBody(*body);
        reply.reset(network_->sendCustomRequest(request, method, device));
        // The body must exist for as long as the reply may read from it, so the reply becomes its
        // owner and deletes it.
        device->setParent(reply.get());
    } else if (body) {
        reply.reset(network_->sendCustomRequest(request, method, *body));
    } else {
        reply.reset(network_->sendCustomRequest(request, method));
    }
    co_await awaitReply(*reply, token);

    Outcome outcome;
    const QNetworkReply::NetworkError error = reply->error();
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (error == QNetworkReply::OperationCanceledError || error == QNetworkReply::TimeoutError) {
        // The call's own cancellation never gets here, so this is the
        // request's transfer time-out.
        outcome.failure = timedOutText;
        co_return outcome;
    }
    // The second condition catches errors outside the network range that arrived without any HTTP
    // status, such as an unknown protocol. An error with a status, such as a 404, goes on and
    // keeps its body for CloudError::fromReply().
    if (isConnectionFailure(error) || (error != QNetworkReply::NoError && !status.isValid())) {
        outcome.failure = reply->errorString();
        co_return outcome;
    }
    outcome.status = status.isValid() ? status.toInt() : 0;
    // Reported as a failed transfer, so that perform() does not take the 2xx status for success
    // and return part of a body.
    if (error != QNetworkReply::NoError && outcome.status >= 200 && outcome.status <= 299) {
        // A success status whose body did not arrive whole.
        outcome.failure = reply->errorString();
        co_return outcome;
    }
    outcome.sent = true;
    outcome.body = reply->readAll();
    co_return outcome;
}

QCoro::Task<QByteArray> CloudClient::post(QString path, double cost, int retries, CancellationToken token,
                                          RetryOn retryOn)
{
    Call call{"POST", route(path), Empty::encoded(), cost, retries, true, std::nullopt, retryOn};
    co_return co_await perform(std::move(call), token);
}

// Gmail sync and threads

QCoro::Task<QList<GmailLabel>> CloudClient::labels(CancellationToken token)
{
    const QByteArray reply = co_await post(QStringLiteral("api/gmail/sync/labels"), 1, 3, token);
    co_return decode<LabelsResponse>(reply).labels.value_or(QList<GmailLabel>{});
}

QCoro::Task<GmailProfile> CloudClient::profile(CancellationToken token)
{
    const QByteArray reply = co_await post(QStringLiteral("api/gmail/sync/profile"), 1, 3, token);
    co_return decode<GmailProfile>(reply);
}

QCoro::Task<MessageListResponse> CloudClient::listMessages(std::optional<QString> pageToken, int maxResults,
                                                           std::optional<QString> query, CancellationToken token)
{
    const QByteArray body = Wire::encode(ListBody{maxResults, pageToken, query});
    Call call{"POST", route(QStringLiteral("api/gmail/sync/messages/list")), body, 5, 3};
    const QByteArray reply = co_await perform(std::move(call), token);
    co_return decode<MessageListResponse>(reply);
}

QCoro::Task<QList<GmailMessage>> CloudClient::messages(QStringList ids, CancellationToken token)
{
    // Nothing to fetch needs no session, no units and no request.
    if (ids.isEmpty())
        co_return QList<GmailMessage>{};
    // The cost grows with the batch: 20 identifiers cost 100 units, paid in one piece before the
    // request goes out.
    const double cost = 5.0 * double(ids.size());
    const QByteArray body = Wire::encode(BatchBody{ids});
    Call call{"POST", route(QStringLiteral("api/gmail/sync/messages/batch")), body, cost, 3};
    const QByteArray reply = co_await perform(std::move(call), token);
    const MessageBatchResponse batch = decode<MessageBatchResponse>(reply);
    // Single failures do not fail the call; they are logged and the messages that did arrive are
    // returned. A caller must match the result to its identifiers and not assume one message for
    // each.
    if (batch.errors && !batch.errors->isEmpty())
        Log::error(Log::cloud(), "Batch fetch: %ld message(s) failed", qint64(batch.errors->size()));
    co_return batch.messages.value_or(QList<GmailMessage>{});
}

QCoro::Task<HistoryResponse> CloudClient::history(QString startHistoryId, std::optional<QString> pageToken,
                                                  CancellationToken token)
{
    const QByteArray body = Wire::encode(HistoryBody{startHistoryId, pageToken});
    Call call{"POST", route(QStringLiteral("api/gmail/sync/history")), body, 2, 3};
    const QByteArray reply = co_await perform(std::move(call), token);
    co_return decode<HistoryResponse>(reply);
}

QCoro::Task<void> CloudClient::startWatch(CancellationToken token)
{
    const QByteArray reply = co_await post(QStringLiteral("api/watch/start"), 1, 1, token);
    decode<WatchResponse>(reply);
}

QCoro::Task<void> CloudClient::modifyThread(QString threadId, QStringList add, QStringList remove,
                                            CancellationToken token)
{
    // An identifier that checkIdentifier() refuses throws here, before the session is read or any
    // units are paid.
    const QUrl url = route(QStringLiteral("api/gmail/threads/"), threadId, QStringLiteral("/modify"));
    const QByteArray body = Wire::encode(LabelsBody{add, remove});
    Call call{"POST", url, body, 10, 1};
    co_await perform(std::move(call), token);
}

QCoro::Task<void> CloudClient::trashThread(QString threadId, CancellationToken token)
{
    const QUrl url = route(QStringLiteral("api/gmail/threads/"), threadId, QStringLiteral("/trash"));
    Call call{"POST", url, std::nullopt, 10, 1};
    co_await perform(std::move(call), token);
}

QCoro::Task<void> CloudClient::untrashThread(QString threadId, CancellationToken token)
{
    const QUrl url = route(QStringLiteral("api/gmail/threads/"), threadId, QStringLiteral("/untrash"));
    Call call{"POST", url, std::nullopt, 10, 1};
    co_await perform(std::move(call), token);
}

QCoro::Task<QByteArray> CloudClient::attachment(QString messageId, QString attachmentId, CancellationToken token)
{
    // This identifier travels in the query, so route() does not see it and it is checked here.
    // Encoding it below keeps "&" and "=" inside the value: "a&b" becomes "a%26b".
    checkIdentifier(attachmentId);
    QUrl url = route(QStringLiteral("api/gmail/messages/"), messageId, QStringLiteral("/attachments"));
    url.setQuery(QStringLiteral("attachmentId=") + QString::fromLatin1(QUrl::toPercentEncoding(attachmentId)),
                 QUrl::StrictMode);
    Call call{"GET", url, std::nullopt, 5, 1};
    const QByteArray reply = co_await perform(std::move(call), token);
    const AttachmentResponse response = decode<AttachmentResponse>(reply);

    QByteArray text = response.data.toLatin1();
    // Turns the URL variant of base64 into the standard alphabet, then restores padding that was
    // left off: six characters gain "==", seven gain "=". Five would gain "===", which the padding
    // check below refuses.
    text.replace('-', '+').replace('_', '/');
    if (const qsizetype rest = text.size() % 4)
        text.append(4 - rest, '=');
    // Characters outside the alphabet are skipped; what is left must be whole
    // groups of four with at most two "=" at the end.
    QByteArray clean;
    clean.reserve(text.size());
    for (const char c : std::as_const(text)) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/'
            || c == '=')
            clean.append(c);
    }
    const qsizetype firstPad = clean.indexOf('=');
    // Accepts no padding, or a tail of one or two characters that are all "=". "QQ==" passes, with
    // the first "=" at 2 and two of them in a tail of two; "QQ=A" fails, with one in a tail of
    // two.
    const bool padOk = firstPad < 0 || (clean.size() - firstPad <= 2 && clean.indexOf(QByteArrayView("=")) == firstPad
                                        && clean.mid(firstPad).count('=') == clean.size() - firstPad);
    auto decoded = QByteArray::fromBase64Encoding(clean, QByteArray::AbortOnBase64DecodingErrors);
    // The checks come before the data is returned, so a damaged attachment ends in an error and
    // not in a shortened file. Empty data passes and gives an empty attachment.
    if (clean.size() % 4 != 0 || !padOk || !decoded)
        throw CloudError::decoding(QStringLiteral("attachment data"));
    co_return decoded.decoded;
}

QCoro::Task<GmailLabel> CloudClient::createLabel(QString name, std::optional<LabelColor> color, CancellationToken token)
{
    const QByteArray body = Wire::encode(LabelBody{name, color});
    Call call{"POST", route(QStringLiteral("api/gmail/labels")), body, 5, 1};
    const QByteArray reply = co_await perform(std::move(call), token);
    co_return decode<GmailLabel>(reply);
}

QCoro::Task<void> CloudClient::deleteLabel(QString labelId, CancellationToken token)
{
    const QUrl url = route(QStringLiteral("api/gmail/labels/"), labelId);
    Call call{"DELETE", url, std::nullopt, 5, 1};
    co_await perform(std::move(call), token);
}

// Assistant and voice services

QCoro::Task<SystemOneResponse> CloudClient::systemOne(SystemOneRequest request, CancellationToken token)
{
    const QByteArray body = Wire::encode(request);
    // Cost 0 skips limiter_, so a caller that sends many of these at once has to pace them itself.
    Call call{"POST", route(QStringLiteral("api/kestrova/v1/systemone")), body, 0, 1};
    const QByteArray reply = co_await perform(std::move(call), token);
    co_return decode<SystemOneResponse>(reply);
}

QCoro::Task<QList<SmartLabelSuggestion>> CloudClient::suggestLabels(LabelSuggestionInput input, CancellationToken token)
{
    const QByteArray body = Wire::encode(input);
    Call call{"POST", route(QStringLiteral("api/labels/suggest")), body, 0, 1};
    const QByteArray reply = co_await perform(std::move(call), token);
    co_return decode<LabelSuggestionResponse>(reply).suggestions;
}

QCoro::Task<QMap<QString, std::optional<QString>>> CloudClient::trimQuotes(QList<QuoteBody> messages,
                                                                          CancellationToken token)
{
    const QByteArray body = Wire::encode(QuoteTrimBody{messages});
    Call call{"POST", route(QStringLiteral("api/quotes/trim")), body, 0, 1};
    const QByteArray reply = co_await perform(std::move(call), token);
    co_return decode<QuoteTrimResponse>(reply).results;
}

QCoro::Task<QByteArray> CloudClient::voiceSession(CancellationToken token)
{
    Call call{"POST", route(QStringLiteral("api/voice/session")), std::nullopt, 0, 1};
    // The reply's bytes are returned as they came, without decoding.
    co_return co_await perform(std::move(call), token);
}

// Prepares the request but leaves sending to the caller, so none of perform()'s retries, limits or
// 401 handling apply. The caller adds the body and its content type. A missing session throws
// without a call to the unauthorized handler.
QCoro::Task<CloudClient::PreparedRequest> CloudClient::voiceReplyRequest()
{
    checkBase();
    const std::optional<Session> session = co_await sessions_->session();
    if (!session)
        throw CloudError::notSignedIn();
    co_return PreparedRequest{"POST", makeRequest(route(QStringLiteral("api/voice/reply")), session->token, 60)};
}

QCoro::Task<QString> CloudClient::autoDraftReply(AutoDraftReplyInput input, CancellationToken token)
{
    const QByteArray body = Wire::encode(input);
    // Waits up to 60 seconds without traffic in place of requestTimeout_.
    Call call{"POST", route(QStringLiteral("api/auto-drafts/reply")), body, 0, 1, true, 60.0};
    const QByteArray reply = co_await perform(std::move(call), token);
    co_return decode<AutoDraftReplyResponse>(reply).reply;
}

// Drafts and scheduled sends

QCoro::Task<DraftResult> CloudClient::createDraft(DraftPayload payload, CancellationToken token)
{
    const QByteArray body = DraftPayload::encode(std::move(payload));
    Call call{"POST", route(QStringLiteral("api/gmail/drafts")), body, 10, 1};
    const QByteArray reply = co_await perform(std::move(call), token);
    co_return decode<DraftResult>(reply);
}

QCoro::Task<DraftResult> CloudClient::updateDraft(QString draftId, DraftPayload payload, CancellationToken token)
{
    const QUrl url = route(QStringLiteral("api/gmail/drafts/"), draftId);
    const QByteArray body = DraftPayload::encode(std::move(payload));
    Call call{"PUT", url, body, 10, 1};
    const QByteArray reply = co_await perform(std::move(call), token);
    co_return decode<DraftResult>(reply);
}

QCoro::Task<SentMessage> CloudClient::sendDraft(QString draftId, CancellationToken token)
{
    const QUrl url = route(QStringLiteral("api/gmail/drafts/"), draftId, QStringLiteral("/send"));
    // The encoded empty body matters: send() uses the one-shot body just for calls that have one,
    // and with no body the HTTP layer could deliver this request twice. RateLimitOnly keeps
    // perform() from repeating it after a lost reply, when the mail may already have gone out.
    Call call{"POST", url, Empty::encoded(), 100, 1, true, std::nullopt, RetryOn::RateLimitOnly};
    const QByteArray reply = co_await perform(std::move(call), token);
    co_return decode<SentMessage>(reply);
}

QCoro::Task<void> CloudClient::deleteDraft(QString draftId, CancellationToken token)
{
    const QUrl url = route(QStringLiteral("api/gmail/drafts/"), draftId);
    Call call{"DELETE", url, std::nullopt, 10, 1};
    co_await perform(std::move(call), token);
}

QCoro::Task<QString> CloudClient::draftIdForMessage(QString messageId, CancellationToken token)
{
    const QUrl url = route(QStringLiteral("api/gmail/drafts/by-message/"), messageId);
    Call call{"GET", url, std::nullopt, 5, 1};
    const QByteArray reply = co_await perform(std::move(call), token);
    co_return decode<DraftLookup>(reply).draftId;
}

QCoro::Task<void> CloudClient::scheduleSend(QString draftId, double sendAt, CancellationToken token)
{
    // Converts seconds to whole milliseconds, cutting off the rest: 1.9996 becomes 1999. The limit
    // below lies just under the largest qint64 (about 9.22e18), so the later cast cannot overflow;
    // NaN and infinity are refused there as well.
    const double millis = std::trunc(sendAt * 1000.0);
    if (!std::isfinite(millis) || std::fabs(millis) >= 9.2e18)
        throw CloudError::invalidRequest(QStringLiteral("Invalid send time."));
    const QByteArray body = Wire::encode(ScheduleBody{draftId, qint64(millis)});
    Call call{"POST", route(QStringLiteral("api/scheduled")), body, 0, 1};
    co_await perform(std::move(call), token);
}

QCoro::Task<void> CloudClient::cancelScheduledSend(QString draftId, CancellationToken token)
{
    const QUrl url = route(QStringLiteral("api/scheduled/"), draftId);
    Call call{"DELETE", url, std::nullopt, 0, 1};
    co_await perform(std::move(call), token);
}

QCoro::Task<QList<ScheduledSend>> CloudClient::scheduledSends(CancellationToken token)
{
    Call call{"GET", route(QStringLiteral("api/scheduled")), std::nullopt, 0, 1};
    const QByteArray reply = co_await perform(std::move(call), token);
    co_return decode<ScheduledList>(reply).scheduled;
}

// Account, sessions, reminders and push

QCoro::Task<void> CloudClient::setReminders(QList<CloudReminder> reminders, CancellationToken token)
{
    const QByteArray body = Wire::encode(ReminderList{reminders});
    Call call{"PUT", route(QStringLiteral("api/reminders")), body, 0, 1};
    co_await perform(std::move(call), token);
}

QCoro::Task<void> CloudClient::cancelReminders(QStringList threadIds, CancellationToken token)
{
    // An empty list is sent like any other, unlike in messages(), which returns early.
    const QByteArray body = Wire::encode(ReminderCancel{threadIds});
    Call call{"POST", route(QStringLiteral("api/reminders/cancel")), body, 0, 1};
    co_await perform(std::move(call), token);
}

QCoro::Task<QList<CloudReminder>> CloudClient::reminders(CancellationToken token)
{
    Call call{"GET", route(QStringLiteral("api/reminders")), std::nullopt, 0, 1};
    const QByteArray reply = co_await perform(std::move(call), token);
    co_return decode<ReminderList>(reply).reminders;
}

QCoro::Task<UserProfile> CloudClient::userProfile(CancellationToken token)
{
    Call call{"GET", route(QStringLiteral("api/user/profile")), std::nullopt, 0, 1};
    const QByteArray reply = co_await perform(std::move(call), token);
    co_return decode<UserProfile>(reply);
}

QCoro::Task<ProfileDetails> CloudClient::profileDetails(QString linkedinURL, CancellationToken token)
{
    const QByteArray body = encodeJson(QJsonObject{{QStringLiteral("linkedinUrl"), linkedinURL}});
    // No retries: the first failure, even a passing one, goes straight to the caller.
    Call call{"POST", route(QStringLiteral("api/profile/enrich")), body, 0, 0};
    const QByteArray reply = co_await perform(std::move(call), token);
    co_return decode<ProfileDetails>(reply);
}

QCoro::Task<void> CloudClient::releaseSessions(QStringList keepingUserIds, CancellationToken token)
{
    const QByteArray body = encodeJson(QJsonObject{{QStringLiteral("keepUserIds"), QJsonArray::fromStringList(keepingUserIds)}});
    Call call{"POST", route(QStringLiteral("api/sessions/release")), body, 0, 1};
    co_await perform(std::move(call), token);
}

QCoro::Task<void> CloudClient::markOnboarded(CancellationToken token)
{
    Call call{"POST", route(QStringLiteral("api/user/onboarded")), std::nullopt, 0, 1};
    co_await perform(std::move(call), token);
}

// The result is true whenever there is one; a failed heartbeat shows as an exception.
QCoro::Task<bool> CloudClient::heartbeat(CancellationToken token)
{
    Call call{"POST", route(QStringLiteral("api/sessions/heartbeat")), std::nullopt, 0, 1};
    co_await perform(std::move(call), token);
    co_return true;
}

// Each path has its own try, so a failed revoke does not keep the logout from being attempted.
// Both calls pass false for reportUnauthorized, so a 401 or a missing session during sign-out does
// not set off the unauthorized handler. The catch takes in cancellation too, so the caller sees a
// normal end in that case as well.
QCoro::Task<void> CloudClient::signOut(CancellationToken token)
{
    for (const QString &path : {QStringLiteral("api/auth/revoke"), QStringLiteral("api/auth/logout")}) {
        try {
            Call call{"POST", route(path), std::nullopt, 0, 0, false};
            co_await perform(std::move(call), token);
        } catch (...) {
            // Signing out goes on whatever the backend says.
        }
    }
}

QCoro::Task<CloudClient::PushEndpoint> CloudClient::pushEndpoint()
{
    checkBase();
    const std::optional<Session> session = co_await sessions_->session();
    if (!session)
        throw CloudError::notSignedIn();
    QUrl url = route(QStringLiteral("ws"));
    // checkBase() has let http through for loopback hosts alone, so an unencrypted "ws" address
    // stays on this machine; https becomes "wss". The token is returned beside the address and not
    // as part of it.
    url.setScheme(baseURL_.scheme() == QLatin1String("http") ? QStringLiteral("ws") : QStringLiteral("wss"));
    co_return PushEndpoint{url, session->token};
}
