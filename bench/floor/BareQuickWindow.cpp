// The floor of the start-up benchmark's memory and idle figures: a bare Qt
// Quick window drawn the way the application draws (OpenGL; Mesa's llvmpipe
// without a graphics device), with nothing of the application loaded. Prints
// "first frame" once its first frame is on screen, then idles.
#include <QGuiApplication>
#include <QQuickWindow>
#include <QSGRendererInterface>

#include <cstdio>

int main(int argc, char **argv)
{
    QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
    QGuiApplication application(argc, argv);
    QQuickWindow window;
    window.setColor(Qt::white);
    window.resize(1400, 900);
    QObject::connect(&window, &QQuickWindow::frameSwapped, &window, [] {
        static bool reported = false;
        if (!reported) {
            reported = true;
            std::printf("first frame\n");
            std::fflush(stdout);
        }
    });
    window.show();
    return application.exec();
}
