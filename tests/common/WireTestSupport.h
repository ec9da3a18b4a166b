#pragma once

#include "runtime/Wire.h"

#include <QtTest>

// JSON written with single quotes, which moc reads more reliably than raw
// strings.
inline QByteArray J(const char *text)
{
    return QByteArray(text).replace('\'', '"');
}

// A wire type's form on the wire, checked both ways against fixed bytes: a
// test's _data function calls addWireFormColumns() and then addWireForm() per
// row, and the test itself checkWireForm(). The bytes are compact with keys in
// sorted order, as the encoder writes them.
inline void addWireFormColumns()
{
    QTest::addColumn<QByteArray>("encoded");
    QTest::addColumn<QByteArray>("wire");
    QTest::addColumn<QString>("decoding"); // empty when the wire bytes decode to the value
}

template<Wire::Object T>
void addWireForm(const char *name, const T &value, const char *wire)
{
    const QByteArray bytes = J(wire);
    QString decoding;
    try {
        if (!(Wire::fromJson<T>(JsonReader::parse(bytes)) == value))
            decoding = QStringLiteral("decoded to another value");
    } catch (const JsonDecodeError &e) {
        decoding = e.message();
    }
    QTest::newRow(name) << Wire::encode(value) << bytes << decoding;
}

inline void checkWireForm()
{
    QFETCH(QByteArray, encoded);
    QFETCH(QByteArray, wire);
    QFETCH(QString, decoding);
    QCOMPARE(encoded, wire);
    QVERIFY2(decoding.isEmpty(), qPrintable(decoding));
}
