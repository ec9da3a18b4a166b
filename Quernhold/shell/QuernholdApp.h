#pragma once

#include "shell/AccountsStore.h"
#include "shell/WindowManager.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <memory>

class DesktopAppearance;
class QQmlEngine;
class QJSEngine;

// The application for the whole run: the accounts store, the windows and the
// QML engine they share. Views reach it as the singleton `App`.
class QuernholdApp : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(App)
    QML_SINGLETON
    Q_PROPERTY(AccountsStore *accounts READ accounts CONSTANT)
    Q_PROPERTY(WindowManager *windows READ windows CONSTANT)

public:
    // Picks how windows are drawn, before the first window exists: on a
    // machine without a graphics device (no DRM render node), OpenGL would be
    // emulated on the processor at great cost, so Qt Quick's own software
    // renderer draws instead. QT_QUICK_BACKEND still decides when set.
    static void chooseRenderer();

    // Makes the data folder; `error` gets the reason when it cannot.
    static bool makeDataFolder(QString *error);

    // Not default-constructible: QML must take the one instance from create().
    explicit QuernholdApp(QObject *parent);
    ~QuernholdApp() override;

    static QuernholdApp *instance();
    static QuernholdApp *create(QQmlEngine *, QJSEngine *);

    AccountsStore *accounts() const { return m_accounts.get(); }
    WindowManager *windows() const { return m_windows.get(); }
    QQmlEngine &engine() const { return *m_engine; }

    // The main window's start task: launches the accounts only while they are
    // launching, so reopening the window never launches them twice.
    Q_INVOKABLE void mainContentShown();

private:
    std::unique_ptr<AccountsStore> m_accounts;
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<WindowManager> m_windows;
    std::unique_ptr<DesktopAppearance> m_desktop;
};
