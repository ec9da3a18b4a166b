#pragma once

#include <QLoggingCategory>
#include <QString>
#include <QVariant>

#include <initializer_list>
#include <type_traits>

// The core's loggers, one per category. Messages are format strings in the
// system log's style: "%{public}s" shows its text, "%{private}s" never reaches
// the log text (it is written as "<private>"), "%s" counts as private too,
// "%ld", "%d", "%lld" and "%f" are numbers, "%%" a percent sign.
//
// Levels, lowest first: debug, info, default, error (fault is written as
// error). Qt has no default level, so it travels as a Qt warning: no core
// message uses Qt's warning level for anything else. Every line that reaches
// the process's log output names the subsystem, its category and its level:
// "app.quernhold.Quernhold sync default: History expired; starting full sync".
namespace Log {

// The built-in reverse-domain identifier the loggers report as their subsystem.
inline constexpr const char *subsystem = "app.quernhold.Quernhold";

const QLoggingCategory &auth();
const QLoggingCategory &cloud();
const QLoggingCategory &sync();
const QLoggingCategory &push();
const QLoggingCategory &outbox();
const QLoggingCategory &database();
const QLoggingCategory &classify();
const QLoggingCategory &autoDraft();
const QLoggingCategory &voice();

QString format(const char *fmt, const QVariantList &arguments);

// The level names of the output: "debug", "info", "default", "error".
QString levelName(QtMsgType type);
// One line as the log output shows it: subsystem, category, level, text.
QString line(QtMsgType type, const char *category, const QString &text);

namespace detail {
template<typename T>
QVariant toVariant(const T &value)
{
    if constexpr (std::is_same_v<T, QString> || std::is_arithmetic_v<T>)
        return QVariant::fromValue(value);
    else if constexpr (std::is_convertible_v<T, QString>)
        return QVariant(QString(value));
    else
        return QVariant::fromValue(value);
}
void write(QtMsgType type, const QLoggingCategory &category, const QString &text);
} // namespace detail

template<typename... A>
void error(const QLoggingCategory &category, const char *fmt, const A &...args)
{
    if (category.isCriticalEnabled())
        detail::write(QtCriticalMsg, category, format(fmt, {detail::toVariant(args)...}));
}

template<typename... A>
void fault(const QLoggingCategory &category, const char *fmt, const A &...args)
{
    error(category, fmt, args...);
}

// The default level: above info, below error.
template<typename... A>
void notice(const QLoggingCategory &category, const char *fmt, const A &...args)
{
    if (category.isWarningEnabled())
        detail::write(QtWarningMsg, category, format(fmt, {detail::toVariant(args)...}));
}

template<typename... A>
void info(const QLoggingCategory &category, const char *fmt, const A &...args)
{
    if (category.isInfoEnabled())
        detail::write(QtInfoMsg, category, format(fmt, {detail::toVariant(args)...}));
}

template<typename... A>
void debug(const QLoggingCategory &category, const char *fmt, const A &...args)
{
    if (category.isDebugEnabled())
        detail::write(QtDebugMsg, category, format(fmt, {detail::toVariant(args)...}));
}

} // namespace Log
