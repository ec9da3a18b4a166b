/*
 * Turns a short English phrase such as "friday at 3pm" into one instant, relative to a given
 * moment and read in a given calendar. The text is first cut into lower-case words, which a reader
 * then consumes from left to right. Each step may fill one or more of three slots: day, clock time
 * and part of the day. A word that fits nothing, or a second value for a filled slot, makes the
 * whole phrase yield nothing. Once the words are used up, the slots are combined, with today
 * standing in for a missing day, and the calendar converts that wall time to an instant.
 */
#include "DateDetector.h"

#include <QStringList>

#include <array>

namespace DateDetector {

namespace {

// A date phrase has a handful of words of a few letters each; anything
// longer is no date, and is turned down before any work is done on it.
constexpr qsizetype maxWords = 12;
constexpr qsizetype maxWordLength = 16;
// How far ahead a day without a year may be looked for (29 February).
constexpr int maxYearsAhead = 8;

// Sunday comes first so that an index plus one equals the weekday number Calendar uses; "monday"
// is index 1 and weekday 2. The month names below follow the same rule, giving months 1 to 12.
constexpr std::array<const char *, 7> weekdayNames = {"sunday",   "monday", "tuesday", "wednesday",
                                                      "thursday", "friday", "saturday"};
constexpr std::array<const char *, 12> monthNames = {"january", "february", "march",     "april",   "may",      "june",
                                                     "july",    "august",   "september", "october", "november", "december"};

struct Day {
    int year = 0;
    int month = 0;
    int day = 0;
};

enum class Part { Morning, Afternoon, Evening, Night };

// The hour used when a part of the day stands without a clock time: "tomorrow evening" means
// 18:00. When a clock time is present, Reader::hour() uses the part to choose or check the half of
// the day instead.
int hourOf(Part part)
{
    switch (part) {
    case Part::Morning:
        return 9;
    case Part::Afternoon:
        return 14;
    case Part::Evening:
        return 18;
    case Part::Night:
        return 20;
    }
    return 0;
}

// A time as it was written. The hour stays unconverted, so "3pm" is held as 3 with Pm until
// Reader::hour() works out 15.
struct Clock {
    enum class Marker { None, Am, Pm };
    int hour = 0;
    int minute = 0;
    Marker marker = Marker::None;
    // "noon" and "midnight" name their own half of the day.
    bool named = false;
    // Midnight closes the day it is said with, so result() moves the date on by one.
    bool midnight = false;
};

// Lower-cased words, split at white space and commas; nothing when the text
// holds a character no date is written with, or is too long to be one.
std::optional<QStringList> wordsOf(const QString &text)
{
    QStringList words;
    QString current;
    for (const QChar c : text) {
        if (c.isSpace() || c == u',') {
            if (!current.isEmpty()) {
                // Tested before appending, so twelve words pass and a thirteenth refuses the text.
                // The last word has no separator after it and needs the same test after the loop.
                if (words.size() == maxWords)
                    return std::nullopt;
                words.append(current);
                current.clear();
            }
            continue;
        }
        // Only ASCII letters are lowered and accepted; an accented letter or an exclamation mark
        // refuses the whole text rather than being dropped.
        const char16_t u = c.unicode();
        if (u >= u'A' && u <= u'Z')
            current.append(QChar(u - u'A' + u'a'));
        else if ((u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9') || u == u':' || u == u'/' || u == u'.' || u == u'-')
            current.append(c);
        else
            return std::nullopt;
        if (current.size() > maxWordLength)
            return std::nullopt;
    }
    if (!current.isEmpty()) {
        if (words.size() == maxWords)
            return std::nullopt;
        words.append(current);
    }
    return words;
}

// A name, or a prefix of it of at least three letters ("fri", "sept").
template<size_t N>
int nameIndex(const QString &word, const std::array<const char *, N> &names)
{
    // Three letters are enough to tell all the names apart, "mar" from "may" and "jun" from "jul",
    // so the first match is the sole one. A word longer than the name never matches.
    if (word.size() < 3)
        return -1;
    for (size_t i = 0; i < N; ++i) {
        if (QLatin1StringView(names[i]).startsWith(word))
            return int(i);
    }
    return -1;
}

std::optional<Part> partOf(const QString &word)
{
    if (word == u"morning")
        return Part::Morning;
    if (word == u"afternoon")
        return Part::Afternoon;
    if (word == u"evening")
        return Part::Evening;
    if (word == u"night")
        return Part::Night;
    return std::nullopt;
}

// The value of 1 to `maxDigits` ASCII digits, or -1.
int number(QStringView text, qsizetype maxDigits)
{
    // The digit limit also keeps the value far below overflow, as callers ask for at most four
    // digits.
    if (text.isEmpty() || text.size() > maxDigits)
        return -1;
    int value = 0;
    for (const QChar c : text) {
        if (c < u'0' || c > u'9')
            return -1;
        value = value * 10 + (c.unicode() - u'0');
    }
    return value;
}

// "1st", "2nd", "3rd", "4th", "11th", "21st" ... with the right suffix.
int ordinal(const QString &word)
{
    if (word.size() < 3)
        return -1;
    // Dropping the two suffix letters leaves one or two digits, so "21st" gives 21. The result can
    // be as high as 99; the range of a month is checked later, in setMonthDay() and
    // setDayOfMonth().
    const int value = number(QStringView(word).chopped(2), 2);
    if (value < 1)
        return -1;
    const QStringView suffix = QStringView(word).right(2);
    const char *expected = "th";
    // 11, 12 and 13 keep "th" although they end in 1, 2 and 3: "12th" is accepted and "12nd" is
    // not, while 22 takes "nd".
    if (value % 100 < 11 || value % 100 > 13) {
        if (value % 10 == 1)
            expected = "st";
        else if (value % 10 == 2)
            expected = "nd";
        else if (value % 10 == 3)
            expected = "rd";
    }
    return suffix == QLatin1StringView(expected) ? value : -1;
}

// Holds references to the words and the calendar, so both must outlive it. Today's fields are read
// once, in the constructor, so every relative day is counted from the same date.
class Reader {
public:
    Reader(const QStringList &words, const QDateTime &now, const Calendar &calendar)
        : words_(words)
        , calendar_(calendar)
        , today_(calendar.fields(now))
    {
    }

    std::optional<QDateTime> read()
    {
        if (words_.isEmpty())
            return std::nullopt;
        // Ends because each successful readOne() moves at_ forward by at least one word.
        while (at_ < words_.size()) {
            if (!readOne())
                return std::nullopt;
        }
        return result();
    }

private:
    // No means the word is not of this kind and at_ has not moved, so another reader may try it.
    // Invalid means the word was recognised but cannot be used; at_ may already have moved, and
    // the read must end.
    enum class Match { Yes, No, Invalid };

    // Past the last word this gives an empty string, which matches no keyword, name or number, so
    // callers can look ahead without bounds checks. The reference points at the word itself and
    // stays valid when at_ moves.
    const QString &word(qsizetype ahead = 0) const
    {
        static const QString none;
        return at_ + ahead < words_.size() ? words_.at(at_ + ahead) : none;
    }

    bool readOne()
    {
        const QString &w = word();
        // After "at" a bare number is an hour, so "at 3 march" is refused: 3 becomes the clock
        // time and "march" is left without a day.
        if (w == u"at") {
            ++at_;
            if (word() == u"night")
                return readPart() == Match::Yes;
            return readClock(true) == Match::Yes;
        }
        if (w == u"on") {
            ++at_;
            return readDate() == Match::Yes;
        }
        if (w == u"in" && word(1) == u"the") {
            at_ += 2;
            return readPart() == Match::Yes;
        }
        // Must come before readDate(), which expects a weekday after "this" and would refuse "this
        // morning".
        if (w == u"this" && partOf(word(1))) {
            ++at_;
            return setDay(today()) && readPart() == Match::Yes;
        }
        // Fills both the day and the part, so "tonight at 9" becomes 21:00 today, while "tomorrow
        // tonight" fails on the second day.
        if (w == u"tonight") {
            ++at_;
            return setDay(today()) && setPart(Part::Night);
        }
        // The clock goes first because it declines a bare number without consuming it, which
        // leaves "3 march" for readDate().
        Match match = readClock(false);
        if (match == Match::No)
            match = readDate();
        if (match == Match::No)
            match = readPart();
        return match == Match::Yes;
    }

    Match readPart()
    {
        const std::optional<Part> part = partOf(word());
        if (!part)
            return Match::No;
        ++at_;
        return setPart(*part) ? Match::Yes : Match::Invalid;
    }

    // "3pm", "3 pm", "3:30pm", "15:30", "noon", "midnight", and after "at" a
    // bare hour.
    Match readClock(bool afterAt)
    {
        const QString &w = word();
        if (w == u"noon" || w == u"midnight") {
            ++at_;
            return setClock({w == u"noon" ? 12 : 0, 0, Clock::Marker::None, true, w == u"midnight"});
        }
        // A view, so cutting off the marker leaves the stored word unchanged.
        QStringView text(w);
        Clock clock;
        if (text.endsWith(u"am") || text.endsWith(u"pm")) {
            clock.marker = text.endsWith(u"am") ? Clock::Marker::Am : Clock::Marker::Pm;
            text.chop(2);
        }
        const qsizetype colon = text.indexOf(u':');
        const int hour = number(colon < 0 ? text : text.left(colon), 2);
        // Minutes need exactly two digits: "3:30" gives 30, while "3:5" gives -1 and is refused
        // below.
        const int minute = colon < 0 ? 0 : (text.size() - colon - 1 == 2 ? number(text.mid(colon + 1), 2) : -1);
        if (hour < 0)
            return Match::No;
        if (minute < 0)
            return Match::Invalid;
        clock.hour = hour;
        clock.minute = minute;
        qsizetype used = 1;
        // A marker may also be the next word, as in "3 pm"; then two words are consumed instead of
        // one.
        if (clock.marker == Clock::Marker::None && (word(1) == u"am" || word(1) == u"pm")) {
            clock.marker = word(1) == u"am" ? Clock::Marker::Am : Clock::Marker::Pm;
            used = 2;
        }
        // With a marker the hour is on the twelve-hour clock, so "15pm" and "0am" are refused.
        if (clock.marker != Clock::Marker::None) {
            if (hour < 1 || hour > 12 || minute > 59)
                return Match::Invalid;
        } else if (colon >= 0) {
            if (hour > 23 || minute > 59)
                return Match::Invalid;
        } else if (afterAt) {
            if (hour > 23)
                return Match::Invalid;
        } else {
            // A bare number may be the day of "3 march".
            return Match::No;
        }
        at_ += used;
        return setClock(clock);
    }

    Match readDate()
    {
        const QString &w = word();
        if (w == u"today") {
            ++at_;
            return setDay(today()) ? Match::Yes : Match::Invalid;
        }
        if (w == u"tomorrow") {
            ++at_;
            const std::optional<Day> day = daysAfter(today(), 1);
            return day && setDay(*day) ? Match::Yes : Match::Invalid;
        }
        // "next friday" means the same as plain "friday". "this friday" differs only when today is
        // a Friday: it then means today rather than a week on.
        if (w == u"next" || w == u"this") {
            const int weekday = nameIndex(word(1), weekdayNames);
            if (weekday < 0)
                return Match::Invalid;
            at_ += 2;
            return setWeekday(weekday + 1, w == u"this");
        }
        if (const int weekday = nameIndex(w, weekdayNames); weekday >= 0) {
            ++at_;
            return setWeekday(weekday + 1, false);
        }
        if (const int month = nameIndex(w, monthNames); month >= 0) {
            // "march 3", "march 3rd", "march the 3rd", then a year.
            ++at_;
            if (word() == u"the")
                ++at_;
            int day = ordinal(word());
            if (day < 0)
                day = number(word(), 2);
            if (day < 0)
                return Match::Invalid;
            ++at_;
            return setMonthDay(month + 1, day, readYear());
        }
        if (w == u"the" || ordinal(w) >= 0) {
            // "the 3rd", "3rd of march", "the 3rd of march".
            if (w == u"the")
                ++at_;
            const int day = ordinal(word());
            if (day < 0)
                return Match::Invalid;
            ++at_;
            // "of" commits to a month, so "3rd of" followed by anything else is refused. Without
            // it, "3rd march" still works, and a lone "3rd" is the next such day of the month.
            const bool of = word() == u"of";
            if (of)
                ++at_;
            if (const int month = nameIndex(word(), monthNames); month >= 0) {
                ++at_;
                return setMonthDay(month + 1, day, readYear());
            }
            return of ? Match::Invalid : setDayOfMonth(day);
        }
        if (const int day = number(w, 2); day >= 0) {
            // "3 march", then a year.
            const int month = nameIndex(word(1), monthNames);
            if (month < 0)
                return Match::No;
            at_ += 2;
            return setMonthDay(month + 1, day, readYear());
        }
        return readNumericDate();
    }

    // "3/4", "3.4.27", "3-4-2027" in the locale's order, "2027-03-04".
    Match readNumericDate()
    {
        const QString &w = word();
        qsizetype first = -1;
        for (qsizetype i = 0; i < w.size(); ++i) {
            if (w.at(i) == u'/' || w.at(i) == u'.' || w.at(i) == u'-') {
                first = i;
                break;
            }
        }
        if (first < 0)
            return Match::No;
        // The first separator found is the one to split at, so a mixed "3/4-27" leaves the part
        // "4-27", which is not a number and is refused. An empty part, as in "3/", is refused the
        // same way.
        const QList<QStringView> parts = QStringView(w).split(w.at(first));
        if (parts.size() < 2 || parts.size() > 3)
            return Match::Invalid;
        QList<int> values;
        for (const QStringView part : parts) {
            const int value = number(part, 4);
            if (value < 0)
                return Match::Invalid;
            values.append(value);
        }
        ++at_;
        // Two digits mean this century, 27 giving 2027. One or three digits give -1, which the
        // callers pass on with yearGiven set so that the date is refused instead of being treated
        // as one without a year.
        const auto yearOf = [](QStringView text, int value) {
            if (text.size() == 2)
                return 2000 + value;
            return text.size() == 4 ? value : -1;
        };
        // Four leading digits mean year, month, day in every locale.
        if (parts.at(0).size() == 4) {
            if (parts.size() != 3 || parts.at(1).size() > 2 || parts.at(2).size() > 2)
                return Match::Invalid;
            return setMonthDay(values.at(1), values.at(2), values.at(0));
        }
        if (parts.at(0).size() > 2 || parts.at(1).size() > 2)
            return Match::Invalid;
        if (parts.size() == 2) {
            // Without a year, "3/4" is 3 April where the day comes first, and 4 March in the other
            // two orders.
            const bool dayFirst = calendar_.numericDateOrder() == Calendar::DateOrder::DayMonthYear;
            return dayFirst ? setMonthDay(values.at(1), values.at(0), -1) : setMonthDay(values.at(0), values.at(1), -1);
        }
        switch (calendar_.numericDateOrder()) {
        case Calendar::DateOrder::MonthDayYear:
            return setMonthDay(values.at(0), values.at(1), yearOf(parts.at(2), values.at(2)), true);
        case Calendar::DateOrder::DayMonthYear:
            return setMonthDay(values.at(1), values.at(0), yearOf(parts.at(2), values.at(2)), true);
        case Calendar::DateOrder::YearMonthDay:
            // The last part is the day here, so it may not have four digits; "27/3/4" gives 4
            // March 2027.
            if (parts.at(2).size() > 2)
                return Match::Invalid;
            return setMonthDay(values.at(1), values.at(2), yearOf(parts.at(0), values.at(0)), true);
        }
        return Match::Invalid;
    }

    // A four-digit year after a month and day, or -1.
    int readYear()
    {
        // The word is consumed only when it is a year. In "march 3 3:30" the next word also has
        // four characters, but the colon makes number() fail, and it is left for readClock().
        const int year = word().size() == 4 ? number(word(), 4) : -1;
        if (year >= 1)
            ++at_;
        return year >= 1 ? year : -1;
    }

    Day today() const { return {today_.year, today_.month, today_.day}; }

    std::optional<Day> daysAfter(const Day &day, int count) const
    {
        // Noon is on the day whatever the daylight-saving changes.
        const std::optional<QDateTime> start = calendar_.date(day.year, day.month, day.day, 12);
        if (!start)
            return std::nullopt;
        const std::optional<QDateTime> moved = calendar_.adding(*start, Calendar::Unit::Days, count);
        if (!moved)
            return std::nullopt;
        const Calendar::Fields f = calendar_.fields(*moved);
        return Day{f.year, f.month, f.day};
    }

    Match setWeekday(int weekday, bool thisWeek)
    {
        // Adding 7 keeps the remainder from going negative: from Wednesday (4) to Monday (2) is (2
        // - 4 + 7) % 7 = 5 days ahead.
        int ahead = (weekday - today_.weekday + 7) % 7;
        if (ahead == 0 && !thisWeek)
            ahead = 7;
        const std::optional<Day> day = daysAfter(today(), ahead);
        return day && setDay(*day) ? Match::Yes : Match::Invalid;
    }

    // A month and day in `year`, or without a year (-1) the first such day from
    // today on. `yearGiven` marks a numeric date whose year part was unusable.
    Match setMonthDay(int month, int day, int year, bool yearGiven = false)
    {
        // 2000 is a leap year, so 29 February passes here and is checked against the actual year
        // below.
        if (month < 1 || month > 12 || day < 1 || day > calendar_.daysInMonth(2000, month))
            return Match::Invalid;
        if (year >= 1 || yearGiven) {
            if (year < 1 || day > calendar_.daysInMonth(year, month))
                return Match::Invalid;
            return setDay({year, month, day}) ? Match::Yes : Match::Invalid;
        }
        year = today_.year;
        if (month < today_.month || (month == today_.month && day < today_.day))
            ++year;
        // Only 29 February can need this loop. In March 2096 the search starts at 2097 and takes
        // seven steps to 2104, since 2100 is not a leap year.
        for (int tries = 0; tries < maxYearsAhead && day > calendar_.daysInMonth(year, month); ++tries)
            ++year;
        if (day > calendar_.daysInMonth(year, month))
            return Match::Invalid;
        return setDay({year, month, day}) ? Match::Yes : Match::Invalid;
    }

    // The first day from today on with this day of the month.
    Match setDayOfMonth(int day)
    {
        if (day < 1 || day > 31)
            return Match::Invalid;
        int year = today_.year;
        int month = today_.month;
        if (day < today_.day)
            ++month;
        // Skips months that are too short: on 31 January "the 30th" passes over February and gives
        // 30 March. Going past December continues in January of the next year.
        for (int tries = 0; tries < 12; ++tries) {
            if (month > 12) {
                month = 1;
                ++year;
            }
            if (day <= calendar_.daysInMonth(year, month))
                return setDay({year, month, day}) ? Match::Yes : Match::Invalid;
            ++month;
        }
        return Match::Invalid;
    }

    // Refuses a second day, so "friday tomorrow" gives nothing instead of one day silently
    // replacing the other. setClock() and setPart() guard their slots in the same way.
    bool setDay(const Day &day)
    {
        if (day_)
            return false;
        day_ = day;
        return true;
    }

    Match setClock(const Clock &clock)
    {
        if (clock_)
            return Match::Invalid;
        clock_ = clock;
        return Match::Yes;
    }

    bool setPart(Part part)
    {
        if (part_)
            return false;
        part_ = part;
        return true;
    }

    // The hour of the day the clock and the part of the day name together.
    std::optional<int> hour() const
    {
        // A day with neither a clock time nor a part means its start, hour 0.
        if (!clock_)
            return part_ ? std::optional<int>(hourOf(*part_)) : std::optional<int>(0);
        const Clock &clock = *clock_;
        if (clock.named)
            return part_ ? std::nullopt : std::optional<int>(clock.hour);
        int hour = clock.hour;
        // The remainder turns 12 into 0 before the afternoon's 12 hours are added: 12am is 0, 12pm
        // is 12 and 3pm is 15.
        if (clock.marker != Clock::Marker::None)
            hour = hour % 12 + (clock.marker == Clock::Marker::Pm ? 12 : 0);
        if (!part_)
            return hour;
        const bool morning = *part_ == Part::Morning;
        // A written marker has to agree with the part: "9am" goes with morning alone, and "9pm"
        // with any part but morning.
        switch (clock.marker) {
        case Clock::Marker::Am:
            return morning ? std::optional<int>(hour) : std::nullopt;
        case Clock::Marker::Pm:
            return morning ? std::nullopt : std::optional<int>(hour);
        case Clock::Marker::None:
            break;
        }
        // "at 9 tonight", "9:30 in the morning": the part of the day says
        // which half of the clock is meant.
        if (morning)
            return hour >= 1 && hour <= 11 ? std::optional<int>(hour) : std::nullopt;
        if (hour >= 1 && hour <= 11)
            return hour + 12;
        // Twelve without a marker counts as noon in the afternoon; with evening or night it gives
        // nothing.
        if (hour == 12)
            return *part_ == Part::Afternoon ? std::optional<int>(12) : std::nullopt;
        return hour >= 13 ? std::optional<int>(hour) : std::nullopt;
    }

    std::optional<QDateTime> result() const
    {
        Day day = day_.value_or(today());
        const std::optional<int> h = hour();
        if (!h)
            return std::nullopt;
        // "friday midnight" is therefore Saturday 00:00, whereas "friday 12am" is Friday 00:00.
        if (clock_ && clock_->midnight) {
            const std::optional<Day> next = daysAfter(day, 1);
            if (!next)
                return std::nullopt;
            day = *next;
        }
        // The result is not compared with the current time: "9am" read at noon gives this morning,
        // already past.
        return calendar_.date(day.year, day.month, day.day, *h, clock_ ? clock_->minute : 0);
    }

    const QStringList &words_;
    const Calendar &calendar_;
    const Calendar::Fields today_;
    // Index of the next unread word. It only moves forward; a failed read is abandoned, not
    // rewound.
    qsizetype at_ = 0;
    std::optional<Day> day_;
    std::optional<Clock> clock_;
    std::optional<Part> part_;
};

} // namespace

// The whole text has to be a date phrase; "lunch friday" gives nothing, because "lunch" is not
// skipped. Of `now` only its calendar day matters, not its time.
std::optional<QDateTime> firstDate(const QString &text, const QDateTime &now, const Calendar &calendar)
{
    if (!calendar.isValid())
        return std::nullopt;
    const std::optional<QStringList> words = wordsOf(text);
    if (!words)
        return std::nullopt;
    return Reader(*words, now, calendar).read();
}

} // namespace DateDetector
