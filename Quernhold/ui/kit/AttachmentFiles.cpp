/*
 * Helpers for attachment files: size labels, a Gmail address, copying under an unused name, and a
 * check for files that could run. They keep no state between calls. copyInto() relies on
 * freeName() for its target and asks it again whenever another program takes that name first.
 */
#include "AttachmentFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QMimeDatabase>

#include <cmath>

namespace AttachmentFiles {

QString sizeText(qint64 bytes)
{
    // Negative counts are shown as zero too.
    if (bytes <= 0)
        return QStringLiteral("Zero KB");
    if (bytes == 1)
        return QStringLiteral("1 byte");
    if (bytes < 1000)
        return QStringLiteral("%1 bytes").arg(bytes);
    const QLocale c = QLocale::c();
    // Whole kilobytes, rounded to nearest: 1,499 bytes gives "1 KB" and 1,500 gives "2 KB".
    if (bytes < 1'000'000)
        return QStringLiteral("%1 KB").arg(std::llround(double(bytes) / 1e3));
    static const char *const units[] = {"MB", "GB", "TB"};
    // Starts in megabytes and moves up by thousands: 2,300,000,000 bytes is 2300.0, then 2.3 with
    // unit 1, giving "2.3 GB". The loop stops at terabytes, so larger sizes just show a bigger
    // number there.
    double value = double(bytes) / 1e6;
    int unit = 0;
    // 999,950,000 bytes would round to "1000.0 MB": the next unit reads better.
    while (value >= 999.95 && unit < 2) {
        value /= 1e3;
        ++unit;
    }
    return QStringLiteral("%1 %2").arg(c.toString(value, 'f', 1), QLatin1String(units[unit]));
}

std::optional<QUrl> gmailLink(const std::optional<QString> &email, const QString &messageId)
{
    if (!email)
        return std::nullopt;
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setHost(QStringLiteral("mail.google.com"));
    url.setPath(QStringLiteral("/mail/"));
    // Everything but "@" is encoded, "+" included, which a server would read as a space.
    url.setQuery(QStringLiteral("authuser=") + QString::fromLatin1(QUrl::toPercentEncoding(*email, "@")));
    url.setFragment(QStringLiteral("all/") + messageId);
    return url;
}

QString freeName(const QString &folder, const QString &name)
{
    const QDir dir(folder);
    // exists() follows links and reports false for one whose target is missing, so isSymLink() is
    // needed to count such a name as taken.
    if (!QFileInfo::exists(dir.filePath(name)) && !QFileInfo(dir.filePath(name)).isSymLink())
        return name;
    const qsizetype dot = name.lastIndexOf(u'.');
    // A dot at position 0 starts a hidden name, not an extension: ".profile" becomes ".profile
    // (1)", while "a.tar.gz" becomes "a.tar (1).gz".
    const QString stem = dot <= 0 ? name : name.left(dot);
    const QString extension = dot <= 0 ? QString() : name.mid(dot);
    for (int n = 1;; ++n) {
        const QString candidate = QStringLiteral("%1 (%2)%3").arg(stem).arg(n).arg(extension);
        const QFileInfo info(dir.filePath(candidate));
        if (!info.exists() && !info.isSymLink())
            return candidate;
    }
}

std::optional<QString> copyInto(const QString &source, const QString &folder)
{
    // Another program may take the free name between the look and the copy;
    // QFile::copy never replaces, so try the next free name then.
    for (int attempt = 0; attempt < 20; ++attempt) {
        const QString target = QDir(folder).filePath(freeName(folder, QFileInfo(source).fileName()));
        if (QFile::copy(source, target)) {
            // QFile::copy carries over the source's permissions, so they are set afresh here to
            // drop any execute bits.
            if (QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser |
                                                  QFile::WriteUser | QFile::ReadGroup | QFile::ReadOther))
                return target;
            // A copy whose permissions could not be set is removed, so that failure leaves no file
            // behind.
            QFile::remove(target);
            return std::nullopt;
        }
        // An existing target means the name was taken meanwhile, and the loop picks another; after
        // twenty such losses the copy is given up.
        if (!QFileInfo::exists(target))
            return std::nullopt; // not a clash: the folder or the source is the problem
    }
    return std::nullopt;
}

// Goes from the cheapest test to the dearest: the suffix, then the first four bytes, then the MIME
// database. One match is enough, so a script with a harmless-looking suffix is still caught by its
// content.
bool mayRun(const QString &path)
{
    static const QStringList extensions = {
        QStringLiteral("desktop"), QStringLiteral("sh"),   QStringLiteral("bash"), QStringLiteral("zsh"),
        QStringLiteral("csh"),     QStringLiteral("ksh"),  QStringLiteral("fish"), QStringLiteral("py"),
        QStringLiteral("pl"),      QStringLiteral("rb"),   QStringLiteral("appimage"), QStringLiteral("run"),
        QStringLiteral("bin"),     QStringLiteral("jar"),  QStringLiteral("exe"),  QStringLiteral("msi"),
        QStringLiteral("bat"),     QStringLiteral("cmd"),  QStringLiteral("com"),  QStringLiteral("ps1"),
        QStringLiteral("flatpakref"), QStringLiteral("deb"), QStringLiteral("rpm")};
    const QFileInfo info(path);
    if (extensions.contains(info.suffix().toLower()))
        return true;
    QFile file(path);
    // A file that cannot be opened is not an answer in itself; the type lookup below still
    // decides.
    if (file.open(QIODevice::ReadOnly)) {
        const QByteArray head = file.read(4);
        // The literal is split because "E" is a hex digit and would otherwise be read as part of
        // the \x escape.
        if (head.startsWith("#!") || head == QByteArray("\x7f" "ELF", 4))
            return true;
    }
    static const QStringList runnable = {
        QStringLiteral("application/x-executable"),   QStringLiteral("application/x-sharedlib"),
        QStringLiteral("application/x-shellscript"),  QStringLiteral("application/x-desktop"),
        QStringLiteral("application/x-pie-executable"), QStringLiteral("application/vnd.appimage"),
        QStringLiteral("application/x-ms-dos-executable"), QStringLiteral("application/x-java-archive"),
        QStringLiteral("text/x-python"),              QStringLiteral("text/x-python3"),
        QStringLiteral("application/x-perl"),         QStringLiteral("application/x-ruby")};
    const QMimeType type = QMimeDatabase().mimeTypeForFile(info);
    for (const QString &name : runnable) {
        // inherits() also matches types derived from a listed one, so specialised subtypes need no
        // entry of their own.
        if (type.inherits(name))
            return true;
    }
    return false;
}

} // namespace AttachmentFiles
