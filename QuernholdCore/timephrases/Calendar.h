#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

// The user's calendar: Gregorian days and weekdays in one time zone, with one
// locale's weekday names, weekend and date formats. Every date computation of
// reminder and send-later times runs here and never in the process's own time
// zone, so results depend only on the arguments.
//
// Instants go in and out as QDateTime (in any zone or offset; results are UTC). Wall
// times that a daylight-saving change skips resolve to the first time after
// the gap; wall times that occur twice resolve to the first of the two.
// Results are kept to the years 1 to 9999: a computation that leaves them
// gives nothing. A Calendar is cheap to copy and safe to use from several
// threads at once.
class Calendar {
public:
    // `timeZoneId` is a zone name such as "Europe/Berlin"; `localeName` a
    // locale such as "en_US". An unknown zone makes an invalid calendar.
    Calendar(const QString &timeZoneId, const QString &localeName);
    ~Calendar();
    Calendar(const Calendar &);
    Calendar &operator=(const Calendar &);

    bool isValid() const;
    QString timeZoneId() const;
    QString localeName() const;

    enum class Unit { Minutes, Hours, Days, Weeks, Months };
    // Weekdays are numbered 1 = Sunday, 2 = Monday ... 7 = Saturday.
    enum Weekday { Sunday = 1, Monday, Tuesday, Wednesday, Thursday, Friday, Saturday };

    struct Fields {
        int year = 0;
        int month = 0; // 1 to 12
        int day = 0;
        int hour = 0;
        int minute = 0;
        int second = 0;
        int weekday = 0;
        int utcOffsetSeconds = 0;
        bool operator==(const Fields &) const = default;
    };

    // The wall-clock reading of an instant in this calendar's zone; all zero
    // far outside the supported years.
    Fields fields(const QDateTime &instant) const;
    // ISO 8601 with the zone's offset at that instant: "2026-02-04T08:00:00+01:00".
    QString isoText(const QDateTime &instant) const;

    QDateTime startOfDay(const QDateTime &instant) const;
    // Minutes and hours add elapsed time; days, weeks and months keep the
    // wall-clock time, and a month added to the 31st gives the last day of a
    // shorter month.
    std::optional<QDateTime> adding(const QDateTime &instant, Unit unit, qint64 amount) const;
    // The start of the first day strictly after `after` whose weekday is given.
    std::optional<QDateTime> nextWeekday(const QDateTime &after, int weekday) const;
    // The first instant strictly after `after` whose minute and second are 0.
    std::optional<QDateTime> nextHour(const QDateTime &after) const;
    // `hour`:`minute`:00 on the calendar day of `instant`.
    std::optional<QDateTime> settingTime(const QDateTime &instant, int hour, int minute = 0) const;
    // The given wall-clock time, or nothing when the day does not exist
    // (30 February) or a field is out of range.
    std::optional<QDateTime> date(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) const;
    int daysInMonth(int year, int month) const;
    // Whole days from `from` to `to`, truncated toward zero.
    std::optional<qint64> wholeDays(const QDateTime &from, const QDateTime &to) const;
    bool isSameDay(const QDateTime &a, const QDateTime &b) const;
    // Whether the instant falls in the locale's weekend.
    bool isWeekend(const QDateTime &instant) const;
    // The locale's full weekday names, Sunday first.
    QStringList weekdayNames() const;

    // The order of day, month and year in the locale's numeric dates.
    enum class DateOrder { MonthDayYear, DayMonthYear, YearMonthDay };
    DateOrder numericDateOrder() const;

    // The instant in the locale's short time style ("3:00 PM", "15:00").
    QString formatTime(const QDateTime &instant) const;
    // The instant in the locale's best pattern for a date-field skeleton
    // ("EEEE", "MMMd", "j" ...).
    QString formatSkeleton(const QDateTime &instant, const QString &skeleton) const;

private:
    struct Shared;
    std::shared_ptr<Shared> d;
};
