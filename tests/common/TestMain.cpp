/*
 * Runs the registered test classes one after another in a single binary and turns their results
 * into an exit code. QH_TEST fills the list through TestRegistry::add() before main() starts;
 * main() then creates the application object the build needs and runs the entries.
 */
#include "TestMain.h"

#include <QCoreApplication>
#include <QTest>

#ifdef QH_GUI_TEST
#include "AppTestSupport.h"

#include "shell/QuernholdApp.h"

#include <QApplication>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(QuernholdPlugin)
Q_IMPORT_QML_PLUGIN(VoiceGlowKitPlugin)
#elif defined(QH_WINDOW_TEST)
#include <QGuiApplication>
#endif

#include <vector>

namespace {
struct Entry {
    const char *name;
    TestRegistry::Factory factory;
};
std::vector<Entry> &entries()
{
    // Created on first use: registrations run during static initialization, in no fixed order
    // between source files.
    static std::vector<Entry> list;
    return list;
}
} // namespace

int TestRegistry::add(const char *name, Factory factory)
{
    entries().push_back({name, std::move(factory)});
    // The value only gives QH_TEST a static variable to initialize, which triggers the call.
    return int(entries().size());
}

int main(int argc, char **argv)
{
#ifdef QH_GUI_TEST
    // Settings, data and the instance socket in a folder of this run's own.
    AppTestSupport::isolateUserFolders();
    QuernholdApp::prepareProcess();
    QApplication app(argc, argv);
    AppTestSupport::prepareApplication();
#elif defined(QH_WINDOW_TEST)
    // Windows drawn by Qt Quick's own renderer (OpenGL, Mesa without a GPU),
    // without the application: a GUI application.
    QGuiApplication app(argc, argv);
#else
    QCoreApplication app(argc, argv);
#endif
    QStringList args = app.arguments();
    QString only;
    if (args.size() > 1 && !args[1].startsWith(u'-')) {
        only = args[1];
        // Qt Test would take the class name for a test function. "PushTest -v2" leaves "-v2".
        args.removeAt(1);
    }
    int failures = 0;
    int ran = 0;
    for (const auto &entry : entries()) {
        if (!only.isEmpty() && only != QLatin1String(entry.name))
            continue;
        auto test = entry.factory();
        failures += QTest::qExec(test.get(), args);
        ++ran;
    }
    // A mistyped class name must fail, not pass with nothing run.
    if (ran == 0) {
        qCritical("No test class named \"%s\"", qPrintable(only));
        return 1;
    }
    // Not the count itself: exit codes are commonly cut to 8 bits, where 256 failures would read
    // as 0.
    return failures == 0 ? 0 : 1;
}
