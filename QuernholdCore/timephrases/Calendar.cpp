#include "Calendar.h"

#include <unicode/calendar.h>
#include <unicode/datefmt.h>
#include <unicode/dtfmtsym.h>
#include <unicode/dtptngen.h>
#include <unicode/gregocal.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <QHash>

#include <cstdlib>
#include <mutex>

namespace {

constexpr int firstYear = 1;
constexpr int lastYear = 9999;
constexpr qint64 msPerSecond = 1000;
constexpr qint64 msPerMinute = 60 * msPerSecond;
constexpr qint64 msPerHour = 60 * msPerMinute;
// Amounts beyond these leave the supported years whatever the start, and are
// refused before they reach the calendar's int32 fields.
constexpr qint64 maxMinutes = qint64(lastYear) * 366 * 24 * 60;
constexpr qint64 maxDays = qint64(lastYear) * 366;
constexpr qint64 maxMonths = qint64(lastYear) * 12;
// Instants from a day before the first supported year to a day after the
// last; arithmetic on anything further out could overflow and is refused.
constexpr qint64 msPerDay = 24 * 60 * 60 * 1000;
constexpr qint64 earliestMs = -62'135'596'800'000 - msPerDay; // 0001-01-01T00:00Z
constexpr qint64 latestMs = 253'402'300'800'000 + msPerDay;   // 10000-01-01T00:00Z

bool inRange(qint64 ms)
{
    return ms >= earliestMs && ms <= latestMs;
}

icu::UnicodeString toIcu(const QString &text)
{
    return icu::UnicodeString(reinterpret_cast<const char16_t *>(text.utf16()), int32_t(text.size()));
}

QString fromIcu(const icu::UnicodeString &text)
{
    return QString(reinterpret_cast<const QChar *>(text.getBuffer()), text.length());
}

QDateTime instantFromMs(double ms)
{
    return QDateTime::fromMSecsSinceEpoch(qint64(ms), Qt::UTC);
}

// The locale data of ICU 72 puts a narrow no-break space (U+202F) between the
// time and its AM/PM marker. Our labels are read beside plain text and match
// what people type, so the pattern gets an ordinary space there instead.
icu::UnicodeString withPlainSpaces(icu::UnicodeString pattern)
{
    pattern.findAndReplace(icu::UnicodeString(char16_t(0x202F)), icu::UnicodeString(char16_t(u' ')));
    return pattern;
}

// The order of the first d, M and y letters outside quotes.
Calendar::DateOrder dateOrderOf(const icu::UnicodeString &pattern)
{
    int day = -1, month = -1, year = -1;
    bool quoted = false;
    for (int32_t i = 0; i < pattern.length(); ++i) {
        const char16_t c = pattern.charAt(i);
        if (c == u'\'')
            quoted = !quoted;
        else if (!quoted && c == u'd' && day < 0)
            day = i;
        else if (!quoted && (c == u'M' || c == u'L') && month < 0)
            month = i;
        else if (!quoted && c == u'y' && year < 0)
            year = i;
    }
    if (year >= 0 && month >= 0 && year < month)
        return Calendar::DateOrder::YearMonthDay;
    if (day >= 0 && month >= 0 && day < month)
        return Calendar::DateOrder::DayMonthYear;
    return Calendar::DateOrder::MonthDayYear;
}

} // namespace

struct Calendar::Shared {
    QString zoneId;
    QString localeName;
    icu::Locale locale;
    // Never used directly: each computation works on a clone, so that copies of
    // a Calendar can be used on several threads.
    std::unique_ptr<icu::Calendar> prototype;
    QStringList weekdayNames;
    DateOrder dateOrder = DateOrder::MonthDayYear;

    // Formatters are costly to build and not safe for concurrent use: they
    // are built on first use and used under the lock.
    std::mutex formatLock;
    std::unique_ptr<icu::DateTimePatternGenerator> generator;
    QHash<QString, std::shared_ptr<icu::SimpleDateFormat>> formats;

    std::unique_ptr<icu::Calendar> at(double ms) const
    {
        std::unique_ptr<icu::Calendar> calendar(prototype->clone());
        UErrorCode status = U_ZERO_ERROR;
        calendar->setTime(ms, status);
        return calendar;
    }

    static int get(const icu::Calendar &calendar, UCalendarDateFields field)
    {
        UErrorCode status = U_ZERO_ERROR;
        return calendar.get(field, status);
    }

    // The instant the calendar's fields name, when it lies in the supported
    // years.
    static std::optional<QDateTime> instant(icu::Calendar &calendar)
    {
        UErrorCode status = U_ZERO_ERROR;
        const UDate ms = calendar.getTime(status);
        if (U_FAILURE(status))
            return std::nullopt;
        const int year = calendar.get(UCAL_EXTENDED_YEAR, status);
        if (U_FAILURE(status) || year < firstYear || year > lastYear)
            return std::nullopt;
        return instantFromMs(ms);
    }

    // Sets the wall-clock fields; the calendar is lenient, so a day past the
    // month's end rolls into the next month.
    static void setWallTime(icu::Calendar &calendar, int year, int month, int day, int hour, int minute, int second)
    {
        calendar.clear();
        calendar.set(year, month - 1, day, hour, minute, second);
        calendar.set(UCAL_MILLISECOND, 0);
    }

    icu::SimpleDateFormat *format(const QString &key)
    {
        auto found = formats.constFind(key);
        if (found != formats.constEnd())
            return found->get();
        UErrorCode status = U_ZERO_ERROR;
        icu::UnicodeString pattern;
        if (key.isEmpty()) {
            std::unique_ptr<icu::DateFormat> timeFormat(icu::DateFormat::createTimeInstance(icu::DateFormat::kShort, locale));
            auto *simple = dynamic_cast<icu::SimpleDateFormat *>(timeFormat.get());
            if (!simple)
                return nullptr;
            simple->toPattern(pattern);
        } else {
            if (!generator) {
                generator.reset(icu::DateTimePatternGenerator::createInstance(locale, status));
                if (U_FAILURE(status) || !generator)
                    return nullptr;
                // A skeleton of date and time fields with no pattern of its
                // own ("EEEj") joins its two halves with a plain space, "Fri 9
                // AM", rather than the locale's comma.
                generator->setDateTimeFormat(icu::UnicodeString(u"{1} {0}"));
            }
            pattern = generator->getBestPattern(toIcu(key), status);
        }
        auto formatter = std::make_shared<icu::SimpleDateFormat>(withPlainSpaces(pattern), locale, status);
        if (U_FAILURE(status))
            return nullptr;
        formatter->setCalendar(*prototype);
        formats.insert(key, formatter);
        return formatter.get();
    }
};

Calendar::Calendar(const QString &timeZoneId, const QString &localeName)
    : d(std::make_shared<Shared>())
{
    d->zoneId = timeZoneId;
    d->localeName = localeName;
    d->locale = icu::Locale::createCanonical(localeName.toUtf8().constData());
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createTimeZone(toIcu(timeZoneId)));
    if (!zone || *zone == icu::TimeZone::getUnknown())
        return;
    UErrorCode status = U_ZERO_ERROR;
    auto calendar = std::make_unique<icu::GregorianCalendar>(zone.release(), d->locale, status);
    if (U_FAILURE(status))
        return;
    calendar->setRepeatedWallTimeOption(UCAL_WALLTIME_FIRST);
    calendar->setSkippedWallTimeOption(UCAL_WALLTIME_NEXT_VALID);
    // Every computation sets its own time; a fixed one here keeps a time ICU
    // refuses from reading as the current time.
    calendar->setTime(0, status);
    d->prototype = std::move(calendar);

    icu::DateFormatSymbols symbols(d->locale, status);
    if (U_SUCCESS(status)) {
        int32_t count = 0;
        const icu::UnicodeString *names =
            symbols.getWeekdays(count, icu::DateFormatSymbols::FORMAT, icu::DateFormatSymbols::WIDE);
        for (int32_t i = UCAL_SUNDAY; i <= UCAL_SATURDAY && i < count; ++i)
            d->weekdayNames.append(fromIcu(names[i]));
    }
    std::unique_ptr<icu::DateFormat> dateFormat(icu::DateFormat::createDateInstance(icu::DateFormat::kShort, d->locale));
    if (auto *simple = dynamic_cast<icu::SimpleDateFormat *>(dateFormat.get())) {
        icu::UnicodeString pattern;
        d->dateOrder = dateOrderOf(simple->toPattern(pattern));
    }
}

Calendar::~Calendar() = default;
Calendar::Calendar(const Calendar &) = default;
Calendar &Calendar::operator=(const Calendar &) = default;

bool Calendar::isValid() const
{
    return d->prototype != nullptr;
}

QString Calendar::timeZoneId() const
{
    return d->zoneId;
}

QString Calendar::localeName() const
{
    return d->localeName;
}

Calendar::Fields Calendar::fields(const QDateTime &instant) const
{
    const qint64 ms = instant.toMSecsSinceEpoch();
    if (!isValid() || !inRange(ms))
        return {};
    const auto calendar = d->at(double(ms));
    Fields f;
    f.year = Shared::get(*calendar, UCAL_EXTENDED_YEAR);
    f.month = Shared::get(*calendar, UCAL_MONTH) + 1;
    f.day = Shared::get(*calendar, UCAL_DATE);
    f.hour = Shared::get(*calendar, UCAL_HOUR_OF_DAY);
    f.minute = Shared::get(*calendar, UCAL_MINUTE);
    f.second = Shared::get(*calendar, UCAL_SECOND);
    f.weekday = Shared::get(*calendar, UCAL_DAY_OF_WEEK);
    f.utcOffsetSeconds = (Shared::get(*calendar, UCAL_ZONE_OFFSET) + Shared::get(*calendar, UCAL_DST_OFFSET)) / 1000;
    return f;
}

QString Calendar::isoText(const QDateTime &instant) const
{
    const Fields f = fields(instant);
    const int offset = std::abs(f.utcOffsetSeconds);
    return QStringLiteral("%1-%2-%3T%4:%5:%6%7%8:%9")
        .arg(f.year, 4, 10, QChar(u'0'))
        .arg(f.month, 2, 10, QChar(u'0'))
        .arg(f.day, 2, 10, QChar(u'0'))
        .arg(f.hour, 2, 10, QChar(u'0'))
        .arg(f.minute, 2, 10, QChar(u'0'))
        .arg(f.second, 2, 10, QChar(u'0'))
        .arg(QChar(f.utcOffsetSeconds < 0 ? u'-' : u'+'))
        .arg(offset / 3600, 2, 10, QChar(u'0'))
        .arg(offset / 60 % 60, 2, 10, QChar(u'0'));
}

QDateTime Calendar::startOfDay(const QDateTime &instant) const
{
    // Midnight always has a wall-clock reading on the same day or just after a
    // gap, so this only fails outside the supported years.
    return settingTime(instant, 0).value_or(instant);
}

std::optional<QDateTime> Calendar::adding(const QDateTime &instant, Unit unit, qint64 amount) const
{
    if (!isValid())
        return std::nullopt;
    const qint64 start = instant.toMSecsSinceEpoch();
    if (!inRange(start))
        return std::nullopt;
    switch (unit) {
    case Unit::Minutes:
    case Unit::Hours: {
        const qint64 minutes = unit == Unit::Hours ? (amount > maxMinutes / 60 || amount < -maxMinutes / 60 ? maxMinutes + 1 : amount * 60)
                                                   : amount;
        if (minutes > maxMinutes || minutes < -maxMinutes)
            return std::nullopt;
        auto calendar = d->at(double(start + minutes * msPerMinute));
        return Shared::instant(*calendar);
    }
    case Unit::Days:
    case Unit::Weeks: {
        const qint64 days = unit == Unit::Weeks ? (amount > maxDays / 7 || amount < -maxDays / 7 ? maxDays + 1 : amount * 7)
                                                : amount;
        if (days > maxDays || days < -maxDays)
            return std::nullopt;
        auto calendar = d->at(double(start));
        UErrorCode status = U_ZERO_ERROR;
        calendar->add(UCAL_DATE, int32_t(days), status);
        if (U_FAILURE(status))
            return std::nullopt;
        return Shared::instant(*calendar);
    }
    case Unit::Months: {
        if (amount > maxMonths || amount < -maxMonths)
            return std::nullopt;
        auto calendar = d->at(double(start));
        UErrorCode status = U_ZERO_ERROR;
        calendar->add(UCAL_MONTH, int32_t(amount), status);
        if (U_FAILURE(status))
            return std::nullopt;
        return Shared::instant(*calendar);
    }
    }
    return std::nullopt;
}

std::optional<QDateTime> Calendar::nextWeekday(const QDateTime &after, int weekday) const
{
    if (!isValid() || weekday < Sunday || weekday > Saturday)
        return std::nullopt;
    const qint64 afterMs = after.toMSecsSinceEpoch();
    const Fields f = fields(after);
    std::unique_ptr<icu::Calendar> calendar(d->prototype->clone());
    // The day of `after` itself counts when its start is still ahead of it
    // (never, unless `after` lies before a midnight gap), then up to a week on.
    for (int offset = 0; offset <= 7; ++offset) {
        Shared::setWallTime(*calendar, f.year, f.month, f.day + offset, 0, 0, 0);
        const std::optional<QDateTime> start = Shared::instant(*calendar);
        if (!start)
            return std::nullopt;
        if (start->toMSecsSinceEpoch() > afterMs && Shared::get(*calendar, UCAL_DAY_OF_WEEK) == weekday)
            return start;
    }
    return std::nullopt;
}

std::optional<QDateTime> Calendar::nextHour(const QDateTime &after) const
{
    if (!isValid())
        return std::nullopt;
    const qint64 afterMs = after.toMSecsSinceEpoch();
    if (!inRange(afterMs))
        return std::nullopt;
    // Step an hour of elapsed time at a time and cut back to the wall clock's
    // full hour; counting back in elapsed time keeps the offset of a repeated
    // hour, which going through the wall clock would lose.
    qint64 probe = afterMs;
    for (int step = 0; step < 3; ++step) {
        probe += msPerHour;
        const auto calendar = d->at(double(probe));
        const qint64 intoHour = Shared::get(*calendar, UCAL_MINUTE) * msPerMinute
                                + Shared::get(*calendar, UCAL_SECOND) * msPerSecond
                                + Shared::get(*calendar, UCAL_MILLISECOND);
        const qint64 candidate = probe - intoHour;
        if (candidate > afterMs) {
            const auto result = d->at(double(candidate));
            return Shared::instant(*result);
        }
    }
    return std::nullopt;
}

std::optional<QDateTime> Calendar::settingTime(const QDateTime &instant, int hour, int minute) const
{
    if (!isValid())
        return std::nullopt;
    const Fields f = fields(instant);
    return date(f.year, f.month, f.day, hour, minute);
}

std::optional<QDateTime> Calendar::date(int year, int month, int day, int hour, int minute, int second) const
{
    if (!isValid() || year < firstYear || year > lastYear || month < 1 || month > 12 || day < 1
        || day > daysInMonth(year, month) || hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0
        || second > 59)
        return std::nullopt;
    std::unique_ptr<icu::Calendar> calendar(d->prototype->clone());
    Shared::setWallTime(*calendar, year, month, day, hour, minute, second);
    return Shared::instant(*calendar);
}

int Calendar::daysInMonth(int year, int month) const
{
    static constexpr int lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12)
        return 0;
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : lengths[month - 1];
}

std::optional<qint64> Calendar::wholeDays(const QDateTime &from, const QDateTime &to) const
{
    if (!isValid() || !inRange(from.toMSecsSinceEpoch()) || !inRange(to.toMSecsSinceEpoch()))
        return std::nullopt;
    const auto calendar = d->at(double(from.toMSecsSinceEpoch()));
    UErrorCode status = U_ZERO_ERROR;
    const int32_t days = calendar->fieldDifference(double(to.toMSecsSinceEpoch()), UCAL_DATE, status);
    if (U_FAILURE(status))
        return std::nullopt;
    return days;
}

bool Calendar::isSameDay(const QDateTime &a, const QDateTime &b) const
{
    const Fields x = fields(a);
    const Fields y = fields(b);
    return isValid() && x.year != 0 && x.year == y.year && x.month == y.month && x.day == y.day;
}

bool Calendar::isWeekend(const QDateTime &instant) const
{
    if (!isValid())
        return false;
    UErrorCode status = U_ZERO_ERROR;
    const bool weekend = d->prototype->isWeekend(double(instant.toMSecsSinceEpoch()), status);
    return U_SUCCESS(status) && weekend;
}

QStringList Calendar::weekdayNames() const
{
    return d->weekdayNames;
}

Calendar::DateOrder Calendar::numericDateOrder() const
{
    return d->dateOrder;
}

QString Calendar::formatTime(const QDateTime &instant) const
{
    return formatSkeleton(instant, QString());
}

QString Calendar::formatSkeleton(const QDateTime &instant, const QString &skeleton) const
{
    if (!isValid())
        return {};
    std::lock_guard lock(d->formatLock);
    icu::SimpleDateFormat *format = d->format(skeleton);
    if (!format)
        return {};
    icu::UnicodeString text;
    format->format(double(instant.toMSecsSinceEpoch()), text);
    return fromIcu(text);
}
