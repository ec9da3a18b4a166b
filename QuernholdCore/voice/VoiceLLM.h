#pragma once

#include "VoiceSession.h"

#include "runtime/Cancellation.h"

#include <QCoroTask>
#include <QJsonArray>
#include <QList>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>

class QNetworkAccessManager;

// Sends one turn of a voice conversation to the backend's language model and
// reads the answer as it streams back: text pieces go to the caller as they
// arrive, tool calls are assembled from their fragments and returned at the
// end. One per conversation, on the thread that made it.
//
// A reply under way holds the state it reads (the session and the network
// access), never the object, and destroying the object cancels it, as the
// services' lifetime model has it (runtime/ServiceLifetime.h).
class VoiceLLM {
public:
    struct ToolCall {
        QString id;
        QString name;
        QString arguments; // the call's arguments as raw JSON text
        bool operator==(const ToolCall &) const = default;
    };
    struct Reply {
        QString text;
        QList<ToolCall> toolCalls; // by ascending stream index
    };

    // A reply during which nothing arrives for `transferTimeout` fails as a
    // transport failure.
    explicit VoiceLLM(VoiceSession session, std::chrono::milliseconds transferTimeout = std::chrono::seconds(30));
    ~VoiceLLM();

    // `onText` is called with every non-empty piece of text, in stream order,
    // before the next line is read. Throws the session's error, a transport
    // failure or time-out (CloudError), VoiceError for a status other than 200, and
    // CancelledError once `token` is cancelled or the object is destroyed:
    // no piece is delivered after.
    QCoro::Task<Reply> reply(QJsonArray messages, bool spoken, std::function<void(const QString &)> onText,
                             CancellationToken token = {});

private:
    struct State;
    static QCoro::Task<Reply> replyIn(std::shared_ptr<State> state, QJsonArray messages, bool spoken,
                                      std::function<void(const QString &)> onText, CancellationToken caller);

    std::shared_ptr<State> state_;
};
