/*
 * Shows a controller's rich text as a Qt Quick item and turns keys, pointer, input method and drop
 * events into calls on a ComposeTextCore. The core changes the text, selection or typing format
 * and calls back, and together with the document's own signals that leads to repaints and to the
 * focus, anchor and content height being published to the controller. Drawing, hit testing and
 * caret placement share one mapping between document points and view pixels, built from the zoom,
 * the scroll offset and the inset. A core exists only between setController and detach, so the
 * methods test for it or for the document before working. Read-only mode is kept here, by testing
 * m_editable ahead of edits.
 */
#include "ui/editor/ComposeTextView.h"

#include "ui/editor/CharacterFormat.h"
#include "ui/editor/ComposeTextCore.h"
#include "ui/editor/ListMarkers.h"
#include "ui/editor/ParagraphFormat.h"
#include "ui/editor/RichTextController.h"

#include <QAbstractTextDocumentLayout>
#include <QClipboard>
#include <QCursor>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QMimeData>
#include <QPainter>
#include <QStyleHints>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextLayout>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace {

// The marker's right edge lies this far before the paragraph's text.
constexpr qreal markerGap = 6;
// Both lengths are in document points and are drawn under the painter's zoom, so this bar is 2
// pixels wide at zoom 1 and 4 at zoom 2.
constexpr qreal quoteBarWidth = 2;

// True for text that may be typed as it stands. One control character rejects the whole string:
// the "\r" of Return (0x0D) fails, as do DEL (0x7F) and the range 0x80 to 0x9F, while "é" (0xE9)
// passes. Characters beyond 16 bits pass too, since each of their two halves lies far above 0x9F.
// An empty string, as modifier keys give, is not printable.
bool isPrintable(const QString &text)
{
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), [](QChar c) {
        return c.unicode() >= 0x20 && c.unicode() != 0x7F && (c.unicode() < 0x80 || c.unicode() > 0x9F);
    });
}

} // namespace

ComposeTextView::ComposeTextView(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    setFlag(ItemAcceptsInputMethod, true);
    setFlag(ItemIsFocusScope, false);
    setActiveFocusOnTab(true);
    // Presses of other buttons, the right one among them, are not taken and go on to the items
    // beneath.
    setAcceptedMouseButtons(Qt::LeftButton | Qt::MiddleButton);
    setFlag(ItemAcceptsDrops, true);
    setCursor(Qt::IBeamCursor);
    setAntialiasing(true);
    setOpaquePainting(false);
    connect(this, &ComposeTextView::colorsChanged, this, [this] { update(); });
    connect(&m_blink, &QTimer::timeout, this, [this] {
        m_caretShown = !m_caretShown;
        // Only the caret changes: the rest of the text is not drawn again.
        if (const std::optional<QRect> area = caretArea())
            update(*area);
        else
            update();
    });
}

// The document can outlive the view, so the connections, the callbacks that capture this view and
// any composed text left in a paragraph's layout are taken out before the members go.
ComposeTextView::~ComposeTextView()
{
    detach();
}

// Null while no controller is set. A document obtained here also means that m_core exists, which
// is why the geometry methods test only the document and then use m_core.
QTextDocument *ComposeTextView::document() const
{
    return m_core ? m_core->document() : nullptr;
}

// Moves the view to another controller, or to none with null. The old one is detached first, the
// new core and its connections come next, and the width is fitted before the first refresh so that
// the anchor is measured on wrapped text. Setting the same controller again does nothing, which
// keeps its undo history, since detaching clears it. Both signals are sent for null too, so that
// bindings drop the old text.
void ComposeTextView::setController(RichTextController *controller)
{
    if (m_controller == controller)
        return;
    // Must run before m_controller is replaced: detaching disconnects from the old controller and
    // clears the anchor there.
    detach();
    m_controller = controller;
    m_isDetached = false;
    if (controller) {
        m_core = std::make_unique<ComposeTextCore>(controller);
        m_core->onTextChange = [this] { emit textChanged(); };
        m_core->onRefresh = [this] { stateChanged(); };
        QAbstractTextDocumentLayout *layout = document()->documentLayout();
        connect(layout, &QAbstractTextDocumentLayout::update, this, &ComposeTextView::repaintLaidOut);
        // An edit is first told with its range, then once laid out.
        connect(document(), &QTextDocument::contentsChange, this, [this](int from, int, int added) {
            // Several edits may be told before the one contentsChanged that ends them, so their
            // ranges are merged; -1 means none is pending. An edit at 10 adding 3 characters and
            // then one at 4 adding 1 give the range 4 to 13.
            m_changedFrom = m_changedFrom < 0 ? from : qMin(m_changedFrom, from);
            m_changedTo = qMax(m_changedTo, from + added);
        });
        connect(document(), &QTextDocument::contentsChanged, this, &ComposeTextView::repaintChanged);
        // The first edit is compared with this state, so it has to be taken before any edit
        // arrives.
        rememberLayout();
        connect(layout, &QAbstractTextDocumentLayout::documentSizeChanged, this, [this] { updateContentHeight(); });
        // The field closed: the keyboard returns to the text.
        connect(controller, &RichTextController::isEditingLinkChanged, this, [this] {
            if (m_controller && !m_controller->isEditingLink() && !m_isDetached && window() && isVisible())
                forceActiveFocus(Qt::OtherFocusReason);
        });
        fitWidth();
        m_core->refresh();
    }
    emit controllerChanged();
    emit textChanged();
}

// Lets go of the controller and its document; a second call finds no core and returns. The order
// matters: signals are cut before the text is touched, and the core is released last because
// document() and the comparison with the controller's textView() still need it.
void ComposeTextView::detach()
{
    if (!m_core)
        return;
    // Set first, so that calls already queued by the focus events, and the publishing methods,
    // find a detached view and leave the controller alone.
    m_isDetached = true;
    QTextDocument *doc = document();
    doc->documentLayout()->disconnect(this);
    doc->disconnect(this);
    if (m_controller)
        m_controller->disconnect(this);
    // Undo no longer offers what this view did.
    doc->clearUndoRedoStacks();
    // The anchor is cleared only while the controller still names this core as its text view; an
    // anchor published by another view stays.
    if (m_controller && m_controller->textView() == m_core.get())
        m_controller->setAnchor(std::nullopt);
    // Composed text sits in the layout of the document's paragraph rather than in this view, so it
    // would stay visible there if it were not removed while the core still gives access to the
    // document.
    setPreedit(nullptr);
    m_blink.stop();
    m_core->onTextChange = nullptr;
    m_core->onRefresh = nullptr;
    m_core.reset();
    update();
}

// Zero and negative values are refused because the geometry divides by the zoom. The text is
// wrapped again before the anchor is published, as the anchor is measured on the new lines.
void ComposeTextView::setZoom(qreal zoom)
{
    if (zoom <= 0 || qFuzzyCompare(m_zoom, zoom))
        return;
    m_zoom = zoom;
    fitWidth();
    emit zoomChanged();
    publishFocusAndAnchor();
    update();
}

void ComposeTextView::setScrollY(qreal y)
{
    // qFuzzyCompare compares relative to the size of its arguments and so cannot match a value
    // close to 0 with 0. Adding 1 to both sides makes it usable at the top of the text; fitWidth
    // does the same.
    if (qFuzzyCompare(m_scrollY + 1, y + 1))
        return;
    m_scrollY = y;
    emit scrollYChanged();
    // The bar follows the text, and hides when it scrolls out of sight.
    publishFocusAndAnchor();
    update();
}

void ComposeTextView::setEditable(bool editable)
{
    if (m_editable == editable)
        return;
    m_editable = editable;
    emit editableChanged();
    // Starts or stops the blinking to suit the new state: a read-only text keeps no blink timer,
    // and paint draws no caret for it.
    restartBlink();
    update();
}

QString ComposeTextView::plainText() const
{
    return m_core ? m_core->plainText() : QString();
}

int ComposeTextView::selectionStart() const
{
    return m_core ? m_core->selection().location : 0;
}

int ComposeTextView::selectionEnd() const
{
    return m_core ? m_core->selection().end() : 0;
}

// Commands of the bar

void ComposeTextView::toggleBold()
{
    // The core's class holds no read-only flag, so each command of the bar tests m_editable here
    // before calling it. A command added later needs the same test.
    if (m_core && m_editable)
        m_core->toggleBold();
}

void ComposeTextView::toggleItalic()
{
    if (m_core && m_editable)
        m_core->toggleItalic();
}

void ComposeTextView::toggleUnderline()
{
    if (m_core && m_editable)
        m_core->toggleUnderline();
}

void ComposeTextView::toggleStrikethrough()
{
    if (m_core && m_editable)
        m_core->toggleStrikethrough();
}

void ComposeTextView::setColor(int paletteIndex)
{
    if (m_core && m_editable)
        m_core->setColor(paletteIndex);
}

void ComposeTextView::toggleQuote()
{
    if (m_core && m_editable)
        m_core->toggleQuote();
}

void ComposeTextView::indent(int step)
{
    if (m_core && m_editable)
        m_core->indent(step);
}

// Selecting changes no text, so it also works while the view is read-only.
void ComposeTextView::select(int start, int end)
{
    if (m_core)
        m_core->setSelection(start, end);
}

// Geometry

QPointF ComposeTextView::toDocument(const QPointF &point) const
{
    // The text begins at the inset, but the document already brings its own margin, so only the
    // difference is added. Were the inset 12 and the margin 4, origin would be 8, and at zoom 2
    // with a scroll of 100 the point (36, 40) would map to (36 / 2 - 8, 140 / 2 - 8) = (10, 62).
    const qreal origin = inset - (document() ? document()->documentMargin() : 0);
    return {point.x() / m_zoom - origin, (point.y() + m_scrollY) / m_zoom - origin};
}

QRectF ComposeTextView::fromDocument(const QRectF &rect) const
{
    const qreal origin = inset - (document() ? document()->documentMargin() : 0);
    return {(rect.x() + origin) * m_zoom, (rect.y() + origin) * m_zoom - m_scrollY, rect.width() * m_zoom,
            rect.height() * m_zoom};
}

void ComposeTextView::fitWidth()
{
    QTextDocument *doc = document();
    // Before the view has its size there is nothing to wrap to.
    if (!doc || width() <= 0)
        return;
    // The text wraps at the visible width in document points, so at zoom 2
    // it wraps at half the width and its height doubles.
    const qreal wrap = qMax<qreal>(0, width() / m_zoom - 2 * (inset - doc->documentMargin()));
    // Setting the width lays the whole document out again, so an unchanged width is left alone.
    if (!qFuzzyCompare(doc->textWidth() + 1, wrap + 1))
        doc->setTextWidth(wrap);
    // Called even where the layout's size stays the same, because the published height also grows
    // with the zoom: a single line that does not wrap differently is still twice as high at zoom
    // 2.
    updateContentHeight();
}

// The document's margin is replaced by the inset above and below, then the sum is scaled and
// rounded up so that the last line is not cut. With a document height of 109, a margin of 4, an
// inset of 12 and zoom 1.5 this gives (101 + 24) * 1.5 = 187.5, so 188.
qreal ComposeTextView::laidOutHeight() const
{
    const QTextDocument *doc = document();
    if (!doc)
        return 0;
    const qreal text = doc->documentLayout()->documentSize().height() - 2 * doc->documentMargin();
    return std::ceil((text + 2 * inset) * m_zoom);
}

void ComposeTextView::updateContentHeight()
{
    // A controller has one current text view, and only that one may report a height; otherwise a
    // second view of another width would overwrite it.
    if (m_isDetached || !m_controller || !m_core || m_controller->textView() != m_core.get())
        return;
    m_controller->setContentHeight(laidOutHeight());
}

void ComposeTextView::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickPaintedItem::geometryChange(newGeometry, oldGeometry);
    // Only a new width changes the wrapping. A new height still matters to the anchor, which is
    // hidden when it lies outside the view, so that is published for either, after the text has
    // been wrapped.
    if (newGeometry.width() != oldGeometry.width())
        fitWidth();
    if (newGeometry.size() != oldGeometry.size())
        publishFocusAndAnchor();
}

std::optional<QRectF> ComposeTextView::selectionRect(const TextRange &range) const
{
    QTextDocument *doc = document();
    if (!doc)
        return std::nullopt;
    const TextRange r = range.clamped(m_core->length());
    const QTextBlock block = doc->findBlock(r.location);
    doc->documentLayout()->blockBoundingRect(block); // lays the block out
    const QTextLayout *layout = block.layout();
    if (!layout)
        return std::nullopt;
    // Line positions count from the start of the paragraph. For a paragraph at 100, a range from
    // 110 to 140 and a first line holding 25 characters, start is 10 and end is min(40, 25) = 25,
    // so the rectangle stops at the end of that line.
    const int start = r.location - block.position();
    const QTextLine line = layout->lineForTextPosition(start);
    if (!line.isValid())
        return std::nullopt;
    // Only the range's first line.
    const int end = qMin(r.end() - block.position(), line.textStart() + line.textLength());
    // In right-to-left text the end of the range lies to the left of its start, hence the qMin and
    // std::abs below.
    const qreal x1 = line.cursorToX(start);
    const qreal x2 = line.cursorToX(qMax(start, end));
    const QPointF at = layout->position();
    return fromDocument(QRectF(at.x() + qMin(x1, x2), at.y() + line.y(), std::abs(x2 - x1), line.height()));
}

// Gives the caret in view pixels for any position, clamped to the text, or nothing if the
// paragraph has no laid-out line there. The width stays 1 at every zoom; paint and caretArea widen
// it themselves.
std::optional<QRectF> ComposeTextView::caretRect(int position) const
{
    QTextDocument *doc = document();
    if (!doc)
        return std::nullopt;
    const int p = qBound(0, position, m_core->length());
    const QTextBlock block = doc->findBlock(p);
    doc->documentLayout()->blockBoundingRect(block);
    const QTextLayout *layout = block.layout();
    if (!layout)
        return std::nullopt;
    // The layout counts composed text as part of the paragraph. With the caret at 4 and the input
    // method's cursor at 2 within "abc", the place asked for is 6; a cursor beyond the composed
    // text is held to its size.
    int inBlock = p - block.position();
    // Within composed text the input method places the caret.
    if (!m_preedit.isEmpty() && block == m_preeditBlock && layout->preeditAreaPosition() == inBlock)
        inBlock += qBound(0, m_preeditCursor, int(m_preedit.size()));
    const QTextLine line = layout->lineForTextPosition(inBlock);
    if (!line.isValid())
        return std::nullopt;
    const QPointF at = layout->position();
    const QRectF r(at.x() + line.cursorToX(inBlock), at.y() + line.y(), 1, line.height());
    QRectF mapped = fromDocument(r);
    mapped.setWidth(1);
    return mapped;
}

// Where the bar should point, or nothing to hide it. During a drag there is no anchor, so the bar
// does not chase the pointer. While a link is edited the keyboard focus is in the link's field, so
// focus is not asked for and a bare caret will do; otherwise it takes a selection in the focused
// text.
std::optional<QRectF> ComposeTextView::anchorRect() const
{
    if (!m_controller || !m_core || m_isDraggingSelection)
        return std::nullopt;
    const TextRange s = m_core->selection();
    std::optional<QRectF> rect;
    if (m_controller->isEditingLink())
        rect = s.isEmpty() ? caretRect(s.location) : selectionRect(s);
    else if (!s.isEmpty() && window() && hasActiveFocus())
        rect = selectionRect(s);
    // Only while it is at least partly in sight.
    if (!rect || rect->bottom() <= 0 || rect->top() >= height())
        return std::nullopt;
    return rect;
}

// The character position nearest to a point of the view. Without a document it is 0, and where the
// layout finds no hit it is the end of the text. Points outside the view are allowed, which
// dragging and the page keys rely on.
int ComposeTextView::positionAt(const QPointF &point) const
{
    QTextDocument *doc = document();
    if (!doc)
        return 0;
    const int hit = doc->documentLayout()->hitTest(toDocument(point), Qt::FuzzyHit);
    return hit < 0 ? m_core->length() : qBound(0, hit, m_core->length());
}

// Published state

void ComposeTextView::stateChanged()
{
    publishFocusAndAnchor();
    // A refresh also follows changes of the text or the typing format, so the bounds are compared
    // with the last ones and the signal is sent only when they differ.
    const int start = selectionStart(), end = selectionEnd();
    if (start != m_lastSelectionStart || end != m_lastSelectionEnd) {
        m_lastSelectionStart = start;
        m_lastSelectionEnd = end;
        emit selectionChanged();
    }
    // The caret shows steadily while it moves or the text changes.
    restartBlink();
    // A caret that moved repaints where it was and where it is (what the
    // text's changes moved the layout reports); a selection is drawn over
    // whole lines and repaints the view.
    const std::optional<QRect> caret = start == end ? caretArea() : std::nullopt;
    if (caret && m_caretDrawnAt && qFuzzyCompare(m_caretDrawnZoom, m_zoom)) {
        // The old caret is repainted where scrolling has taken it since: drawn at y 200 with a
        // scroll of 50, it is at 170 once the scroll is 80. A change of zoom breaks this sum, so
        // it repaints the whole view instead.
        update(m_caretDrawnAt->translated(0, qRound(m_caretDrawnScrollY - m_scrollY)));
        update(*caret);
    } else {
        update();
    }
    // Empty while there is a selection. The next refresh then repaints the whole view, which
    // removes the highlight once the selection collapses.
    m_caretDrawnAt = caret;
    m_caretDrawnScrollY = m_scrollY;
    m_caretDrawnZoom = m_zoom;
}

void ComposeTextView::repaintLaidOut(const QRectF &documentRect)
{
    // The layout reports what it laid out anew; markers and quote bars lie
    // beside those lines, so their whole width is drawn again. (A whole
    // relayout reports a rectangle of the largest size.)
    const QRectF area = fromDocument(documentRect);
    // Cut to the view before it is turned into whole pixels, since the largest rectangle, scaled
    // by the zoom, may not fit the integers of a QRect.
    const QRectF lines = QRectF(0, area.top() - 1, width(), area.height() + 2).intersected(boundingRect());
    if (!lines.isEmpty())
        update(lines.toAlignedRect());
}

// Keeps the markers, paragraph count and height that the next edit is compared with. It has to run
// after each comparison, or later edits would be measured against an old state.
void ComposeTextView::rememberLayout()
{
    QTextDocument *doc = document();
    m_markers = ListMarkers::markers(*doc);
    m_blockCount = doc->blockCount();
    m_documentHeight = doc->documentLayout()->documentSize().height();
}

// Runs once an edit is laid out and repaints as little as the edit allows. If no range was
// recorded since the last run there is nothing to do.
void ComposeTextView::repaintChanged()
{
    QTextDocument *doc = document();
    if (!doc || m_changedFrom < 0)
        return;
    const int from = m_changedFrom, to = m_changedTo;
    // Cleared before the work below, so that the next edit starts a range of its own rather than
    // widening this one.
    m_changedFrom = m_changedTo = -1;
    // Paragraphs added or removed, or a change of height, move everything
    // below; a change of list format can renumber items far from it. Those
    // repaint the view; any other edit only the paragraphs it touched.
    const QStringList markers = ListMarkers::markers(*doc);
    const int blocks = doc->blockCount();
    const qreal height = doc->documentLayout()->documentSize().height();
    const bool moved = markers != m_markers || blocks != m_blockCount || !qFuzzyCompare(height, m_documentHeight);
    rememberLayout();
    if (moved) {
        update();
        return;
    }
    // A deletion within one paragraph adds nothing, so both ends name that paragraph. A deletion
    // that joins paragraphs changes their count and has already repainted the view.
    QAbstractTextDocumentLayout *layout = doc->documentLayout();
    const QRectF first = layout->blockBoundingRect(doc->findBlock(from));
    const QRectF last = layout->blockBoundingRect(doc->findBlock(qMax(from, to)));
    repaintLaidOut(first.united(last));
}

// Starts a new blink with the caret visible. The flash time covers one whole cycle, shown and
// hidden, so the timer runs at half of it: 1000 ms gives a change every 500 ms. When the timer is
// stopped the caret stays shown, and paint decides by focus and m_editable whether to draw it.
void ComposeTextView::restartBlink()
{
    m_caretShown = true;
    // A flash time of 0 is the desktop's setting for a caret that does not blink.
    const int flash = QGuiApplication::styleHints()->cursorFlashTime();
    if (flash > 0 && m_core && m_editable && hasActiveFocus())
        m_blink.start(flash / 2);
    else
        m_blink.stop();
}

void ComposeTextView::publishFocusAndAnchor()
{
    if (m_isDetached || !m_controller || !m_core || m_controller->textView() != m_core.get())
        return;
    m_controller->setFocused(hasActiveFocus());
    m_controller->setAnchor(anchorRect());
}

// Asks the surroundings to scroll the caret into sight. The scroll is added back to give positions
// in the scaled content: a caret 30 pixels below the view's top at a scroll of 200 is told as 230.
// It follows the moving end of a selection, not its anchor.
void ComposeTextView::revealCaret()
{
    if (!m_core)
        return;
    if (const std::optional<QRectF> caret = caretRect(m_core->selectionPosition()))
        emit caretMoved(caret->top() + m_scrollY, caret->bottom() + m_scrollY);
}

// Drawing

void ComposeTextView::paint(QPainter *painter)
{
    QTextDocument *doc = document();
    if (!doc)
        return;
    QAbstractTextDocumentLayout *layout = doc->documentLayout();
    const qreal origin = inset - doc->documentMargin();
    // A partial repaint (the blinking caret) draws only the text it covers.
    const QRectF area =
        painter->hasClipping() ? painter->clipBoundingRect().intersected(boundingRect()) : boundingRect();
    const qreal top = (m_scrollY + area.top()) / m_zoom - origin;
    const qreal bottom = (m_scrollY + area.bottom()) / m_zoom - origin;

    painter->save();
    painter->setRenderHint(QPainter::TextAntialiasing);
    // Painter steps apply to a point in reverse order: origin is added first, then the zoom, then
    // the scroll is taken off. That is fromDocument's formula, so text, markers and caret line up.
    painter->translate(0, -m_scrollY);
    painter->scale(m_zoom, m_zoom);
    painter->translate(origin, origin);

    // The first paragraph in sight, by its laid-out position.
    int lo = 0, hi = doc->blockCount() - 1;
    // A binary search that relies on paragraphs lying one below the other. Paragraphs before lo
    // always end above the strip, so a thousand of them take about ten steps. If the whole text
    // lies above, it ends at the last paragraph.
    while (lo < hi) {
        const int mid = (lo + hi) / 2;
        if (layout->blockBoundingRect(doc->findBlockByNumber(mid)).bottom() < top)
            lo = mid + 1;
        else
            hi = mid;
    }
    const QTextBlock first = doc->findBlockByNumber(lo);
    // Drawn before the text, so that the text and the selection's background come out on top of
    // the bars.
    drawMarkersAndBars(painter, first, bottom);

    QAbstractTextDocumentLayout::PaintContext context;
    context.clip = QRectF(area.left() / m_zoom - origin, top, area.width() / m_zoom, bottom - top);
    context.palette.setColor(QPalette::Text, m_textColor);
    // Keeps the layout from drawing a caret of its own; the blinking one is painted at the end of
    // this method.
    context.cursorPosition = -1;
    // Links are drawn in the link colour and underlined; neither is stored.
    QTextCharFormat linkLook;
    linkLook.setForeground(m_linkColor);
    linkLook.setFontUnderline(true);
    for (QTextBlock block = first; block.isValid(); block = block.next()) {
        if (layout->blockBoundingRect(block).top() > bottom)
            break;
        for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.isValid() || CharacterFormat::href(fragment.charFormat()).isEmpty())
                continue;
            QTextCursor c(doc);
            c.setPosition(fragment.position());
            c.setPosition(fragment.position() + fragment.length(), QTextCursor::KeepAnchor);
            context.selections.append({c, linkLook});
        }
    }
    const TextRange s = m_core->selection();
    if (!s.isEmpty()) {
        QTextCursor c(doc);
        c.setPosition(s.location);
        c.setPosition(s.end(), QTextCursor::KeepAnchor);
        QTextCharFormat look;
        look.setBackground(m_selectionColor);
        context.selections.append({c, look});
    }
    layout->draw(painter, context);
    painter->restore();

    // Painted after restore() because caretRect already answers in view pixels; under the
    // painter's transform it would be scaled and scrolled twice.
    if (s.isEmpty() && hasActiveFocus() && m_editable && m_caretShown) {
        if (const std::optional<QRectF> caret = caretRect(s.location))
            painter->fillRect(QRectF(caret->x(), caret->y(), qMax<qreal>(1, m_zoom), caret->height()), m_textColor);
    }
}

// The pixels to repaint for the caret, which must cover the bar that paint fills, with the same
// width rule. At zoom 1.5 a caret at x 10.4 reaches 11.9, is widened to whole pixels 10 to 12 and
// then to 9 to 13.
std::optional<QRect> ComposeTextView::caretArea() const
{
    if (!m_core)
        return std::nullopt;
    const std::optional<QRectF> caret = caretRect(m_core->selection().location);
    if (!caret)
        return std::nullopt;
    // A pixel around the bar, which antialiasing may reach at a fractional zoom.
    return QRectF(caret->x(), caret->y(), qMax<qreal>(1, m_zoom), caret->height())
        .toAlignedRect()
        .adjusted(-1, -1, 1, 1);
}

// Draws the quote bars and list markers from the first paragraph given down to bottom. The painter
// must already be in document points, as paint leaves it.
void ComposeTextView::drawMarkersAndBars(QPainter *painter, const QTextBlock &first, qreal bottom)
{
    QTextDocument *doc = document();
    QAbstractTextDocumentLayout *layout = doc->documentLayout();
    // The numbers depend on every paragraph before, so they are counted over
    // the whole text, but only once a list item is in sight; the geometry is
    // needed only for those in sight.
    std::optional<QStringList> markers;
    // Markers use the document's font and the plain text colour, so bold or coloured characters in
    // an item do not change its number or bullet.
    const QFont font = doc->defaultFont();
    const QFontMetricsF metrics(font);
    painter->setFont(font);
    painter->setPen(m_textColor);
    for (QTextBlock block = first; block.isValid(); block = block.next()) {
        const QRectF bounds = layout->blockBoundingRect(block);
        if (bounds.top() > bottom)
            break;
        const ParagraphFormat format = ParagraphFormat::read(block);
        if (!format.list && !format.quote)
            continue;
        const QTextLayout *textLayout = block.layout();
        if (!textLayout || textLayout->lineCount() == 0)
            continue;
        const qreal lineX = textLayout->position().x();
        // One bar down the whole paragraph, so that quoted lines and
        // paragraphs join into one.
        if (format.quote)
            painter->fillRect(QRectF(lineX, bounds.top(), quoteBarWidth, bounds.height()), m_quoteBarColor);
        if (!format.list)
            continue;
        if (!markers)
            markers = ListMarkers::markers(*doc);
        const int number = block.blockNumber();
        if (number >= markers->size() || (*markers)[number].isEmpty())
            continue;
        const QString &marker = (*markers)[number];
        const QTextLine line = textLayout->lineAt(0);
        // The marker is set from its right edge, so numbers of different widths end at the same
        // place. With lineX 4, a head indent of 24 and a marker 10 wide, the text starts at 28 and
        // the marker is drawn from 28 - 6 - 10 = 12 to 22.
        const qreal headX = lineX + format.headIndent();
        // The first line's own baseline is used, so the marker sits level with the text even when
        // that line is taller than the default font.
        const qreal baseline = textLayout->position().y() + line.y() + line.ascent();
        painter->drawText(QPointF(headX - markerGap - metrics.horizontalAdvance(marker), baseline), marker);
    }
}

// Keys

bool ComposeTextView::isEditorKey(const QKeyEvent *event) const
{
    // Decides which keys the editor claims ahead of the window's shortcuts. It should agree with
    // keyPressEvent, which receives the keys claimed here.
    if (ComposeTextCore::shortcut(event->key(), event->modifiers()) != ComposeTextCore::Shortcut::none)
        return true;
    for (QKeySequence::StandardKey key : {QKeySequence::Undo, QKeySequence::Redo, QKeySequence::SelectAll,
                                          QKeySequence::Copy, QKeySequence::Cut, QKeySequence::Paste}) {
        if (event->matches(key))
            return true;
    }
    // Other modifier bits, such as the one that marks the numeric keypad, are dropped, so keypad
    // keys count as plain. Ctrl+Shift+Left then passes withCtrl but not plainOrShift, and Alt+Left
    // passes neither.
    const Qt::KeyboardModifiers held =
        event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    const bool plainOrShift = (held & ~Qt::ShiftModifier) == Qt::NoModifier;
    const bool withCtrl = (held & ~(Qt::ShiftModifier | Qt::ControlModifier)) == Qt::NoModifier;
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
        // Ctrl+Return is not claimed, so the window may use it as a shortcut; keyPressEvent leaves
        // it alone as well.
        return plainOrShift;
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
    case Qt::Key_Insert:
        return withCtrl;
    default:
        break;
    }
    // Typed text: single-letter shortcuts of the window never fire while the
    // text takes the keys.
    return plainOrShift && isPrintable(event->text());
}

bool ComposeTextView::event(QEvent *event)
{
    if (event->type() == QEvent::ShortcutOverride) {
        // The focused editor's keys beat the window's shortcuts and menus.
        auto *key = static_cast<QKeyEvent *>(event);
        if (m_core && isEditorKey(key)) {
            // Accepting this event tells Qt to deliver the key as an ordinary press, which then
            // arrives in keyPressEvent.
            key->accept();
            return true;
        }
    }
    return QQuickPaintedItem::event(event);
}

void ComposeTextView::keyPressEvent(QKeyEvent *event)
{
    if (!m_core) {
        event->ignore();
        return;
    }
    const Qt::KeyboardModifiers mods = event->modifiers();
    const bool shift = mods.testFlag(Qt::ShiftModifier);
    const bool ctrl = mods.testFlag(Qt::ControlModifier);
    // Accepted in advance; the branches that do not want the key call ignore(), which passes it on
    // to the parent items.
    event->accept();
    if (ComposeTextCore::shortcut(event->key(), mods) != ComposeTextCore::Shortcut::none) {
        if (m_editable)
            m_core->handleShortcut(event->key(), mods);
        revealCaret();
        return;
    }
    // Copying, selecting all and moving the caret come before the read-only test because they
    // leave the text as it is. What follows the test changes the text.
    if (event->matches(QKeySequence::Copy) || (ctrl && event->key() == Qt::Key_Insert)) {
        copySelection(false);
        return;
    }
    if (event->matches(QKeySequence::SelectAll)) {
        m_core->setSelection(0, m_core->length());
        return;
    }
    if (handleNavigation(event)) {
        revealCaret();
        return;
    }
    if (!m_editable) {
        event->ignore();
        return;
    }
    if (event->matches(QKeySequence::Undo))
        m_core->undo();
    else if (event->matches(QKeySequence::Redo))
        m_core->redo();
    else if (event->matches(QKeySequence::Cut) || (shift && event->key() == Qt::Key_Delete))
        copySelection(true);
    else if (event->matches(QKeySequence::Paste) || (shift && event->key() == Qt::Key_Insert))
        pasteFrom(false);
    else if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (ctrl || mods.testFlag(Qt::AltModifier) || mods.testFlag(Qt::MetaModifier)) {
            event->ignore();
            return;
        }
        m_core->insertNewline();
    } else if (event->key() == Qt::Key_Backspace) {
        const TextRange s = m_core->selection();
        // The word is selected first and then removed like any other selection. At the start of
        // the text the cursor cannot move, so the selection stays empty and the key acts as a
        // plain Backspace.
        if (ctrl && s.isEmpty()) {
            QTextCursor c(document());
            c.setPosition(s.location);
            c.movePosition(QTextCursor::PreviousWord, QTextCursor::KeepAnchor);
            m_core->setSelection(c.position(), s.location);
        }
        m_core->deleteBackward();
    } else if (event->key() == Qt::Key_Delete) {
        const TextRange s = m_core->selection();
        if (s.isEmpty()) {
            // Nothing follows the caret here. Going on with an empty selection would make
            // deleteBackward act on what stands before it.
            if (s.location >= m_core->length())
                return;
            QTextCursor c(document());
            c.setPosition(s.location);
            c.movePosition(ctrl ? QTextCursor::NextWord : QTextCursor::NextCharacter, QTextCursor::KeepAnchor);
            m_core->setSelection(s.location, c.position());
        }
        m_core->deleteBackward();
    } else if (event->key() == Qt::Key_Tab && !ctrl) {
        m_core->insertTab();
    } else if (event->key() == Qt::Key_Backtab) {
        // Outside a nested list item the key moves the focus on.
        if (!m_core->insertBacktab())
            event->ignore();
    } else if (!ctrl && !mods.testFlag(Qt::AltModifier) && !mods.testFlag(Qt::MetaModifier)
               && isPrintable(event->text())) {
        m_core->insertText(event->text());
    } else {
        event->ignore();
        return;
    }
    revealCaret();
}

// Moves a temporary cursor and hands its anchor and position to the core. True means the key is
// used up, even if the caret could not move; false lets keyPressEvent try its other branches, as
// for Ctrl+Up.
bool ComposeTextView::handleNavigation(QKeyEvent *event)
{
    const bool shift = event->modifiers().testFlag(Qt::ShiftModifier);
    const bool ctrl = event->modifiers().testFlag(Qt::ControlModifier);
    const TextRange s = m_core->selection();
    QTextCursor c(document());
    // The anchor is set before the position so that the cursor keeps the selection's direction and
    // Shift extends it from the end the user is moving.
    c.setPosition(m_core->selectionAnchor());
    c.setPosition(m_core->selectionPosition(), QTextCursor::KeepAnchor);
    const QTextCursor::MoveMode mode = shift ? QTextCursor::KeepAnchor : QTextCursor::MoveAnchor;
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Right: {
        const bool left = event->key() == Qt::Key_Left;
        // With 5 to 9 selected, Left puts the caret at 5 and Right at 9, rather than one character
        // beyond.
        if (!shift && !s.isEmpty() && !ctrl) {
            // An arrow collapses a selection to its side.
            const int at = left ? s.location : s.end();
            m_core->setSelection(at, at);
            return true;
        }
        c.movePosition(left ? (ctrl ? QTextCursor::PreviousWord : QTextCursor::Left)
                            : (ctrl ? QTextCursor::NextWord : QTextCursor::Right),
                       mode);
        break;
    }
    case Qt::Key_Up:
    case Qt::Key_Down:
        if (ctrl)
            return false;
        c.movePosition(event->key() == Qt::Key_Up ? QTextCursor::Up : QTextCursor::Down, mode);
        break;
    case Qt::Key_Home:
        c.movePosition(ctrl ? QTextCursor::Start : QTextCursor::StartOfLine, mode);
        break;
    case Qt::Key_End:
        c.movePosition(ctrl ? QTextCursor::End : QTextCursor::EndOfLine, mode);
        break;
    case Qt::Key_PageUp:
    case Qt::Key_PageDown: {
        const std::optional<QRectF> caret = caretRect(m_core->selectionPosition());
        if (!caret)
            return true;
        // A page is the view's visible height. From a caret centred at 350 in a view 400 high,
        // Page Down looks up the position at 750 in the same column, which may lie well outside
        // the view.
        const qreal step = event->key() == Qt::Key_PageUp ? -height() : height();
        const int to = positionAt(QPointF(caret->center().x(), caret->center().y() + step));
        c.setPosition(to, mode);
        break;
    }
    default:
        return false;
    }
    m_core->setSelection(c.anchor(), c.position());
    return true;
}

// An empty selection leaves the clipboard as it was. Cutting from a read-only text only copies.
void ComposeTextView::copySelection(bool cut)
{
    const TextRange s = m_core->selection();
    if (s.isEmpty())
        return;
    QTextCursor c(document());
    c.setPosition(s.location);
    c.setPosition(s.end(), QTextCursor::KeepAnchor);
    // Only plain text leaves the editor, as only plain text enters it.
    QGuiApplication::clipboard()->setText(c.selection().toPlainText());
    if (cut && m_editable)
        m_core->deleteBackward();
}

void ComposeTextView::pasteFrom(bool selectionClipboard)
{
    const QClipboard::Mode mode = selectionClipboard ? QClipboard::Selection : QClipboard::Clipboard;
    // The data is null when the platform has nothing for the mode asked for, for instance no
    // selection clipboard.
    if (const QMimeData *data = QGuiApplication::clipboard()->mimeData(mode))
        m_core->paste(data);
}

// Input method

void ComposeTextView::inputMethodEvent(QInputMethodEvent *event)
{
    if (!m_core || !m_editable) {
        event->ignore();
        return;
    }
    // The replacement is counted from the caret: with the caret at 10, a start of -3 and a length
    // of 3 select 7 to 10, and the committed text then takes their place.
    if (event->replacementLength() > 0) {
        const int at = m_core->selectionPosition() + event->replacementStart();
        m_core->setSelection(at, at + event->replacementLength());
    }
    // The text being composed is replaced by what the event brings.
    const bool hadPreedit = !m_preedit.isEmpty();
    // The order is fixed: the old composed text leaves the layout, the committed text is inserted,
    // and only then is the new composed text placed, at the caret the insertion left behind.
    setPreedit(nullptr);
    // Composed text enters as typed text does (never continuing a link).
    if (!event->commitString().isEmpty())
        m_core->insertText(event->commitString());
    setPreedit(event);
    event->accept();
    if (hadPreedit || !m_preedit.isEmpty())
        update();
    revealCaret();
}

// Replaces the composed text on show; null only removes it. It is taken from the paragraph it was
// put in, remembered in m_preeditBlock, because the caret may have moved to another since. Marking
// the paragraph dirty makes the document lay it out again with or without it.
void ComposeTextView::setPreedit(const QInputMethodEvent *event)
{
    QTextDocument *doc = document();
    if (m_preeditBlock.isValid() && m_preeditBlock.layout()) {
        m_preeditBlock.layout()->setPreeditArea(-1, QString());
        m_preeditBlock.layout()->clearFormats();
        if (doc)
            doc->markContentsDirty(m_preeditBlock.position(), m_preeditBlock.length());
    }
    m_preeditBlock = QTextBlock();
    m_preedit = event && doc ? event->preeditString() : QString();
    m_preeditCursor = 0;
    if (m_preedit.isEmpty())
        return;
    // Shown in the paragraph's layout at the caret, underlined unless the
    // input method gives its own look; the text itself does not change.
    const int at = m_core->selectionPosition();
    const QTextBlock block = doc->findBlock(at);
    QTextLayout *layout = block.layout();
    if (!layout) {
        m_preedit.clear();
        return;
    }
    const int offset = at - block.position();
    QList<QTextLayout::FormatRange> looks;
    // The cursor is at the end of the composed text unless an attribute says otherwise.
    m_preeditCursor = int(m_preedit.size());
    for (const QInputMethodEvent::Attribute &attribute : event->attributes()) {
        if (attribute.type == QInputMethodEvent::Cursor) {
            m_preeditCursor = attribute.start;
        } else if (attribute.type == QInputMethodEvent::TextFormat) {
            // Attributes count from the start of the composed text, layout formats from the start
            // of the paragraph. With the caret at offset 4, a look for characters 0 to 2 is
            // applied to 4 to 6.
            const QTextCharFormat look = attribute.value.value<QTextFormat>().toCharFormat();
            if (look.isValid() && attribute.length > 0)
                looks.append({offset + attribute.start, attribute.length, look});
        }
    }
    if (looks.isEmpty()) {
        QTextCharFormat underline;
        underline.setFontUnderline(true);
        looks.append({offset, int(m_preedit.size()), underline});
    }
    layout->setPreeditArea(offset, m_preedit);
    layout->setFormats(looks);
    m_preeditBlock = block;
    doc->markContentsDirty(block.position(), block.length());
}

QVariant ComposeTextView::inputMethodQuery(Qt::InputMethodQuery query) const
{
    if (!m_core)
        return QQuickPaintedItem::inputMethodQuery(query);
    // Input methods are given only the caret's paragraph as surrounding text, so positions are
    // told relative to it: a caret at 125 in a paragraph starting at 120 is 5.
    const QTextBlock block = document()->findBlock(m_core->selectionPosition());
    switch (query) {
    case Qt::ImEnabled:
        return m_editable;
    case Qt::ImCursorRectangle:
        return caretRect(m_core->selectionPosition()).value_or(QRectF());
    case Qt::ImCursorPosition:
        return m_core->selectionPosition() - block.position();
    case Qt::ImAnchorPosition:
        // An anchor in another paragraph is held to the nearer end of this one. The block's length
        // counts its closing separator, hence the - 1.
        return qBound(0, m_core->selectionAnchor() - block.position(), block.length() - 1);
    case Qt::ImSurroundingText:
        return block.text();
    case Qt::ImCurrentSelection: {
        QTextCursor c(document());
        c.setPosition(m_core->selectionAnchor());
        c.setPosition(m_core->selectionPosition(), QTextCursor::KeepAnchor);
        return c.selection().toPlainText();
    }
    case Qt::ImHints:
        return int(Qt::ImhMultiLine);
    case Qt::ImFont:
        return document()->defaultFont();
    default:
        return QQuickPaintedItem::inputMethodQuery(query);
    }
}

// Pointer

void ComposeTextView::mousePressEvent(QMouseEvent *event)
{
    if (!m_core) {
        event->ignore();
        return;
    }
    const int at = positionAt(event->position());
    if (event->button() == Qt::MiddleButton) {
        // The X11 selection goes in where the middle button is pressed.
        if (m_editable) {
            // The caret is moved first because pasting goes in at the selection.
            m_core->setSelection(at, at);
            pasteFrom(true);
        }
        event->accept();
        return;
    }
    if (!hasActiveFocus())
        forceActiveFocus(Qt::MouseFocusReason);
    // Keeps a surrounding scrolling item from taking the drag over while text is being selected.
    setKeepMouseGrab(true);
    // Set before the selection changes, so that the refresh this brings already hides the anchor.
    m_isDraggingSelection = true;
    if (event->modifiers().testFlag(Qt::ShiftModifier))
        m_core->setSelection(m_core->selectionAnchor(), at);
    else
        m_core->setSelection(at, at);
    event->accept();
}

void ComposeTextView::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_core || !m_isDraggingSelection)
        return;
    // The anchor stays where the press or the earlier selection put it; only the moving end
    // follows the pointer.
    m_core->setSelection(m_core->selectionAnchor(), positionAt(event->position()));
    revealCaret();
}

void ComposeTextView::mouseReleaseEvent(QMouseEvent *event)
{
    setKeepMouseGrab(false);
    if (!m_core || !m_isDraggingSelection)
        return;
    // Cleared before the refresh at the end, which can then publish the anchor that was held back
    // during the drag.
    m_isDraggingSelection = false;
    const TextRange s = m_core->selection();
    if (s.isEmpty() && !event->modifiers().testFlag(Qt::ShiftModifier)) {
        // A click on a link selects it rather than opening it.
        m_core->clickedOnLink(s.location);
    } else if (!s.isEmpty() && QGuiApplication::clipboard()->supportsSelection()) {
        QTextCursor c(document());
        c.setPosition(s.location);
        c.setPosition(s.end(), QTextCursor::KeepAnchor);
        QGuiApplication::clipboard()->setText(c.selection().toPlainText(), QClipboard::Selection);
    }
    m_core->refresh();
}

void ComposeTextView::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (!m_core || event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    QTextCursor c(document());
    c.setPosition(positionAt(event->position()));
    c.select(QTextCursor::WordUnderCursor);
    // Ends a drag begun by the press of the double click, so that a small movement before the
    // release does not replace the selected word.
    m_isDraggingSelection = false;
    m_core->setSelection(c.anchor(), c.position());
    event->accept();
}

// Focus

void ComposeTextView::focusInEvent(QFocusEvent *event)
{
    QQuickPaintedItem::focusInEvent(event);
    if (m_controller && !m_isDetached)
        m_controller->endLinkEditing();
    // The window's focus is current once this event is over.
    QTimer::singleShot(0, this, [this] {
        publishFocusAndAnchor();
        restartBlink();
    });
    update();
}

void ComposeTextView::focusOutEvent(QFocusEvent *event)
{
    QQuickPaintedItem::focusOutEvent(event);
    // Text still being composed enters the text as it stands, and the input
    // method starts afresh: nothing typed is lost with the focus.
    if (!m_preedit.isEmpty()) {
        // A copy is needed because setPreedit clears m_preedit. The composed text leaves the
        // layout before it is inserted, so it is not shown twice.
        const QString composing = m_preedit;
        setPreedit(nullptr);
        if (m_core && m_editable)
            m_core->insertText(composing);
        QGuiApplication::inputMethod()->reset();
    }
    // The view is the timer's context object, so the call is dropped if the view is destroyed
    // first.
    QTimer::singleShot(0, this, [this] {
        publishFocusAndAnchor();
        restartBlink();
    });
    update();
}

// Drops

void ComposeTextView::dragEnterEvent(QDragEnterEvent *event)
{
    dragMoveEvent(event);
}

void ComposeTextView::dragMoveEvent(QDragMoveEvent *event)
{
    // Only a drag that carries plain text is taken.
    if (m_core && m_editable && event->mimeData()->hasFormat(QStringLiteral("text/plain")))
        event->acceptProposedAction();
    else
        event->ignore();
}

void ComposeTextView::dropEvent(QDropEvent *event)
{
    if (!m_core || !m_editable) {
        event->ignore();
        return;
    }
    const int at = positionAt(event->position());
    // As with the middle button, the caret goes to the drop point first, since the paste goes in
    // at the selection.
    m_core->setSelection(at, at);
    m_core->paste(event->mimeData());
    event->acceptProposedAction();
    forceActiveFocus(Qt::MouseFocusReason);
}
