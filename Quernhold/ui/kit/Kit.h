#pragma once

#include <QColor>
#include <QDateTime>
#include <QObject>
#include <QStringList>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

// The kit's texts and colours for QML: what the controls show is worked out
// here, the QML files only lay it out.
class Kit : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    explicit Kit(QObject *parent = nullptr);

    // The avatar's one letter: the first of the person's initials.
    Q_INVOKABLE QString avatarInitial(const QString &name, const QString &email) const;
    // Absent names: pass undefined/null from QML (an empty name is not absent).
    Q_INVOKABLE QString avatarInitialOf(const QVariant &name, const QString &email) const;

    Q_INVOKABLE QString labelName(const QString &name) const;
    Q_INVOKABLE QColor labelColor(const QString &id, const QVariant &backgroundColor) const;

    Q_INVOKABLE QString mailListLabel(const QDateTime &date) const;
    Q_INVOKABLE QString messageLabel(const QDateTime &date) const;

    Q_INVOKABLE QString hudTooltip(const QVariant &title, const QVariant &help) const;
    Q_INVOKABLE QString hudAccessibleName(const QVariant &title, const QVariant &help) const;
    Q_INVOKABLE QString iconAccessibleName(const QString &help) const;

    // A shortcut written with modifier symbols, in its Linux form ("⌘⇧A" -> "Ctrl+Shift+A").
    Q_INVOKABLE QString shortcutText(const QString &symbols) const;

    // {text, selectionStart} of a completion, or null.
    Q_INVOKABLE QVariant complete(const QString &typed, const QStringList &items, bool deleting) const;

    // The image address of a symbol drawn in a colour.
    Q_INVOKABLE QString symbolSource(const QString &symbol, const QColor &color) const;
    Q_INVOKABLE bool hasSymbol(const QString &symbol) const;
};
