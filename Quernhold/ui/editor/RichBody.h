#pragma once

#include "ui/editor/ParagraphFormat.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

class QTextDocument;

// The editor's text as the draft stores it ("richBody"): our own versioned
// JSON of paragraphs and their runs. Decoding is strict: an unknown version,
// key, value or link makes the whole body unreadable, and the draft's plain
// body is loaded instead.
namespace RichBody {

struct Run {
    QString text;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strike = false;
    int colorIndex = 0; // into CharacterFormat::palette(); 0 is "Default"
    QString href;       // empty: no link

    bool sameFormat(const Run &other) const;
    friend bool operator==(const Run &, const Run &) = default;
};

struct Block {
    ParagraphFormat format;
    QList<Run> runs;
    friend bool operator==(const Block &, const Block &) = default;
};

// Never empty: an empty text is one empty paragraph.
using Text = QList<Block>;

inline constexpr int version = 1;

Text fromDocument(const QTextDocument &document);
// Appends plain text: its characters take no format and every paragraph it
// starts is plain, whatever the last paragraph was.
void appendPlain(Text &text, const QString &plain);
QByteArray encode(const Text &text);
std::optional<Text> decode(const QByteArray &bytes);
// Replaces the document's whole content; not undoable.
void load(const Text &text, QTextDocument &document);
void loadPlain(const QString &plain, QTextDocument &document);

} // namespace RichBody
