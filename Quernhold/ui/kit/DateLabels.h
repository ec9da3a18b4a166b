#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QTimeZone>

// The two text forms of a date that the mail views show: the short label of a
// thread-list row and the label with a time of day of a message header. The
// fields are chosen here; their order, separators and language come from the
// user's locale (ICU's patterns). Nothing is cached but the formatters.
namespace DateLabels {

// Where and for whom a label is made: the current time, the time zone that
// decides calendar days, and the ICU locale name ("en_US").
struct Context {
    QDateTime now;
    QTimeZone zone;
    QByteArray locale;

    // Now, in the system's time zone and the user's locale.
    static Context current();
};

// Whole calendar days from `date`'s day to `now`'s day in `zone`: positive for
// past days, 0 for the same day, negative for later days.
int calendarDaysAgo(const QDateTime &date, const QDateTime &now, const QTimeZone &zone);

// Today: the short time; yesterday: "Yesterday"; up to 6 calendar days ago or
// any later day: the weekday; older in this year: month and day; else day,
// month and year.
QString mailListLabel(const QDateTime &date, const Context &context = Context::current());

// Today: the short time; this year: month, day, hour and minute; else day,
// month, year, hour and minute.
QString messageLabel(const QDateTime &date, const Context &context = Context::current());

// The wide month name, with the year when `date` lies in another year than now.
QString monthTitle(const QDateTime &date, const Context &context = Context::current());

} // namespace DateLabels
