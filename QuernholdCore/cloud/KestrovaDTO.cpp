/*
 * Converts the bodies of the backend's assistant calls between C++ values and JSON trees, field by
 * field. Reading descends through nested JsonReader objects, while writing builds QJsonObject
 * values from the inside out; small helpers cover the lists, maps and structs that recur. The two
 * decode functions are the entry points for raw reply bytes and hand CloudJson the type's name
 * along with them. Each toJson uses the same keys as its fromJson, so a key renamed on one side
 * must be renamed on the other.
 */
#include "KestrovaDTO.h"

#include "CloudDTO.h"

#include <QJsonArray>

namespace {

template<typename T>
QJsonArray toArray(const QList<T> &values)
{
    // List order is kept, and an empty list gives an empty array rather than nothing, so the key
    // it is stored under is still written.
    QJsonArray out;
    for (const T &value : values)
        out.append(value.toJson());
    return out;
}

// The members of the object under `key`, each decoded by `element`.
template<typename T>
QMap<QString, T> decodeMap(const JsonReader &json, const QString &key, T (*element)(const JsonReader &))
{
    // The member names are data, not fixed keys, so they are listed from the object itself. QMap
    // sorts by name, so the order in the JSON is lost: members "b", "a" come out as "a", "b".
    const JsonReader map = json.objectAt(key);
    QMap<QString, T> out;
    for (const QString &name : map.keys())
        out.insert(name, element(map.objectAt(name)));
    return out;
}

NoulQuestion::Label labelFromJson(const JsonReader &json)
{
    return {json.string(QStringLiteral("name")), json.optionalString(QStringLiteral("description"))};
}

SystemOneResponse::Answer answerFromJson(const JsonReader &json)
{
    return {json.string(QStringLiteral("type")), json.optionalNumber(QStringLiteral("noul"))};
}

LabelSuggestionInput::Conversation conversationFromJson(const JsonReader &json)
{
    // Both values are strings and fill the struct by position, so swapping them, or the struct's
    // members, would still compile and mix up sender and subject.
    return {json.string(QStringLiteral("from")), json.string(QStringLiteral("subject"))};
}

QJsonObject conversationToJson(const LabelSuggestionInput::Conversation &c)
{
    // Shared by the conversations and by the examples of each described label, which keeps both in
    // one wire shape; conversationFromJson is its counterpart for reading.
    return {{QStringLiteral("from"), c.from}, {QStringLiteral("subject"), c.subject}};
}

} // namespace

// NoulQuestion

NoulQuestion NoulQuestion::fromJson(const JsonReader &json)
{
    NoulQuestion q;
    q.type = json.string(QStringLiteral("type"));
    // The label sits one level deeper than the question: instructions.label.name, but
    // instructions.question.
    const JsonReader instructions = json.objectAt(QStringLiteral("instructions"));
    q.instructions.label = labelFromJson(instructions.objectAt(QStringLiteral("label")));
    q.instructions.question = instructions.string(QStringLiteral("question"));
    return q;
}

QJsonObject NoulQuestion::toJson() const
{
    // The label is a named object because putOptional changes it in place, which has to happen
    // before it is copied into the result below.
    QJsonObject label{{QStringLiteral("name"), instructions.label.name}};
    CloudJson::putOptional(label, QStringLiteral("description"), instructions.label.description);
    return {{QStringLiteral("type"), type},
            {QStringLiteral("instructions"),
             QJsonObject{{QStringLiteral("label"), label}, {QStringLiteral("question"), instructions.question}}}};
}

// SystemOneRequest

SystemOneRequest SystemOneRequest::fromJson(const JsonReader &json)
{
    SystemOneRequest r;
    r.model = json.string(QStringLiteral("model"));
    // The e-mail is nested under "state", so both levels are entered here and written again in
    // toJson.
    const JsonReader email = json.objectAt(QStringLiteral("state")).objectAt(QStringLiteral("email"));
    // Four strings matched by position: the order must stay from, to, subject, body as the struct
    // has it.
    r.state.email = {email.string(QStringLiteral("from")), email.string(QStringLiteral("to")),
                     email.string(QStringLiteral("subject")), email.string(QStringLiteral("body"))};
    r.questions = decodeMap<NoulQuestion>(json, QStringLiteral("questions"), &NoulQuestion::fromJson);
    return r;
}

QJsonObject SystemOneRequest::toJson() const
{
    const QJsonObject email{{QStringLiteral("from"), state.email.from},
                            {QStringLiteral("to"), state.email.to},
                            {QStringLiteral("subject"), state.email.subject},
                            {QStringLiteral("body"), state.email.body}};
    QJsonObject q;
    // Each map key becomes a member name unchanged, the reverse of decodeMap; with no questions an
    // empty object is written.
    for (auto it = questions.constBegin(); it != questions.constEnd(); ++it)
        q.insert(it.key(), it.value().toJson());
    return {{QStringLiteral("model"), model},
            {QStringLiteral("state"), QJsonObject{{QStringLiteral("email"), email}}},
            {QStringLiteral("questions"), q}};
}

// SystemOneResponse

SystemOneResponse SystemOneResponse::fromJson(const JsonReader &json)
{
    return {json.string(QStringLiteral("model")), decodeMap<Answer>(json, QStringLiteral("answers"), &answerFromJson)};
}

SystemOneResponse SystemOneResponse::decode(const QByteArray &bytes)
{
    return CloudJson::decode<SystemOneResponse>(bytes, "SystemOneResponse");
}

QJsonObject SystemOneResponse::toJson() const
{
    QJsonObject a;
    for (auto it = answers.constBegin(); it != answers.constEnd(); ++it) {
        // Each answer is finished, its optional number included, before it is inserted, since the
        // insert stores the value as it stands then.
        QJsonObject answer{{QStringLiteral("type"), it->type}};
        CloudJson::putOptional(answer, QStringLiteral("noul"), it->noul);
        a.insert(it.key(), answer);
    }
    return {{QStringLiteral("model"), model}, {QStringLiteral("answers"), a}};
}

// LabelSuggestionInput

LabelSuggestionInput LabelSuggestionInput::fromJson(const JsonReader &json)
{
    LabelSuggestionInput in;
    in.conversations = json.list<Conversation>(QStringLiteral("conversations"), &conversationFromJson);
    in.labels = json.stringList(QStringLiteral("labels"));
    // Each entry carries its own list of examples, so a second list is read inside the element
    // reader.
    in.describe = json.list<Existing>(QStringLiteral("describe"), [](const JsonReader &e) {
        return Existing{e.string(QStringLiteral("name")),
                        e.list<Conversation>(QStringLiteral("examples"), &conversationFromJson)};
    });
    in.request = json.optionalString(QStringLiteral("request"));
    return in;
}

QJsonObject LabelSuggestionInput::toJson() const
{
    QJsonArray convs;
    for (const Conversation &c : conversations)
        convs.append(conversationToJson(c));
    QJsonArray desc;
    for (const Existing &e : describe) {
        // A fresh array for each label keeps one label's examples out of the next: two labels with
        // two and one examples give arrays of two and one.
        QJsonArray examples;
        for (const Conversation &c : e.examples)
            examples.append(conversationToJson(c));
        desc.append(QJsonObject{{QStringLiteral("name"), e.name}, {QStringLiteral("examples"), examples}});
    }
    QJsonObject o{{QStringLiteral("conversations"), convs},
                  {QStringLiteral("labels"), QJsonArray::fromStringList(labels)},
                  {QStringLiteral("describe"), desc}};
    CloudJson::putOptional(o, QStringLiteral("request"), request);
    return o;
}

// SmartLabelSuggestion, LabelSuggestionResponse

SmartLabelSuggestion SmartLabelSuggestion::fromJson(const JsonReader &json)
{
    return {json.string(QStringLiteral("name")), json.string(QStringLiteral("description"))};
}

QJsonObject SmartLabelSuggestion::toJson() const
{
    return {{QStringLiteral("name"), name}, {QStringLiteral("description"), description}};
}

LabelSuggestionResponse LabelSuggestionResponse::fromJson(const JsonReader &json)
{
    // SmartLabelSuggestion::fromJson already has the form of an element reader, so it is passed as
    // it is.
    return {json.list<SmartLabelSuggestion>(QStringLiteral("suggestions"), &SmartLabelSuggestion::fromJson)};
}

LabelSuggestionResponse LabelSuggestionResponse::decode(const QByteArray &bytes)
{
    return CloudJson::decode<LabelSuggestionResponse>(bytes, "LabelSuggestionResponse");
}

QJsonObject LabelSuggestionResponse::toJson() const
{
    return {{QStringLiteral("suggestions"), toArray(suggestions)}};
}

// AutoDraftReplyInput

AutoDraftReplyInput AutoDraftReplyInput::fromJson(const JsonReader &json)
{
    AutoDraftReplyInput in;
    const JsonReader me = json.objectAt(QStringLiteral("me"));
    // Name and e-mail address are both strings placed by position, so their order here matters.
    in.me = {me.string(QStringLiteral("name")), me.string(QStringLiteral("email"))};
    in.about = json.optionalString(QStringLiteral("about"));
    in.thread = json.list<Message>(QStringLiteral("thread"), [](const JsonReader &m) {
        return Message{m.string(QStringLiteral("from")), m.string(QStringLiteral("date")), m.string(QStringLiteral("body"))};
    });
    in.examples = json.stringList(QStringLiteral("examples"));
    return in;
}

QJsonObject AutoDraftReplyInput::toJson() const
{
    QJsonArray messages;
    // Messages are written in the order the thread holds them; nothing here sorts them by date,
    // which is passed on as plain text.
    for (const Message &m : thread) {
        messages.append(QJsonObject{
            {QStringLiteral("from"), m.from}, {QStringLiteral("date"), m.date}, {QStringLiteral("body"), m.body}});
    }
    QJsonObject o{{QStringLiteral("me"), QJsonObject{{QStringLiteral("name"), me.name}, {QStringLiteral("email"), me.email}}},
                  {QStringLiteral("thread"), messages},
                  {QStringLiteral("examples"), QJsonArray::fromStringList(examples)}};
    // Adding this key last does not affect the encoded text, because QJsonObject keeps its keys
    // sorted.
    CloudJson::putOptional(o, QStringLiteral("about"), about);
    return o;
}
