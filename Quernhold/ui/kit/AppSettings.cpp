/*
 * Reads and writes individual settings through short-lived QSettings objects under fixed keys.
 * Setters store the value directly; getters pass the raw QVariant through a converter that also
 * accepts the textual forms a settings file gives back, then fall back to a default. The
 * converters build on toText, which decides what counts as text, and return none instead of
 * guessing.
 */
#include "AppSettings.h"

#include <QSettings>

namespace {
// Stored settings are found by these exact strings; changing one makes existing values read as
// absent.
const QString appearanceKey = QStringLiteral("appearance");
const QString interfaceZoomKey = QStringLiteral("interfaceZoom");
const QString voiceHandsFreeKey = QStringLiteral("voiceHandsFree");
} // namespace

AppAppearance AppSettings::appearance()
{
    return AppAppearances::parse(toText(QSettings().value(appearanceKey)));
}

void AppSettings::setAppearance(AppAppearance appearance)
{
    QSettings().setValue(appearanceKey, AppAppearances::rawValue(appearance));
}

double AppSettings::interfaceZoom()
{
    return toDouble(QSettings().value(interfaceZoomKey)).value_or(0.0);
}

void AppSettings::setInterfaceZoom(double scale)
{
    QSettings().setValue(interfaceZoomKey, scale);
}

bool AppSettings::voiceHandsFree()
{
    // An absent key gives an invalid QVariant, which no converter accepts, so it ends in the same
    // fallback as an unreadable value.
    return toBool(QSettings().value(voiceHandsFreeKey)).value_or(false);
}

void AppSettings::setVoiceHandsFree(bool handsFree)
{
    QSettings().setValue(voiceHandsFreeKey, handsFree);
}

std::optional<bool> AppSettings::toBool(const QVariant &value)
{
    if (value.typeId() == QMetaType::Bool)
        return value.toBool();
    if (value.typeId() == QMetaType::Int || value.typeId() == QMetaType::LongLong) {
        const qlonglong number = value.toLongLong();
        // Only 0 and 1 count as flags; a stored 2 gives none, not true.
        if (number == 0 || number == 1)
            return number == 1;
        return std::nullopt;
    }
    const std::optional<QString> text = toText(value);
    if (!text)
        return std::nullopt;
    // Spaces and case are ignored, so " True " reads as true.
    const QString lower = text->trimmed().toLower();
    if (lower == QLatin1String("true") || lower == QLatin1String("1"))
        return true;
    if (lower == QLatin1String("false") || lower == QLatin1String("0"))
        return false;
    return std::nullopt;
}

std::optional<double> AppSettings::toDouble(const QVariant &value)
{
    // Bool is not listed and toText refuses it, so a stored flag does not become 0 or 1.
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::LongLong:
        return value.toDouble();
    default:
        break;
    }
    const std::optional<QString> text = toText(value);
    if (!text)
        return std::nullopt;
    bool ok = false;
    // QString parses with the C locale whatever the user's language: "1.5" is accepted, "1,5" is
    // not.
    const double number = text->trimmed().toDouble(&ok);
    if (!ok)
        return std::nullopt;
    return number;
}

std::optional<QString> AppSettings::toText(const QVariant &value)
{
    if (value.typeId() == QMetaType::QString)
        return value.toString();
    if (value.typeId() == QMetaType::QStringList) {
        const QStringList list = value.toStringList();
        // An empty list or one of several elements has no single text and gives none.
        if (list.size() == 1)
            return list.front();
        return std::nullopt;
    }
    if (value.typeId() == QMetaType::QByteArray)
        return QString::fromUtf8(value.toByteArray());
    return std::nullopt;
}

QStringList AppSettings::toStringList(const QVariant &value)
{
    if (value.typeId() == QMetaType::QStringList)
        return value.toStringList();
    if (value.typeId() == QMetaType::QVariantList) {
        QStringList list;
        for (const QVariant &item : value.toList()) {
            // Elements that are not text, such as numbers, are skipped, so the result can be
            // shorter than the stored list.
            if (const auto text = toText(item))
                list.append(*text);
        }
        return list;
    }
    if (const auto text = toText(value))
        return {*text};
    return {};
}
