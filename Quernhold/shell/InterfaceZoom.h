#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <array>

class QQmlEngine;
class QJSEngine;

// The one interface scale: every length a view draws is its design size in
// logical pixels times `scale`, applied by the QML singleton `Units` (views
// read their metrics there, not here). Always one of nine steps; kept in the
// settings under "interfaceZoom" so the next start uses it too.
class InterfaceZoom : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(double scale READ scale WRITE setScale NOTIFY scaleChanged)

public:
    static constexpr std::array<double, 9> steps = {0.75, 0.8, 0.9, 1.0, 1.1, 1.25, 1.5, 1.75, 2.0};

    // The process's one instance, made on first use from the stored scale.
    static InterfaceZoom &shared();
    static InterfaceZoom *create(QQmlEngine *, QJSEngine *);

    explicit InterfaceZoom(double initialScale, QObject *parent = nullptr);

    // A stored value that is exactly a step, else 1.0.
    static double initialScale(double stored);
    // The next step up (down) from `scale`, clamped at the ends.
    static double zoomedIn(double scale);
    static double zoomedOut(double scale);

    double scale() const { return m_scale; }
    // Stores the value (observers hear only of a change) and writes it to the
    // settings on every call.
    void setScale(double scale);

    Q_INVOKABLE void zoomIn();
    Q_INVOKABLE void zoomOut();
    Q_INVOKABLE void actualSize();

signals:
    void scaleChanged();

private:
    double m_scale;
};
