#pragma once

#include <QString>
#include <QTextBlockFormat>

#include <optional>

class QTextBlock;
class QTextCursor;

// The kind of list a compose paragraph belongs to; its raw value is what the
// block format and the rich body store.
enum class ListKind { bullet, number };

QString listKindRawValue(ListKind kind);
// Only the exact lower-case raw values name a kind.
std::optional<ListKind> listKindFromRawValue(const QString &raw);

// The three compose paragraph keys are user properties of the block format;
// the indents and spacing they imply are its left and bottom margins, so that
// the text system lays out what the keys say without lists of its own (whose
// numbering and Backspace behave differently).
namespace ComposeParagraphKeys {
inline constexpr int list = QTextFormat::UserProperty + 0x51;   // "QuernholdComposeList": raw ListKind
inline constexpr int indent = QTextFormat::UserProperty + 0x52; // "QuernholdComposeIndent": integer >= 1
inline constexpr int quote = QTextFormat::UserProperty + 0x53;  // "QuernholdComposeQuote": true
} // namespace ComposeParagraphKeys

// A compose paragraph's list kind, indent level and quote.
struct ParagraphFormat {
    std::optional<ListKind> list;
    qint64 indent = 0;
    bool quote = false;

    static constexpr qint64 maxIndent = 8;

    // Reads the keys leniently: a key of the wrong type counts as absent and
    // the indent is not clamped.
    static ParagraphFormat read(const QTextBlockFormat &format);
    static ParagraphFormat read(const QTextBlock &block);

    bool isPlain() const { return !list && indent == 0 && !quote; }
    // Head indent of every line, in points: quote margin, indent steps, list marker room.
    qreal headIndent() const;
    // Space after the paragraph, in points.
    qreal paragraphSpacing() const;
    // A fresh block format holding only this format's margins.
    QTextBlockFormat paragraphStyle() const;

    // Writes the margins and the keys; absent values are removed, other
    // properties stay.
    void apply(QTextBlockFormat &format) const;
    // Writes the format over the block at the cursor's position (part of the
    // caller's edit block, so undo sees it).
    void apply(QTextCursor &cursor) const;

    friend bool operator==(const ParagraphFormat &, const ParagraphFormat &) = default;
};
