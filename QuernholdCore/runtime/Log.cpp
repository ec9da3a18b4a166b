#include "Log.h"

#include <QMessageLogger>

namespace Log {

// Info and above are on by default, as in the system log; debug is opt-in.
#define QH_LOGGER(fn, name)                                                                                            \
    const QLoggingCategory &fn()                                                                                       \
    {                                                                                                                  \
        static const QLoggingCategory category(name, QtInfoMsg);                                                       \
        return category;                                                                                               \
    }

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
    if (floating)
        return QString::number(value.toDouble(), 'f', 6);
    bool ok = false;
    const qlonglong n = value.toLongLong(&ok);
    return ok ? QString::number(n) : value.toString();
}

QString format(const char *fmt, const QVariantList &arguments)
{
    const QString pattern = QString::fromUtf8(fmt);
    QString out;
    out.reserve(pattern.size() + 32);
    qsizetype next = 0;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern[i];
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
            if (close < 0) {
                out += c;
                continue;
            }
            const QString marks = pattern.mid(j + 1, close - j - 1);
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
            out += pattern.mid(i, j - i + 1);
            --next;
            break;
        }
        i = j;
    }
    return out;
}

void detail::write(QtMsgType type, const QLoggingCategory &category, const QString &text)
{
    QMessageLogger logger(nullptr, 0, nullptr, category.categoryName());
    switch (type) {
    case QtDebugMsg:
        logger.debug("%s", qUtf8Printable(text));
        break;
    case QtInfoMsg:
        logger.info("%s", qUtf8Printable(text));
        break;
    case QtWarningMsg:
        logger.warning("%s", qUtf8Printable(text));
        break;
    default:
        logger.critical("%s", qUtf8Printable(text));
        break;
    }
}

} // namespace Log
