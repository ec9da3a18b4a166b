#pragma once

#include "ui/editor/ParagraphFormat.h"
#include "ui/editor/RichTextController.h"
#include "ui/editor/TextRange.h"

#include <QObject>
#include <QPointer>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QUrl>

#include <functional>
#include <optional>

class QMimeData;
class QTextCursor;
class QTextDocument;

// The compose editor's commands over the controller's text, the selection and
// the pending typing format, without any window: character formats, the
// shortcut table, paragraph editing (lists, quotes, indents, Return,
// Backspace, Tab), links and paste. Every command that changes the text is
// one undo step; caret toggles change only the typing format. The text view
// routes keys, selection and focus here and draws what the text says.
class ComposeTextCore : public QObject {
    Q_OBJECT

public:
    // The actions of the editor's own shortcuts.
    enum class Shortcut {
        none,
        bold,
        italic,
        underline,
        cycleColor,
        indent,
        outdent,
        link,
        strikethrough,
        numberList,
        bulletList,
        quote
    };

    explicit ComposeTextCore(RichTextController *controller, QObject *parent = nullptr);

    RichTextController *controller() const { return m_controller; }
    QTextDocument *document() const;
    // Characters of the text (block breaks count one each).
    int length() const;
    QString plainText() const;

    // Selection: anchor and caret position, clamped to the text. A change
    // takes the typing format from the text at the caret (never a link).
    void setSelection(int anchor, int position);
    int selectionAnchor() const { return m_anchor; }
    int selectionPosition() const { return m_position; }
    TextRange selection() const;
    void select(const TextRange &range);

    QTextCharFormat typingFormat() const { return m_typing; }
    // The format the state is read from: the first selected character, or
    // the typing format with a caret.
    QTextCharFormat currentFormat() const;

    // Told after every change of the text. The plain text is not built for
    // it: on a long draft that is a copy of the whole text per key, and an
    // observer that wants it reads `plainText()` once.
    std::function<void()> onTextChange;
    // Told after every refresh of the published state (text, selection,
    // typing format), so that a view can add what only it knows (focus,
    // the bar's anchor) and redraw.
    std::function<void()> onRefresh;

    // Character formats.
    void toggleBold();
    void toggleItalic();
    void toggleUnderline();
    void toggleStrikethrough();
    void setColor(int paletteIndex);
    void cycleColor();

    // Shortcuts: the action of a key with its modifiers (Ctrl, Ctrl+Shift
    // for X, 7, 8, 9 read by the unshifted key; Alt or Meta: none).
    static Shortcut shortcut(int key, Qt::KeyboardModifiers modifiers);
    bool handleShortcut(int key, Qt::KeyboardModifiers modifiers);

    // Paragraphs.
    QList<QTextBlock> paragraphs(const TextRange &range) const;
    void toggleList(ListKind kind);
    void indent(int step);
    void toggleQuote();

    // Typing keys.
    void insertText(const QString &text); // typed or composed text
    void insertNewline();
    void deleteBackward();
    void insertTab();
    bool insertBacktab(); // false: not the editor's (the key goes on)

    // Links.
    std::optional<TextRange> linkRange(const TextRange &around) const;
    std::optional<QUrl> link(const TextRange &at) const;
    void setLink(const std::optional<QUrl> &url, const TextRange &range);
    static std::optional<QUrl> linkURL(const QString &text);
    static QString displayString(const QUrl &url);
    void clickedOnLink(int position);

    // Paste, middle-click paste and drops: only plain text enters.
    void paste(const QMimeData *data);

    void undo();
    void redo();

    // Recomputes the controller's format (only this controller's attached
    // view reports).
    void refresh();
    // The whole plain text changed: tells `onTextChange`, then refreshes.
    void didChangeText();

private:
    QTextCursor cursor() const;
    void changeRuns(const TextRange &range, const std::function<void(QTextCharFormat &)> &change);
    void toggleCharacter(const std::function<bool(const QTextCharFormat &)> &has,
                         const std::function<void(QTextCharFormat &, bool)> &set);
    void setParagraphs(const std::function<void(ParagraphFormat &)> &change);
    bool startListFromTypedMarker();
    void undoOrRedo(bool undo);
    void replaceSelection(const QString &text);
    void takeTypingFromCaret();
    void setTyping(const QTextCharFormat &format);

    QPointer<RichTextController> m_controller;
    QPointer<QTextDocument> m_document;
    int m_anchor = 0;
    int m_position = 0;
    QTextCharFormat m_typing;
};
