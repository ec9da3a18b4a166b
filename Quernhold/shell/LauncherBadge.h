#pragma once

#include <QDBusConnection>
#include <QString>

#include <optional>

// The count on the application's launcher icon. The desktop's launchers take
// it from the "com.canonical.Unity.LauncherEntry" signal, which names the
// application by its desktop entry.
class LauncherBadge {
public:
    static constexpr const char *desktopId = "app.quernhold.Quernhold";

    explicit LauncherBadge(QDBusConnection bus = QDBusConnection::sessionBus()) : bus_(std::move(bus)) {}
    virtual ~LauncherBadge() = default;
    // Shows `label` (decimal digits) as the count, or no count.
    virtual void setLabel(const std::optional<QString> &label);

private:
    QDBusConnection bus_;
};
