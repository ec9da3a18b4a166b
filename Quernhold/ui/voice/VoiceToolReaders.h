#pragma once

#include "message/Mailbox.h"

#include <QDateTime>
#include <QJsonObject>
#include <QLocale>
#include <QSet>
#include <QString>
#include <QTimeZone>

#include <optional>

// A tool's refusal: the sentence the model is answered with, unchanged.
struct ToolError {
    QString message;
};

// How the voice tools read a call's arguments. The arguments come from the
// language model and are taken as untrusted: each key is read with one
// expected type, and a value of another type counts as absent.
namespace VoiceToolReaders {

// A non-empty string (white space alone counts); ToolError "Missing <key>." otherwise.
QString string(const QJsonObject &arguments, const QString &key);
// The string when the key holds one, even an empty one.
std::optional<QString> optionalString(const QJsonObject &arguments, const QString &key);
// "mailbox" by its raw value in any case; the inbox when absent or not a string.
Mailbox mailbox(const QJsonObject &arguments);
// "category" by its raw value in any case; none when absent or not a string.
std::optional<InboxCategory> category(const QJsonObject &arguments);
// A JSON boolean; none for any other value.
std::optional<bool> boolean(const QJsonObject &arguments, const QString &key);
// An integral number held between `low` and `high`; `fallback` when absent
// or not an integral number.
int limit(const QJsonObject &arguments, const QString &key, int fallback, int low, int high);
// "1 conversation", else the number and " conversations".
QString count(const QSet<QString> &ids);
// The text cut to `limit` user-perceived characters followed by "…" when longer.
QString cut(const QString &text, int limit);
// The number of user-perceived characters.
int characters(const QString &text);

} // namespace VoiceToolReaders

// The tools' one way of writing and reading a moment: "ddd yyyy-MM-dd HH:mm"
// in the user's language and time zone, and a few fixed machine forms for
// times the model gives.
class VoiceToolDates {
public:
    VoiceToolDates(QLocale locale, QTimeZone zone) : locale_(std::move(locale)), zone_(std::move(zone)) {}

    QString text(const QDateTime &moment) const;
    // Milliseconds since 1970 UTC, as the mail database stores them.
    QString text(qint64 milliseconds) const;
    // ISO 8601 with a zone ("2026-03-10T14:05:00Z", "+01:00"), or a local
    // "yyyy-MM-ddTHH:mm", "yyyy-MM-ddTHH:mm:ss" or "yyyy-MM-dd HH:mm";
    // nothing else, and never an impossible date.
    std::optional<QDateTime> parse(const QString &text) const;
    const QTimeZone &zone() const { return zone_; }

private:
    QLocale locale_;
    QTimeZone zone_;
};
