/*
 * Hides a change of look behind pictures of the old one. apply() first grabs each eligible window,
 * then switches the shared Appearance, and only then starts the fades, so the grabs must stay
 * ahead of the switch or they would show the new look. Each picture is an item in its window's
 * content that removes itself when its fade ends.
 */
#include "AppearanceTransition.h"

#include "ui/kit/Appearance.h"

#include <QEasingCurve>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPropertyAnimation>
#include <QQuickPaintedItem>
#include <QQuickWindow>

namespace {

// The old look of one window, stretched over its content while it fades out.
class SnapshotItem : public QQuickPaintedItem {
public:
    SnapshotItem(QImage image, QQuickItem *parent) : QQuickPaintedItem(parent), m_image(std::move(image))
    {
        setObjectName(QStringLiteral("appearanceSnapshot"));
        // Far above ordinary z values, so the picture covers its siblings in the content item.
        setZ(1e9);
        setSize(parent->size());
        // Follows the content's size, so that a resize during the fade leaves no edge uncovered.
        connect(parent, &QQuickItem::widthChanged, this, [this, parent] { setWidth(parent->width()); });
        connect(parent, &QQuickItem::heightChanged, this, [this, parent] { setHeight(parent->height()); });
    }
    void paint(QPainter *painter) override { painter->drawImage(boundingRect(), m_image); }

private:
    QImage m_image;
};

} // namespace

QList<QQuickWindow *> AppearanceTransition::fadingWindows()
{
    QList<QQuickWindow *> windows;
    for (QWindow *window : QGuiApplication::topLevelWindows()) {
        auto *quick = qobject_cast<QQuickWindow *>(window);
        // The content item is required because the snapshot takes it as parent and reads its size.
        if (quick && quick->isVisible() && quick->visibility() != QWindow::Minimized && quick->contentItem())
            windows.append(quick);
    }
    return windows;
}

int AppearanceTransition::apply(std::optional<bool> forcedDark, double duration)
{
    QList<SnapshotItem *> overlays;
    if (!Appearance::shared().reduceMotion()) {
        for (QQuickWindow *window : fadingWindows()) {
            QImage image = window->grabWindow();
            // A window that could not be grabbed simply switches without a fade.
            if (image.isNull())
                continue;
            overlays.append(new SnapshotItem(std::move(image), window->contentItem()));
        }
    }
    Appearance::shared().setApplied(forcedDark);
    for (SnapshotItem *overlay : overlays) {
        // The animation is a child of its overlay, so deleting the overlay at the end frees both.
        auto *fade = new QPropertyAnimation(overlay, "opacity", overlay);
        // Seconds to milliseconds: 0.35 becomes 350.
        fade->setDuration(int(duration * 1000));
        fade->setStartValue(1.0);
        fade->setEndValue(0.0);
        fade->setEasingCurve(QEasingCurve::InOutQuad);
        QObject::connect(fade, &QPropertyAnimation::finished, overlay, &QObject::deleteLater);
        fade->start();
    }
    return int(overlays.size());
}
