/*
 * Holds a compose body as a document and keeps it in step with the draft on one side and the
 * attached text view on the other. The constructor only remembers the rich and plain bodies;
 * loadIfNeeded fills the document, and archive and append call it first so they work on the real
 * text. Link editing is a small session: beginLinkEditing fixes a range and fills the draft, then
 * commitLink or removeLink applies the result and endLinkEditing closes it. The view is optional
 * throughout, and without it the calls that need it change no text.
 */
#include "ui/editor/RichTextController.h"

#include "ui/editor/CharacterFormat.h"
#include "ui/editor/ComposeDocument.h"
#include "ui/editor/ComposeTextCore.h"
#include "ui/editor/RichBody.h"
#include "ui/kit/Workspace.h"

#include <QTextCursor>

#include <cmath>
#include <utility>

// The document is a child of the controller and is deleted with it. It stays empty until
// loadIfNeeded runs.
RichTextController::RichTextController(std::optional<QByteArray> rich, const QString &plain, QObject *parent)
    : QObject(parent), m_storage(new ComposeDocument(this)), m_pending(Pending{std::move(rich), plain})
{
}

RichTextController::~RichTextController() = default;

QTextDocument *RichTextController::storage() const
{
    return m_storage;
}

void RichTextController::loadIfNeeded()
{
    if (!m_pending)
        return;
    // The pending value is cleared before loading starts, so a call that comes back in through the
    // document's change signals returns at once instead of loading again.
    const Pending pending = *std::exchange(m_pending, std::nullopt);
    // An unreadable rich body is dropped silently: the plain body is the
    // same message without its formatting.
    if (pending.rich && unarchive(*pending.rich, *m_storage))
        return;
    RichBody::loadPlain(pending.plain, *m_storage);
}

// Decodes fully before touching the document, so on failure it is left as it was and loadIfNeeded
// can still put the plain body in.
bool RichTextController::unarchive(const QByteArray &bytes, QTextDocument &into)
{
    const std::optional<RichBody::Text> text = RichBody::decode(bytes);
    if (!text)
        return false;
    RichBody::load(*text, into);
    return true;
}

std::optional<QByteArray> RichTextController::archive(const QString &appending)
{
    // Without this, saving a draft whose editor was never shown would store an empty body.
    loadIfNeeded();
    RichBody::Text text = RichBody::fromDocument(*m_storage);
    if (!appending.isEmpty())
        RichBody::appendPlain(text, appending);
    return RichBody::encode(text);
}

void RichTextController::append(const QString &text)
{
    loadIfNeeded();
    // Starting from one empty block makes appendPlain do the line splitting and filtering. The
    // first block then holds the text that continues the current last paragraph.
    RichBody::Text appended{RichBody::Block{}};
    RichBody::appendPlain(appended, text);
    // The text system would copy the last paragraph's format into the new
    // ones; the appended paragraphs are written plain instead.
    QTextCursor c(m_storage);
    c.movePosition(QTextCursor::End);
    c.beginEditBlock();
    for (int i = 0; i < appended.size(); ++i) {
        // A block's length counts its paragraph separator, so 1 means empty. Such a paragraph
        // turns plain only if text goes into it: appending "\nhi" to an empty bullet leaves the
        // bullet and puts "hi" in a plain paragraph below.
        if (i > 0)
            c.insertBlock(QTextBlockFormat(), QTextCharFormat());
        else if (c.block().length() <= 1 && !appended[i].runs.isEmpty())
            ParagraphFormat{}.apply(c);
        for (const RichBody::Run &run : appended[i].runs)
            c.insertText(run.text, QTextCharFormat());
    }
    c.endEditBlock();
    // The edit went straight to the document, so the view has to be told of it.
    if (m_textView)
        m_textView->didChangeText();
}

// The list keeps the palette's order, so a position in it is the colorIndex used elsewhere. An
// entry without a colour gets no "color" key.
QVariantList RichTextController::palette()
{
    QVariantList entries;
    for (const CharacterFormat::PaletteEntry &entry : CharacterFormat::palette()) {
        QVariantMap item{{QStringLiteral("name"), entry.name}};
        if (entry.color)
            item.insert(QStringLiteral("color"), *entry.color);
        entries.append(item);
    }
    return entries;
}

void RichTextController::toggleList(int kind)
{
    // Any number other than that of the numbered list, 7 for example, means bullet.
    toggleList(kind == int(ListKind::number) ? ListKind::number : ListKind::bullet);
}

void RichTextController::toggleList(ListKind kind)
{
    if (m_textView)
        m_textView->toggleList(kind);
}

void RichTextController::beginLinkEditing()
{
    if (!m_textView)
        return;
    // Where the view finds a link for the selection, its range is edited instead of the bare
    // selection.
    const TextRange range = m_textView->linkRange(m_textView->selection()).value_or(m_textView->selection());
    m_textView->select(range);
    m_linkRange = range;
    const std::optional<QUrl> url = m_textView->link(range);
    // The draft is set before the flag, so whoever reacts to isEditingLinkChanged already reads
    // the right text.
    setLinkDraft(url ? ComposeTextCore::displayString(*url) : QString());
    setEditingLink(true);
    m_textView->refresh();
}

void RichTextController::commitLink()
{
    if (!m_textView || !m_linkRange)
        return;
    // The text may have changed under the open field: the range is cut to it.
    const TextRange range = m_linkRange->clamped(m_textView->length());
    // A range that was empty from the start is a caret and goes on below; only one that became
    // empty ends the session here.
    if (range.isEmpty() && !m_linkRange->isEmpty()) {
        // The text the field was opened on is gone: nothing is left to link.
        endLinkEditing();
        return;
    }
    const QString text = m_linkDraft.trimmed();
    // Clearing the field is a way to remove the link.
    if (text.isEmpty()) {
        m_textView->setLink(std::nullopt, range);
        endLinkEditing();
        return;
    }
    const std::optional<QUrl> url = ComposeTextCore::linkURL(text);
    // The draft and range stay untouched, so the address can be corrected and committed again.
    if (!url) {
        Workspace::shared().beep();
        return;
    }
    m_textView->setLink(url, range);
    endLinkEditing();
}

void RichTextController::removeLink()
{
    if (m_textView && m_linkRange)
        m_textView->setLink(std::nullopt, m_linkRange->clamped(m_textView->length()));
    // Runs even without a view, so the field still closes.
    endLinkEditing();
}

void RichTextController::endLinkEditing()
{
    if (!m_isEditingLink)
        return;
    // Reset before the signal, so its receivers no longer see a range. The draft text stays until
    // beginLinkEditing replaces it.
    m_linkRange.reset();
    setEditingLink(false);
    if (m_textView)
        m_textView->refresh();
}

void RichTextController::setEditingLink(bool editing)
{
    if (m_isEditingLink == editing)
        return;
    m_isEditingLink = editing;
    emit isEditingLinkChanged();
}

void RichTextController::setFormat(const Format &format)
{
    if (m_format == format)
        return;
    m_format = format;
    emit formatChanged();
}

void RichTextController::setAnchor(const std::optional<QRectF> &anchor)
{
    // The optionals are compared, not the rectangles: no anchor and an empty rectangle read the
    // same through anchorRect but differ in hasAnchor, so that change is announced.
    if (m_anchor == anchor)
        return;
    m_anchor = anchor;
    emit anchorChanged();
}

void RichTextController::setLinkDraft(const QString &draft)
{
    if (m_linkDraft == draft)
        return;
    m_linkDraft = draft;
    emit linkDraftChanged();
}

void RichTextController::setContentHeight(qreal height)
{
    // A value that is not a number always counts as a change.
    if (m_contentHeight == height && !std::isnan(height))
        return;
    m_contentHeight = height;
    emit contentHeightChanged();
}

void RichTextController::setFocused(bool focused)
{
    if (m_isFocused == focused)
        return;
    m_isFocused = focused;
    emit isFocusedChanged();
}

ComposeTextCore *RichTextController::textView() const
{
    return m_textView;
}

void RichTextController::setTextView(ComposeTextCore *view)
{
    // Held through a QPointer, so the view is not owned and reads as null once destroyed.
    m_textView = view;
}
