#pragma once

#include "ui/editor/RichTextController.h"
#include "ui/editor/TextRange.h"

#include <QColor>
#include <QPointer>
#include <QQuickPaintedItem>
#include <QStringList>
#include <QTextBlock>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

class ComposeTextCore;
class QTextDocument;

// The compose body editor in a window: it draws the controller's text (list
// markers and quote bars behind it, links in the link colour, the selection
// and the caret) and routes keys, the pointer, the input method, paste and
// drops into the editing core. It is as large as the visible part of the
// editor and draws the text scrolled by `scrollY`, so the cost of a frame
// follows what is visible, not the length of the text. Lengths are the
// document's points times `zoom`.
class ComposeTextView : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(RichTextController *controller READ controller WRITE setController NOTIFY controllerChanged)
    Q_PROPERTY(qreal zoom READ zoom WRITE setZoom NOTIFY zoomChanged)
    Q_PROPERTY(qreal scrollY READ scrollY WRITE setScrollY NOTIFY scrollYChanged)
    Q_PROPERTY(bool editable READ isEditable WRITE setEditable NOTIFY editableChanged)
    Q_PROPERTY(QColor textColor MEMBER m_textColor NOTIFY colorsChanged)
    Q_PROPERTY(QColor linkColor MEMBER m_linkColor NOTIFY colorsChanged)
    Q_PROPERTY(QColor quoteBarColor MEMBER m_quoteBarColor NOTIFY colorsChanged)
    Q_PROPERTY(QColor selectionColor MEMBER m_selectionColor NOTIFY colorsChanged)
    Q_PROPERTY(QString text READ plainText NOTIFY textChanged)
    Q_PROPERTY(int selectionStart READ selectionStart NOTIFY selectionChanged)
    Q_PROPERTY(int selectionEnd READ selectionEnd NOTIFY selectionChanged)

public:
    // The text's inset from the editor's edges, in document points.
    static constexpr qreal inset = 10;

    explicit ComposeTextView(QQuickItem *parent = nullptr);
    ~ComposeTextView() override;

    RichTextController *controller() const { return m_controller; }
    void setController(RichTextController *controller);
    ComposeTextCore *core() const { return m_core.get(); }
    qreal zoom() const { return m_zoom; }
    void setZoom(qreal zoom);
    qreal scrollY() const { return m_scrollY; }
    void setScrollY(qreal y);
    bool isEditable() const { return m_editable; }
    void setEditable(bool editable);
    QString plainText() const;
    int selectionStart() const;
    int selectionEnd() const;

    // The commands of the formatting bar, each as its shortcut does it.
    Q_INVOKABLE void toggleBold();
    Q_INVOKABLE void toggleItalic();
    Q_INVOKABLE void toggleUnderline();
    Q_INVOKABLE void toggleStrikethrough();
    Q_INVOKABLE void setColor(int paletteIndex);
    Q_INVOKABLE void toggleQuote();
    Q_INVOKABLE void indent(int step);
    Q_INVOKABLE void select(int start, int end);

    // Geometry, in the view's own coordinates (the visible area, origin at
    // its top left): the rectangle of the selected part of the range's first
    // line, and the caret at a position; none without a laid-out text.
    std::optional<QRectF> selectionRect(const TextRange &range) const;
    std::optional<QRectF> caretRect(int position) const;
    // Where the formatting bar points: the selection while the view has the
    // focus, the caret or selection while the link field is open; none while
    // a selection is dragged or when it lies out of sight.
    std::optional<QRectF> anchorRect() const;
    // The text position under a point of the view.
    int positionAt(const QPointF &point) const;
    // The height of the laid-out text with its insets, in zoomed points.
    qreal laidOutHeight() const;
    // Whether the caret is drawn in this phase of its blinking (it is only
    // drawn at all in a focused, editable view without a selection).
    bool isCaretShown() const { return m_caretShown; }
    // The part of the view the caret's blink repaints (none without a caret
    // in the laid-out text).
    std::optional<QRect> caretArea() const;
    // The text an input method is composing at the caret, shown but not yet
    // part of the text.
    QString preeditText() const { return m_preedit; }

    // Takes the view out of service: it no longer reports to the controller,
    // and undo no longer offers its edits. The text stays with the controller.
    Q_INVOKABLE void detach();

    void paint(QPainter *painter) override;
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

signals:
    void controllerChanged();
    void zoomChanged();
    void scrollYChanged();
    void editableChanged();
    void colorsChanged();
    void textChanged();
    void selectionChanged();
    // The caret (or the moving end of the selection) moved to this span of
    // the scrolled content, in zoomed points; the scroll area brings it into
    // view.
    void caretMoved(qreal top, qreal bottom);

protected:
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;

private:
    QTextDocument *document() const;
    // Keys the editor handles itself, which therefore beat the window's
    // shortcuts while it has the focus.
    bool isEditorKey(const QKeyEvent *event) const;
    bool handleNavigation(QKeyEvent *event);
    void copySelection(bool cut);
    void pasteFrom(bool selectionClipboard);
    void fitWidth();
    void updateContentHeight();
    void stateChanged();
    void publishFocusAndAnchor();
    void revealCaret();
    void restartBlink();
    void setPreedit(const QInputMethodEvent *event);
    QPointF toDocument(const QPointF &point) const;
    QRectF fromDocument(const QRectF &rect) const;
    void drawMarkersAndBars(QPainter *painter, const QTextBlock &first, qreal bottom);
    void repaintLaidOut(const QRectF &documentRect);
    void repaintChanged();
    void rememberLayout();

    QPointer<RichTextController> m_controller;
    std::unique_ptr<ComposeTextCore> m_core;
    qreal m_zoom = 1.0;
    qreal m_scrollY = 0;
    bool m_editable = true;
    bool m_isDraggingSelection = false;
    bool m_isDetached = false;
    int m_lastSelectionStart = -1;
    int m_lastSelectionEnd = -1;
    QColor m_textColor = Qt::black;
    QColor m_linkColor = QColor(0x1A, 0x73, 0xE8);
    QColor m_quoteBarColor = QColor(0, 0, 0, 66);
    QColor m_selectionColor = QColor(0xB3, 0xD7, 0xFF);
    QTimer m_blink;
    bool m_caretShown = true;
    // Where the caret was last asked to be drawn, with the scroll and zoom of
    // that moment, so that a move repaints only its old and new places.
    std::optional<QRect> m_caretDrawnAt;
    qreal m_caretDrawnScrollY = 0;
    qreal m_caretDrawnZoom = 1;
    // What an edit is measured against: the list markers, paragraphs and
    // height after the last one, and the range of the edit being made.
    QStringList m_markers;
    int m_blockCount = 0;
    qreal m_documentHeight = 0;
    int m_changedFrom = -1;
    int m_changedTo = -1;
    QString m_preedit;
    int m_preeditCursor = 0;
    QTextBlock m_preeditBlock;
};
