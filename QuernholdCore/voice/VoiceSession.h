#pragma once

#include "cloud/CloudClient.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <functional>

// The credentials of one voice conversation, fetched fresh from the backend
// at every conversation start and held in memory only, for the
// conversation's life. A plain immutable value, shared freely between tasks.
struct VoiceSession {
    using ReplyRequest = std::function<QCoro::Task<CloudClient::PreparedRequest>()>;

    QString sonioxKey;
    QString sonioxModel;
    QString cartesiaToken;
    QString cartesiaModel;
    QString cartesiaVersion;
    QString cartesiaVoice;
    // A new request for the reply endpoint, carrying the token current at
    // the moment of the call.
    ReplyRequest replyRequest;

    static constexpr const char *defaultSonioxModel = "stt-rt-v5";
    static constexpr const char *defaultCartesiaModel = "sonic-3.6";
    static constexpr const char *defaultCartesiaVersion = "2026-03-01";
    static constexpr const char *defaultCartesiaVoice = "86e30c1d-714b-4074-a1f2-1cb6b552fb49";

    // Asks the backend for a session. Throws VoiceError when the backend
    // has no voice service or sends no credentials, and the cloud client's
    // own error otherwise. The client must outlive the session.
    static QCoro::Task<VoiceSession> make(CloudClient &cloud);

    // The session a reply body describes; throws VoiceError.
    static VoiceSession parse(const QByteArray &body, ReplyRequest replyRequest);
};
