#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

// What the undo toast decides beyond its layout: the key hint of its button
// and the announcement to assistive technologies when a toast appears.
class UndoToastHelper : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    explicit UndoToastHelper(QObject *parent = nullptr);

    // The Z key undoes: said only on a button titled exactly "Undo".
    Q_INVOKABLE bool showsKeyCap(const QString &actionTitle) const;
    Q_INVOKABLE QString tooltip(const QString &actionTitle) const;
    // Posts an accessibility alert for `item` (the toast) carrying `message`:
    // the item's accessible name becomes the message, so a screen reader
    // speaks the toast without the focus moving.
    Q_INVOKABLE void announce(QObject *item, const QString &message) const;
};
