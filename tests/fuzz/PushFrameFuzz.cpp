// What the push socket receives: a frame decodes to a message or fails with
// its own decode error, and a decoded message encodes to JSON that reads
// back to the same encoding.
#include "FuzzSupport.h"

#include "sync/PushChannel.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Fuzz::silenceLogging();
    const QByteArray frame = Fuzz::bytes(data, size);
    std::optional<PushChannel::Message> message;
    try {
        message = PushChannel::Message::decode(frame);
    } catch (const JsonDecodeError &e) {
        FUZZ_CHECK(!e.message().isEmpty());
        return 0;
    }
    const QByteArray encoded = Wire::encode(*message);
    const PushChannel::Message again = PushChannel::Message::decode(encoded);
    FUZZ_CHECK(again.type == message->type);
    FUZZ_CHECK(Wire::encode(again) == encoded);
    return 0;
}
