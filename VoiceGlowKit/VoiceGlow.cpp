/*
 * Drives the glow item from its properties to the drawn layers. A setter that accepts a change
 * emits inputsChanged, which runs wake() and requests a window frame; the window's afterAnimating
 * signal then calls tick(), which resolves the configuration, steps the engine and hands shader
 * data to the layer item. tick() ends in wake(), so frames keep requesting the next one while the
 * glow is active or still fading, and stop after that.
 */
#include "VoiceGlow.h"

#include "VoiceGlowLayerItem.h"
#include "VoiceGlowShaderData.h"
#include "VoiceMeter.h"

#include <QGuiApplication>
#include <QLoggingCategory>
#include <QPalette>
#include <QQuickWindow>

#include <chrono>
#include <cmath>
#include <functional>
#include <map>

Q_LOGGING_CATEGORY(lcGlow, "voice")

namespace {

// Below this the glow is gone: nothing is drawn and the clock may pause.
constexpr double visiblePresence = 0.002;

// A monotonic clock, so that changes to the system time cannot make the animation jump.
double seconds()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// Keeps undefined, strings, NaN and infinities from scripts out of the engine's input.
double finiteOr(const QJSValue &value, double fallback)
{
    if (!value.isNumber())
        return fallback;
    const double number = value.toNumber();
    return std::isfinite(number) ? number : fallback;
}

template<typename E>
E enumFrom(const QString &text, E fallback, const char *what)
{
    // The setters pass their current value as the fallback, so an unknown name logs a warning and
    // leaves the property unchanged.
    if (const std::optional<E> value = fromRawValue<E>(text.toStdString()))
        return *value;
    qCWarning(lcGlow) << "unknown glow" << what << text;
    return fallback;
}

} // namespace

VoiceGlow::VoiceGlow(QQuickItem *parent)
    : QQuickItem(parent)
    , environmentDark_(QGuiApplication::palette().color(QPalette::Window).lightness() < 128)
{
    layers_ = new VoiceGlowLayerItem(this);
    // Above any content the caller puts inside.
    layers_->setZ(1e9);
    // Disabled items get no mouse or touch events, so the layer on top does not block the content
    // below it.
    layers_->setEnabled(false);
    layers_->setDetail(detail);
    // The setters only need to emit inputsChanged; this connection gets the new state drawn.
    connect(this, &VoiceGlow::inputsChanged, this, &VoiceGlow::wake);
}

VoiceGlow::~VoiceGlow() = default;

void VoiceGlow::setType(const QString &type)
{
    const VoiceGlowType value = enumFrom(type, type_, "type");
    if (value == type_)
        return;
    type_ = value;
    emit inputsChanged();
}

void VoiceGlow::setMeter(VoiceMeter *meter)
{
    if (meter_ == meter)
        return;
    // Drops the old meter's connections to this item, so that its running state no longer wakes
    // the glow.
    if (meter_)
        disconnect(meter_, nullptr, this, nullptr);
    meter_ = meter;
    if (meter_)
        connect(meter_, &VoiceMeter::isRunningChanged, this, &VoiceGlow::wake);
    emit inputsChanged();
}

void VoiceGlow::setLevel(double level)
{
    if (level == level_)
        return;
    // NaN equals nothing, so it passes the check above and, like an infinity, is stored as 0.
    level_ = std::isfinite(level) ? level : 0.0;
    emit inputsChanged();
}

void VoiceGlow::setLevelProvider(const QJSValue &provider)
{
    levelProvider_ = provider;
    emit inputsChanged();
}

QVariant VoiceGlow::mood() const
{
    if (!mood_)
        return {};
    return QVariantMap{{"valence", mood_->valence}, {"arousal", mood_->arousal}, {"confidence", mood_->confidence}};
}

void VoiceGlow::setMood(const QVariant &mood)
{
    std::optional<VoiceMood> value;
    // An undefined or null value clears the mood, which differs from a mood with default numbers.
    if (mood.isValid() && !mood.isNull()) {
        const QVariantMap map = mood.toMap();
        auto number = [&](const char *key, double fallback) {
            bool ok = false;
            const double v = map.value(QLatin1String(key)).toDouble(&ok);
            return ok && std::isfinite(v) ? v : fallback;
        };
        // Missing, unreadable or non-finite entries take these defaults: a map with just a valence
        // of 0.5 passes 0.5, 0.3 and 0.
        value = VoiceMood(number("valence", 0), number("arousal", 0.3), number("confidence", 0));
    }
    if (value == mood_)
        return;
    mood_ = value;
    emit inputsChanged();
}

void VoiceGlow::setMotion(const QJSValue &motion)
{
    motion_ = motion;
    emit inputsChanged();
}

void VoiceGlow::setActive(bool active)
{
    if (active == active_)
        return;
    active_ = active;
    emit inputsChanged();
}

void VoiceGlow::setColorVariant(const QString &variant)
{
    const VoiceGlowColorVariant value = enumFrom(variant, colorVariant_, "colour variant");
    if (value == colorVariant_)
        return;
    colorVariant_ = value;
    emit inputsChanged();
}

void VoiceGlow::setTheme(const QString &theme)
{
    const VoiceGlowTheme value = enumFrom(theme, theme_, "theme");
    if (value == theme_)
        return;
    theme_ = value;
    emit inputsChanged();
}

void VoiceGlow::setCornerRadius(double radius)
{
    if (radius == cornerRadius_ || !std::isfinite(radius))
        return;
    cornerRadius_ = radius;
    emit inputsChanged();
}

void VoiceGlow::setOptions(const QVariantMap &options)
{
    optionsMap_ = options;
    // Built afresh from the map, so a key missing from the new options returns to its default and
    // does not keep its earlier value.
    options_ = optionsFrom(options);
    emit inputsChanged();
}

void VoiceGlow::setEnvironmentDark(bool dark)
{
    if (dark == environmentDark_)
        return;
    environmentDark_ = dark;
    emit inputsChanged();
}

void VoiceGlow::setReduceMotion(bool reduce)
{
    if (reduce == reduceMotion_)
        return;
    reduceMotion_ = reduce;
    emit inputsChanged();
}

VoiceGlowOptions VoiceGlow::optionsFrom(const QVariantMap &map)
{
    VoiceGlowOptions o;
    using Plain = double VoiceGlowOptions::*;
    using Optional = std::optional<double> VoiceGlowOptions::*;
    // Names map to member pointers, in two tables because plain and optional fields have different
    // pointer types. The tables are static and built on the first call.
    static const std::map<QString, Plain> plain = {
        {"sensitivity", &VoiceGlowOptions::sensitivity},   {"threshold", &VoiceGlowOptions::threshold},
        {"attack", &VoiceGlowOptions::attack},             {"release", &VoiceGlowOptions::release},
        {"breatheDuration", &VoiceGlowOptions::breatheDuration},
        {"moodStrength", &VoiceGlowOptions::moodStrength}, {"moodSmoothing", &VoiceGlowOptions::moodSmoothing},
        {"moodRelease", &VoiceGlowOptions::moodRelease},
    };
    static const std::map<QString, Optional> optional = {
        {"idle", &VoiceGlowOptions::idle},
        {"scale", &VoiceGlowOptions::scale},
        {"reach", &VoiceGlowOptions::reach},
        {"spread", &VoiceGlowOptions::spread},
        {"flow", &VoiceGlowOptions::flow},
        {"bend", &VoiceGlowOptions::bend},
        {"bandStrength", &VoiceGlowOptions::bandStrength},
        {"bandWidth", &VoiceGlowOptions::bandWidth},
        {"brightness", &VoiceGlowOptions::brightness},
        {"saturation", &VoiceGlowOptions::saturation},
        {"strength", &VoiceGlowOptions::strength},
        {"hueRange", &VoiceGlowOptions::hueRange},
        {"hueDuration", &VoiceGlowOptions::hueDuration},
    };
    for (auto it = map.begin(); it != map.end(); ++it) {
        const QVariant &value = it.value();
        bool ok = false;
        const double number = value.toDouble(&ok);
        const bool isNumber = ok && std::isfinite(number) && value.typeId() != QMetaType::QString;
        if (const auto p = plain.find(it.key()); p != plain.end() && isNumber) {
            o.*(p->second) = number;
        } else if (const auto q = optional.find(it.key()); q != optional.end() && isNumber) {
            o.*(q->second) = number;
        } else if (it.key() == u"bands" && value.typeId() == QMetaType::Bool) {
            o.bands = value.toBool();
        } else if (it.key() == u"colors" && value.canConvert<QStringList>()) {
            std::vector<VoiceGlowColor> colors;
            for (const QString &text : value.toStringList()) {
                if (const std::optional<VoiceGlowColor> color = VoiceGlowColor::fromHex(text))
                    colors.push_back(*color);
                else
                    qCWarning(lcGlow) << "glow colour skipped:" << text;
            }
            // Unreadable entries are dropped one by one, and the list is assigned even if none
            // remains.
            o.colors = colors;
        } else {
            qCWarning(lcGlow) << "glow option skipped:" << it.key();
        }
    }
    return o;
}

bool VoiceGlow::isDark() const
{
    switch (theme_) {
    case VoiceGlowTheme::dark:
        return true;
    case VoiceGlowTheme::light:
        return false;
    case VoiceGlowTheme::automatic:
        break;
    }
    return environmentDark_;
}

// Picks the level by precedence: a running meter that has a reading, then the provider function,
// then the `level` property. Only the meter supplies bands; the other two leave them at their
// default.
VoiceGlowInput VoiceGlow::input()
{
    VoiceGlowInput in;
    bool fromMeter = false;
    if (meter_ && meter_->isRunning()) {
        if (const std::optional<VoiceMeter::Reading> reading = meter_->read()) {
            in.level = reading->rms;
            in.bands = reading->bands;
            fromMeter = true;
        }
    }
    if (!fromMeter) {
        if (levelProvider_.isCallable()) {
            const QJSValue value = levelProvider_.call();
            if (value.isError())
                qCWarning(lcGlow) << "the level provider failed:" << value.toString();
            // An error value is not a number, so a failed call counts as level 0 after the
            // warning.
            in.level = finiteOr(value, 0);
        } else {
            in.level = level_;
        }
    }
    if (motion_.isCallable()) {
        const QJSValue m = motion_.call();
        // Any other result leaves the default motion; within an object, a missing or non-finite
        // property counts as 0.
        if (m.isObject()) {
            in.motion = VoiceGlowMotion(finiteOr(m.property("gather"), 0), finiteOr(m.property("offset"), 0),
                                        finiteOr(m.property("stretch"), 0), finiteOr(m.property("heldLevel"), 0),
                                        finiteOr(m.property("cornerFollow"), 0));
        }
    }
    in.active = active_;
    in.mood = mood_;
    return in;
}

// An inactive glow keeps running until its presence has sunk to the threshold, so that the
// fade-out is still drawn.
bool VoiceGlow::running() const
{
    return active_ || engine_.presence > visiblePresence;
}

void VoiceGlow::wake()
{
    // wasRunning_ limits the signal to real transitions, while the update request below is
    // repeated on every call to keep frames coming.
    if (running() != wasRunning_) {
        wasRunning_ = running();
        emit runningChanged();
    }
    if (running() && window())
        window()->update();
}

void VoiceGlow::tick()
{
    // Paused: nothing to show and nothing to fade out. Other items' frames do
    // not move the glow's clock.
    if (!running()) {
        layers_->clear();
        return;
    }
    const QSizeF area = size();
    // Resolved anew for every frame, so a setter has no cached configuration to invalidate.
    const VoiceGlowConfig config =
        VoiceGlowConfig::resolve(type_, isDark(), options_, colorVariant_, cornerRadius_, reduceMotion_);
    const VoiceGlowFrame frame = engine_.step(seconds(), input(), config, area);
    ++frameCount_;
    // The engine has already stepped at this point, so its state moves on even while an item
    // without area draws nothing.
    if (frame.presence > visiblePresence && !area.isEmpty())
        layers_->show(VoiceGlowShaderData::make(frame, config, area));
    else
        layers_->clear();
    emit frameStepped();
    // Requests the next frame, or emits runningChanged if this step ended the fade.
    wake();
}

void VoiceGlow::itemChange(ItemChange change, const ItemChangeData &value)
{
    if (change == ItemSceneChange) {
        // Leaving the old window's connection in place would let it go on ticking this item after
        // a move to another window.
        disconnect(frameConnection_);
        if (value.window) {
            // afterAnimating comes before the scene graph synchronises, and the direct connection
            // runs tick() at once, so the layers show this frame's state and not the previous
            // one's.
            frameConnection_ =
                connect(value.window, &QQuickWindow::afterAnimating, this, &VoiceGlow::tick, Qt::DirectConnection);
            if (running())
                value.window->update();
        }
    }
    QQuickItem::itemChange(change, value);
}

void VoiceGlow::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    // The layers follow the item's size at once; wake() then has their data recomputed for it, if
    // the glow is running.
    layers_->setArea(newGeometry.size());
    wake();
}
