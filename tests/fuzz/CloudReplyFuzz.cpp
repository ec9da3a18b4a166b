// What the backend answers: every reply type of the cloud client decodes or
// fails with its own decode error (a decoded value encodes to JSON that reads
// back to the same encoding), and any error body becomes a cloud error whose
// text is valid and cut to the size the client keeps.
#include "FuzzSupport.h"

#include "cloud/CloudClient.h"
#include "cloud/CloudDTO.h"
#include "cloud/CloudError.h"
#include "cloud/KestrovaDTO.h"

#include <QJsonDocument>

namespace {

template<typename T>
void decodes(const QByteArray &json)
{
    std::optional<T> value;
    try {
        value = Wire::decode<T>(json);
    } catch (const JsonDecodeError &e) {
        FUZZ_CHECK(!e.message().isEmpty());
        return;
    }
    const QByteArray encoded = Wire::encode(*value);
    const T again = Wire::decode<T>(encoded);
    FUZZ_CHECK(Wire::encode(again) == encoded);
}

bool validUtf16(const QString &text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            ++i;
        else if (text[i].isSurrogate())
            return false;
    }
    return true;
}

void errorBody(int status, const QByteArray &reply)
{
    const CloudError error = CloudError::fromReply(status, reply);
    FUZZ_CHECK(!error.message().isEmpty());
    (void)error.isTransient();
    (void)error.isNotFound();
    (void)error.isHistoryExpired();
    const QString body = CloudError::bodyText(reply);
    FUZZ_CHECK(validUtf16(body));
    FUZZ_CHECK(body.size() <= 4000); // each byte kept becomes at most one UTF-16 unit
    (void)CloudError::wrappedGmailStatus(reply);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Fuzz::silenceLogging();
    Fuzz::Input input(data, size);
    const uint8_t which = input.byte();
    const uint8_t status = input.byte();
    const QByteArray reply = input.rest();
    switch (which % 18) {
    case 0: decodes<UserProfile>(reply); break;
    case 1: decodes<ProfileDetails>(reply); break;
    case 2: decodes<DraftResult>(reply); break;
    case 3: decodes<CloudClient::DraftLookup>(reply); break;
    case 4: decodes<SentMessage>(reply); break;
    case 5: decodes<AttachmentResponse>(reply); break;
    case 6: decodes<WatchResponse>(reply); break;
    case 7: decodes<ScheduledSend>(reply); break;
    case 8: decodes<CloudClient::ScheduledList>(reply); break;
    case 9: decodes<CloudReminder>(reply); break;
    case 10: decodes<CloudClient::ReminderList>(reply); break;
    case 11: decodes<ReminderStatus>(reply); break;
    case 12: decodes<CloudClient::QuoteTrimResponse>(reply); break;
    case 13: decodes<SystemOneResponse>(reply); break;
    case 14: decodes<LabelSuggestionResponse>(reply); break;
    case 15: decodes<CloudClient::AutoDraftReplyResponse>(reply); break;
    default: errorBody(400 + status % 200, reply); break;
    }
    return 0;
}
