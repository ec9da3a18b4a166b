#pragma once

#include "VoiceGlowEngine.h"
#include "VoiceGlowOptions.h"
#include "VoiceGlowTypes.h"

#include <QJSValue>
#include <QPointer>
#include <QQuickItem>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

class VoiceGlowLayerItem;
#include "VoiceMeter.h"

// Wraps any content (its children) and draws over the content's whole area
// an animated glow that follows a voice level: from a running meter, else
// from `levelProvider` (polled once per display frame), else `level`. The
// frame clock runs while `active` or while the glow is still fading out, and
// stops when there is nothing to show.
class VoiceGlow : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString type READ type WRITE setType NOTIFY inputsChanged)
    Q_PROPERTY(VoiceMeter *meter READ meter WRITE setMeter NOTIFY inputsChanged)
    Q_PROPERTY(double level READ level WRITE setLevel NOTIFY inputsChanged)
    Q_PROPERTY(QJSValue levelProvider READ levelProvider WRITE setLevelProvider NOTIFY inputsChanged)
    // {valence, arousal, confidence}, or undefined for no mood.
    Q_PROPERTY(QVariant mood READ mood WRITE setMood NOTIFY inputsChanged)
    // A function returning {gather, offset, stretch, heldLevel, cornerFollow}.
    Q_PROPERTY(QJSValue motion READ motion WRITE setMotion NOTIFY inputsChanged)
    Q_PROPERTY(bool active READ active WRITE setActive NOTIFY inputsChanged)
    Q_PROPERTY(QString colorVariant READ colorVariant WRITE setColorVariant NOTIFY inputsChanged)
    Q_PROPERTY(QString theme READ theme WRITE setTheme NOTIFY inputsChanged)
    Q_PROPERTY(double cornerRadius READ cornerRadius WRITE setCornerRadius NOTIFY inputsChanged)
    // The tuning options by field name; "colors" is a list of "#RRGGBB" texts.
    Q_PROPERTY(QVariantMap options READ options WRITE setOptions NOTIFY inputsChanged)
    // The desktop's colour scheme (for theme "auto") and its reduce-motion setting.
    Q_PROPERTY(bool environmentDark READ environmentDark WRITE setEnvironmentDark NOTIFY inputsChanged)
    Q_PROPERTY(bool reduceMotion READ reduceMotion WRITE setReduceMotion NOTIFY inputsChanged)
    // Display frames the engine has stepped; it stands still while paused.
    Q_PROPERTY(int frameCount READ frameCount NOTIFY frameStepped)
    Q_PROPERTY(double presence READ presence NOTIFY frameStepped)
    Q_PROPERTY(bool running READ running NOTIFY runningChanged)

public:
    explicit VoiceGlow(QQuickItem *parent = nullptr);
    ~VoiceGlow() override;

    // The share of each side at which the layers are drawn before the window
    // stretches them over the view (see VoiceGlowLayerItem::setDetail).
    static constexpr double detail = 0.25;

    QString type() const { return QString::fromLatin1(rawValue(type_)); }
    void setType(const QString &type);
    VoiceMeter *meter() const { return meter_; }
    void setMeter(VoiceMeter *meter);
    double level() const { return level_; }
    void setLevel(double level);
    QJSValue levelProvider() const { return levelProvider_; }
    void setLevelProvider(const QJSValue &provider);
    QVariant mood() const;
    void setMood(const QVariant &mood);
    QJSValue motion() const { return motion_; }
    void setMotion(const QJSValue &motion);
    bool active() const { return active_; }
    void setActive(bool active);
    QString colorVariant() const { return QString::fromLatin1(rawValue(colorVariant_)); }
    void setColorVariant(const QString &variant);
    QString theme() const { return QString::fromLatin1(rawValue(theme_)); }
    void setTheme(const QString &theme);
    double cornerRadius() const { return cornerRadius_; }
    void setCornerRadius(double radius);
    QVariantMap options() const { return optionsMap_; }
    void setOptions(const QVariantMap &options);
    bool environmentDark() const { return environmentDark_; }
    void setEnvironmentDark(bool dark);
    bool reduceMotion() const { return reduceMotion_; }
    void setReduceMotion(bool reduce);

    int frameCount() const { return frameCount_; }
    double presence() const { return engine_.presence; }
    bool running() const;

    // The options that a map of field names describes; unknown names and
    // values of the wrong kind are skipped with a warning.
    static VoiceGlowOptions optionsFrom(const QVariantMap &map);

    // The input of this frame: the meter's reading when it has one, else the
    // provider's or the fixed level.
    VoiceGlowInput input();
    bool isDark() const;

signals:
    void inputsChanged();
    void frameStepped();
    void runningChanged();

protected:
    void itemChange(ItemChange change, const ItemChangeData &value) override;
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;

private:
    void tick();
    void wake();

    VoiceGlowType type_ = VoiceGlowType::standard;
    QPointer<VoiceMeter> meter_;
    double level_ = 0;
    QJSValue levelProvider_;
    std::optional<VoiceMood> mood_;
    QJSValue motion_;
    bool active_ = false;
    VoiceGlowColorVariant colorVariant_ = VoiceGlowColorVariant::colorful;
    VoiceGlowTheme theme_ = VoiceGlowTheme::automatic;
    double cornerRadius_ = 0;
    QVariantMap optionsMap_;
    VoiceGlowOptions options_;
    bool environmentDark_ = true;
    bool reduceMotion_ = false;

    VoiceGlowEngine engine_;
    VoiceGlowLayerItem *layers_ = nullptr;
    QMetaObject::Connection frameConnection_;
    int frameCount_ = 0;
    bool wasRunning_ = false;
};
