/*
 * Builds rich texts from short paragraph and run expressions and puts them into a controller with
 * its editing core. A run is styled by chained setters, gathered into a block by P, and the blocks
 * form the Text that EditorFixture encodes for its controller. text() reads the controller's
 * document back, so a test can compare it with an expected Text through COMPARE_TEXT, which
 * matches the encoded forms as strings.
 */
#pragma once

#include "ui/editor/ComposeTextCore.h"
#include "ui/editor/RichBody.h"
#include "ui/editor/RichTextController.h"

#include <QMetaType>
#include <QTextDocument>

// Texts for the editor tests written as paragraphs of runs:
//   Text{P("one", {R("a").b()}), P(bullet(1), {R("b")})}
struct R : RichBody::Run {
    explicit R(const QString &t) { text = t; }
    R &b()
    {
        bold = true;
        return *this;
    }
    R &i()
    {
        italic = true;
        return *this;
    }
    R &u()
    {
        underline = true;
        return *this;
    }
    R &s()
    {
        strike = true;
        return *this;
    }
    R &c(int index)
    {
        colorIndex = index;
        return *this;
    }
    R &link(const QString &url)
    {
        href = url;
        return *this;
    }
};

inline ParagraphFormat plainP()
{
    return {};
}
inline ParagraphFormat bulletP(qint64 indent = 0, bool quote = false)
{
    return {ListKind::bullet, indent, quote};
}
inline ParagraphFormat numberP(qint64 indent = 0, bool quote = false)
{
    return {ListKind::number, indent, quote};
}
inline ParagraphFormat quoteP(qint64 indent = 0)
{
    return {std::nullopt, indent, true};
}
inline ParagraphFormat indentP(qint64 indent)
{
    return {std::nullopt, indent, false};
}

inline RichBody::Block P(const ParagraphFormat &format, QList<R> runs = {})
{
    RichBody::Block block{format, {}};
    for (const R &r : runs)
        block.runs.append(r);
    return block;
}
inline RichBody::Block P(const ParagraphFormat &format, const QString &text)
{
    // Empty text gives a paragraph with no runs instead of one run of length zero, so P("") and
    // P(plainP()) build the same block.
    return text.isEmpty() ? P(format, QList<R>{}) : P(format, {R(text)});
}
inline RichBody::Block P(const QString &text)
{
    return P(plainP(), text);
}

using Text = RichBody::Text;
Q_DECLARE_METATYPE(RichBody::Text)

// A controller over a text and its editing core, as the compose form makes them.
struct EditorFixture {
    explicit EditorFixture(const Text &text) : controller(RichBody::encode(text), QString()), core(&controller) {}
    explicit EditorFixture(const QString &plain = {}) : controller(std::nullopt, plain), core(&controller) {}

    Text text() const { return RichBody::fromDocument(*controller.storage()); }

    // Declared before core, since members are built in this order and core takes the controller's
    // address; on destruction core goes first.
    RichTextController controller;
    ComposeTextCore core;
};

// QTest picks this overload up when a QCOMPARE of ranges fails and frees the result with delete[],
// hence qstrdup.
inline char *toString(const TextRange &range)
{
    return qstrdup(QStringLiteral("{%1, %2}").arg(range.location).arg(range.length).toUtf8().constData());
}

// Readable failure output for texts.
inline QString describe(const Text &text)
{
    return QString::fromUtf8(RichBody::encode(text));
}
#define COMPARE_TEXT(actual, expected) QCOMPARE(describe(actual), describe(expected))
