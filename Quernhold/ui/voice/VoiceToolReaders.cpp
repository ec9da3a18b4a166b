/*
 * Reads the arguments of the model's tool calls, shortens and counts text for the answers, and
 * converts moments to and from text. A reader that cannot accept a value throws ToolError, whose
 * message VoiceTools::run hands to the model as the error; the optional readers return nothing
 * instead. VoiceToolDates writes moments in its own zone, and reads a time without a zone as being
 * in that same zone.
 */
#include "VoiceToolReaders.h"

#include <QJsonValue>
#include <QRegularExpression>
#include <QTextBoundaryFinder>

#include <cmath>

namespace VoiceToolReaders {

QString string(const QJsonObject &arguments, const QString &key)
{
    const QJsonValue value = arguments.value(key);
    // An empty string is refused like a missing key, with the same message.
    if (!value.isString() || value.toString().isEmpty())
        throw ToolError{QStringLiteral("Missing %1.").arg(key)};
    return value.toString();
}

std::optional<QString> optionalString(const QJsonObject &arguments, const QString &key)
{
    const QJsonValue value = arguments.value(key);
    // An empty string is returned as a value, so a caller can tell "set to nothing" from "not
    // given".
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

Mailbox mailbox(const QJsonObject &arguments)
{
    const QJsonValue value = arguments.value(QStringLiteral("mailbox"));
    if (!value.isString())
        return Mailbox::inbox;
    const QString raw = value.toString().toLower();
    if (const auto mailbox = Mailbox::fromRawValue(raw))
        return *mailbox;
    // A wrong name is refused instead of falling back to the inbox, so the model learns of its
    // mistake and does not act on another mailbox.
    throw ToolError{QStringLiteral("Unknown mailbox %1.").arg(raw)};
}

std::optional<InboxCategory> category(const QJsonObject &arguments)
{
    const QJsonValue value = arguments.value(QStringLiteral("category"));
    if (!value.isString())
        return std::nullopt;
    const QString raw = value.toString().toLower();
    if (const auto category = InboxCategory::fromRawValue(raw))
        return category;
    throw ToolError{QStringLiteral("Unknown category %1.").arg(raw)};
}

std::optional<bool> boolean(const QJsonObject &arguments, const QString &key)
{
    const QJsonValue value = arguments.value(key);
    // The string "true" and the number 1 are not booleans in JSON and count as absent.
    if (!value.isBool())
        return std::nullopt;
    return value.toBool();
}

// Out of range is clamped, but not integral means the fallback. With fallback 10, low 1 and high
// 50, 500 gives 50, 0 gives 1 and 2.5 gives 10.
int limit(const QJsonObject &arguments, const QString &key, int fallback, int low, int high)
{
    const QJsonValue value = arguments.value(key);
    if (!value.isDouble())
        return fallback;
    const double number = value.toDouble();
    if (!std::isfinite(number) || std::floor(number) != number)
        return fallback;
    // Compared as a double: a huge number must not overflow on its way to int.
    if (number < low)
        return low;
    if (number > high)
        return high;
    // Exact, since the number is integral and lies between two ints here.
    return int(number);
}

QString count(const QSet<QString> &ids)
{
    if (ids.size() == 1)
        return QStringLiteral("1 conversation");
    return QStringLiteral("%1 conversations").arg(ids.size());
}

// Cuts at grapheme boundaries, so an accent or a joined emoji is not split. "hello" at limit 3
// gives "hel…", at limit 5 it stays whole.
QString cut(const QString &text, int limit)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int seen = 0;
    qsizetype end = 0;
    // A negative limit works as 0, which turns any non-empty text into the ellipsis alone.
    while (seen < std::max(limit, 0)) {
        const qsizetype next = finder.toNextBoundary();
        // The text ends within the limit, so nothing is cut and no ellipsis is added.
        if (next < 0 || next >= text.size())
            return text;
        end = next;
        ++seen;
    }
    // Catches empty text at limit 0, where the loop does not run.
    if (end >= text.size())
        return text;
    return text.left(end) + QChar(0x2026);
}

int characters(const QString &text)
{
    // Counts by the same boundaries as cut(), so a text of n characters is left whole at limit n.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int seen = 0;
    while (finder.toNextBoundary() >= 0)
        ++seen;
    return seen;
}

} // namespace VoiceToolReaders

QString VoiceToolDates::text(const QDateTime &moment) const
{
    return locale_.toString(moment.toTimeZone(zone_), QStringLiteral("ddd yyyy-MM-dd HH:mm"));
}

QString VoiceToolDates::text(qint64 milliseconds) const
{
    // UTC is just the carrier here; the other overload converts to the zone shown.
    return text(QDateTime::fromMSecsSinceEpoch(milliseconds, QTimeZone::utc()));
}

std::optional<QDateTime> VoiceToolDates::parse(const QString &text) const
{
    // Exact digit counts: Qt's own ISO reading also takes forms no model
    // should be trusted with (week dates, a lone hour, a comma fraction).
    static const QRegularExpression zoned(
        QStringLiteral(R"(^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})(?:Z|([+-])(\d{2}):?(\d{2}))$)"));
    static const QRegularExpression local(
        QStringLiteral(R"(^(\d{4})-(\d{2})-(\d{2})(?:T(\d{2}):(\d{2})(?::(\d{2}))?| (\d{2}):(\d{2}))$)"));

    const auto number = [](const QRegularExpressionMatch &match, int group) { return match.captured(group).toInt(); };
    const auto make = [&](const QRegularExpressionMatch &match, int hour, int minute, int second,
                          const QTimeZone &zone) -> std::optional<QDateTime> {
        // The patterns check digits, not the calendar: 2026-02-30 matches and is refused by the
        // validity test below.
        const QDate date(number(match, 1), number(match, 2), number(match, 3));
        const QTime time(hour, minute, second);
        if (!date.isValid() || !time.isValid() || !zone.isValid())
            return std::nullopt;
        const QDateTime moment(date, time, zone);
        if (!moment.isValid())
            return std::nullopt;
        return moment;
    };

    if (const QRegularExpressionMatch match = zoned.match(text); match.hasMatch()) {
        QTimeZone zone = QTimeZone::utc();
        // Group 7 is the sign of a numeric offset; without it the text ended in "Z" and UTC
        // stands.
        if (match.hasCaptured(7)) {
            const int hours = number(match, 8);
            const int minutes = number(match, 9);
            if (hours > 23 || minutes > 59)
                return std::nullopt;
            // "-05:30" gives (5 × 3600 + 30 × 60) × -1 = -19800 seconds. An offset beyond what
            // QTimeZone accepts makes an invalid zone, which `make` refuses.
            const int seconds = (hours * 3600 + minutes * 60) * (match.captured(7) == QLatin1String("-") ? -1 : 1);
            zone = QTimeZone(seconds);
        }
        return make(match, number(match, 4), number(match, 5), number(match, 6), zone);
    }
    if (const QRegularExpressionMatch match = local.match(text); match.hasMatch()) {
        // Groups 4 to 6 belong to the "T" form and 7 and 8 to the form with a space, so group 4
        // tells which one matched. Absent seconds become 0.
        if (match.hasCaptured(4))
            return make(match, number(match, 4), number(match, 5), match.hasCaptured(6) ? number(match, 6) : 0, zone_);
        return make(match, number(match, 7), number(match, 8), 0, zone_);
    }
    return std::nullopt;
}
