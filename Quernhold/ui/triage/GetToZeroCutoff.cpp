/*
 * Maps each age choice to its text and to a cutoff instant, and counts the dates before that
 * instant; both directions of the text mapping share one table.
 */
#include "GetToZeroCutoff.h"

namespace {

// Indexed by the enum's numeric value, so the order must match the declaration of Value; a case
// added there needs its text here at the same position.
constexpr const char *rawValues[] = {"day", "threeDays", "week", "twoWeeks", "month", "quarter", "everything"};

} // namespace

QList<GetToZeroCutoff> GetToZeroCutoff::allCases()
{
    return {day, threeDays, week, twoWeeks, month, quarter, everything};
}

std::optional<GetToZeroCutoff> GetToZeroCutoff::fromRawValue(const QString &text)
{
    for (const GetToZeroCutoff cutoff : allCases()) {
        if (text == QLatin1String(rawValues[cutoff.value()]))
            return cutoff;
    }
    return std::nullopt;
}

QString GetToZeroCutoff::rawValue() const
{
    return QString::fromLatin1(rawValues[value_]);
}

QDateTime GetToZeroCutoff::date(const QDateTime &now, const Calendar &calendar) const
{
    std::optional<QDateTime> date;
    switch (value_) {
    case day:
        date = calendar.adding(now, Calendar::Unit::Days, -1);
        break;
    case threeDays:
        date = calendar.adding(now, Calendar::Unit::Days, -3);
        break;
    case week:
        // Seven day steps, not a week unit.
        date = calendar.adding(now, Calendar::Unit::Days, -7);
        break;
    case twoWeeks:
        date = calendar.adding(now, Calendar::Unit::Days, -14);
        break;
    case month:
        date = calendar.adding(now, Calendar::Unit::Months, -1);
        break;
    case quarter:
        date = calendar.adding(now, Calendar::Unit::Months, -3);
        break;
    // count compares strictly, so a limit of exactly `now` would leave out mail dated at that
    // instant; the extra second takes it in.
    case everything:
        // Everything dated up to now counts.
        return now.addMSecs(1000);
    }
    return date.value_or(now);
}

qint64 GetToZeroCutoff::count(const QList<double> &dates, const QDateTime &cutoff)
{
    // Dividing by 1000.0 keeps the milliseconds: a cutoff at 1500 ms gives 1.5, so 1.499 counts
    // and 1.5 does not.
    const double limit = double(cutoff.toMSecsSinceEpoch()) / 1000.0;
    qint64 n = 0;
    for (const double date : dates) {
        if (date < limit)
            ++n;
    }
    return n;
}
