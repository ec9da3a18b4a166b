/*
 * Gives QML and C++ one place to ask for the application's colours. A named property calls
 * color(), which looks up the shared pair for that name and resolves it with isDark(); the three
 * foreground styles are computed without the table. All properties share one change signal, so a
 * switch of look refreshes them together.
 */
#pragma once

#include <QColor>
#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <array>

class QQmlEngine;
class QJSEngine;

// The application's palette: fourteen named colours, each a light and a dark
// value; a property resolves against the current look and changes with it.
class Theme : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QColor accent READ accent NOTIFY changed)
    Q_PROPERTY(QColor sidebar READ sidebar NOTIFY changed)
    Q_PROPERTY(QColor content READ content NOTIFY changed)
    Q_PROPERTY(QColor separator READ separator NOTIFY changed)
    Q_PROPERTY(QColor selection READ selection NOTIFY changed)
    Q_PROPERTY(QColor rowHover READ rowHover NOTIFY changed)
    Q_PROPERTY(QColor composer READ composer NOTIFY changed)
    Q_PROPERTY(QColor hud READ hud NOTIFY changed)
    Q_PROPERTY(QColor hudBorder READ hudBorder NOTIFY changed)
    Q_PROPERTY(QColor hudText READ hudText NOTIFY changed)
    Q_PROPERTY(QColor hudSecondary READ hudSecondary NOTIFY changed)
    Q_PROPERTY(QColor hudFill READ hudFill NOTIFY changed)
    Q_PROPERTY(QColor hudDivider READ hudDivider NOTIFY changed)
    Q_PROPERTY(QColor hudAccent READ hudAccent NOTIFY changed)
    // The desktop's foreground styles for text and symbols, in the current look.
    Q_PROPERTY(QColor primary READ primary NOTIFY changed)
    Q_PROPERTY(QColor secondary READ secondary NOTIFY changed)
    Q_PROPERTY(QColor tertiary READ tertiary NOTIFY changed)
    Q_PROPERTY(bool isDark READ isDark NOTIFY changed)

public:
    // One colour: its light and dark value.
    struct Pair {
        QColor light;
        QColor dark;
        // The parameter hides the member of the same name, hence the explicit this.
        QColor resolve(bool dark) const { return dark ? this->dark : light; }
    };
    // The values serve as array indices for the palette and for nameText(). Adding, removing or
    // moving a name means changing both of those, and count, along with it.
    enum class Name {
        accent, sidebar, content, separator, selection, rowHover, composer,
        hud, hudBorder, hudText, hudSecondary, hudFill, hudDivider, hudAccent,
    };
    // Must equal the number of enumerators above: hudAccent has the value 13, the last valid
    // index. Both tables take their size from it.
    static constexpr int count = 14;

    // An opaque sRGB colour from 0xRRGGBB.
    static QColor rgb(quint32 value);
    // Takes two 0xRRGGBB values and yields opaque colours; the translucent entries are built in
    // another way.
    static Pair dynamic(quint32 light, quint32 dark);
    // The reference points into the static palette, so it stays valid while the program runs.
    static const Pair &pair(Name name);
    static const char *nameText(Name name);

    static Theme *create(QQmlEngine *, QJSEngine *);
    explicit Theme(QObject *parent = nullptr);

    // Resolved at each call, so a colour kept by C++ code does not follow a later change of look.
    QColor color(Name name) const;
    bool isDark() const;

    QColor accent() const { return color(Name::accent); }
    QColor sidebar() const { return color(Name::sidebar); }
    QColor content() const { return color(Name::content); }
    QColor separator() const { return color(Name::separator); }
    QColor selection() const { return color(Name::selection); }
    QColor rowHover() const { return color(Name::rowHover); }
    QColor composer() const { return color(Name::composer); }
    QColor hud() const { return color(Name::hud); }
    QColor hudBorder() const { return color(Name::hudBorder); }
    QColor hudText() const { return color(Name::hudText); }
    QColor hudSecondary() const { return color(Name::hudSecondary); }
    QColor hudFill() const { return color(Name::hudFill); }
    QColor hudDivider() const { return color(Name::hudDivider); }
    QColor hudAccent() const { return color(Name::hudAccent); }
    QColor primary() const;
    QColor secondary() const;
    QColor tertiary() const;

signals:
    // Relayed from Appearance, not emitted by a setter here, as the class has none.
    void changed();
};
