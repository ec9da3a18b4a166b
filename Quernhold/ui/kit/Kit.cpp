/*
 * Gives QML one object for the texts, colours and symbol addresses of the controls, passing most
 * questions on to the kit's C++ helpers. Its own work is translation at the boundary: QML's absent
 * values become empty optionals, loose arguments become records, and results become types QML can
 * read. It holds no state, so each call stands alone.
 */
#include "Kit.h"

#include "ui/kit/Appearance.h"
#include "ui/kit/ButtonText.h"
#include "ui/kit/ComboCompletion.h"
#include "ui/kit/DateLabels.h"
#include "ui/kit/Initials.h"
#include "ui/kit/KeyForms.h"
#include "ui/kit/LabelStyle.h"
#include "ui/kit/Symbols.h"

#include <QTextBoundaryFinder>
#include <QUrl>
#include <QVariantMap>

namespace {
std::optional<QString> optionalText(const QVariant &value)
{
    // From QML, undefined arrives as an invalid variant and null as a null one. Both mean absent,
    // while an empty string stays a value.
    if (value.isNull() || !value.isValid())
        return std::nullopt;
    return value.toString();
}
} // namespace

Kit::Kit(QObject *parent) : QObject(parent) {}

QString Kit::avatarInitial(const QString &name, const QString &email) const
{
    return avatarInitialOf(name, email);
}

QString Kit::avatarInitialOf(const QVariant &name, const QString &email) const
{
    const QString letters = initials(EmailAddress{optionalText(name), email});
    // Cutting at a grapheme boundary keeps a surrogate pair or an accent whole: "AL" gives "A". An
    // initial that grows when upper-cased, as "ß" does to "SS", is cut to one letter too.
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, letters);
    const qsizetype length = graphemes.toNextBoundary();
    return letters.left(length > 0 ? length : letters.size());
}

QString Kit::labelName(const QString &name) const
{
    // Only the name is filled in, as displayName() reads nothing else: "Work/Clients" gives
    // "Clients".
    LabelRecord label;
    label.name = name;
    return LabelStyle::displayName(label);
}

QColor Kit::labelColor(const QString &id, const QVariant &backgroundColor) const
{
    LabelRecord label;
    label.id = id;
    label.backgroundColor = optionalText(backgroundColor);
    // The light or dark form is settled at the moment of the call.
    return LabelStyle::color(label, Appearance::shared().isDark());
}

QString Kit::mailListLabel(const QDateTime &date) const
{
    return DateLabels::mailListLabel(date);
}

QString Kit::messageLabel(const QDateTime &date) const
{
    return DateLabels::messageLabel(date);
}

QString Kit::hudTooltip(const QVariant &title, const QVariant &help) const
{
    return ButtonText::hudTooltip(optionalText(title), optionalText(help));
}

QString Kit::hudAccessibleName(const QVariant &title, const QVariant &help) const
{
    return ButtonText::hudAccessibleName(optionalText(title), optionalText(help));
}

QString Kit::iconAccessibleName(const QString &help) const
{
    return ButtonText::iconAccessibleName(help);
}

QString Kit::shortcutText(const QString &symbols) const
{
    return KeyForms::textFromSymbols(symbols);
}

QVariant Kit::complete(const QString &typed, const QStringList &items, bool deleting) const
{
    const auto completion = ComboCompletion::complete(typed, items, deleting);
    // A variant holding nullptr reaches QML as null; an empty QVariant would arrive as undefined.
    if (!completion)
        return QVariant::fromValue(nullptr);
    return QVariantMap{{QStringLiteral("text"), completion->text},
                       {QStringLiteral("selectionStart"), int(completion->selectionStart)}};
}

QString Kit::symbolSource(const QString &symbol, const QColor &color) const
{
    // The colour's name starts with "#", which would begin a URL fragment, so it is encoded:
    // opaque #007aff becomes "%23ff007aff". Both values go into one arg() call because a second
    // call could take the "%23" for a place marker.
    return QStringLiteral("image://symbol/%1?color=%2")
        .arg(symbol, QString::fromLatin1(QUrl::toPercentEncoding(color.name(QColor::HexArgb))));
}

bool Kit::hasSymbol(const QString &symbol) const
{
    return !Symbols::iconPath(symbol).isEmpty();
}
