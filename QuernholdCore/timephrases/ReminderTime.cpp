/*
 * Reads typed time phrases and builds the list of ready-made times, both against one `now` and
 * calendar. The parser tries its readers in turn: a relative amount, a fixed keyword, a weekday
 * name, and last the general date detector. The first two and the weekday reader see the trimmed
 * lower-case phrase, the detector the text as typed. Keywords and presets share the same helpers
 * and hours, so "tomorrow" typed and "Tomorrow" offered are the same moment.
 */
#include "ReminderTime.h"

#include "DateDetector.h"

#include "runtime/DecimalText.h"

#include <QRegularExpression>

#include <algorithm>
#include <cstdlib>

namespace ReminderTime {

namespace {

// The hour the parser and the presets pick when the text names only a day.
constexpr int morningHour = 8;
constexpr int weekendHour = 9;
constexpr int tonightHour = 20;
constexpr int eveningHour = 18;
// Two presets closer than this are one too many.
constexpr qint64 presetSpacingMs = 90 * 60 * 1000;

// Spaces and tabs, but not line breaks.
bool isBlank(QChar c)
{
    // A tab is a control character, not a space separator, so it needs its own test.
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

// QString::trimmed() would also drop line breaks; here they stay, and a phrase that ends in one no
// longer matches the anchored pattern or the keywords.
QString trimmedBlanks(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isBlank(text.at(begin)))
        ++begin;
    while (end > begin && isBlank(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}

// The start of the day after `today` less one second, so that a search for
// the next weekday starts with tomorrow and never finds today.
QDateTime lastSecondOfToday(const QDateTime &today, const QDateTime &now, const Calendar &calendar)
{
    return calendar.adding(today, Calendar::Unit::Days, 1).value_or(now).addSecs(-1);
}

// Asked for Saturday on a Saturday, this gives the one seven days on.
std::optional<QDateTime> nextWeekdayAt(const QDateTime &today, const QDateTime &now, const Calendar &calendar,
                                       int weekday, int hour)
{
    const std::optional<QDateTime> day = calendar.nextWeekday(lastSecondOfToday(today, now, calendar), weekday);
    if (!day)
        return std::nullopt;
    return calendar.settingTime(*day, hour);
}

std::optional<QDateTime> addingAt(const QDateTime &today, const Calendar &calendar, Calendar::Unit unit, int hour)
{
    const std::optional<QDateTime> day = calendar.adding(today, unit, 1);
    if (!day)
        return std::nullopt;
    return calendar.settingTime(*day, hour);
}

// How a reader leaves the phrase: Result ends the parse with a date, NoResult ends it with
// nothing, and Next hands the phrase to the following reader.
enum class Step { Result, NoResult, Next };

struct Outcome {
    Step step;
    std::optional<QDateTime> date;
};

// Expects the phrase lower-cased and trimmed, since the pattern ignores neither case nor outer
// blanks. "90m" counts on from `now` to the minute; "in 3 days", typed on Monday at 15:20, lands
// on Thursday at 08:00.
Outcome relativeAmount(const QString &phrase, const QDateTime &now, const Calendar &calendar)
{
    // \d takes every decimal digit, so that "٢ days" is read as an amount
    // that then fails to parse rather than as some other kind of phrase.
    static const QRegularExpression pattern(
        QStringLiteral("\\A(?:in\\s+)?(\\d+)\\s*(m|mins?|minutes?|h|hrs?|hours?|d|days?|w|wks?|weeks?|mo|months?)\\z"),
        QRegularExpression::UseUnicodePropertiesOption);
    const QRegularExpressionMatch match = pattern.match(phrase);
    if (!match.hasMatch())
        return {Step::Next, {}};
    const std::optional<qint64> amount = parseDecimalInt64(match.capturedView(1));
    if (!amount)
        return {Step::NoResult, {}};
    const QStringView word = match.capturedView(2);
    Calendar::Unit unit;
    switch (word.front().unicode()) {
    case u'h':
        unit = Calendar::Unit::Hours;
        break;
    case u'd':
        unit = Calendar::Unit::Days;
        break;
    case u'w':
        unit = Calendar::Unit::Weeks;
        break;
    default:
        // Minutes and months share their first letter, so the second decides: "5m" and "5min" are
        // minutes, "5mo" is months.
        unit = word.startsWith(u"mo") ? Calendar::Unit::Months : Calendar::Unit::Minutes;
        break;
    }
    const std::optional<QDateTime> reached = calendar.adding(now, unit, *amount);
    if (!reached)
        return {Step::NoResult, {}};
    if (unit == Calendar::Unit::Minutes || unit == Calendar::Unit::Hours)
        return {Step::Result, reached};
    // Days and longer units move to the morning hour; if the calendar cannot set it, the time of
    // day of `now` stays.
    return {Step::Result, calendar.settingTime(*reached, morningHour).value_or(*reached)};
}

// Matches whole phrases only. The result may already be past, as for "tonight" typed at 21:00, so
// the caller must compare it with `now`.
std::optional<QDateTime> keyword(const QString &phrase, const QDateTime &today, const QDateTime &now,
                                 const Calendar &calendar)
{
    if (phrase == u"tonight")
        return calendar.settingTime(today, tonightHour);
    if (phrase == u"this evening")
        return calendar.settingTime(today, eveningHour);
    if (phrase == u"tomorrow")
        return addingAt(today, calendar, Calendar::Unit::Days, morningHour);
    if (phrase == u"next month")
        return addingAt(today, calendar, Calendar::Unit::Months, morningHour);
    if (phrase == u"weekend" || phrase == u"this weekend")
        return nextWeekdayAt(today, now, calendar, Calendar::Saturday, weekendHour);
    if (phrase == u"next week")
        return nextWeekdayAt(today, now, calendar, Calendar::Monday, morningHour);
    return std::nullopt;
}

Outcome weekdayName(QString phrase, const QDateTime &today, const QDateTime &now, const Calendar &calendar)
{
    // "next fri" and "fri" therefore mean the same day.
    phrase.remove(QStringLiteral("next "));
    const QStringList names = calendar.weekdayNames();
    for (qsizetype i = 0; i < names.size(); ++i) {
        const QString name = names.at(i).toLower();
        // A full name matches at whatever length, a shortened one only from three letters on. The
        // first match wins, and its index plus one is the weekday number, so the names must come
        // in that numbering's order.
        if (name != phrase && !(phrase.size() >= 3 && name.startsWith(phrase)))
            continue;
        const std::optional<QDateTime> day = calendar.nextWeekday(lastSecondOfToday(today, now, calendar), int(i) + 1);
        if (!day)
            return {Step::Next, {}};
        const std::optional<QDateTime> at = calendar.settingTime(*day, morningHour);
        return {at ? Step::Result : Step::NoResult, at};
    }
    return {Step::Next, {}};
}

std::optional<QDateTime> detected(const QString &text, const QDateTime &now, const Calendar &calendar)
{
    // A day without a time arrives as the start of that day, which the code below moves to the
    // morning: "march 3" becomes 08:00, while "march 3 at 9:30" matches on "9:" and is kept.
    // "afternoon" is caught through "noon", "midnight" and "tonight" through "night".
    std::optional<QDateTime> date = DateDetector::firstDate(text, now, calendar);
    if (!date)
        return std::nullopt;
    // Whether the user typed a time of day, or only a day.
    static const QRegularExpression timeOfDay(QStringLiteral("\\d\\s*(?:am|pm|:)|noon|morning|evening|night"),
                                              QRegularExpression::CaseInsensitiveOption);
    if (!timeOfDay.match(text).hasMatch())
        date = calendar.settingTime(*date, morningHour).value_or(*date);
    // This must follow the change of hour: the start of today is never after `now`, yet "today"
    // typed at 07:00 rightly gives 08:00. Typed at 09:00 it gives nothing.
    if (*date <= now)
        return std::nullopt;
    return date;
}

} // namespace

std::optional<QDateTime> parse(const QString &text, const QDateTime &now, const Calendar &calendar)
{
    if (!calendar.isValid())
        return std::nullopt;
    const QString phrase = trimmedBlanks(text.toLower());
    const QDateTime today = calendar.startOfDay(now);

    const Outcome amount = relativeAmount(phrase, now, calendar);
    // An amount that was recognised but could not be worked out ends here with an empty date,
    // without trying the other readers.
    if (amount.step != Step::Next)
        return amount.date;

    const std::optional<QDateTime> keywordDate = keyword(phrase, today, now, calendar);
    // A keyword whose time has passed goes on to the later readers.
    if (keywordDate && *keywordDate > now)
        return keywordDate;

    const Outcome weekday = weekdayName(phrase, today, now, calendar);
    if (weekday.step != Step::Next)
        return weekday.date;

    return detected(text, now, calendar);
}

QList<Preset> presets(const QDateTime &now, const Calendar &calendar)
{
    if (!calendar.isValid())
        return {};
    const QDateTime today = calendar.startOfDay(now);
    QList<Preset> candidates;
    const auto offer = [&candidates](const char *id, const char *title, const char *symbol,
                                     const std::optional<QDateTime> &date) {
        if (date)
            candidates.append({QString::fromLatin1(id), QString::fromLatin1(title), QString::fromLatin1(symbol), *date});
    };

    if (const std::optional<QDateTime> inThreeHours = calendar.adding(now, Calendar::Unit::Hours, 3)) {
        const std::optional<QDateTime> later = calendar.nextHour(*inThreeHours);
        // The hour test alone would not do: a time after midnight has a small hour again, such as
        // 1, and would pass it.
        if (later && calendar.isSameDay(*later, now) && calendar.fields(*later).hour <= 21)
            offer("later", "Later today", "clock", later);
    }
    // Offered until 16:59, so the evening is always more than an hour away.
    if (calendar.fields(now).hour <= 16)
        offer("evening", "This evening", "moon", calendar.settingTime(today, eveningHour));
    offer("tomorrow", "Tomorrow", "sunrise", addingAt(today, calendar, Calendar::Unit::Days, morningHour));
    // On a Saturday or Sunday the search skips the current weekend, hence the other title.
    offer("weekend", calendar.isWeekend(now) ? "Next weekend" : "This weekend", "sofa",
          nextWeekdayAt(today, now, calendar, Calendar::Saturday, weekendHour));
    offer("next-week", "Next week", "calendar.badge.clock",
          nextWeekdayAt(today, now, calendar, Calendar::Monday, morningHour));
    offer("month", "In a month", "calendar", addingAt(today, calendar, Calendar::Unit::Months, morningHour));

    QList<Preset> kept;
    for (const Preset &candidate : candidates) {
        // Earlier candidates win. On a Friday, Saturday 09:00 is 60 minutes after tomorrow's 08:00
        // and is dropped; on a Sunday, "Next week" equals "Tomorrow" and goes too. A gap of
        // exactly 90 minutes is kept. The distance is absolute because candidates need not be in
        // time order, and a dropped one does not count against those after it.
        const bool tooClose = std::any_of(kept.cbegin(), kept.cend(), [&candidate](const Preset &preset) {
            return std::abs(preset.date.msecsTo(candidate.date)) < presetSpacingMs;
        });
        if (!tooClose)
            kept.append(candidate);
    }
    return kept;
}

} // namespace ReminderTime
