#pragma once

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QObject>
#include <QQuickWindow>
#include <QTimer>

// Counts the frames a window shows. The threaded render loop emits
// frameSwapped on its own thread: a QSignalSpy, connected directly, would run
// there, racing the test that reads or destroys it. This counter lives on the
// test's thread and takes the signal queued.
class FrameCounter : public QObject {
public:
    explicit FrameCounter(QQuickWindow *window)
    {
        connect(window, &QQuickWindow::frameSwapped, this, [this] {
            ++m_count;
            if (m_waiting)
                m_waiting->quit();
        });
    }

    int count() const { return m_count; }
    void clear() { m_count = 0; }

    // Waits up to `ms` for a frame beyond those counted so far.
    bool wait(int ms = 5000)
    {
        const int before = m_count;
        QEventLoop loop;
        m_waiting = &loop;
        QTimer::singleShot(ms, &loop, &QEventLoop::quit);
        if (m_count == before)
            loop.exec();
        m_waiting = nullptr;
        return m_count > before;
    }

private:
    int m_count = 0;
    QEventLoop *m_waiting = nullptr;
};

// Asks the window for one more frame and waits for it: what just appeared is
// then laid out where a click aims at it.
inline bool nextFrame(QQuickWindow *window, int ms = 2000)
{
    FrameCounter frames(window);
    window->update();
    return frames.wait(ms);
}
