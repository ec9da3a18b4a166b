/*
 * Carries out desktop requests through Qt and the session bus. Callers reach it through shared(),
 * which hands out the replacement while one is set and the built-in instance otherwise.
 */
#include "Workspace.h"

#include <QApplication>
#include <QClipboard>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMimeData>

namespace {
// Not owned; whoever sets it must clear it before the object dies, or shared() returns a dangling
// reference.
Workspace *replacement = nullptr;
} // namespace

void Workspace::open(const QUrl &url)
{
    QDesktopServices::openUrl(url);
}

void Workspace::reveal(const QString &path)
{
    // The file managers' shared interface selects the file; without one, the
    // folder opens.
    const QUrl file = QUrl::fromLocalFile(path);
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    // ShowItems takes encoded URIs rather than paths, then a startup ID.
    call << QStringList{file.toString(QUrl::FullyEncoded)} << QString();
    // Blocks the caller for up to two seconds. An error or timeout gives a reply of another type,
    // which leads to the folder instead.
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 2000);
    if (reply.type() != QDBusMessage::ReplyMessage)
        QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absolutePath()));
}

void Workspace::copyFile(const QString &path)
{
    const QUrl url = QUrl::fromLocalFile(path);
    auto *data = new QMimeData;
    data->setUrls({url});
    // GNOME file managers read this format: the verb on the first line, the URL on the next.
    data->setData(QStringLiteral("x-special/gnome-copied-files"), "copy\n" + url.toEncoded());
    // The clipboard takes ownership of data, so it is not deleted here.
    QGuiApplication::clipboard()->setMimeData(data);
}

void Workspace::copyText(const QString &text)
{
    QGuiApplication::clipboard()->setText(text);
}

void Workspace::beep()
{
    QApplication::beep();
}

Workspace &Workspace::shared()
{
    static Workspace desktop;
    return replacement ? *replacement : desktop;
}

void Workspace::setShared(Workspace *workspace)
{
    replacement = workspace;
}
