/*
 * Carries out the editing of a rich text document: selection, character and paragraph formats,
 * typing keys, links, paste and undo. The selection is held as two positions, m_anchor and
 * m_position, from which the edits build short-lived text cursors. An edit changes the document,
 * moves these positions if needed and ends in didChangeText(), which informs the owner and,
 * through refresh(), sends the format at the selection to the controller. m_typing is the format
 * for the next typed text; it is kept apart from the document and never holds a link.
 */
#include "ui/editor/ComposeTextCore.h"

#include "ui/editor/CharacterFormat.h"

#include <QAbstractTextDocumentLayout>
#include <QMimeData>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>

namespace {

// Pasted and dropped text: a CR LF pair is one break, a lone CR a break, and
// the text system's own markers (frames, objects) and control characters
// other than tab and break are left out.
QString plainForInsertion(QString text)
{
    // The pair has to go first: with lone CRs replaced before it, "a\r\nb" would end up with two
    // breaks.
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    text.removeIf([](QChar c) {
        const char16_t u = c.unicode();
        if (u == u'\t' || u == u'\n')
            return false;
        return u < 0x20 || u == 0x7F || u == 0xFFFC || u == 0xFDD0 || u == 0xFDD1;
    });
    return text;
}

} // namespace

// Without a controller there is no document: length() is 0 and the editing methods return without
// doing anything. With one, the content is loaded before this object registers as its text view,
// and the typing format is read last, from the loaded text.
ComposeTextCore::ComposeTextCore(RichTextController *controller, QObject *parent)
    : QObject(parent), m_controller(controller), m_document(controller ? controller->storage() : nullptr)
{
    if (m_controller) {
        m_controller->loadIfNeeded();
        // The text system reports changes (which undo and redo use to place
        // the selection) only to a laid-out document.
        m_document->documentLayout();
        m_controller->setTextView(this);
    }
    takeTypingFromCaret();
}

QTextDocument *ComposeTextCore::document() const
{
    return m_document;
}

int ComposeTextCore::length() const
{
    // characterCount() includes the final paragraph separator, so "ab" counts 3 and has length 2.
    // The length is therefore also the last valid caret position.
    return m_document ? m_document->characterCount() - 1 : 0;
}

QString ComposeTextCore::plainText() const
{
    return m_document ? m_document->toPlainText() : QString();
}

// Needs a document; its callers check for one. The anchor is set first and the position moved with
// KeepAnchor, so a selection made backwards stays backwards. Both are clamped in case the text has
// become shorter since they were stored.
QTextCursor ComposeTextCore::cursor() const
{
    QTextCursor c(m_document);
    c.setPosition(qBound(0, m_anchor, length()));
    c.setPosition(qBound(0, m_position, length()), QTextCursor::KeepAnchor);
    return c;
}

// The ordered form of the selection: anchor 7 and position 3 give location 3 and length 4.
TextRange ComposeTextCore::selection() const
{
    const int start = qMin(m_anchor, m_position);
    return {start, qMax(m_anchor, m_position) - start};
}

// Moving the selection reads the typing format anew, so a format toggled at the caret and not yet
// used is dropped.
void ComposeTextCore::setSelection(int anchor, int position)
{
    m_anchor = qBound(0, anchor, length());
    m_position = qBound(0, position, length());
    takeTypingFromCaret();
    refresh();
}

void ComposeTextCore::select(const TextRange &range)
{
    const TextRange r = range.clamped(length());
    setSelection(r.location, r.end());
}

void ComposeTextCore::takeTypingFromCaret()
{
    if (!m_document) {
        m_typing = {};
        return;
    }
    // The text system's rule: the character before the caret, or after it
    // at the start of a paragraph; never a link, so typing after one is plain.
    QTextCursor c(m_document);
    // With a selection, its start is taken as the caret.
    c.setPosition(qBound(0, selection().location, length()));
    m_typing = CharacterFormat::withoutLink(c.charFormat());
}

// Changes no text and makes no undo step. The refresh lets the controller show the format before
// anything is typed.
void ComposeTextCore::setTyping(const QTextCharFormat &format)
{
    m_typing = CharacterFormat::withoutLink(format);
    refresh();
}

// A selection is represented by its first character, even when its formats are mixed. A bare caret
// reports the typing format.
QTextCharFormat ComposeTextCore::currentFormat() const
{
    const TextRange s = selection();
    if (m_document && !s.isEmpty() && s.location < length())
        return CharacterFormat::formatAt(m_document, s.location);
    return m_typing;
}

// refresh() reads the selection, so edits that move the caret do so before this call. setLink() on
// a range moves it afterwards and therefore refreshes once more.
void ComposeTextCore::didChangeText()
{
    if (onTextChange)
        onTextChange();
    refresh();
}

void ComposeTextCore::refresh()
{
    // Only the core that the controller has as its text view may report; another one on the same
    // controller would overwrite its state.
    if (!m_controller || m_controller->textView() != this || !m_document)
        return;
    const QTextCharFormat current = currentFormat();
    RichTextFormat format;
    format.bold = CharacterFormat::isBold(current);
    format.italic = CharacterFormat::isItalic(current);
    format.underline = CharacterFormat::hasUnderline(current);
    format.strikethrough = CharacterFormat::hasStrikethrough(current);
    format.colorIndex = CharacterFormat::paletteIndex(current);
    format.hasLink = linkRange(selection()).has_value();
    // With several paragraphs selected, the first one's format is reported.
    format.paragraph = ParagraphFormat::read(m_document->findBlock(qMin(length(), selection().location)));
    m_controller->setFormat(format);
    if (onRefresh)
        onRefresh();
}

// Character formats

void ComposeTextCore::changeRuns(const TextRange &range, const std::function<void(QTextCharFormat &)> &change)
{
    // The runs are collected before the first change. Only formats change below, not text, so
    // their positions stay right throughout.
    const QList<CharacterFormat::Run> runs = CharacterFormat::runs(m_document, range.location, range.end());
    if (runs.isEmpty())
        return;
    QTextCursor c(m_document);
    // One edit block makes the whole change a single undo step, however many runs there are.
    c.beginEditBlock();
    for (const CharacterFormat::Run &run : runs) {
        // setCharFormat() replaces the whole format, so each run starts from its own: making red
        // and blue text bold keeps both colours.
        QTextCharFormat format = run.format;
        change(format);
        c.setPosition(run.start);
        c.setPosition(run.start + run.length, QTextCursor::KeepAnchor);
        c.setCharFormat(format);
    }
    c.endEditBlock();
    didChangeText();
}

void ComposeTextCore::toggleCharacter(const std::function<bool(const QTextCharFormat &)> &has,
                                      const std::function<void(QTextCharFormat &, bool)> &set)
{
    if (!m_document)
        return;
    const TextRange s = selection();
    // With nothing selected, the toggle applies to the text typed next.
    if (s.isEmpty()) {
        QTextCharFormat typing = m_typing;
        set(typing, !has(typing));
        setTyping(typing);
        return;
    }
    // The property is removed only if the whole selection has it. With "ab" bold in "abcd", the
    // first toggle makes all four characters bold and the second makes none bold.
    bool every = true;
    for (const CharacterFormat::Run &run : CharacterFormat::runs(m_document, s.location, s.end())) {
        if (!has(run.format)) {
            every = false;
            break;
        }
    }
    changeRuns(s, [&](QTextCharFormat &format) { set(format, !every); });
}

void ComposeTextCore::toggleBold()
{
    toggleCharacter(CharacterFormat::isBold, CharacterFormat::setBold);
}

void ComposeTextCore::toggleItalic()
{
    toggleCharacter(CharacterFormat::isItalic, CharacterFormat::setItalic);
}

void ComposeTextCore::toggleUnderline()
{
    toggleCharacter(CharacterFormat::hasUnderline, CharacterFormat::setUnderline);
}

void ComposeTextCore::toggleStrikethrough()
{
    toggleCharacter(CharacterFormat::hasStrikethrough, CharacterFormat::setStrikethrough);
}

// An index outside the palette is ignored. With a selection the text is coloured, otherwise the
// typing format is.
void ComposeTextCore::setColor(int paletteIndex)
{
    const QList<CharacterFormat::PaletteEntry> &palette = CharacterFormat::palette();
    if (!m_document || paletteIndex < 0 || paletteIndex >= palette.size())
        return;
    // "Default" removes the colour, so the text follows light and dark.
    const std::optional<QColor> color = palette[paletteIndex].color;
    const TextRange s = selection();
    if (s.isEmpty()) {
        QTextCharFormat typing = m_typing;
        CharacterFormat::setColor(typing, color);
        setTyping(typing);
        return;
    }
    changeRuns(s, [&](QTextCharFormat &format) { CharacterFormat::setColor(format, color); });
}

void ComposeTextCore::cycleColor()
{
    // A selection of several colours continues from the colour of its first character. From Blue,
    // index 4 of 6 entries, the next is 5, Purple; from there 6 % 6 gives 0.
    const QTextCharFormat current = currentFormat();
    const int index = CharacterFormat::paletteIndex(current);
    // No colour, or one outside the palette: Red; after Purple: Default.
    const int next = index == 0 ? 1 : (index + 1) % int(CharacterFormat::palette().size());
    setColor(next);
}

// Shortcuts

ComposeTextCore::Shortcut ComposeTextCore::shortcut(int key, Qt::KeyboardModifiers modifiers)
{
    // Other modifier bits, such as the one for the numeric keypad, are dropped so that they don't
    // defeat the exact comparison below.
    const Qt::KeyboardModifiers held =
        modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    const Qt::KeyboardModifiers command(Qt::ControlModifier);
    // Ctrl has to be held alone or with Shift. Ctrl+Alt is not taken, since some platforms report
    // AltGr that way and it is needed for typing characters such as brackets.
    if (held != command && held != (command | Qt::ShiftModifier))
        return Shortcut::none;
    if (held.testFlag(Qt::ShiftModifier)) {
        // Layouts report the shifted symbol of a digit; the digit's key decides.
        switch (key) {
        case Qt::Key_X:
            return Shortcut::strikethrough;
        case Qt::Key_7:
        case Qt::Key_Ampersand:
            return Shortcut::numberList;
        case Qt::Key_8:
        case Qt::Key_Asterisk:
            return Shortcut::bulletList;
        case Qt::Key_9:
        case Qt::Key_ParenLeft:
            return Shortcut::quote;
        default:
            return Shortcut::none;
        }
    }
    switch (key) {
    case Qt::Key_B:
        return Shortcut::bold;
    case Qt::Key_I:
        return Shortcut::italic;
    case Qt::Key_U:
        return Shortcut::underline;
    case Qt::Key_O:
        return Shortcut::cycleColor;
    case Qt::Key_BracketRight:
        return Shortcut::indent;
    case Qt::Key_BracketLeft:
        return Shortcut::outdent;
    case Qt::Key_K:
        return Shortcut::link;
    default:
        return Shortcut::none;
    }
}

// Returns whether the key is a shortcut, not whether anything changed: an outdent at indent 0
// returns true as well.
bool ComposeTextCore::handleShortcut(int key, Qt::KeyboardModifiers modifiers)
{
    switch (shortcut(key, modifiers)) {
    case Shortcut::none:
        return false;
    case Shortcut::bold:
        toggleBold();
        break;
    case Shortcut::italic:
        toggleItalic();
        break;
    case Shortcut::underline:
        toggleUnderline();
        break;
    case Shortcut::cycleColor:
        cycleColor();
        break;
    case Shortcut::indent:
        indent(1);
        break;
    case Shortcut::outdent:
        indent(-1);
        break;
    case Shortcut::link:
        if (m_controller)
            m_controller->beginLinkEditing();
        break;
    case Shortcut::strikethrough:
        toggleStrikethrough();
        break;
    case Shortcut::numberList:
        toggleList(ListKind::number);
        break;
    case Shortcut::bulletList:
        toggleList(ListKind::bullet);
        break;
    case Shortcut::quote:
        toggleQuote();
        break;
    }
    return true;
}

// Paragraphs

QList<QTextBlock> ComposeTextCore::paragraphs(const TextRange &range) const
{
    // Given a document, the result holds at least one paragraph, the one with the start of the
    // range, even for a bare caret.
    QList<QTextBlock> result;
    if (!m_document)
        return result;
    const TextRange r = range.clamped(length());
    QTextBlock block = m_document->findBlock(r.location);
    result.append(block);
    // A selection that ends at the start of a paragraph (a whole line with its
    // break) does not reach that paragraph.
    while (block.next().isValid() && block.position() + block.length() < r.end()) {
        // If "ab" and "cd" start at 0 and 3, a selection that ends at 3 stops before the second (0
        // + 3 < 3 is false), and one that ends at 4 includes it.
        block = block.next();
        result.append(block);
    }
    return result;
}

// Runs change on a copy of the format of each selected paragraph and writes the result back, all
// as one undo step. The selection itself stays as it is.
void ComposeTextCore::setParagraphs(const std::function<void(ParagraphFormat &)> &change)
{
    if (!m_document)
        return;
    const QList<QTextBlock> blocks = paragraphs(selection());
    QTextCursor c(m_document);
    c.beginEditBlock();
    for (const QTextBlock &block : blocks) {
        ParagraphFormat format = ParagraphFormat::read(block);
        change(format);
        // Paragraphs that already have the wanted format are left alone, which adds nothing to the
        // undo step.
        if (format == ParagraphFormat::read(block))
            continue;
        c.setPosition(block.position());
        format.apply(c);
    }
    c.endEditBlock();
    m_typing = CharacterFormat::withoutLink(m_typing);
    didChangeText();
}

// The list is removed only if every selected paragraph is already of this kind. Bullets and
// numbers mixed become one kind first. Only the list setting is changed, so indents and quotes
// remain.
void ComposeTextCore::toggleList(ListKind kind)
{
    const QList<QTextBlock> blocks = paragraphs(selection());
    const bool every = std::all_of(blocks.begin(), blocks.end(),
                                   [&](const QTextBlock &b) { return ParagraphFormat::read(b).list == kind; });
    setParagraphs([&](ParagraphFormat &f) { f.list = every ? std::nullopt : std::optional(kind); });
}

// Each paragraph moves from its own level, so nested items keep their distances until one reaches
// 0 or the maximum.
void ComposeTextCore::indent(int step)
{
    setParagraphs(
        [&](ParagraphFormat &f) { f.indent = qBound<qint64>(0, f.indent + step, ParagraphFormat::maxIndent); });
}

void ComposeTextCore::toggleQuote()
{
    // As with lists, a partly quoted selection is first quoted as a whole, and only a fully quoted
    // one loses its quote.
    const QList<QTextBlock> blocks = paragraphs(selection());
    const bool every =
        std::all_of(blocks.begin(), blocks.end(), [](const QTextBlock &b) { return ParagraphFormat::read(b).quote; });
    setParagraphs([&](ParagraphFormat &f) { f.quote = !every; });
}

// Typing keys

void ComposeTextCore::replaceSelection(const QString &text)
{
    if (!m_document)
        return;
    // The cursor carries the selection, so insertText() replaces it. A line feed in the text
    // starts a new paragraph.
    QTextCursor c = cursor();
    // Typed and pasted text takes the typing format, which never holds a
    // link: text at the end of or inside a link is not linked.
    c.insertText(text, m_typing);
    // The caret goes after the new text. m_typing is left as it is, so the next characters
    // continue in the same format.
    m_anchor = m_position = c.position();
    didChangeText();
}

void ComposeTextCore::insertText(const QString &text)
{
    // When the space completes a list marker it is used up by that and not inserted. With text
    // selected, it replaces the selection as usual.
    if (text == QLatin1String(" ") && selection().isEmpty() && startListFromTypedMarker())
        return;
    replaceSelection(plainForInsertion(text));
}

bool ComposeTextCore::startListFromTypedMarker()
{
    if (!m_document)
        return false;
    const int caret = selection().location;
    const QTextBlock block = m_document->findBlock(caret);
    // Inside a list a typed marker is ordinary text.
    if (ParagraphFormat::read(block).list)
        return false;
    // The text from the paragraph's start to the caret has to be exactly the marker: "1." with the
    // caret at offset 2 matches, "a -" does not. Text after the caret is kept and becomes the
    // item's content.
    const QString prefix = block.text().left(caret - block.position());
    std::optional<ListKind> kind;
    if (prefix == QLatin1String("-") || prefix == QLatin1String("*"))
        kind = ListKind::bullet;
    else if (prefix == QLatin1String("1."))
        kind = ListKind::number;
    if (!kind)
        return false;
    // One undo step of its own: the marker's removal and the list.
    QTextCursor c(m_document);
    c.beginEditBlock();
    c.setPosition(block.position());
    c.setPosition(caret, QTextCursor::KeepAnchor);
    c.removeSelectedText();
    // Starting from the paragraph's present format keeps its indent and quote.
    ParagraphFormat format = ParagraphFormat::read(block);
    format.list = kind;
    format.apply(c);
    c.endEditBlock();
    // With the marker gone, the caret belongs at the start of the paragraph.
    m_anchor = m_position = block.position();
    didChangeText();
    return true;
}

void ComposeTextCore::insertNewline()
{
    if (!m_document)
        return;
    const TextRange s = selection();
    if (s.isEmpty()) {
        const QTextBlock block = m_document->findBlock(s.location);
        const ParagraphFormat format = ParagraphFormat::read(block);
        // Length 1 is the separator alone, so the paragraph is empty. In a quoted list the first
        // Return removes the list and a second one the quote; no paragraph is added either time.
        if (block.length() <= 1 && (format.list || format.quote)) {
            // Return on an empty item ends the list, then the quote.
            const bool hadList = format.list.has_value();
            setParagraphs([&](ParagraphFormat &f) {
                f.list.reset();
                if (!hadList)
                    f.quote = false;
            });
            return;
        }
    }
    QTextCursor c = cursor();
    // Removing the selection and splitting the paragraph are undone together.
    c.beginEditBlock();
    c.removeSelectedText();
    // The new paragraph takes over the block format, so lists, indents and quotes continue. Its
    // character format is the typing format, so bold carries on after Return.
    c.insertBlock(c.blockFormat(), m_typing);
    c.endEditBlock();
    m_anchor = m_position = c.position();
    didChangeText();
}

void ComposeTextCore::deleteBackward()
{
    if (!m_document)
        return;
    const TextRange s = selection();
    if (s.isEmpty()) {
        const QTextBlock block = m_document->findBlock(s.location);
        const ParagraphFormat format = ParagraphFormat::read(block);
        if (s.location == block.position() && (format.indent > 0 || format.list || format.quote)) {
            // At the start of a formatted paragraph: the list goes first, then
            // the indent a level at a time, then the quote.
            setParagraphs([](ParagraphFormat &f) {
                if (f.list)
                    f.list.reset();
                else if (f.indent > 0)
                    f.indent -= 1;
                else
                    f.quote = false;
            });
            return;
        }
        // Checked after the formatted case, so that a list, indent or quote can still be removed
        // from the first paragraph.
        if (s.location == 0)
            return;
    }
    QTextCursor c = cursor();
    c.beginEditBlock();
    // Holds the format the joined paragraph should have. It has to be read before the deletion,
    // while both paragraphs still exist.
    QTextBlockFormat joined;
    bool joins = false;
    if (s.isEmpty()) {
        const QTextBlock block = m_document->findBlock(s.location);
        // At the start of a paragraph the character deleted is the break before it. A previous
        // paragraph exists here, because position 0 has already returned.
        joins = s.location == block.position();
        if (joins)
            joined = block.previous().blockFormat();
        c.deletePreviousChar();
    } else {
        const QTextBlock first = m_document->findBlock(s.location);
        // Only a selection that ends in another paragraph than it starts in joins two.
        joins = m_document->findBlock(s.end()) != first;
        joined = first.blockFormat();
        c.removeSelectedText();
    }
    // A joined paragraph keeps the format of the first of the two.
    if (joins && c.blockFormat() != joined)
        c.setBlockFormat(joined);
    c.endEditBlock();
    m_anchor = m_position = c.position();
    // The character before the caret is a different one now, so the typing format is read again,
    // after the caret has been set.
    takeTypingFromCaret();
    didChangeText();
}

void ComposeTextCore::insertTab()
{
    if (!m_document)
        return;
    const TextRange s = selection();
    // In a list, Tab nests the item. Elsewhere, or with text selected, a tab character is inserted
    // in place of the selection.
    if (s.isEmpty() && ParagraphFormat::read(m_document->findBlock(s.location)).list) {
        indent(1);
        return;
    }
    replaceSelection(QStringLiteral("\t"));
}

bool ComposeTextCore::insertBacktab()
{
    if (!m_document)
        return false;
    const ParagraphFormat format = ParagraphFormat::read(m_document->findBlock(selection().location));
    // False tells the caller that there was nothing to outdent. Only the first selected paragraph
    // is tested, but indent() then acts on all selected ones.
    if (!format.list || format.indent < 1)
        return false;
    indent(-1);
    return true;
}

// Links

std::optional<TextRange> ComposeTextCore::linkRange(const TextRange &around) const
{
    const int len = length();
    if (!m_document || len == 0)
        return std::nullopt;
    const TextRange s = around.clamped(len);
    // A caret at the very end has no character after it, so the last character is looked at.
    int i = qMin(len - 1, s.location);
    const auto hrefAt = [&](int position) {
        return CharacterFormat::href(CharacterFormat::formatAt(m_document, position));
    };
    // A caret right after a link counts as on it: with "go" linked at 0 and 1 and the caret at 2,
    // position 1 is tried.
    if (s.isEmpty() && hrefAt(i).isEmpty() && i > 0)
        i -= 1;
    const QString href = hrefAt(i);
    if (href.isEmpty())
        return std::nullopt;
    // The extent: neighbouring runs of the paragraph with the same address.
    const QTextBlock block = m_document->findBlock(i);
    // The length of a block includes its separator, so one is taken off the end. This also keeps
    // the extent within one paragraph.
    const QList<CharacterFormat::Run> runs =
        CharacterFormat::runs(m_document, block.position(), block.position() + block.length() - 1);
    qsizetype at = 0;
    // Finds the run that holds position i. There is none if i is a paragraph break.
    while (at < runs.size() && runs[at].start + runs[at].length <= i)
        ++at;
    if (at == runs.size())
        return std::nullopt;
    qsizetype first = at, last = at;
    // A link that is partly bold consists of several runs. Comparing only addresses joins them,
    // here to the left and below to the right.
    while (first > 0 && CharacterFormat::href(runs[first - 1].format) == href)
        --first;
    while (last + 1 < runs.size() && CharacterFormat::href(runs[last + 1].format) == href)
        ++last;
    const TextRange extent{runs[first].start, runs[last].start + runs[last].length - runs[first].start};
    // A selection that reaches outside the link is not on it.
    if (!s.isEmpty() && !extent.contains(s))
        return std::nullopt;
    return extent;
}

// Looks only at the character at the start of the range. Unlike linkRange(), it does not try the
// one before the caret.
std::optional<QUrl> ComposeTextCore::link(const TextRange &at) const
{
    if (!m_document || at.location < 0 || at.location >= length())
        return std::nullopt;
    const QString href = CharacterFormat::href(CharacterFormat::formatAt(m_document, at.location));
    const QUrl url(href);
    if (href.isEmpty() || !url.isValid())
        return std::nullopt;
    return url;
}

void ComposeTextCore::setLink(const std::optional<QUrl> &url, const TextRange &range)
{
    if (!m_document)
        return;
    const TextRange r = range.clamped(length());
    // An empty address makes setHref() remove the link, so a missing url unlinks the range.
    const QString href = url ? url->toString(QUrl::FullyEncoded) : QString();
    if (!r.isEmpty()) {
        // Only the link part of each run changes; weight, colour and the rest are kept.
        changeRuns(r, [&](QTextCharFormat &format) { CharacterFormat::setHref(format, href); });
        m_anchor = m_position = r.end();
        refresh();
        return;
    }
    // Without a range there is no text to unlink.
    if (!url)
        return;
    // With a url but no range, its display text is inserted as the link. The address goes into a
    // copy of the typing format, so what is typed after it is not linked.
    QTextCharFormat format = m_typing;
    CharacterFormat::setHref(format, href);
    const QString title = displayString(*url);
    QTextCursor c(m_document);
    c.setPosition(r.location);
    c.insertText(title, format);
    m_anchor = m_position = r.location + int(title.size());
    didChangeText();
}

// Turns what was typed as an address into a url. A text with an accepted scheme is used as it is;
// without a scheme, "name@host" becomes a mailto address and "host.tld/page" gets https. A single
// word such as "hello", or a text with a space inside, gives nothing.
std::optional<QUrl> ComposeTextCore::linkURL(const QString &text)
{
    const QString t = text.trimmed();
    if (t.isEmpty() || std::any_of(t.begin(), t.end(), [](QChar c) { return c.isSpace(); }))
        return std::nullopt;
    const QUrl parsed(t, QUrl::StrictMode);
    if (parsed.isValid() && !parsed.scheme().isEmpty()) {
        if (CharacterFormat::isAcceptedScheme(parsed.scheme()))
            return parsed;
        return std::nullopt; // a foreign scheme has no fallback
    }
    QString completed;
    if (t.contains(QLatin1Char('@')) && !t.contains(QLatin1Char('/')))
        completed = QStringLiteral("mailto:") + t;
    else if (t.contains(QLatin1Char('.')))
        completed = QStringLiteral("https://") + t;
    else
        return std::nullopt;
    const QUrl url(completed, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    return url;
}

QString ComposeTextCore::displayString(const QUrl &url)
{
    const QString absolute = url.toString(QUrl::FullyEncoded);
    // Drops the seven characters of "mailto:", leaving the bare mail address.
    if (url.scheme() == QLatin1String("mailto"))
        return absolute.mid(7);
    return absolute;
}

void ComposeTextCore::clickedOnLink(int position)
{
    // An empty range at the click is enough for linkRange() to find the whole link. A click
    // elsewhere leaves the selection alone.
    if (const std::optional<TextRange> range = linkRange({position, 0}))
        select(*range);
}

void ComposeTextCore::paste(const QMimeData *data)
{
    // Only text/plain enters: a clipboard with only HTML (or images, or
    // files) inserts nothing, so no markup, script or remote resource does.
    // (hasText() also answers for a list of addresses, such as dropped files.)
    if (!m_document || !data || !data->hasFormat(QStringLiteral("text/plain")))
        return;
    const QString text = data->text();
    // An address pasted over selected text links that text instead of replacing it. The whole
    // clipboard text has to be the address, apart from space around it, and a web address needs a
    // host.
    if (!selection().isEmpty()) {
        const QUrl url(text.trimmed(), QUrl::StrictMode);
        if (url.isValid() && CharacterFormat::isAcceptedScheme(url.scheme())
            && (!url.host().isEmpty() || url.scheme().toLower() == QLatin1String("mailto"))) {
            setLink(url, selection());
            return;
        }
    }
    // This does not go through insertText(), so a pasted space never starts a list.
    replaceSelection(plainForInsertion(text));
}

void ComposeTextCore::undo()
{
    if (m_document && m_document->isUndoAvailable())
        undoOrRedo(true);
}

void ComposeTextCore::redo()
{
    if (m_document && m_document->isRedoAvailable())
        undoOrRedo(false);
}

void ComposeTextCore::undoOrRedo(bool undo)
{
    // The selection lands on what changed: a changed format stays selected,
    // changed text leaves the caret after it.
    int start = -1, end = -1;
    bool textChanged = false;
    // The handler writes to local variables by reference, so it must be disconnected before this
    // method returns. It may run several times in one step and gathers the whole stretch touched.
    const QMetaObject::Connection watch =
        connect(m_document, &QTextDocument::contentsChange, this, [&](int from, int removed, int added) {
            start = start < 0 ? from : qMin(start, from);
            end = qMax(end, from + added);
            // Equal counts are taken as a change of format. Four characters made bold at 2 report
            // 4 removed and 4 added, which selects 2 to 6. Undoing three characters typed at 2
            // reports 3 and 0, which puts the caret at 2.
            textChanged = textChanged || removed != added;
        });
    QTextCursor c = cursor();
    if (undo)
        m_document->undo(&c);
    else
        m_document->redo(&c);
    disconnect(watch);
    // If no change was reported, start is still -1 and the selection stays where it was.
    if (start >= 0 && !textChanged)
        m_anchor = qBound(0, start, length()), m_position = qBound(0, end, length());
    else if (start >= 0)
        m_anchor = m_position = qBound(0, end, length());
    takeTypingFromCaret();
    didChangeText();
}
