#pragma once

#include <QObject>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

// The shortcut hint bar under the mail view: the hints of the current context
// (the list, an open conversation, an open conversation of drafts only) and
// how many of them fit. It only names keys; the key map handles them.
class ShortcutHintModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool isThreadOpen READ isThreadOpen WRITE setThreadOpen NOTIFY changed)
    Q_PROPERTY(bool showsRemind READ showsRemind WRITE setShowsRemind NOTIFY changed)
    Q_PROPERTY(bool isDraftOpen READ isDraftOpen WRITE setDraftOpen NOTIFY changed)
    // One map per hint: "title", and "keys" in the form this desktop writes them.
    Q_PROPERTY(QVariantList hints READ hintMaps NOTIFY changed)

public:
    struct Hint {
        QStringList keys; // one key cap each, as the hint tables write them ("⌘K")
        QString title;
        bool operator==(const Hint &) const = default;
    };

    // The hints of a context, in order; "Remind Me" only with `showsRemind`,
    // which the drafts' context does not read.
    static QList<Hint> hints(bool isThreadOpen, bool showsRemind, bool isDraftOpen);
    // How many hints from the start fit `available`: the longest run whose
    // widths and spacings fit, never fewer than three.
    static int fitCount(const QList<qreal> &widths, qreal spacing, qreal available);
    // The same over the widths the view measured (numbers).
    Q_INVOKABLE static int fit(const QVariantList &widths, qreal spacing, qreal available);

    explicit ShortcutHintModel(QObject *parent = nullptr);

    bool isThreadOpen() const { return threadOpen_; }
    void setThreadOpen(bool value);
    bool showsRemind() const { return showsRemind_; }
    void setShowsRemind(bool value);
    bool isDraftOpen() const { return draftOpen_; }
    void setDraftOpen(bool value);
    QVariantList hintMaps() const;

    // The mail view's check on appearing: starts or expires the hint period.
    Q_INVOKABLE static void startOrExpire();
    // The close button: hides the bar, keeping the period's start.
    Q_INVOKABLE static void close();

signals:
    void changed();

private:
    void set(bool &field, bool value);

    bool threadOpen_ = false;
    bool showsRemind_ = true;
    bool draftOpen_ = false;
};
