#pragma once

#include "CloudDTO.h"
#include "CloudError.h"
#include "KestrovaDTO.h"
#include "RateLimiter.h"
#include "Session.h"

#include "message/GmailDTO.h"
#include "runtime/Cancellation.h"
#include "runtime/Clock.h"

#include <QByteArray>
#include <QCoroTask>
#include <QMap>
#include <QNetworkRequest>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;

// The one REST client of the cloud backend for one account. Every call reads
// the account's session, sends its bearer token, pays its cost in Gmail quota
// units to the account's rate limiter before each attempt, retries transient
// failures with a jittered back-off, and fails with CloudError or, when its
// token is cancelled, CancelledError.
//
// Lives on the thread that made it; calls interleave at their waits, so many
// can be in flight at once. The client must outlive its calls.
class CloudClient {
public:
    using UnauthorizedHandler = std::function<QCoro::Task<void>(std::optional<QString> rejectedToken)>;

    struct Options {
        Clock *clock = nullptr; // the system clock when not given
        // Draws u uniformly from [0, 0.5) for the back-off jitter; the
        // system's random source when not given.
        std::function<double()> jitter;
        // Time-out of a request whose call gives none, in seconds.
        double requestTimeout = 60;
    };

    // The push channel's address and the token it authorises with.
    struct PushEndpoint {
        QUrl url;
        QString token;
    };

    // A request made ready for a caller that sends it and reads the reply
    // itself.
    struct PreparedRequest {
        QByteArray method;
        QNetworkRequest request;
    };

    // Request bodies and reply envelopes of the client's own routes, as wire
    // types (see runtime/Wire.h).
    struct Empty {
        static QByteArray encoded() { return QByteArrayLiteral("{}"); }
    };
    struct ListBody {
        int maxResults = 0;
        std::optional<QString> pageToken;
        std::optional<QString> q;
        static auto wireFields()
        {
            return std::tuple{Wire::field(u"maxResults", &ListBody::maxResults),
                              Wire::field(u"pageToken", &ListBody::pageToken), Wire::field(u"q", &ListBody::q)};
        }
        bool operator==(const ListBody &) const = default;
    };
    struct BatchBody {
        QStringList messageIds;
        static auto wireFields() { return std::tuple{Wire::field(u"messageIds", &BatchBody::messageIds)}; }
        bool operator==(const BatchBody &) const = default;
    };
    struct HistoryBody {
        QString startHistoryId;
        std::optional<QString> pageToken;
        static auto wireFields()
        {
            return std::tuple{Wire::field(u"startHistoryId", &HistoryBody::startHistoryId),
                              Wire::field(u"pageToken", &HistoryBody::pageToken)};
        }
        bool operator==(const HistoryBody &) const = default;
    };
    struct LabelsBody {
        QStringList addLabels;
        QStringList removeLabels;
        static auto wireFields()
        {
            return std::tuple{Wire::field(u"addLabels", &LabelsBody::addLabels),
                              Wire::field(u"removeLabels", &LabelsBody::removeLabels)};
        }
        bool operator==(const LabelsBody &) const = default;
    };
    struct LabelBody {
        QString name;
        std::optional<LabelColor> color;
        static auto wireFields()
        {
            return std::tuple{Wire::field(u"name", &LabelBody::name), Wire::field(u"color", &LabelBody::color)};
        }
        bool operator==(const LabelBody &) const = default;
    };
    struct QuoteTrimBody {
        QList<QuoteBody> messages;
        static auto wireFields() { return std::tuple{Wire::field(u"messages", &QuoteTrimBody::messages)}; }
        bool operator==(const QuoteTrimBody &) const = default;
    };
    struct QuoteTrimResponse {
        // Every message sent; null (absent) where there is nothing to trim.
        QMap<QString, std::optional<QString>> results;
        static constexpr const char *wireName = "QuoteTrimResponse";
        static auto wireFields() { return std::tuple{Wire::field(u"results", &QuoteTrimResponse::results)}; }
        bool operator==(const QuoteTrimResponse &) const = default;
    };
    struct ScheduleBody {
        QString draftId;
        qint64 sendAt = 0; // whole milliseconds since 1970
        static auto wireFields()
        {
            return std::tuple{Wire::field(u"draftId", &ScheduleBody::draftId), Wire::field(u"sendAt", &ScheduleBody::sendAt)};
        }
        bool operator==(const ScheduleBody &) const = default;
    };
    struct ScheduledList {
        QList<ScheduledSend> scheduled;
        static constexpr const char *wireName = "ScheduledList";
        static auto wireFields() { return std::tuple{Wire::field(u"scheduled", &ScheduledList::scheduled)}; }
        bool operator==(const ScheduledList &) const = default;
    };
    struct ReminderList {
        QList<CloudReminder> reminders;
        static constexpr const char *wireName = "ReminderList";
        static auto wireFields() { return std::tuple{Wire::field(u"reminders", &ReminderList::reminders)}; }
        bool operator==(const ReminderList &) const = default;
    };
    struct ReminderCancel {
        QStringList threadIds;
        static auto wireFields() { return std::tuple{Wire::field(u"threadIds", &ReminderCancel::threadIds)}; }
        bool operator==(const ReminderCancel &) const = default;
    };
    struct DraftLookup {
        QString draftId;
        static constexpr const char *wireName = "DraftLookup";
        static auto wireFields() { return std::tuple{Wire::field(u"draftId", &DraftLookup::draftId)}; }
        bool operator==(const DraftLookup &) const = default;
    };
    struct AutoDraftReplyResponse {
        QString reply;
        static constexpr const char *wireName = "AutoDraftReplyResponse";
        static auto wireFields() { return std::tuple{Wire::field(u"reply", &AutoDraftReplyResponse::reply)}; }
        bool operator==(const AutoDraftReplyResponse &) const = default;
    };

    // Nothing is sent. A base address must use https, or plain http to a
    // loopback host; with any other, every call fails before its token is
    // read or sent.
    CloudClient(QUrl baseURL, std::shared_ptr<SessionProvider> sessions);
    CloudClient(QUrl baseURL, std::shared_ptr<SessionProvider> sessions, Options options);
    ~CloudClient();
    CloudClient(const CloudClient &) = delete;
    CloudClient &operator=(const CloudClient &) = delete;

    const QUrl &baseURL() const { return baseURL_; }
    // Why `baseURL` may not carry secrets (https, or http to a loopback host
    // only); none when it may. Sign-in applies the same rule.
    static std::optional<QString> addressProblem(const QUrl &baseURL);
    RateLimiter &limiter() { return limiter_; }

    // Called with the rejected token on a 401, or with none when a call finds
    // no session; the failing call waits for it. Replaces any earlier one.
    void setUnauthorizedHandler(UnauthorizedHandler handler);

    // Gmail sync and threads.
    QCoro::Task<QList<GmailLabel>> labels(CancellationToken token = {});
    QCoro::Task<GmailProfile> profile(CancellationToken token = {});
    QCoro::Task<MessageListResponse> listMessages(std::optional<QString> pageToken, int maxResults,
                                                  std::optional<QString> query, CancellationToken token = {});
    QCoro::Task<QList<GmailMessage>> messages(QStringList ids, CancellationToken token = {});
    QCoro::Task<HistoryResponse> history(QString startHistoryId, std::optional<QString> pageToken,
                                         CancellationToken token = {});
    QCoro::Task<void> startWatch(CancellationToken token = {});
    QCoro::Task<void> modifyThread(QString threadId, QStringList add, QStringList remove, CancellationToken token = {});
    QCoro::Task<void> trashThread(QString threadId, CancellationToken token = {});
    QCoro::Task<void> untrashThread(QString threadId, CancellationToken token = {});
    QCoro::Task<QByteArray> attachment(QString messageId, QString attachmentId, CancellationToken token = {});
    QCoro::Task<GmailLabel> createLabel(QString name, std::optional<LabelColor> color, CancellationToken token = {});
    QCoro::Task<void> deleteLabel(QString labelId, CancellationToken token = {});

    // The backend's assistant and voice services.
    QCoro::Task<SystemOneResponse> systemOne(SystemOneRequest request, CancellationToken token = {});
    QCoro::Task<QList<SmartLabelSuggestion>> suggestLabels(LabelSuggestionInput input, CancellationToken token = {});
    QCoro::Task<QMap<QString, std::optional<QString>>> trimQuotes(QList<QuoteBody> messages,
                                                                 CancellationToken token = {});
    QCoro::Task<QByteArray> voiceSession(CancellationToken token = {});
    QCoro::Task<PreparedRequest> voiceReplyRequest();
    QCoro::Task<QString> autoDraftReply(AutoDraftReplyInput input, CancellationToken token = {});

    // Drafts and scheduled sends.
    QCoro::Task<DraftResult> createDraft(DraftPayload payload, CancellationToken token = {});
    QCoro::Task<DraftResult> updateDraft(QString draftId, DraftPayload payload, CancellationToken token = {});
    // Not idempotent: retried only after a 429, never after a failure whose
    // outcome is unknown, so a sent message is not sent twice.
    QCoro::Task<SentMessage> sendDraft(QString draftId, CancellationToken token = {});
    QCoro::Task<void> deleteDraft(QString draftId, CancellationToken token = {});
    QCoro::Task<QString> draftIdForMessage(QString messageId, CancellationToken token = {});
    // `sendAt` is seconds since 1970.
    QCoro::Task<void> scheduleSend(QString draftId, double sendAt, CancellationToken token = {});
    QCoro::Task<void> cancelScheduledSend(QString draftId, CancellationToken token = {});
    QCoro::Task<QList<ScheduledSend>> scheduledSends(CancellationToken token = {});

    // Account, sessions, reminders and push.
    QCoro::Task<void> setReminders(QList<CloudReminder> reminders, CancellationToken token = {});
    QCoro::Task<void> cancelReminders(QStringList threadIds, CancellationToken token = {});
    QCoro::Task<QList<CloudReminder>> reminders(CancellationToken token = {});
    QCoro::Task<UserProfile> userProfile(CancellationToken token = {});
    QCoro::Task<ProfileDetails> profileDetails(QString linkedinURL, CancellationToken token = {});
    QCoro::Task<void> releaseSessions(QStringList keepingUserIds, CancellationToken token = {});
    QCoro::Task<void> markOnboarded(CancellationToken token = {});
    // True once the backend has taken the heartbeat.
    QCoro::Task<bool> heartbeat(CancellationToken token = {});
    // Ends the session on the backend; never fails.
    QCoro::Task<void> signOut(CancellationToken token = {});
    QCoro::Task<PushEndpoint> pushEndpoint();

private:
    enum class RetryOn { Transient, RateLimitOnly };
    struct Call {
        QByteArray method;
        QUrl url;
        std::optional<QByteArray> body;
        double cost = 0;
        int retries = 0;
        bool reportUnauthorized = true;
        std::optional<double> timeout;
        RetryOn retryOn = RetryOn::Transient;
    };
    struct Outcome {
        bool sent = false;      // a reply arrived
        QString failure;        // why nothing arrived
        int status = 0;
        QByteArray body;
    };

    QCoro::Task<QByteArray> perform(Call call, CancellationToken token);
    QCoro::Task<Outcome> send(QNetworkRequest request, QByteArray method, std::optional<QByteArray> body,
                              bool deliverOnce, CancellationToken token);
    QCoro::Task<QByteArray> post(QString path, double cost, int retries, CancellationToken token,
                                 RetryOn retryOn = RetryOn::Transient);
    double backoff(int retry) const;
    void checkBase() const;
    QUrl route(const QString &path) const;
    QUrl route(const QString &prefix, const QString &id, const QString &suffix = {}) const;
    QNetworkRequest makeRequest(const QUrl &url, const QString &token, double timeoutSeconds) const;

    template<typename T>
    static T decode(const QByteArray &bytes)
    {
        try {
            return Wire::decode<T>(bytes);
        } catch (const JsonDecodeError &e) {
            throw CloudError::decoding(e.message());
        }
    }

    QUrl baseURL_;
    std::shared_ptr<SessionProvider> sessions_;
    Clock &clock_;
    std::function<double()> jitter_;
    double requestTimeout_;
    std::optional<QString> baseProblem_;
    std::unique_ptr<QNetworkAccessManager> network_;
    RateLimiter limiter_;
    UnauthorizedHandler onUnauthorized_;
};
