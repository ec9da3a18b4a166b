/*
 * Keeps the interface scale in step with the stored setting in both directions. zoomIn(),
 * zoomOut() and actualSize() go through setScale(), which announces and then stores the value,
 * while a change made in the settings comes back through the connection in shared().
 */
#include "InterfaceZoom.h"

#include "ui/kit/AppSettings.h"

#include <QQmlEngine>

namespace {
constexpr double tolerance = 0.001;
}

InterfaceZoom &InterfaceZoom::shared()
{
    static InterfaceZoom *instance = [] {
        auto *zoom = new InterfaceZoom(initialScale(AppSettings::shared().interfaceZoom()));
        // The scale stored through the settings object, from anywhere, is shown.
        QObject::connect(&AppSettings::shared(), &AppSettings::interfaceZoomChanged, zoom, [zoom] {
            const double stored = initialScale(AppSettings::shared().interfaceZoom());
            // setScale() updates m_scale before storing, so a step that comes back from the
            // settings is found equal here and is not announced twice.
            if (stored != zoom->m_scale) {
                zoom->m_scale = stored;
                emit zoom->scaleChanged();
            }
        });
        return zoom;
    }();
    return *instance;
}

InterfaceZoom *InterfaceZoom::create(QQmlEngine *, QJSEngine *)
{
    InterfaceZoom *zoom = &shared();
    // Keeps the QML engine from deleting an instance that C++ code shares.
    QQmlEngine::setObjectOwnership(zoom, QQmlEngine::CppOwnership);
    return zoom;
}

InterfaceZoom::InterfaceZoom(double initialScale, QObject *parent) : QObject(parent), m_scale(initialScale) {}

double InterfaceZoom::initialScale(double stored)
{
    for (double step : steps) {
        if (stored == step)
            return step;
    }
    return 1.0;
}

double InterfaceZoom::zoomedIn(double scale)
{
    for (double step : steps) {
        // The tolerance keeps a scale a rounding error below a step from counting that step as the
        // next: 1.0 goes to 1.1, and 2.0 finds nothing and stays.
        if (step > scale + tolerance)
            return step;
    }
    return steps.back();
}

double InterfaceZoom::zoomedOut(double scale)
{
    for (auto it = steps.rbegin(); it != steps.rend(); ++it) {
        if (*it < scale - tolerance)
            return *it;
    }
    return steps.front();
}

void InterfaceZoom::setScale(double scale)
{
    const bool changed = scale != m_scale;
    m_scale = scale;
    if (changed)
        emit scaleChanged();
    AppSettings::shared().setInterfaceZoom(scale);
}

void InterfaceZoom::zoomIn()
{
    setScale(zoomedIn(m_scale));
}

void InterfaceZoom::zoomOut()
{
    setScale(zoomedOut(m_scale));
}

void InterfaceZoom::actualSize()
{
    setScale(1.0);
}
