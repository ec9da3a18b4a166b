/*
 * Turns thread times into the list's date titles. rows takes each thread's time from rowTime,
 * sorts it into a group with bucket and lets titles keep a title only where the group changes. The
 * result has one entry per thread, so it can be matched to the list by index.
 */
#include "DateGrouping.h"

#include <QCoreApplication>

DateGrouping::Group DateGrouping::bucket(double seconds, const DateLabels::Context &context)
{
    const QDateTime when = QDateTime::fromMSecsSinceEpoch(qint64(seconds * 1000.0), context.zone);
    const int days = DateLabels::calendarDaysAgo(when, context.now, context.zone);
    // A negative count, for a time ahead of now, also lands in today.
    if (days <= 0)
        return {Group::Kind::today, {}};
    if (days == 1)
        return {Group::Kind::yesterday, {}};
    if (days <= 6)
        return {Group::Kind::lastWeek, {}};
    // From here the day is at least 7 days back. On 20 May, 10 May is thisMonth; on 3 May, 29
    // April was already taken as lastWeek, being 4 days back.
    const QDate day = when.date();
    const QDate today = context.now.toTimeZone(context.zone).date();
    if (day.year() == today.year() && day.month() == today.month())
        return {Group::Kind::thisMonth, {}};
    // A month whose first instant the zone skips (a change of clocks at
    // midnight) starts at its first valid moment; failing that, the time itself.
    QDateTime start = QDate(day.year(), day.month(), 1).startOfDay(context.zone);
    if (!start.isValid())
        start = when;
    return {Group::Kind::month, start};
}

QString DateGrouping::title(const Group &group, const DateLabels::Context &context)
{
    switch (group.kind) {
    case Group::Kind::today:
        return {};
    case Group::Kind::yesterday:
        return QCoreApplication::translate("DateGrouping", "Yesterday");
    case Group::Kind::lastWeek:
        return QCoreApplication::translate("DateGrouping", "Last 7 days");
    case Group::Kind::thisMonth:
        return QCoreApplication::translate("DateGrouping", "Earlier this month");
    case Group::Kind::month:
        return DateLabels::monthTitle(group.monthStart, context);
    }
    return {};
}

double DateGrouping::rowTime(const ThreadSummary &thread, const Options &options)
{
    // The record holds milliseconds, while reminders and bucket use seconds.
    double time = double(thread.record.lastMessageAt) / 1000.0;
    // The later time wins, so a fired reminder can move a thread forward but never back.
    if (options.firedRemindersCount && thread.reminder && thread.reminder->firedAt)
        time = std::max(time, *thread.reminder->firedAt);
    return time;
}

QList<QString> DateGrouping::rows(const QList<ThreadSummary> &threads, const Options &options,
                                  const DateLabels::Context &context)
{
    if (!options.grouped)
        return QList<QString>(threads.size());
    QList<Group> groups;
    groups.reserve(threads.size());
    for (const ThreadSummary &thread : threads)
        groups.append(bucket(rowTime(thread, options), context));
    return titles(groups, context);
}

QList<QString> DateGrouping::titles(const QList<Group> &groups, const DateLabels::Context &context)
{
    QList<QString> headers(groups.size());
    for (qsizetype i = 0; i < groups.size(); ++i) {
        // Today, yesterday, yesterday, today gives null, "Yesterday", null, null. Two month groups
        // are equal only when their monthStart matches too.
        if (i == 0 || !(groups[i - 1] == groups[i]))
            headers[i] = title(groups[i], context);
    }
    return headers;
}
