#pragma once

#include "Calendar.h"

#include <QDateTime>
#include <QString>

#include <optional>

// Finds the date and time that a short English text names, the way people
// type them: "3pm friday", "friday 3pm", "march 3 at 9:30", "the 3rd",
// "3/4/2027", "tomorrow morning", "noon". The whole text must be one such
// mention; anything it does not understand gives nothing rather than a guess.
//
// What it reads:
// - days: "today", "tomorrow", "tonight"; weekday names and abbreviations of
//   at least three letters, optionally after "next" or "this"; month names
//   and abbreviations with a day ("march 3", "3 march", "mar 3rd", "the 3rd of
//   march"), optionally followed by a four-digit year; an ordinal day alone
//   ("the 3rd"); numeric dates in the locale's order of day and month
//   ("3/4", "3/4/27"), and year-month-day ("2027-03-04");
// - times: "3pm", "3 pm", "3:30pm", 24-hour "15:30", "noon", "midnight", a
//   bare hour after "at" ("at 5"), and "morning", "afternoon", "evening",
//   "night" ("tomorrow morning", "in the evening", "at night", "at 9 tonight");
// - the words "at", "on", "the", "of" and commas between the parts, which may
//   come in either order but each only once ("friday friday" is nothing).
//
// Days it resolves from the day of `now`: a weekday (bare or after "next") is
// 1 to 7 days ahead, never today; after "this" it is 0 to 6 days ahead. A day
// without a year is the first such day from today on. Without a time the
// result is the start of its day; "midnight" is the end of its day;
// "morning" is 09:00, "afternoon" 14:00, "evening" 18:00, "night" 20:00.
namespace DateDetector {

std::optional<QDateTime> firstDate(const QString &text, const QDateTime &now, const Calendar &calendar);

} // namespace DateDetector
