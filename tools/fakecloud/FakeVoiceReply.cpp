/*
 * Picks a scripted model reply from the conversation in a request and renders it as streaming chat
 * events. It holds no state between calls: the position in the script is counted afresh from the
 * messages, so the same request gives the same lines. Tool arguments may refer to the latest tool
 * result, and those references are resolved before the arguments are serialised and split. The
 * output is split into fragments so that a client has to reassemble both the text and the
 * interleaved calls.
 */
#include "FakeVoiceReply.h"

#include <QJsonDocument>
#include <QRegularExpression>
#include <QStringList>

namespace FakeVoiceReply {

namespace {

// Returns the bare "data:" line; the blank line that ends a server-sent event is not part of it.
QByteArray event(const QJsonObject &delta)
{
    const QJsonArray choices{QJsonObject{{QStringLiteral("delta"), delta}}};
    return "data: " + QJsonDocument(QJsonObject{{QStringLiteral("choices"), choices}}).toJson(QJsonDocument::Compact);
}

// The index tells the reader which call a fragment belongs to, since fragments after the first
// carry no id.
QByteArray toolFragment(int index, const QJsonObject &fields)
{
    QJsonObject fragment = fields;
    fragment.insert(QStringLiteral("index"), index);
    return event(QJsonObject{{QStringLiteral("tool_calls"), QJsonArray{fragment}}});
}

// Arguments with every "{{/pointer}}" string filled from `toolResult`.
QJsonValue filled(const QJsonValue &value, const QJsonValue &toolResult)
{
    if (value.isString()) {
        // Anchored at both ends, so only a string that is entirely a reference is replaced:
        // "{{/a/0/b}}" looks up "/a/0/b", while "id {{/a}}" stays as written.
        static const QRegularExpression pointer(QStringLiteral(R"(^\{\{(/[^}]*)\}\}$)"));
        const QRegularExpressionMatch match = pointer.match(value.toString());
        // The value found keeps its JSON type, so a number or an object can take the place of the
        // string.
        return match.hasMatch() ? at(toolResult, match.captured(1)) : value;
    }
    if (value.isArray()) {
        QJsonArray out;
        for (const QJsonValue &item : value.toArray())
            out.append(filled(item, toolResult));
        return out;
    }
    if (value.isObject()) {
        QJsonObject out;
        const QJsonObject object = value.toObject();
        // A reference that leads nowhere is undefined, and QJsonObject::insert() then leaves the
        // key out.
        for (auto it = object.begin(); it != object.end(); ++it)
            out.insert(it.key(), filled(it.value(), toolResult));
        return out;
    }
    return value;
}

} // namespace

QJsonValue at(const QJsonValue &document, const QString &pointer)
{
    QJsonValue value = document;
    // Splitting "/threads/0/id" gives an empty first part, which mid(1) skips. An empty pointer
    // leaves no parts and returns the whole document.
    for (QString part : pointer.split(u'/').mid(1)) {
        // "~1" has to be replaced before "~0": "~01" stands for "~1", and the reverse order would
        // turn it into "/".
        part.replace(QLatin1String("~1"), QLatin1String("/")).replace(QLatin1String("~0"), QLatin1String("~"));
        // Object keys are tried first, so a part such as "0" can name a member as well as an array
        // index.
        if (value.isObject() && value.toObject().contains(part)) {
            value = value.toObject().value(part);
            continue;
        }
        bool isIndex = false;
        const int index = part.toInt(&isIndex);
        if (value.isArray() && isIndex && index >= 0 && index < value.toArray().size()) {
            value = value.toArray().at(index);
            continue;
        }
        return QJsonValue(QJsonValue::Undefined);
    }
    return value;
}

std::optional<QList<QByteArray>> lines(const QJsonArray &script, const QJsonObject &request)
{
    int users = 0;
    int passes = 0;
    QJsonValue toolResult;
    for (const QJsonValue &item : request.value(QStringLiteral("messages")).toArray()) {
        const QJsonObject message = item.toObject();
        const QString role = message.value(QStringLiteral("role")).toString();
        if (role == QLatin1String("user")) {
            ++users;
            // Passes count within a turn. For user, assistant with tool calls, tool, the result is
            // users 1 and passes 1, which selects the second pass of the first turn.
            passes = 0;
        } else if (role == QLatin1String("assistant") && message.contains(QStringLiteral("tool_calls"))) {
            ++passes;
        } else if (role == QLatin1String("tool")) {
            // Each tool message replaces the one before, so references see only the last. Content
            // that is not a JSON object becomes an empty object.
            toolResult = QJsonDocument::fromJson(message.value(QStringLiteral("content")).toString().toUtf8()).object();
        }
    }
    // With no user message the index is -1, for which QJsonArray::at() returns undefined; the test
    // below then returns nothing.
    const QJsonArray turn = script.at(users - 1).toArray();
    if (users < 1 || passes >= turn.size())
        return std::nullopt;
    const QJsonObject pass = turn.at(passes).toObject();

    QList<QByteArray> out;
    // The text in pieces of three words.
    const QStringList words = pass.value(QStringLiteral("text")).toString().split(u' ', Qt::SkipEmptyParts);
    for (qsizetype i = 0; i < words.size(); i += 3) {
        QString piece = words.mid(i, 3).join(u' ');
        // Later pieces carry the separating space, so joining them restores the text: "One two
        // three", then " four five". Runs of spaces shrink to one.
        if (i > 0)
            piece.prepend(u' ');
        out << event(QJsonObject{{QStringLiteral("content"), piece}});
    }
    // Each call opens with its id and name; then the arguments' text comes
    // in three parts, the calls taking turns.
    const QJsonArray calls = pass.value(QStringLiteral("toolCalls")).toArray();
    QList<QStringList> argumentParts;
    for (int i = 0; i < calls.size(); ++i) {
        const QJsonObject call = calls.at(i).toObject();
        // Built from turn, pass and position, so ids are repeatable and distinct within a
        // conversation: the second call of the first pass in turn 1 is "call_1_0_1".
        const QString id = QStringLiteral("call_%1_%2_%3").arg(users).arg(passes).arg(i);
        out << toolFragment(
            i, {{QStringLiteral("id"), id},
                {QStringLiteral("type"), QStringLiteral("function")},
                {QStringLiteral("function"), QJsonObject{{QStringLiteral("name"), call.value(QStringLiteral("name"))},
                                                         {QStringLiteral("arguments"), QString()}}}});
        // Missing arguments end up as "{}", because toObject() on a value that is not an object is
        // empty.
        const QString text =
            QString::fromUtf8(QJsonDocument(filled(call.value(QStringLiteral("arguments")), toolResult).toObject())
                                  .toJson(QJsonDocument::Compact));
        // Rounded up so that three parts cover the text: 10 characters split into 4, 4 and 2. The
        // last part may be empty.
        const qsizetype third = (text.size() + 2) / 3;
        argumentParts << QStringList{text.left(third), text.mid(third, third), text.mid(2 * third)};
    }
    // The part is the outer loop, so every call gets its first third before any gets its second.
    for (int part = 0; part < 3; ++part)
        for (int i = 0; i < argumentParts.size(); ++i)
            out << toolFragment(
                i, {{QStringLiteral("function"), QJsonObject{{QStringLiteral("arguments"), argumentParts[i][part]}}}});
    out << "data: [DONE]";
    return out;
}

} // namespace FakeVoiceReply
