#pragma once

#include <QByteArray>
#include <QJsonArray>

// Writes an array compactly, as encodeJson writes an object (a byte-order mark
// in a string escaped, so that it reads back).
QByteArray encodeJson(const QJsonArray &array);
