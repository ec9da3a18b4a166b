/*
 * Decides at start whether this process runs on or passes its arguments to one already running.
 * claim first tries to connect as a client; only when that gets no answer does it turn into the
 * server. From then on accept reads one encoded line from each connection and emits it as
 * activated, which needs a running event loop.
 */
#include "SingleInstance.h"

#include "account/ForwardedArguments.h"

#include <QDir>
#include <QLocalSocket>
#include <QStandardPaths>

#include <unistd.h>

SingleInstance::SingleInstance(QString socketPath, QObject *parent) : QObject(parent), m_path(std::move(socketPath))
{
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&m_server, &QLocalServer::newConnection, this, &SingleInstance::accept);
}

QString SingleInstance::defaultSocketPath()
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        folder = QDir::tempPath();
    return QDir(folder).filePath(QStringLiteral("quernhold-%1.socket").arg(getuid()));
}

bool SingleInstance::claim(const QStringList &arguments)
{
    if (handOver(arguments))
        return false;
    // A socket file left on disk would make listen fail, so it goes first. This must stay after
    // handOver, or a running instance would lose its path.
    QLocalServer::removeServer(m_path);
    if (!m_server.listen(m_path)) {
        // Failing to listen does not stop the start: the process runs on, but later starts cannot
        // reach it.
        qWarning("Quernhold: cannot listen for later starts: %s", qPrintable(m_server.errorString()));
        return true;
    }
    return true;
}

bool SingleInstance::handOver(const QStringList &arguments)
{
    QLocalSocket socket;
    socket.connectToServer(m_path);
    if (!socket.waitForConnected(500))
        return false;
    socket.write(ForwardedArguments::encode(arguments));
    if (!socket.waitForBytesWritten(1000))
        return false;
    // Wait for the running instance to close the connection: it has read it.
    socket.waitForDisconnected(1000);
    return true;
}

void SingleInstance::accept()
{
    while (QLocalSocket *socket = m_server.nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, socket, [this, socket] {
            // The line can arrive in pieces. Without a newline yet, the slot returns and waits for
            // the next readyRead, unless more than 65536 bytes are already held.
            if (!socket->canReadLine()) {
                if (socket->bytesAvailable() > maximumMessageBytes) {
                    qWarning("Quernhold: a later start sent too long a message; ignored");
                    socket->disconnectFromServer();
                }
                return;
            }
            const QByteArray line = socket->readLine(maximumMessageBytes);
            socket->disconnectFromServer();
            const std::optional<QStringList> arguments = ForwardedArguments::decode(line);
            if (!arguments)
                qWarning("Quernhold: a later start sent unreadable arguments");
            // Arguments that cannot be decoded still emit activated, with an empty list.
            emit activated(arguments.value_or(QStringList()));
        });
    }
}
