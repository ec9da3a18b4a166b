#pragma once

#include <QString>

#include <optional>

// The symbol shown for a file: from its name's last extension first, then
// from its declared MIME type ("doc" when nothing matches).
QString attachmentSymbol(const QString &filename, const std::optional<QString> &mimeType);
