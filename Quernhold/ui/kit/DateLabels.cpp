/*
 * Chooses which fields a date label shows by comparing calendar days and years in the context's
 * zone, then lets ICU write them in the locale's style. The label functions pick a Form, format()
 * asks formatter() for the cached ICU object of that form, locale and zone, and the result is
 * converted from UTF-16 to a QString. If ICU gives no formatter, Qt's short format stands in.
 */
#include "DateLabels.h"

#include <QLocale>

#include <unicode/datefmt.h>
#include <unicode/dtptngen.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <map>
#include <memory>

namespace {

enum class Form { shortTime, weekday, monthDay, monthDayYear, monthDayTime, monthDayYearTime, month, monthYear };

// ICU skeletons name the wanted fields, not their order: "MMMd" becomes "MMM d" in US English and
// "d. MMM" in German. shortTime has none, so formatter() must not ask for it.
const char *skeleton(Form form)
{
    switch (form) {
    case Form::weekday:
        return "EEEE";
    case Form::monthDay:
        return "MMMd";
    case Form::monthDayYear:
        return "yMMMd";
    case Form::monthDayTime:
        // "j" stands for the locale's preferred hour cycle, 12 or 24 hours, which a fixed "h" or
        // "H" would override.
        return "MMMdjmm";
    case Form::monthDayYearTime:
        return "yMMMdjmm";
    case Form::month:
        return "MMMM";
    case Form::monthYear:
        return "yMMMM";
    case Form::shortTime:
        break;
    }
    return nullptr;
}

// One formatter per locale, zone and form, made on first use: making one costs
// far more than formatting with it.
icu::DateFormat *formatter(Form form, const QByteArray &locale, const QTimeZone &zone)
{
    using Key = std::tuple<int, QByteArray, QByteArray>;
    static std::map<Key, std::unique_ptr<icu::DateFormat>> cache;
    // The zone belongs to the key because it is set into the formatter once, below.
    const Key key{int(form), locale, zone.id()};
    auto found = cache.find(key);
    if (found != cache.end())
        return found->second.get();

    const icu::Locale icuLocale(locale.constData());
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::DateFormat> format;
    if (form == Form::shortTime) {
        format.reset(icu::DateFormat::createTimeInstance(icu::DateFormat::kShort, icuLocale));
    } else {
        std::unique_ptr<icu::DateTimePatternGenerator> generator(
            icu::DateTimePatternGenerator::createInstance(icuLocale, status));
        if (U_SUCCESS(status)) {
            const icu::UnicodeString pattern =
                generator->getBestPattern(icu::UnicodeString::fromUTF8(skeleton(form)), status);
            if (U_SUCCESS(status))
                format = std::make_unique<icu::SimpleDateFormat>(pattern, icuLocale, status);
        }
    }
    // A failure is not cached, so the next call tries again.
    if (!format || U_FAILURE(status))
        return nullptr;
    const QByteArray zoneId = zone.id();
    // The formatter takes ownership of the new zone object.
    format->adoptTimeZone(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(zoneId.constData())));
    // Entries are not removed, so the returned pointer stays valid; the cache keeps ownership.
    return cache.emplace(key, std::move(format)).first->second.get();
}

QString format(Form form, const QDateTime &date, const DateLabels::Context &context)
{
    icu::DateFormat *dateFormat = formatter(form, context.locale, context.zone);
    if (!dateFormat)
        return QLocale().toString(date.toTimeZone(context.zone), QLocale::ShortFormat);
    icu::UnicodeString text;
    // UDate counts milliseconds since the epoch in UTC, as does the value passed; the formatter
    // applies the zone.
    dateFormat->format(UDate(date.toMSecsSinceEpoch()), text);
    std::string utf8;
    text.toUTF8String(utf8);
    return QString::fromStdString(utf8);
}

} // namespace

DateLabels::Context DateLabels::Context::current()
{
    return {QDateTime::currentDateTime(), QTimeZone::systemTimeZone(), QLocale().name().toLatin1()};
}

int DateLabels::calendarDaysAgo(const QDateTime &date, const QDateTime &now, const QTimeZone &zone)
{
    // Compares dates, not elapsed time: 23:50 to 00:10 the next morning is 1 day, though only 20
    // minutes passed.
    return int(date.toTimeZone(zone).date().daysTo(now.toTimeZone(zone).date()));
}

QString DateLabels::mailListLabel(const QDateTime &date, const Context &context)
{
    const int days = calendarDaysAgo(date, context.now, context.zone);
    if (days == 0)
        return format(Form::shortTime, date, context);
    if (days == 1)
        return QStringLiteral("Yesterday");
    // Stops at 6 because 7 days ago has today's weekday name. With now on 10 March, 4 March shows
    // its weekday and 3 March its month and day. Negative counts land here too.
    if (days <= 6)
        return format(Form::weekday, date, context);
    // The calendar year decides, not the distance: on 10 January, 28 December is 13 days back but
    // is shown with its year.
    const bool sameYear = date.toTimeZone(context.zone).date().year() == context.now.toTimeZone(context.zone).date().year();
    return format(sameYear ? Form::monthDay : Form::monthDayYear, date, context);
}

QString DateLabels::messageLabel(const QDateTime &date, const Context &context)
{
    // Both moments are moved to the context's zone first, since the same instant can fall on
    // different days or years in different zones.
    const QDate day = date.toTimeZone(context.zone).date();
    const QDate today = context.now.toTimeZone(context.zone).date();
    if (day == today)
        return format(Form::shortTime, date, context);
    return format(day.year() == today.year() ? Form::monthDayTime : Form::monthDayYearTime, date, context);
}

QString DateLabels::monthTitle(const QDateTime &date, const Context &context)
{
    const bool sameYear =
        date.toTimeZone(context.zone).date().year() == context.now.toTimeZone(context.zone).date().year();
    return format(sameYear ? Form::month : Form::monthYear, date, context);
}
