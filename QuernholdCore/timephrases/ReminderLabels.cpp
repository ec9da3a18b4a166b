/*
 * Words a due time for the interface in a long and a short form. Both functions first sort the
 * date by calendar day, relative to `now`, into a Nearness, then let that choose the wording and
 * the format, so the two labels of one date agree on how near it is.
 */
#include "ReminderLabels.h"

namespace {

enum class Nearness { Today, Tomorrow, ThisWeek, Later };

Nearness nearness(const QDateTime &date, const QDateTime &now, const Calendar &calendar)
{
    if (calendar.isSameDay(date, now))
        return Nearness::Today;
    const QDateTime today = calendar.startOfDay(now);
    const std::optional<QDateTime> tomorrow = calendar.adding(today, Calendar::Unit::Days, 1);
    if (tomorrow && calendar.isSameDay(date, *tomorrow))
        return Nearness::Tomorrow;
    // Only the upper bound counts: a day in the past, however far back, still
    // reads as its weekday.
    const std::optional<qint64> days = calendar.wholeDays(today, date);
    // Six days ahead is the last day a weekday name can stand for: on a Wednesday, 6 days on reads
    // as Tuesday, while 7 days on would read as Wednesday again and so gets month and day. A count
    // the calendar cannot give also falls to Later.
    return days && *days < 7 ? Nearness::ThisWeek : Nearness::Later;
}

} // namespace

QString reminderLabel(const QDateTime &date, const QDateTime &now, const Calendar &calendar)
{
    const QString time = calendar.formatTime(date);
    switch (nearness(date, now, calendar)) {
    case Nearness::Today:
        return QStringLiteral("today at ") + time;
    case Nearness::Tomorrow:
        return QStringLiteral("tomorrow at ") + time;
    case Nearness::ThisWeek:
        return calendar.formatSkeleton(date, QStringLiteral("EEEE")) + QStringLiteral(" at ") + time;
    case Nearness::Later:
        return calendar.formatSkeleton(date, QStringLiteral("MMMd")) + QStringLiteral(" at ") + time;
    }
    return {};
}

QString reminderShortcutLabel(const QDateTime &date, const QDateTime &now, const Calendar &calendar)
{
    switch (nearness(date, now, calendar)) {
    case Nearness::Today:
        return calendar.formatTime(date);
    case Nearness::Tomorrow:
        return QStringLiteral("Tomorrow ") + calendar.formatSkeleton(date, QStringLiteral("j"));
    case Nearness::ThisWeek:
        return calendar.formatSkeleton(date, QStringLiteral("EEEj"));
    case Nearness::Later:
        return calendar.formatSkeleton(date, QStringLiteral("MMMd"));
    }
    return {};
}
