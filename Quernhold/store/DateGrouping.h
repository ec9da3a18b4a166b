#pragma once

#include "ui/kit/DateLabels.h"

#include "database/ViewModels.h"

#include <QDate>
#include <QList>
#include <QString>

// The date titles the thread list shows over its rows: today's rows carry
// none, then "Yesterday", "Last 7 days", "Earlier this month" and one title
// per older month. A title goes on the first row of each run of rows in one
// group; rows are compared only with the row before them.
namespace DateGrouping {

struct Group {
    enum class Kind { today, yesterday, lastWeek, thisMonth, month };
    Kind kind = Kind::today;
    // The first instant of the month, for `month` only.
    QDateTime monthStart;

    bool operator==(const Group &) const = default;
};

// The group of a moment (seconds since 1970), by calendar days in the
// context's zone: the day test comes before the month test.
Group bucket(double seconds, const DateLabels::Context &context);

// None (a null string) for today.
QString title(const Group &group, const DateLabels::Context &context);

struct Options {
    // The Reminders mailbox outside a search lists by reminder time: no titles.
    bool grouped = true;
    // In the inbox outside a search a fired reminder dates its thread.
    bool firedRemindersCount = false;

    bool operator==(const Options &) const = default;
};

// The moment a row is grouped by (seconds since 1970).
double rowTime(const ThreadSummary &thread, const Options &options);

// One title or null string per thread, in the threads' order; one pass.
QList<QString> rows(const QList<ThreadSummary> &threads, const Options &options, const DateLabels::Context &context);

// The titles of rows whose groups are known, in the rows' order: a title on
// the first row of each run of one group.
QList<QString> titles(const QList<Group> &groups, const DateLabels::Context &context);

} // namespace DateGrouping
