#pragma once

#include "Calendar.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

// Reminder and send-later times: what the user types in the time picker, and
// the ready-made times it offers. Pure functions of their arguments.
namespace ReminderTime {

// One ready-made time of the picker.
struct Preset {
    QString id;
    QString title;
    QString symbol;
    QDateTime date;
    bool operator==(const Preset &) const = default;
};

// The point in time that `text` names ("in 2 days", "tomorrow", "next fri",
// "3pm friday"), or nothing. Amounts count from `now`; every other time must
// lie after `now`.
std::optional<QDateTime> parse(const QString &text, const QDateTime &now, const Calendar &calendar);

// Later today, this evening, tomorrow, the weekend, next week and in a month,
// in that order, leaving out each that falls within 90 minutes of one before.
QList<Preset> presets(const QDateTime &now, const Calendar &calendar);

} // namespace ReminderTime
