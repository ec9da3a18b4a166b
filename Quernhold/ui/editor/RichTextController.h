#pragma once

#include "ui/editor/ParagraphFormat.h"
#include "ui/editor/TextRange.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <optional>

class ComposeDocument;
class ComposeTextCore;
class QTextDocument;

// The formatting state at the caret or selection, as the bar and the form
// read it.
struct RichTextFormat {
    Q_GADGET
    QML_VALUE_TYPE(richTextFormat)
    Q_PROPERTY(bool bold MEMBER bold)
    Q_PROPERTY(bool italic MEMBER italic)
    Q_PROPERTY(bool underline MEMBER underline)
    Q_PROPERTY(bool strikethrough MEMBER strikethrough)
    Q_PROPERTY(int colorIndex MEMBER colorIndex)
    Q_PROPERTY(bool hasLink MEMBER hasLink)
    Q_PROPERTY(bool isBulletList READ isBulletList)
    Q_PROPERTY(bool isNumberList READ isNumberList)
    Q_PROPERTY(bool isQuote READ isQuote)

public:
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strikethrough = false;
    int colorIndex = 0;
    bool hasLink = false;
    ParagraphFormat paragraph;

    bool isBulletList() const { return paragraph.list == ListKind::bullet; }
    bool isNumberList() const { return paragraph.list == ListKind::number; }
    bool isQuote() const { return paragraph.quote; }
    friend bool operator==(const RichTextFormat &, const RichTextFormat &) = default;
};

// The state behind one compose body editor: it owns the text, loads it
// lazily from the draft's rich or plain body, archives it for saving, and
// publishes the formatting state, the bar's anchor, the focus, the text's
// height and the link field. Every published value notifies only when it
// really changes.
class RichTextController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("A compose form makes its editor's controller")
    Q_PROPERTY(RichTextFormat format READ format NOTIFY formatChanged)
    Q_PROPERTY(QRectF anchor READ anchorRect NOTIFY anchorChanged)
    Q_PROPERTY(bool hasAnchor READ hasAnchor NOTIFY anchorChanged)
    Q_PROPERTY(bool isEditingLink READ isEditingLink NOTIFY isEditingLinkChanged)
    Q_PROPERTY(QString linkDraft READ linkDraft WRITE setLinkDraft NOTIFY linkDraftChanged)
    Q_PROPERTY(qreal contentHeight READ contentHeight NOTIFY contentHeightChanged)
    Q_PROPERTY(bool isFocused READ isFocused NOTIFY isFocusedChanged)
    // The text colours offered, as {name, color} (no color for "Default").
    Q_PROPERTY(QVariantList palette READ palette CONSTANT)

public:
    using Format = RichTextFormat;

    RichTextController(std::optional<QByteArray> rich, const QString &plain, QObject *parent = nullptr);
    ~RichTextController() override;

    // The text; the editor edits it directly.
    QTextDocument *storage() const;

    // Puts the pending content into the storage the first time; later calls
    // do nothing, so edits are never overwritten by a second load.
    void loadIfNeeded();
    // The stored rich body of the text with plain text appended (the storage
    // itself does not change).
    std::optional<QByteArray> archive(const QString &appending);
    // Appends plain text in the base format, in plain paragraphs.
    void append(const QString &text);
    Q_INVOKABLE void toggleList(int kind); // ListKind: 0 bullet, 1 number
    void toggleList(ListKind kind);
    Q_INVOKABLE void beginLinkEditing();
    // Applies the link field to the range it edits and closes it; an address
    // that gives no link beeps and keeps the field open.
    Q_INVOKABLE void commitLink();
    Q_INVOKABLE void endLinkEditing();
    // Removes the link over the range the field edits, then closes the field.
    Q_INVOKABLE void removeLink();

    // The stored body as text, or none when it is unreadable.
    static bool unarchive(const QByteArray &bytes, QTextDocument &into);

    static QVariantList palette();
    const Format &format() const { return m_format; }
    void setFormat(const Format &format);
    std::optional<QRectF> anchor() const { return m_anchor; }
    QRectF anchorRect() const { return m_anchor.value_or(QRectF()); }
    bool hasAnchor() const { return m_anchor.has_value(); }
    void setAnchor(const std::optional<QRectF> &anchor);
    bool isEditingLink() const { return m_isEditingLink; }
    QString linkDraft() const { return m_linkDraft; }
    void setLinkDraft(const QString &draft);
    qreal contentHeight() const { return m_contentHeight; }
    void setContentHeight(qreal height);
    bool isFocused() const { return m_isFocused; }
    void setFocused(bool focused);
    ComposeTextCore *textView() const;
    void setTextView(ComposeTextCore *view);
    std::optional<TextRange> linkRange() const { return m_linkRange; }

signals:
    void formatChanged();
    void anchorChanged();
    void isEditingLinkChanged();
    void linkDraftChanged();
    void contentHeightChanged();
    void isFocusedChanged();

private:
    struct Pending {
        std::optional<QByteArray> rich;
        QString plain;
    };

    void setEditingLink(bool editing);

    ComposeDocument *m_storage;
    Format m_format;
    std::optional<QRectF> m_anchor;
    bool m_isEditingLink = false;
    QString m_linkDraft;
    qreal m_contentHeight = 0;
    bool m_isFocused = false;
    QPointer<ComposeTextCore> m_textView;
    std::optional<Pending> m_pending;
    std::optional<TextRange> m_linkRange;
};
