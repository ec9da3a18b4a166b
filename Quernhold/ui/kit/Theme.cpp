/*
 * Holds the colour table and picks the light or dark value according to the shared Appearance
 * object. The table is built once and shared, so Theme objects carry no colours themselves; they
 * forward the signal that the look has changed.
 */
#include "Theme.h"

#include "ui/kit/Appearance.h"

#include <QQmlEngine>

namespace {

QColor withAlpha(Qt::GlobalColor base, double alpha)
{
    QColor color(base);
    color.setAlphaF(float(alpha));
    return color;
}

const std::array<Theme::Pair, Theme::count> &palette()
{
    static const std::array<Theme::Pair, Theme::count> pairs = [] {
        std::array<Theme::Pair, Theme::count> p;
        // Entries are placed by enumerator value, the same index pair() reads with. An entry never
        // set would stay an invalid QColor.
        auto set = [&p](Theme::Name name, Theme::Pair pair) { p[size_t(name)] = pair; };
        using N = Theme::Name;
        set(N::accent, Theme::dynamic(0x199F43, 0x0DBE4E));
        set(N::sidebar, Theme::dynamic(0xF5F5F5, 0x171717));
        set(N::content, Theme::dynamic(0xFFFFFF, 0x0A0A0A));
        set(N::separator, Theme::dynamic(0xE5E5E5, 0x1D1D1D));
        set(N::selection, Theme::dynamic(0xE5E5E5, 0x262626));
        set(N::rowHover, Theme::dynamic(0xEDEDED, 0x2C2C2C));
        set(N::composer, Theme::dynamic(0xFFFFFF, 0x171717));
        set(N::hud, Theme::dynamic(0xFFFFFF, 0x262626));
        set(N::hudBorder, Theme::dynamic(0xD4D4D4, 0x363636));
        set(N::hudText, Theme::dynamic(0x0A0A0A, 0xFAFAFA));
        set(N::hudSecondary, Theme::dynamic(0x525252, 0xA3A3A3));
        set(N::hudFill, {withAlpha(Qt::black, 0.06), withAlpha(Qt::white, 0.12)});
        set(N::hudDivider, {withAlpha(Qt::black, 0.10), withAlpha(Qt::white, 0.16)});
        // The very same colour as the accent.
        set(N::hudAccent, p[size_t(N::accent)]);
        return p;
    }();
    return pairs;
}

} // namespace

QColor Theme::rgb(quint32 value)
{
    // Each channel is shifted down and masked: 0x199F43 gives 25, 159 and 67.
    return QColor::fromRgb(int((value >> 16) & 0xFF), int((value >> 8) & 0xFF), int(value & 0xFF));
}

Theme::Pair Theme::dynamic(quint32 light, quint32 dark)
{
    return {rgb(light), rgb(dark)};
}

const Theme::Pair &Theme::pair(Name name)
{
    return palette()[size_t(name)];
}

const char *Theme::nameText(Name name)
{
    // The texts must stand in the order of the Name enumerators, since the value is the index.
    static const char *const names[count] = {"accent", "sidebar", "content", "separator", "selection",
                                             "rowHover", "composer", "hud", "hudBorder", "hudText",
                                             "hudSecondary", "hudFill", "hudDivider", "hudAccent"};
    return names[size_t(name)];
}

Theme *Theme::create(QQmlEngine *, QJSEngine *)
{
    // The QML engine calls this for its singleton and takes ownership of the object.
    return new Theme;
}

Theme::Theme(QObject *parent) : QObject(parent)
{
    // Joining signal to signal makes each bound property read its colour again when the look
    // changes.
    connect(&Appearance::shared(), &Appearance::isDarkChanged, this, &Theme::changed);
}

bool Theme::isDark() const
{
    return Appearance::shared().isDark();
}

QColor Theme::color(Name name) const
{
    return pair(name).resolve(isDark());
}

QColor Theme::primary() const
{
    return isDark() ? QColor::fromRgbF(1, 1, 1, 0.85f) : QColor::fromRgbF(0, 0, 0, 0.85f);
}

QColor Theme::secondary() const
{
    // Unlike in primary(), the two looks differ in opacity as well as in base colour.
    return isDark() ? QColor::fromRgbF(1, 1, 1, 0.55f) : QColor::fromRgbF(0, 0, 0, 0.5f);
}

QColor Theme::tertiary() const
{
    return isDark() ? QColor::fromRgbF(1, 1, 1, 0.25f) : QColor::fromRgbF(0, 0, 0, 0.26f);
}
