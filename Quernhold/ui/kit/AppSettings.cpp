#include "AppSettings.h"

#include <QLoggingCategory>
#include <QQmlEngine>
#include <QSettings>

#include <cmath>

Q_LOGGING_CATEGORY(settingsLog, "quernhold.settings")

namespace {
const QString appearanceKey = QStringLiteral("appearance");
const QString notificationsKey = QStringLiteral("notifications");
const QString notificationSoundKey = QStringLiteral("notificationSound");
const QString showsShortcutHintsKey = QStringLiteral("showsShortcutHints");
const QString shortcutHintsSinceKey = QStringLiteral("shortcutHintsSince");
const QString showsAttachmentChipsKey = QStringLiteral("showsAttachmentChips");
const QString voiceHandsFreeKey = QStringLiteral("voiceHandsFree");
const QString dockBadgeKey = QStringLiteral("dockBadgeScope");
const QString olderDockBadgeKey = QStringLiteral("dockBadge");
const QString interfaceZoomKey = QStringLiteral("interfaceZoom");
const QString checksKey = QStringLiteral("updatesCheckAutomatically");
const QString downloadsKey = QStringLiteral("updatesDownloadAutomatically");

// A value for the log: its type and a short text, since it may be anything.
QString describe(const QVariant &value)
{
    QString text = value.toString();
    if (value.typeId() == QMetaType::QStringList || value.typeId() == QMetaType::QVariantList)
        text = QStringLiteral("a list");
    if (text.size() > 40)
        text = text.left(40) + QStringLiteral("…");
    return QStringLiteral("%1 (%2)").arg(text, QString::fromLatin1(value.typeName()));
}
} // namespace

AppSettings &AppSettings::shared()
{
    static AppSettings *instance = new AppSettings(nullptr);
    return *instance;
}

AppSettings *AppSettings::create(QQmlEngine *, QJSEngine *)
{
    AppSettings *settings = &shared();
    QQmlEngine::setObjectOwnership(settings, QQmlEngine::CppOwnership);
    return settings;
}

AppSettings::AppSettings(QObject *parent) : QObject(parent) {}

template<typename T, typename Parse>
std::optional<T> AppSettings::stored(const QString &key, Parse parse) const
{
    const QVariant value = QSettings().value(key);
    if (!value.isValid())
        return std::nullopt;
    std::optional<T> parsed = parse(value);
    if (!parsed)
        warnOnce(key, value);
    return parsed;
}

void AppSettings::warnOnce(const QString &key, const QVariant &value) const
{
    if (warned_.contains(key))
        return;
    warned_.insert(key);
    qCWarning(settingsLog, "the stored \"%s\" is not a valid value, %s; the default applies", qPrintable(key),
              qPrintable(describe(value)));
}

bool AppSettings::readBool(const QString &key, bool fallback) const
{
    return stored<bool>(key, &AppSettings::toBool).value_or(fallback);
}

void AppSettings::writeBool(const QString &key, bool value, bool fallback, void (AppSettings::*changed)())
{
    const bool old = readBool(key, fallback);
    QSettings().setValue(key, value);
    if (old != value)
        emit(this->*changed)();
}

AppAppearance AppSettings::appearance() const
{
    return stored<AppAppearance>(
               appearanceKey,
               [](const QVariant &value) -> std::optional<AppAppearance> {
                   const std::optional<QString> text = toText(value);
                   for (AppAppearance candidate : {AppAppearance::system, AppAppearance::light, AppAppearance::dark}) {
                       if (text == AppAppearances::rawValue(candidate))
                           return candidate;
                   }
                   return std::nullopt;
               })
        .value_or(AppAppearance::system);
}

void AppSettings::setAppearance(AppAppearance value)
{
    const AppAppearance old = appearance();
    QSettings().setValue(appearanceKey, AppAppearances::rawValue(value));
    if (old != value)
        emit appearanceChanged();
}

void AppSettings::setAppearanceText(const QString &raw)
{
    for (AppAppearance candidate : {AppAppearance::system, AppAppearance::light, AppAppearance::dark}) {
        if (raw == AppAppearances::rawValue(candidate)) {
            setAppearance(candidate);
            return;
        }
    }
    qCWarning(settingsLog, "an unknown appearance was chosen: %s", qPrintable(raw));
}

NotificationScope AppSettings::notifications() const
{
    return stored<NotificationScope>(notificationsKey,
                                     [](const QVariant &value) -> std::optional<NotificationScope> {
                                         const std::optional<QString> text = toText(value);
                                         return text ? NotificationScopes::fromRawValue(*text) : std::nullopt;
                                     })
        .value_or(NotificationScope::primary);
}

void AppSettings::setNotifications(NotificationScope value)
{
    const NotificationScope old = notifications();
    QSettings().setValue(notificationsKey, NotificationScopes::rawValue(value));
    if (old != value)
        emit notificationsChanged();
}

void AppSettings::setNotificationsText(const QString &raw)
{
    if (const std::optional<NotificationScope> value = NotificationScopes::fromRawValue(raw))
        setNotifications(*value);
    else
        qCWarning(settingsLog, "an unknown notification scope was chosen: %s", qPrintable(raw));
}

bool AppSettings::notificationSound() const
{
    return readBool(notificationSoundKey, true);
}

void AppSettings::setNotificationSound(bool value)
{
    writeBool(notificationSoundKey, value, true, &AppSettings::notificationSoundChanged);
}

bool AppSettings::showsShortcutHints() const
{
    return readBool(showsShortcutHintsKey, true);
}

void AppSettings::setShowsShortcutHints(bool value)
{
    writeBool(showsShortcutHintsKey, value, true, &AppSettings::showsShortcutHintsChanged);
}

std::optional<double> AppSettings::shortcutHintsSince() const
{
    return stored<double>(shortcutHintsSinceKey, [](const QVariant &value) -> std::optional<double> {
        const std::optional<double> number = toDouble(value);
        if (number && std::isfinite(*number))
            return number;
        return std::nullopt;
    });
}

void AppSettings::setShortcutHintsSince(double secondsSince1970)
{
    const std::optional<double> old = shortcutHintsSince();
    QSettings().setValue(shortcutHintsSinceKey, secondsSince1970);
    if (old != secondsSince1970)
        emit shortcutHintsSinceChanged();
}

QVariant AppSettings::shortcutHintsSinceValue() const
{
    const std::optional<double> since = shortcutHintsSince();
    return since ? QVariant(*since) : QVariant();
}

bool AppSettings::showsAttachmentChips() const
{
    return readBool(showsAttachmentChipsKey, true);
}

void AppSettings::setShowsAttachmentChips(bool value)
{
    writeBool(showsAttachmentChipsKey, value, true, &AppSettings::showsAttachmentChipsChanged);
}

bool AppSettings::voiceHandsFree() const
{
    return readBool(voiceHandsFreeKey, false);
}

void AppSettings::setVoiceHandsFree(bool value)
{
    writeBool(voiceHandsFreeKey, value, false, &AppSettings::voiceHandsFreeChanged);
}

DockBadge AppSettings::dockBadge() const
{
    const std::optional<DockBadge> scope =
        stored<DockBadge>(dockBadgeKey, [](const QVariant &value) -> std::optional<DockBadge> {
            const std::optional<QString> text = toText(value);
            return text ? DockBadges::fromRawValue(*text) : std::nullopt;
        });
    if (scope)
        return *scope;
    // The older on/off form, as the settings file gives a Bool back.
    if (stored<bool>(olderDockBadgeKey, &AppSettings::toBool) == false)
        return DockBadge::off;
    return DockBadge::account;
}

void AppSettings::setDockBadge(DockBadge value)
{
    const DockBadge old = dockBadge();
    QSettings().setValue(dockBadgeKey, DockBadges::rawValue(value));
    if (old != value)
        emit dockBadgeChanged();
}

void AppSettings::setDockBadgeText(const QString &raw)
{
    if (const std::optional<DockBadge> value = DockBadges::fromRawValue(raw))
        setDockBadge(*value);
    else
        qCWarning(settingsLog, "an unknown launcher count was chosen: %s", qPrintable(raw));
}

double AppSettings::interfaceZoom() const
{
    return stored<double>(interfaceZoomKey,
                          [](const QVariant &value) -> std::optional<double> {
                              const std::optional<double> number = toDouble(value);
                              if (number && *number >= smallestZoom && *number <= largestZoom)
                                  return number;
                              return std::nullopt;
                          })
        .value_or(1.0);
}

void AppSettings::setInterfaceZoom(double scale)
{
    const double old = interfaceZoom();
    QSettings().setValue(interfaceZoomKey, scale);
    if (old != interfaceZoom())
        emit interfaceZoomChanged();
}

bool AppSettings::updatesCheckAutomatically() const
{
    return readBool(checksKey, true);
}

void AppSettings::setUpdatesCheckAutomatically(bool value)
{
    writeBool(checksKey, value, true, &AppSettings::updatesCheckAutomaticallyChanged);
}

bool AppSettings::updatesDownloadAutomatically() const
{
    return readBool(downloadsKey, false);
}

void AppSettings::setUpdatesDownloadAutomatically(bool value)
{
    writeBool(downloadsKey, value, false, &AppSettings::updatesDownloadAutomaticallyChanged);
}

std::optional<bool> AppSettings::toBool(const QVariant &value)
{
    if (value.typeId() == QMetaType::Bool)
        return value.toBool();
    if (value.typeId() == QMetaType::Int || value.typeId() == QMetaType::LongLong) {
        const qlonglong number = value.toLongLong();
        if (number == 0 || number == 1)
            return number == 1;
        return std::nullopt;
    }
    const std::optional<QString> text = toText(value);
    if (!text)
        return std::nullopt;
    const QString lower = text->trimmed().toLower();
    if (lower == QLatin1String("true") || lower == QLatin1String("1"))
        return true;
    if (lower == QLatin1String("false") || lower == QLatin1String("0"))
        return false;
    return std::nullopt;
}

std::optional<double> AppSettings::toDouble(const QVariant &value)
{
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
            if (const auto text = toText(item))
                list.append(*text);
        }
        return list;
    }
    if (const auto text = toText(value))
        return {*text};
    return {};
}
