#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <functional>

// How many attachment chips of a row fit the width offered: the most chips
// that, with the "+N" count of the files left over, fit; at least one.
class AttachmentChipsFit : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    // `chipWidths` in order; `countWidth(n)` is the width of "+n".
    static int fitCount(const QList<qreal> &chipWidths, qint64 total, qreal available, qreal spacing,
                        const std::function<qreal(qint64)> &countWidth);

    // The width of one chip showing `filename` at the interface scale.
    Q_INVOKABLE static qreal chipWidth(const QString &filename, qreal scale);
    // fitCount over the chips' and count's widths measured in the row's fonts.
    Q_INVOKABLE static int fit(const QStringList &filenames, int total, qreal available, qreal scale);
};
