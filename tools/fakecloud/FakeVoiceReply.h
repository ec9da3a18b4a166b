#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>

#include <optional>

// The stand-in's scripted model for "api/voice/reply". A script is a list of
// turns, each a list of passes: {"text": "...", "toolCalls": [{"name": "...",
// "arguments": {...}}]}. The turn of a request is its number of user
// messages, the pass its number of assistant tool-call messages after the
// last user one. A string argument "{{/a/0/b}}" takes the value at that JSON
// pointer in the last tool message's content.
namespace FakeVoiceReply {

// The server-sent-event lines answering `request`, ending "data: [DONE]":
// the text in pieces of a few words, then the tool calls as fragments split
// and interleaved between calls. None when the script has no such pass.
std::optional<QList<QByteArray>> lines(const QJsonArray &script, const QJsonObject &request);

// The value at a JSON pointer ("/threads/0/id") in `document`; undefined
// when the path leads nowhere.
QJsonValue at(const QJsonValue &document, const QString &pointer);

} // namespace FakeVoiceReply
