// Subcommands that show how typed reminder times and the picker's ready-made
// times come out for a given moment, zone and locale.

#include "QhTool.h"

#include "timephrases/Calendar.h"
#include "timephrases/ReminderTime.h"

#include <QDateTime>
#include <QRegularExpression>

namespace {

struct TimeArguments {
    QStringList positional;
    QDateTime now;
    Calendar calendar{QString(), QString()};
};

// "--now ISO8601 --tz ZONE [--locale L]" among the positional words. A --now
// without an offset is a wall-clock time in ZONE, to the second.
TimeArguments timeArguments(const QStringList &args)
{
    QString now, zone, locale = QStringLiteral("en_US");
    TimeArguments parsed;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &arg = args.at(i);
        if (arg == u"--now" || arg == u"--tz" || arg == u"--locale") {
            if (i + 1 == args.size())
                throw QhTool::UsageError{arg + QStringLiteral(" needs a value")};
            QString &value = arg == u"--now" ? now : arg == u"--tz" ? zone : locale;
            value = args.at(++i);
        } else {
            parsed.positional.append(arg);
        }
    }
    if (now.isEmpty() || zone.isEmpty())
        throw QhTool::UsageError{QStringLiteral("--now and --tz are required")};
    parsed.calendar = Calendar(zone, locale);
    if (!parsed.calendar.isValid())
        throw QhTool::UsageError{QStringLiteral("unknown time zone \"%1\"").arg(zone)};
    // Without an offset the text is read as a date and a time of day, never
    // through the machine's own zone.
    static const QRegularExpression offset(QStringLiteral("(?:Z|[+-]\\d\\d:?\\d\\d)$"));
    if (offset.match(now).hasMatch()) {
        parsed.now = QDateTime::fromString(now, Qt::ISODateWithMs);
    } else {
        const QDate date = QDate::fromString(now.section(u'T', 0, 0), Qt::ISODate);
        const QTime time = QTime::fromString(now.section(u'T', 1), Qt::ISODateWithMs);
        if (date.isValid() && time.isValid())
            parsed.now = parsed.calendar.date(date.year(), date.month(), date.day(), time.hour(), time.minute(), time.second())
                             .value_or(QDateTime());
    }
    if (!parsed.now.isValid())
        throw QhTool::UsageError{QStringLiteral("--now is no ISO 8601 time: \"%1\"").arg(now)};
    return parsed;
}

int when(const QStringList &args)
{
    const TimeArguments parsed = timeArguments(args);
    QhTool::expectArguments(parsed.positional, 1);
    const std::optional<QDateTime> date = ReminderTime::parse(parsed.positional.first(), parsed.now, parsed.calendar);
    QhTool::out() << (date ? parsed.calendar.isoText(*date) : QStringLiteral("none")) << '\n';
    return 0;
}

int presets(const QStringList &args)
{
    const TimeArguments parsed = timeArguments(args);
    QhTool::expectArguments(parsed.positional, 0);
    for (const ReminderTime::Preset &preset : ReminderTime::presets(parsed.now, parsed.calendar))
        QhTool::out() << preset.id << '\t' << preset.title << '\t' << preset.symbol << '\t'
                      << parsed.calendar.isoText(preset.date) << '\n';
    return 0;
}

} // namespace

QH_TOOL_COMMAND(when, {"when", "PHRASE --now ISO8601 --tz ZONE [--locale L]",
                       "The time a typed reminder phrase names, or \"none\".", when});
QH_TOOL_COMMAND(presets, {"presets", "--now ISO8601 --tz ZONE [--locale L]",
                          "The picker's ready-made times: id, title, symbol and time.", presets});
