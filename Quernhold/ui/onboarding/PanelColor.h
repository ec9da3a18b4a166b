#pragma once

#include <QColor>
#include <QObject>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

// The onboarding panel's colours: its background (the composer's) and the
// grey of its rules, dividers and borders; both follow the look at once.
class PanelColor : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QColor background READ background NOTIFY changed)
    Q_PROPERTY(QColor line READ line NOTIFY changed)

public:
    static PanelColor *create(QQmlEngine *, QJSEngine *);
    explicit PanelColor(QObject *parent = nullptr);

    static QColor background(bool dark);
    static QColor line(bool dark);
    QColor background() const;
    QColor line() const;

signals:
    void changed();
};
