#pragma once

#include "timephrases/Calendar.h"

#include <QDate>
#include <QTime>

#include <optional>

// Instants written as wall-clock times of a calendar, and read back as ISO
// 8601 with the zone's offset, so that a table states both the day and which
// of two equal wall-clock times was meant; "none" for no instant.

// "2026-02-02 10:00" or "2026-02-02 10:00:30"; a skipped time resolves past
// the gap and a repeated one to its first occurrence.
inline QDateTime wallTime(const Calendar &calendar, const QString &text)
{
    const QDate date = QDate::fromString(text.left(10), Qt::ISODate);
    const QTime time = QTime::fromString(text.mid(11), text.size() > 16 ? QStringLiteral("HH:mm:ss") : QStringLiteral("HH:mm"));
    const std::optional<QDateTime> at =
        calendar.date(date.year(), date.month(), date.day(), time.hour(), time.minute(), time.second());
    return at.value_or(QDateTime());
}

inline QString isoText(const Calendar &calendar, const std::optional<QDateTime> &instant)
{
    return instant ? calendar.isoText(*instant) : QStringLiteral("none");
}
