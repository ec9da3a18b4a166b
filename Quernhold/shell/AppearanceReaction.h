#pragma once

#include "ui/kit/AppAppearance.h"

#include <QObject>
#include <QQmlParserStatus>
#include <QtQml/qqmlregistration.h>

// Applies the appearance setting for the main window's content: once at once
// when the content appears (so its first frame has the chosen look), then after
// every change of the setting, with a cross-fade when the value changed.
class AppearanceReaction : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)

public:
    static constexpr double fadeDuration = 0.35;

    // How a run with these values applies the setting: the fade's length in
    // seconds, 0 for a direct switch.
    static double fadeFor(AppAppearance oldValue, AppAppearance newValue);

    explicit AppearanceReaction(QObject *parent = nullptr);
    ~AppearanceReaction() override;

    void classBegin() override {}
    void componentComplete() override;

private:
    void run(AppAppearance oldValue, AppAppearance newValue);

    bool m_counted = false;
};
