// What a user types into the reminder and send-later picker, at any moment, in
// a few time zones and locales: the phrase parser and the date detector answer
// the same twice, and the presets of that moment come out the same twice.
#include "FuzzSupport.h"

#include "timephrases/DateDetector.h"
#include "timephrases/ReminderTime.h"

#include <QDateTime>

namespace {
const char *const zones[] = {"Europe/Berlin", "America/New_York", "Australia/Lord_Howe", "Asia/Kolkata", "UTC",
                             "Pacific/Apia"};
const char *const locales[] = {"en_US", "en_GB", "de_DE", "ja_JP"};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Fuzz::silenceLogging();
    Fuzz::Input input(data, size);
    const uint8_t zone = input.byte();
    const uint8_t locale = input.byte();
    // A moment between 1970 and about 2106, to the second.
    quint32 seconds = 0;
    for (int i = 0; i < 4; ++i)
        seconds = (seconds << 8) | input.byte();
    const QDateTime now = QDateTime::fromSecsSinceEpoch(qint64(seconds), Qt::UTC);
    const Calendar calendar(QString::fromLatin1(zones[zone % std::size(zones)]),
                            QString::fromLatin1(locales[locale % std::size(locales)]));
    const QString text = QString::fromUtf8(input.rest());

    const std::optional<QDateTime> parsed = ReminderTime::parse(text, now, calendar);
    FUZZ_CHECK(parsed == ReminderTime::parse(text, now, calendar));
    const std::optional<QDateTime> detected = DateDetector::firstDate(text, now, calendar);
    FUZZ_CHECK(detected == DateDetector::firstDate(text, now, calendar));
    if (text.isEmpty())
        FUZZ_CHECK(ReminderTime::presets(now, calendar) == ReminderTime::presets(now, calendar));
    return 0;
}
