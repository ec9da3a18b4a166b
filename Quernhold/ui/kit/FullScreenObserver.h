#pragma once

#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

// Keeps `isFullScreen` in step with whether the window that shows this item is
// full screen. When the item leaves its window the value keeps its last state.
class FullScreenObserver : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool isFullScreen READ isFullScreen NOTIFY isFullScreenChanged)

public:
    explicit FullScreenObserver(QQuickItem *parent = nullptr);
    bool isFullScreen() const { return m_fullScreen; }

signals:
    void isFullScreenChanged();

protected:
    void itemChange(ItemChange change, const ItemChangeData &data) override;

private:
    void observe(QQuickWindow *window);
    void update(bool fullScreen);

    QPointer<QQuickWindow> m_window;
    QMetaObject::Connection m_connection;
    bool m_fullScreen = false;
};
