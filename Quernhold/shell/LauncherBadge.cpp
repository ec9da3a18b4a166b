/*
 * Turns a text label into a launcher count and broadcasts it as a D-Bus signal, keeping no state
 * between calls.
 */
#include "LauncherBadge.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QVariantMap>

void LauncherBadge::setLabel(const std::optional<QString> &label)
{
    bool ok = false;
    const qint64 count = label ? label->toLongLong(&ok) : 0;
    // "12" shows 12. No label, text that is not a number, zero and negative numbers all send a
    // count of 0 with the badge hidden, which also clears an earlier count.
    const bool visible = label && ok && count > 0;
    QDBusMessage update = QDBusMessage::createSignal(QStringLiteral("/app/quernhold/Quernhold"),
                                                     QStringLiteral("com.canonical.Unity.LauncherEntry"),
                                                     QStringLiteral("Update"));
    const QVariantMap properties{{QStringLiteral("count"), QVariant::fromValue<qint64>(visible ? count : 0)},
                                 {QStringLiteral("count-visible"), visible}};
    update << QStringLiteral("application://%1.desktop").arg(QLatin1String(desktopId)) << properties;
    // Without a session bus there is no launcher to tell.
    if (bus_.isConnected())
        bus_.send(update);
}
