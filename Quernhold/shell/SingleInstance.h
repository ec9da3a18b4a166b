#pragma once

#include <QLocalServer>
#include <QObject>
#include <QStringList>

// One running application per user: the first process listens on a local
// socket only its user can reach; a later start hands its arguments to it
// (which raises its main window) and ends.
class SingleInstance : public QObject {
    Q_OBJECT

public:
    // `socketPath`: the socket's full path (defaultSocketPath() in the application).
    explicit SingleInstance(QString socketPath, QObject *parent = nullptr);

    // In the user's runtime folder, named after the user.
    static QString defaultSocketPath();

    // True when this process is the first and now listens; false when a running
    // instance took `arguments` (this process should end). A socket left by a
    // process that died is removed and taken over.
    bool claim(const QStringList &arguments);

    // The longest message a start may hand over.
    static constexpr qint64 maximumMessageBytes = 64 * 1024;

signals:
    // A later start's arguments (the running instance should raise its window).
    void activated(const QStringList &arguments);

private:
    bool handOver(const QStringList &arguments);
    void accept();

    QString m_path;
    QLocalServer m_server;
};
