#pragma once

#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QQuickWindow>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;

// Opens and raises the application's windows: the single main window, one
// compose window per request value, and the settings window. A closed window
// is destroyed with its content; opening it again makes it anew.
class WindowManager : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made once by the application")

public:
    explicit WindowManager(QQmlEngine &engine, QObject *parent = nullptr);
    ~WindowManager() override;

    // Opens the main window, or shows and raises the one that is open.
    Q_INVOKABLE QQuickWindow *openMainWindow();
    // Opens the window of this compose request ({"userId", "draft"}), or raises
    // the one already open for an equal request.
    Q_INVOKABLE QQuickWindow *openComposeWindow(const QJsonObject &request);
    Q_INVOKABLE QQuickWindow *openSettingsWindow();

    QQuickWindow *mainWindow() const { return m_main; }
    QList<QQuickWindow *> composeWindows() const;
    QQuickWindow *settingsWindow() const { return m_settings; }

signals:
    void mainWindowOpened();

private:
    QQuickWindow *create(const QString &file, const QVariantMap &properties);
    static void raise(QQuickWindow *window);

    QQmlEngine &m_engine;
    QPointer<QQuickWindow> m_main;
    QPointer<QQuickWindow> m_settings;
    QHash<QByteArray, QPointer<QQuickWindow>> m_compose;
};
