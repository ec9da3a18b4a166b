/*
 * Defines the core's logging categories, turns printf-like patterns into text and labels the
 * core's lines on their way out. format() hides string arguments unless the pattern marks them
 * public. write() hands finished text to Qt under its category's name, and the message handler
 * installed at start-up recognises that name and adds subsystem, category and level. write()
 * itself does not ask whether the category is enabled.
 */
#include "Log.h"

#include <QMessageLogger>
#include <QSet>

#include <cstdio>

namespace Log {

// Info and above are on by default, as in the system log; debug is opt-in.
#define QH_LOGGER(fn, name)                                                                                            \
    const QLoggingCategory &fn()                                                                                       \
    {                                                                                                                  \
        static const QLoggingCategory category(name, QtInfoMsg);                                                       \
        return category;                                                                                               \
    }

// Each category is built on its first call, so it can be used even while other static objects are
// being set up. A new one must also be added to isOurCategory(), or its lines go out without a
// label.
QH_LOGGER(auth, "auth")
QH_LOGGER(cloud, "cloud")
QH_LOGGER(sync, "sync")
QH_LOGGER(push, "push")
QH_LOGGER(outbox, "outbox")
QH_LOGGER(database, "database")
QH_LOGGER(classify, "classify")
QH_LOGGER(autoDraft, "autodraft")
QH_LOGGER(voice, "voice")
#undef QH_LOGGER

static QString numberText(const QVariant &value, bool floating)
{
    // Both %f and %g come here and get six decimals: 1.5 becomes "1.500000".
    if (floating)
        return QString::number(value.toDouble(), 'f', 6);
    bool ok = false;
    const qlonglong n = value.toLongLong(&ok);
    return ok ? QString::number(n) : value.toString();
}

// Arguments are taken in order, one for each known conversion. "%{public}s has %d, %s" with
// "inbox", 3 and "x" gives "inbox has 3, <private>".
QString format(const char *fmt, const QVariantList &arguments)
{
    const QString pattern = QString::fromUtf8(fmt);
    QString out;
    out.reserve(pattern.size() + 32);
    qsizetype next = 0;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern[i];
        // A percent sign at the very end has no conversion and is kept as text.
        if (c != u'%' || i + 1 >= pattern.size()) {
            out += c;
            continue;
        }
        qsizetype j = i + 1;
        if (pattern[j] == u'%') {
            out += u'%';
            i = j;
            continue;
        }
        bool isPublic = false;
        if (pattern[j] == u'{') {
            const qsizetype close = pattern.indexOf(u'}', j);
            // Without a closing brace only the percent sign is copied, and the rest is then read
            // as ordinary text.
            if (close < 0) {
                out += c;
                continue;
            }
            const QString marks = pattern.mid(j + 1, close - j - 1);
            // Marks are compared exactly, with no trimming: "{x,public}" counts as public, "{x,
            // public}" does not.
            isPublic = marks.split(u',').contains(QStringLiteral("public"));
            j = close + 1;
        }
        // Length modifiers, then the conversion.
        while (j < pattern.size() && (pattern[j] == u'l' || pattern[j] == u'h' || pattern[j] == u'z' || pattern[j] == u'q'))
            ++j;
        if (j >= pattern.size()) {
            out += pattern.mid(i);
            break;
        }
        const QChar conversion = pattern[j];
        // A missing argument becomes an empty value, so %d then prints nothing.
        const QVariant arg = next < arguments.size() ? arguments[next] : QVariant();
        ++next;
        switch (conversion.unicode()) {
        case 'd':
        case 'i':
        case 'u':
            out += numberText(arg, false);
            break;
        case 'f':
        case 'g':
            out += numberText(arg, true);
            break;
        case 's':
        case '@':
            out += isPublic ? arg.toString() : QStringLiteral("<private>");
            break;
        default:
            // An unknown conversion is copied as written and its argument is given back for the
            // next one. Widths are not understood, so "%5d" comes out unchanged.
            out += pattern.mid(i, j - i + 1);
            --next;
            break;
        }
        i = j;
    }
    return out;
}

QString levelName(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg:
        return QStringLiteral("debug");
    case QtInfoMsg:
        return QStringLiteral("info");
    // Warnings are shown as "default"; critical and fatal messages both fall through to "error".
    case QtWarningMsg:
        return QStringLiteral("default");
    default:
        return QStringLiteral("error");
    }
}

QString line(QtMsgType type, const char *category, const QString &text)
{
    return QString::fromLatin1(subsystem) + u' ' + QString::fromLatin1(category) + u' ' + levelName(type)
         + QStringLiteral(": ") + text;
}

namespace {

bool isOurCategory(const char *name)
{
    // Built once on first use, then only searched.
    static const QSet<QByteArray> names{auth().categoryName(),     cloud().categoryName(),  sync().categoryName(),
                                        push().categoryName(),     outbox().categoryName(), database().categoryName(),
                                        classify().categoryName(), autoDraft().categoryName(), voice().categoryName()};
    return name && names.contains(QByteArray(name));
}

QtMessageHandler &previousHandler()
{
    static QtMessageHandler previous = nullptr;
    return previous;
}

// Gives the core's lines their subsystem and level on the way to the process's
// log output; everything else passes unchanged. Handlers installed later (a
// test capturing one category) see the bare text.
void outputHandler(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    const QString shown = isOurCategory(context.category) ? line(type, context.category, text) : text;
    // Null until the initialiser below has stored the handler it replaced. A message that arrives
    // before then is written to stderr directly.
    if (QtMessageHandler previous = previousHandler()) {
        previous(type, context, shown);
        return;
    }
    std::fprintf(stderr, "%s\n", qUtf8Printable(qFormatLogMessage(type, context, shown)));
    std::fflush(stderr);
}

// Installed when the program starts, before anything else can install its own.
[[maybe_unused]] const bool installed = [] {
    previousHandler() = qInstallMessageHandler(outputHandler);
    return true;
}();

} // namespace

void detail::write(QtMsgType type, const QLoggingCategory &category, const QString &text)
{
    // The category name travels in the message context, where outputHandler() looks for it.
    QMessageLogger logger(nullptr, 0, nullptr, category.categoryName());
    switch (type) {
    case QtDebugMsg:
        // The text is passed as an argument, never as the format, so percent signs in it stay as
        // they are.
        logger.debug("%s", qUtf8Printable(text));
        break;
    case QtInfoMsg:
        logger.info("%s", qUtf8Printable(text));
        break;
    case QtWarningMsg:
        logger.warning("%s", qUtf8Printable(text));
        break;
    default:
        // A fatal type is also sent as critical, so writing it does not end the process the way
        // Qt's own fatal call does.
        logger.critical("%s", qUtf8Printable(text));
        break;
    }
}

} // namespace Log
