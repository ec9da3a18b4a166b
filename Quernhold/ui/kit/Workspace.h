#pragma once

#include <QString>
#include <QUrl>

// The desktop around the application: default programs, the file manager,
// the clipboard and the alert sound. One process-wide instance; tests put a
// recording one in its place.
class Workspace {
public:
    virtual ~Workspace() = default;

    // A web or mail address in the user's browser or mail program, a file in
    // its default application.
    virtual void open(const QUrl &url);
    // Shows the file selected in the file manager.
    virtual void reveal(const QString &path);
    // The file on the clipboard, so that pasting in a file manager copies it.
    virtual void copyFile(const QString &path);
    virtual void copyText(const QString &text);
    virtual void beep();

    static Workspace &shared();
    // Replaces the shared instance (nullptr restores the desktop's); the
    // caller keeps ownership.
    static void setShared(Workspace *workspace);
};
