#pragma once

#include "Calendar.h"

#include <QDateTime>
#include <QString>

// When a reminder is due or a message will be sent, as the interface shows it,
// counted from `now` in the user's calendar. The words "today at", "tomorrow
// at", "Tomorrow" and "at" are English; every other piece follows the
// calendar's locale.

// Reads inside a sentence: "today at 3:00 PM", "tomorrow at 9:00 AM",
// "Friday at 9:00 AM", "Mar 12 at 8:00 AM".
QString reminderLabel(const QDateTime &date, const QDateTime &now, const Calendar &calendar);

// Fits a narrow column: "3:00 PM", "Tomorrow 9 AM", "Fri 9 AM", "Mar 12".
QString reminderShortcutLabel(const QDateTime &date, const QDateTime &now, const Calendar &calendar);
