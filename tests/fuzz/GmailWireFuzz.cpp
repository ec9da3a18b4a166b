// Gmail's wire types as the backend relays them: every reply type decodes or
// fails with its own decode error, a decoded value encodes to JSON that
// decodes to the same value, and a decoded message goes through the message
// parser the same way twice.
#include "FuzzSupport.h"

#include "message/GmailDTO.h"
#include "database/GmailParser.h"

#include <QJsonDocument>

namespace {

template<typename T>
std::optional<T> decoded(const QByteArray &json)
{
    try {
        return Wire::decode<T>(json);
    } catch (const JsonDecodeError &e) {
        FUZZ_CHECK(!e.message().isEmpty());
        return std::nullopt;
    }
}

// What a decoded value encodes to decodes to a value that encodes to the same
// bytes. (Not the value itself: a lone surrogate escaped in the reply becomes
// U+FFFD once written as UTF-8.)
template<typename T>
void roundTrips(const T &value)
{
    const QByteArray encoded = Wire::encode(value);
    const T again = Wire::decode<T>(encoded);
    FUZZ_CHECK(Wire::encode(again) == encoded);
}

void checkMessage(const QByteArray &json)
{
    const auto message = decoded<GmailMessage>(json);
    if (!message)
        return;
    roundTrips(*message);
    const ParsedMessage first = GmailParser::parse(*message);
    FUZZ_CHECK(first == GmailParser::parse(*message));
    FUZZ_CHECK(first.message.id == message->id);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Fuzz::silenceLogging();
    Fuzz::Input input(data, size);
    const uint8_t which = input.byte();
    const QByteArray json = input.rest();
    switch (which % 8) {
    case 0:
        checkMessage(json);
        break;
    case 1:
        if (const auto v = decoded<GmailLabel>(json))
            roundTrips(*v);
        break;
    case 2:
        if (const auto v = decoded<LabelsResponse>(json))
            roundTrips(*v);
        break;
    case 3:
        if (const auto v = decoded<MessageListResponse>(json))
            roundTrips(*v);
        break;
    case 4:
        if (const auto v = decoded<MessageBatchResponse>(json))
            roundTrips(*v);
        break;
    case 5:
        if (const auto v = decoded<HistoryResponse>(json))
            roundTrips(*v);
        break;
    case 6:
        if (const auto v = decoded<GmailProfile>(json))
            roundTrips(*v);
        break;
    default:
        if (const auto v = decoded<LabelColor>(json))
            roundTrips(*v);
        break;
    }
    return 0;
}
