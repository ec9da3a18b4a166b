/*
 * Follows the window this item is in and keeps a full-screen flag, signalling only real changes.
 * Moving to another window drops the old connection first.
 */
#include "FullScreenObserver.h"

#include <QQuickWindow>

FullScreenObserver::FullScreenObserver(QQuickItem *parent) : QQuickItem(parent) {}

void FullScreenObserver::itemChange(ItemChange change, const ItemChangeData &data)
{
    if (change == ItemSceneChange)
        observe(data.window);
    QQuickItem::itemChange(change, data);
}

void FullScreenObserver::observe(QQuickWindow *window)
{
    // Without this, the previous window could still change the flag.
    disconnect(m_connection);
    m_window = window;
    if (!window)
        return;
    // Read at once, since the signal reports only later changes.
    update(window->windowStates() & Qt::WindowFullScreen);
    m_connection = connect(window, &QWindow::windowStateChanged, this,
                           [this](Qt::WindowState state) { update(state == Qt::WindowFullScreen); });
}

void FullScreenObserver::update(bool fullScreen)
{
    if (fullScreen == m_fullScreen)
        return;
    m_fullScreen = fullScreen;
    emit isFullScreenChanged();
}
