/*
 * Moves a message body between three forms: the QTextDocument being edited, a plain Text value of
 * blocks and runs, and compact JSON bytes. Saving goes through fromDocument and encode, loading
 * through decode and load, so Text is the meeting point and JSON code never touches the document.
 * Writing is lenient, leaving out or limiting what reading would refuse, while reading gives up on
 * the first wrong item. Plain text takes the same road: appendPlain turns it into blocks, and
 * loadPlain hands those to load.
 */
#include "ui/editor/RichBody.h"

#include "ui/editor/CharacterFormat.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>

namespace RichBody {

// Leaves the text out, unlike operator==, because appendRun uses it to decide whether two
// neighbours can be joined. A new format field has to be compared here too, or runs that differ in
// it would merge and lose it.
bool Run::sameFormat(const Run &other) const
{
    return bold == other.bold && italic == other.italic && underline == other.underline && strike == other.strike
           && colorIndex == other.colorIndex && href == other.href;
}

namespace {

// Characters that may not stand in a run's text: paragraph breaks (they
// separate blocks), the text system's frame and object markers, and control
// characters other than the tab.
bool isForbidden(QChar c)
{
    const char16_t u = c.unicode();
    // The tab is let through first because it lies below 0x20 and the range test would refuse it.
    // U+2028 is not on the list, so a line break inside a paragraph stays in its run.
    if (u == u'\t')
        return false;
    return u < 0x20 || u == 0x7F || u == 0x2029 || u == 0xFFFC || u == 0xFDD0 || u == 0xFDD1;
}

// The index must belong to an entry that has a colour, so callers start at 1. The name comes out
// as lower-case #rrggbb, and since encode and decodeRun both use it, the stored string matches
// exactly.
QString hexOf(int colorIndex)
{
    return CharacterFormat::palette().at(colorIndex).color->name(QColor::HexRgb);
}

// Keeps a block's runs non-empty and joins equal neighbours: bold "ab" followed by bold "cd" is
// kept as one run "abcd". decodeRun refuses a run without text, so an empty one must not get in
// here.
void appendRun(QList<Run> &runs, const Run &run)
{
    if (run.text.isEmpty())
        return;
    if (!runs.isEmpty() && runs.last().sameFormat(run))
        runs.last().text += run.text;
    else
        runs.append(run);
}

QTextCharFormat charFormat(const Run &run)
{
    QTextCharFormat format;
    CharacterFormat::setBold(format, run.bold);
    CharacterFormat::setItalic(format, run.italic);
    CharacterFormat::setUnderline(format, run.underline);
    CharacterFormat::setStrikethrough(format, run.strike);
    // Index 0 sets no colour at all, so default text carries no colour of its own.
    if (run.colorIndex > 0)
        CharacterFormat::setColor(format, CharacterFormat::palette().at(run.colorIndex).color);
    CharacterFormat::setHref(format, run.href);
    return format;
}

// Finds unknown keys, not absent ones: an empty object passes, so callers test the required keys
// themselves.
bool onlyKeys(const QJsonObject &object, const QSet<QString> &allowed)
{
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (!allowed.contains(it.key()))
            return false;
    }
    return true;
}

// A JSON flag that may be absent (false) or a Boolean.
bool readFlag(const QJsonObject &object, const QString &key, bool &out)
{
    const QJsonValue value = object.value(key);
    // An absent key leaves the target as its initializer set it. JSON null is a present value, not
    // an undefined one, and is refused below.
    if (value.isUndefined())
        return true;
    if (!value.isBool())
        return false;
    out = value.toBool();
    return true;
}

std::optional<qint64> exactInteger(const QJsonValue &value)
{
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    // JSON numbers arrive as doubles, so the cast back shows whether a fraction was lost: 2.5
    // becomes 2 and is refused, 2.0 passes as 2.
    if (number != double(qint64(number)))
        return std::nullopt;
    return qint64(number);
}

std::optional<Run> decodeRun(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    static const QSet<QString> keys{"text", "bold", "italic", "underline", "strike", "colour", "href"};
    if (!onlyKeys(object, keys) || !object.value("text").isString())
        return std::nullopt;
    Run run;
    run.text = object.value("text").toString();
    if (run.text.isEmpty() || std::any_of(run.text.begin(), run.text.end(), isForbidden))
        return std::nullopt;
    if (!readFlag(object, "bold", run.bold) || !readFlag(object, "italic", run.italic)
        || !readFlag(object, "underline", run.underline) || !readFlag(object, "strike", run.strike))
        return std::nullopt;
    const QJsonValue colour = object.value("colour");
    if (!colour.isUndefined()) {
        if (!colour.isString())
            return std::nullopt;
        const QList<CharacterFormat::PaletteEntry> &palette = CharacterFormat::palette();
        // Starts at 1 because the default entry is stored by omitting the key. A match makes
        // colorIndex non-zero, which ends the loop, so the lowest matching index wins; still being
        // 0 afterwards means the colour is not in the palette.
        for (int i = 1; i < palette.size() && run.colorIndex == 0; ++i) {
            if (hexOf(i) == colour.toString())
                run.colorIndex = i;
        }
        if (run.colorIndex == 0)
            return std::nullopt;
    }
    const QJsonValue href = object.value("href");
    if (!href.isUndefined()) {
        if (!href.isString() || !CharacterFormat::isAcceptedHref(href.toString()))
            return std::nullopt;
        run.href = href.toString();
    }
    return run;
}

std::optional<Block> decodeBlock(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    if (!onlyKeys(object, {"list", "indent", "quote", "runs"}) || !object.value("runs").isArray())
        return std::nullopt;
    Block block;
    const QJsonValue list = object.value("list");
    if (!list.isUndefined()) {
        block.format.list = list.isString() ? listKindFromRawValue(list.toString()) : std::nullopt;
        if (!block.format.list)
            return std::nullopt;
    }
    const QJsonValue indent = object.value("indent");
    if (!indent.isUndefined()) {
        const std::optional<qint64> level = exactInteger(indent);
        // Level 0 is refused as well, since encode expresses it by leaving the key out.
        if (!level || *level < 1 || *level > ParagraphFormat::maxIndent)
            return std::nullopt;
        block.format.indent = *level;
    }
    if (!readFlag(object, "quote", block.format.quote))
        return std::nullopt;
    // An empty array is valid and gives an empty paragraph, but one bad run fails the block and
    // with it the whole body.
    for (const QJsonValue &runValue : object.value("runs").toArray()) {
        const std::optional<Run> run = decodeRun(runValue);
        if (!run)
            return std::nullopt;
        block.runs.append(*run);
    }
    return block;
}

} // namespace

Text fromDocument(const QTextDocument &document)
{
    Text text;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        Block out;
        out.format = ParagraphFormat::read(block);
        // Held within the range decodeBlock accepts, so an odd indent in the document cannot make
        // the saved body unreadable.
        out.format.indent = qBound<qint64>(0, out.format.indent, ParagraphFormat::maxIndent);
        // The text system starts a new fragment wherever any character property differs. Run knows
        // fewer properties, so appendRun can join several fragments into one run.
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.isValid())
                continue;
            const QTextCharFormat format = fragment.charFormat();
            Run run;
            run.text = fragment.text();
            // Characters the decoder refuses never reach the document through
            // the editor; any that did are left out rather than spoil the body.
            run.text.removeIf(isForbidden);
            run.bold = CharacterFormat::isBold(format);
            run.italic = CharacterFormat::isItalic(format);
            run.underline = CharacterFormat::hasUnderline(format);
            run.strike = CharacterFormat::hasStrikethrough(format);
            run.colorIndex = CharacterFormat::paletteIndex(format);
            const QString href = CharacterFormat::href(format);
            // A link that decodeRun would refuse is dropped here and its text kept.
            if (CharacterFormat::isAcceptedHref(href))
                run.href = href;
            appendRun(out.runs, run);
        }
        text.append(out);
    }
    if (text.isEmpty())
        text.append(Block{});
    return text;
}

// The first line continues the last paragraph and later lines open their own: "a\nb" appended to a
// paragraph "x" gives "xa" and "b". An empty string adds no text and no paragraph beyond the one
// an empty Text receives.
void appendPlain(Text &text, const QString &plain)
{
    if (text.isEmpty())
        text.append(Block{});
    QString normalized = plain;
    // Pairs go first; replacing the lone carriage return earlier would turn one line end into two.
    normalized.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    normalized.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    normalized.replace(QChar(0x2029), QLatin1Char('\n'));
    const QStringList lines = normalized.split(QLatin1Char('\n'));
    for (int i = 0; i < lines.size(); ++i) {
        if (i > 0)
            text.append(Block{});
        // Taken anew on each pass, after the append, because growing the list can move its blocks.
        // When the first line is empty, as in "\nb", an empty list item keeps its format and only
        // "b" becomes plain.
        Block &last = text.last();
        // An empty last paragraph takes the appended text's plain format.
        if (last.runs.isEmpty() && i == 0 && !lines[i].isEmpty())
            last.format = ParagraphFormat{};
        QString line = lines[i];
        line.removeIf(isForbidden);
        appendRun(last.runs, Run{line});
    }
}

// Defaults are written by omission, so a plain paragraph holds just its runs. Texts and links are
// copied unchecked: fromDocument, appendPlain and decode have already filtered them.
QByteArray encode(const Text &text)
{
    QJsonArray blocks;
    for (const Block &block : text) {
        QJsonObject object;
        if (block.format.list)
            object.insert("list", listKindRawValue(*block.format.list));
        if (block.format.indent >= 1)
            object.insert("indent", qMin<qint64>(block.format.indent, ParagraphFormat::maxIndent));
        if (block.format.quote)
            object.insert("quote", true);
        QJsonArray runs;
        for (const Run &run : block.runs) {
            QJsonObject r{{"text", run.text}};
            if (run.bold)
                r.insert("bold", true);
            if (run.italic)
                r.insert("italic", true);
            if (run.underline)
                r.insert("underline", true);
            if (run.strike)
                r.insert("strike", true);
            // An index outside the palette is stored as the default colour, which also keeps hexOf
            // within bounds.
            if (run.colorIndex > 0 && run.colorIndex < CharacterFormat::palette().size())
                r.insert("colour", hexOf(run.colorIndex));
            if (!run.href.isEmpty())
                r.insert("href", run.href);
            runs.append(r);
        }
        object.insert("runs", runs);
        blocks.append(object);
    }
    return QJsonDocument(QJsonObject{{"version", version}, {"blocks", blocks}}).toJson(QJsonDocument::Compact);
}

std::optional<Text> decode(const QByteArray &bytes)
{
    QJsonParseError error;
    const QJsonDocument json = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !json.isObject())
        return std::nullopt;
    const QJsonObject root = json.object();
    // An absent or fractional version yields an empty optional, which is unequal to any number and
    // so is refused like a wrong one.
    if (!onlyKeys(root, {"version", "blocks"}) || exactInteger(root.value("version")) != version
        || !root.value("blocks").isArray())
        return std::nullopt;
    Text text;
    for (const QJsonValue &value : root.value("blocks").toArray()) {
        const std::optional<Block> block = decodeBlock(value);
        if (!block)
            return std::nullopt;
        text.append(*block);
    }
    // Keeps the rule that a Text has at least one block; a body with no blocks counts as
    // unreadable.
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

void load(const Text &text, QTextDocument &document)
{
    const bool undo = document.isUndoRedoEnabled();
    // Disabling undo also clears the history, so undo cannot step back past the loaded text. The
    // earlier setting is put back at the end.
    document.setUndoRedoEnabled(false);
    document.clear();
    QTextCursor cursor(&document);
    // One edit: the text system reports the change once, not per run.
    cursor.beginEditBlock();
    for (int i = 0; i < text.size(); ++i) {
        const Block &block = text[i];
        QTextBlockFormat format;
        block.format.apply(format);
        // A cleared document still has one block, which takes the first format; inserting for it
        // too would leave an empty paragraph on top. Later blocks get an empty character format so
        // that they don't inherit that of the run before.
        if (i == 0)
            cursor.setBlockFormat(format);
        else
            cursor.insertBlock(format, QTextCharFormat());
        for (const Run &run : block.runs)
            cursor.insertText(run.text, charFormat(run));
    }
    cursor.endEditBlock();
    document.setUndoRedoEnabled(undo);
}

void loadPlain(const QString &plain, QTextDocument &document)
{
    Text text{Block{}};
    appendPlain(text, plain);
    load(text, document);
}

} // namespace RichBody
