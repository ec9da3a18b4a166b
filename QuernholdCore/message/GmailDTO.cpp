/*
 * Looks up part headers without regard to case, which BodyText::charset() relies on for
 * Content-Type, and defines the label colours and their hash. The palette repeats the values of
 * the named colours, so a change to one must be made in both places.
 */
#include "GmailDTO.h"

std::optional<QString> GmailPart::header(QStringView name) const
{
    // Absent headers and a list without a match give the same result; a matching header with an
    // empty value gives an empty string instead.
    if (!headers)
        return std::nullopt;
    for (const GmailHeader &h : *headers) {
        if (QStringView(h.name).compare(name, Qt::CaseInsensitive) == 0)
            return h.value;
    }
    return std::nullopt;
}

// LabelColor

const LabelColor LabelColor::blue(QStringLiteral("#3c78d8"), QStringLiteral("#ffffff"));
const LabelColor LabelColor::red(QStringLiteral("#e66550"), QStringLiteral("#ffffff"));
const LabelColor LabelColor::orange(QStringLiteral("#eaa041"), QStringLiteral("#ffffff"));
const LabelColor LabelColor::purple(QStringLiteral("#8e63ce"), QStringLiteral("#ffffff"));
const LabelColor LabelColor::green(QStringLiteral("#16a766"), QStringLiteral("#ffffff"));
const LabelColor LabelColor::teal(QStringLiteral("#2da2bb"), QStringLiteral("#ffffff"));
const LabelColor LabelColor::pink(QStringLiteral("#e07798"), QStringLiteral("#ffffff"));
const LabelColor LabelColor::gray(QStringLiteral("#666666"), QStringLiteral("#ffffff"));
// Spelled out rather than built from the constants above: the order in which
// static objects of different files are initialised is not fixed.
const QList<LabelColor> LabelColor::palette{
    {QStringLiteral("#3c78d8"), QStringLiteral("#ffffff")}, {QStringLiteral("#e66550"), QStringLiteral("#ffffff")},
    {QStringLiteral("#eaa041"), QStringLiteral("#ffffff")}, {QStringLiteral("#8e63ce"), QStringLiteral("#ffffff")},
    {QStringLiteral("#16a766"), QStringLiteral("#ffffff")}, {QStringLiteral("#2da2bb"), QStringLiteral("#ffffff")},
    {QStringLiteral("#e07798"), QStringLiteral("#ffffff")}, {QStringLiteral("#666666"), QStringLiteral("#ffffff")},
};

// Covers the fields operator== compares, so equal colours hash alike. Both work on the text:
// "#FFFFFF" and "#ffffff" are different colours here.
size_t qHash(const LabelColor &color, size_t seed) noexcept
{
    return qHashMulti(seed, color.backgroundColor, color.textColor);
}
