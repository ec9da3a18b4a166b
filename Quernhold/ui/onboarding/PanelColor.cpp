/*
 * Resolves the panel's two colours for the light or dark look. The getters ask the shared
 * appearance on each call and keep nothing, so forwarding its one signal makes bindings read both
 * again.
 */
#include "PanelColor.h"

#include "ui/kit/Appearance.h"
#include "ui/kit/Theme.h"

PanelColor *PanelColor::create(QQmlEngine *, QJSEngine *)
{
    // Made without a parent: the QML engine owns what create returns.
    return new PanelColor;
}

PanelColor::PanelColor(QObject *parent) : QObject(parent)
{
    connect(&Appearance::shared(), &Appearance::isDarkChanged, this, &PanelColor::changed);
}

QColor PanelColor::background(bool dark)
{
    return Theme::pair(Theme::Name::composer).resolve(dark);
}

QColor PanelColor::line(bool dark)
{
    static const Theme::Pair pair = Theme::dynamic(0xE5E5E5, 0x2E2E2E);
    return pair.resolve(dark);
}

QColor PanelColor::background() const
{
    return background(Appearance::shared().isDark());
}

QColor PanelColor::line() const
{
    return line(Appearance::shared().isDark());
}
