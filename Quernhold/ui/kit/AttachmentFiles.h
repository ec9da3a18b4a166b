#pragma once

#include <QString>
#include <QUrl>

#include <optional>

// What the attachment views do with files and addresses, apart from the
// views themselves.
namespace AttachmentFiles {

// A byte count as the file manager shows it: decimal units, "Zero KB",
// "1 byte", "999 bytes", "12 KB", "1.5 MB", "2.3 GB".
QString sizeText(qint64 bytes);

// The message's page in the Gmail web interface for the account `email`;
// nothing without an address.
std::optional<QUrl> gmailLink(const std::optional<QString> &email, const QString &messageId);

// `name` when nothing in `folder` has that name, else the first free one of
// "stem (1).ext", "stem (2).ext", ... (the extension is the last one).
QString freeName(const QString &folder, const QString &name);

// Copies `source` into `folder` under a free name, readable and writable by
// the user and readable by others, never executable. The new file's path, or
// nothing when it could not be written (no partial file is left).
std::optional<QString> copyInto(const QString &source, const QString &folder);

// Whether opening the file could run it rather than show it: a desktop
// entry, a script (by name or by "#!"), an AppImage, an ELF program or
// another type the system marks as executable. Such files are only opened
// after the user confirms.
bool mayRun(const QString &path);

} // namespace AttachmentFiles
