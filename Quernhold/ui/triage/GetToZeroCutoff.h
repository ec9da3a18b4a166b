#pragma once

#include "timephrases/Calendar.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

// How old inbox mail must be to be cleared in one step. The cutoff instant
// steps back in the user's calendar, so the wall time of day is kept across
// a daylight-saving change and a month back from the 31st lands on the last
// day of the shorter month.
class GetToZeroCutoff {
public:
    enum Value { day, threeDays, week, twoWeeks, month, quarter, everything };

    constexpr GetToZeroCutoff(Value value) : value_(value) {}
    constexpr Value value() const { return value_; }
    constexpr operator Value() const { return value_; }

    static QList<GetToZeroCutoff> allCases();
    // Exactly the seven raw texts; anything else gives nothing.
    static std::optional<GetToZeroCutoff> fromRawValue(const QString &text);
    QString rawValue() const;
    QString id() const { return rawValue(); }

    // Worked out from `now` at every call; `now` itself should the calendar
    // yield no date.
    QDateTime date(const QDateTime &now, const Calendar &calendar) const;

    // The number of `dates` (seconds since 1970) strictly before `cutoff`.
    static qint64 count(const QList<double> &dates, const QDateTime &cutoff);

    constexpr bool operator==(const GetToZeroCutoff &) const = default;
    constexpr bool operator==(Value value) const { return value_ == value; }

private:
    Value value_;
};
