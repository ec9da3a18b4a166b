#pragma once

#include <QByteArray>
#include <QList>
#include <QStringList>
#include <QUrl>

#include <optional>

// What a later start of the application hands the running one over the
// single-instance socket: its arguments as one line of JSON (an array of
// strings). The line comes from any process of the user, so it is read as
// untrusted input.
namespace ForwardedArguments {
QByteArray encode(const QStringList &arguments);
// The arguments of one line; none when it is not a JSON array. Members that
// are not strings become empty arguments.
std::optional<QStringList> decode(const QByteArray &line);
// The "quernhold:" addresses among them (sign-in callbacks), in order.
QList<QUrl> callbacks(const QStringList &arguments);
} // namespace ForwardedArguments
