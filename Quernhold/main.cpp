// The program's entry: one running application per user; a later start hands
// its arguments to the running one, which raises its main window.
#include "shell/QuernholdApp.h"
#include "shell/SingleInstance.h"
#include "shell/WindowManager.h"
#include "ui/mainwindow/ThreadPrinter.h"

#include <QApplication>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QtQml/qqmlextensionplugin.h>

#include "runtime/Error.h"

#include <cstdio>
#include <memory>

Q_IMPORT_QML_PLUGIN(QuernholdPlugin)
Q_IMPORT_QML_PLUGIN(VoiceGlowKitPlugin)

int main(int argc, char **argv)
{
    QApplication::setOrganizationName(QStringLiteral("Quernhold"));
    QApplication::setApplicationName(QStringLiteral("Quernhold"));
    // The desktop entry's id: the launcher and the "quernhold:" scheme handler find the
    // running application under it.
    QApplication::setDesktopFileName(QStringLiteral("app.quernhold.Quernhold"));
    QuernholdApp::prepareProcess();
    QApplication application(argc, argv);
    // The main window stays away only while closed: closing it never ends the
    // accounts, and the next start reopens it.
    QApplication::setQuitOnLastWindowClosed(false);

    SingleInstance instance(SingleInstance::defaultSocketPath());
    if (!instance.claim(QApplication::arguments()))
        return 0;

    QQuickStyle::setStyle(QStringLiteral("Basic"));
    std::unique_ptr<QuernholdApp> made;
    try {
        made = std::make_unique<QuernholdApp>(nullptr);
    } catch (const Error &error) {
        std::fprintf(stderr, "Could not open Quernhold's data folder: %s\n", qPrintable(error.message()));
        return 1;
    }
    QuernholdApp &app = *made;
    QObject::connect(&instance, &SingleInstance::activated, &app, &QuernholdApp::handleArguments);
    app.commands()->setPrint(&ThreadPrinter::print);

    // "--report-first-frame": print when the main window's first frame is on
    // screen (the start-up benchmark reads it).
    if (QApplication::arguments().contains(QStringLiteral("--report-first-frame"))) {
        QObject::connect(app.windows(), &WindowManager::mainWindowOpened, &app, [&app] {
            QQuickWindow *window = app.windows()->mainWindow();
            QObject::connect(window, &QQuickWindow::frameSwapped, window, [] {
                static bool reported = false;
                if (!reported) {
                    reported = true;
                    std::printf("first frame\n");
                    std::fflush(stdout);
                }
            });
        });
    }
    if (!app.windows()->openMainWindow())
        return 1;
    return application.exec();
}
