/*
 * Computes the replies of three assistant services from the request body alone: a classifier, a
 * label suggester and a reply writer. Nothing is stored between calls, so equal requests get equal
 * answers. Fields are read through JsonReader, and a decode error raised on the way is turned into
 * a 400 by FakeCloud::dispatch. Several reads drop their result because they serve only to check
 * the request.
 */
#include "FakeAssistants.h"

#include "runtime/StrictJson.h"

#include <QJsonArray>
#include <QMap>
#include <QRegularExpression>
#include <QSet>

namespace {

// Lower-case words of three letters or more.
QSet<QString> words(const QString &text)
{
    // Splits at anything that is neither a letter nor a digit in Unicode terms, so accented words
    // stay whole. "Re: my tax bill" gives "tax" and "bill"; the two-letter words fall to the
    // length test below.
    static const QRegularExpression split(QStringLiteral("[^\\p{L}\\p{N}]+"));
    QSet<QString> out;
    for (const QString &word : text.toLower().split(split, Qt::SkipEmptyParts)) {
        if (word.size() >= 3)
            out.insert(word);
    }
    return out;
}

// One word of the name is enough for 0.95. Otherwise the description counts by share: three of
// four words found give 0.6 x 3 / 4 = 0.45, and even a full match stays at 0.6, below any match by
// name.
double labelProbability(const QSet<QString> &mail, const QString &name, const QString &description)
{
    for (const QString &word : words(name)) {
        if (mail.contains(word))
            return 0.95;
    }
    const QSet<QString> described = words(description);
    // Without usable words there is no share to compute, and the division below would be by zero.
    if (described.isEmpty())
        return 0.0;
    qsizetype found = 0;
    for (const QString &word : described)
        found += mail.contains(word) ? 1 : 0;
    return 0.6 * double(found) / double(described.size());
}

} // namespace

ModelReply classifierAnswer(const QJsonObject &body)
{
    const JsonReader request(body);
    const QString model = request.string(QStringLiteral("model"));
    const JsonReader email = request.objectAt(QStringLiteral("state")).objectAt(QStringLiteral("email"));
    const QString subject = email.string(QStringLiteral("subject"));
    const QString text = email.string(QStringLiteral("body"));
    // Sender and recipient do not influence the answer; they are read so that a request lacking
    // them is refused.
    email.string(QStringLiteral("from"));
    email.string(QStringLiteral("to"));
    const JsonReader questions = request.objectAt(QStringLiteral("questions"));
    if (questions.keys().isEmpty())
        return ModelReply::error(422, QStringLiteral("invalid_request"), QStringLiteral("No questions."));
    // The space keeps the last word of the subject from running into the first word of the body.
    const QSet<QString> mail = words(subject + QLatin1Char(' ') + text);
    QJsonObject answers;
    for (const QString &key : questions.keys()) {
        const JsonReader question = questions.objectAt(key);
        // One question of another type refuses the whole request, including answers already worked
        // out.
        if (question.string(QStringLiteral("type")) != QLatin1String("noul"))
            return ModelReply::error(400, QStringLiteral("invalid_request"), QStringLiteral("Unknown question type."));
        const JsonReader instructions = question.objectAt(QStringLiteral("instructions"));
        instructions.string(QStringLiteral("question"));
        // Read for the needs-reply question as well, so that question must carry a label with a
        // name too.
        const JsonReader label = instructions.objectAt(QStringLiteral("label"));
        const QString name = label.string(QStringLiteral("name"));
        const QString description = label.optionalString(QStringLiteral("description")).value_or(QString());
        // Looks for the question mark in the body only; one in the subject does not count.
        const double p = key == QLatin1String("needs_reply") ? (text.contains(u'?') ? 0.9 : 0.1)
                                                             : labelProbability(mail, name, description);
        answers.insert(key, QJsonObject{{QStringLiteral("type"), QStringLiteral("noul")}, {QStringLiteral("noul"), p}});
    }
    return ModelReply::ok(QJsonObject{{QStringLiteral("model"), model}, {QStringLiteral("answers"), answers}});
}

ModelReply labelSuggestions(const QJsonObject &body)
{
    const JsonReader request(body);
    const QJsonArray conversations = request.array(QStringLiteral("conversations"));
    request.stringList(QStringLiteral("labels"));
    const QJsonArray describe = request.array(QStringLiteral("describe"));
    QJsonArray suggestions;
    auto suggest = [&suggestions](const QString &name, const QString &description) {
        suggestions.append(
            QJsonObject{{QStringLiteral("name"), name}, {QStringLiteral("description"), description}});
    };
    // A wish is answered alone and at once, before the entries of the other lists are looked at.
    // The name is its first two words with a capital: "trip to rome" gives "Trip to" and the
    // description "Mail about trip to rome".
    if (const auto wish = request.optionalString(QStringLiteral("request"))) {
        const QString name = wish->section(u' ', 0, 1);
        suggest(name.left(1).toUpper() + name.mid(1), QStringLiteral("Mail about ") + *wish);
        return ModelReply::ok(QJsonObject{{QStringLiteral("suggestions"), suggestions}});
    }
    for (qsizetype i = 0; i < describe.size(); ++i) {
        const JsonReader label(describe.at(i), QStringLiteral("describe[%1]").arg(i));
        const QJsonArray examples = label.array(QStringLiteral("examples"));
        // Only the first example is quoted; a label without examples gets empty quotation marks.
        const QString first = examples.isEmpty()
                                  ? QString()
                                  : JsonReader(examples.at(0), QStringLiteral("examples[0]")).string(QStringLiteral("subject"));
        suggest(label.string(QStringLiteral("name")), QStringLiteral("Conversations like \"") + first + u'"');
    }
    // A QMap iterates in key order, and the comparison below is strict, so of two senders with
    // equal counts the one that sorts first wins whatever the order of the conversations.
    QMap<QString, int> senders;
    for (qsizetype i = 0; i < conversations.size(); ++i) {
        const JsonReader c(conversations.at(i), QStringLiteral("conversations[%1]").arg(i));
        c.string(QStringLiteral("subject"));
        const QString from = c.string(QStringLiteral("from"));
        if (!from.isEmpty())
            ++senders[from];
    }
    QString top;
    for (auto it = senders.cbegin(); it != senders.cend(); ++it) {
        if (top.isEmpty() || it.value() > senders.value(top))
            top = it.key();
    }
    // Comes after the descriptions of any labels above and is left out when no conversation names
    // a sender. The name is the part before "<", while the description keeps the whole sender.
    if (!top.isEmpty())
        suggest(QStringLiteral("From ") + top.section(u'<', 0, 0).trimmed(), QStringLiteral("Mail from ") + top);
    return ModelReply::ok(QJsonObject{{QStringLiteral("suggestions"), suggestions}});
}

ModelReply draftedReply(const QJsonObject &body)
{
    const JsonReader request(body);
    const JsonReader me = request.objectAt(QStringLiteral("me"));
    const QString myName = me.string(QStringLiteral("name"));
    me.string(QStringLiteral("email"));
    request.stringList(QStringLiteral("examples"));
    const QJsonArray thread = request.array(QStringLiteral("thread"));
    if (thread.isEmpty())
        return ModelReply::error(422, QStringLiteral("invalid_request"), QStringLiteral("No message to answer."));
    QString from;
    QString line;
    // Each pass overwrites both values, so the last entry of the thread supplies them, yet every
    // entry is checked for its fields.
    for (qsizetype i = 0; i < thread.size(); ++i) {
        const JsonReader m(thread.at(i), QStringLiteral("thread[%1]").arg(i));
        m.string(QStringLiteral("date"));
        from = m.string(QStringLiteral("from"));
        line = m.string(QStringLiteral("body")).section(u'\n', 0, 0).trimmed();
    }
    // Takes the first word of the display name: "Support Team <...>" gives "Support". A sender
    // that begins with "<" gives nothing, and the reply opens with "Hi there".
    const QString greeting = from.section(u'<', 0, 0).trimmed().section(u' ', 0, 0);
    QString reply = QStringLiteral("Hi ") + (greeting.isEmpty() ? QStringLiteral("there") : greeting) +
                    QStringLiteral(",\n\nThanks for your message (\"") + line +
                    QStringLiteral("\"). I will get back to you soon.");
    if (!myName.isEmpty())
        reply += QStringLiteral("\n\n") + myName;
    return ModelReply::ok(QJsonObject{{QStringLiteral("reply"), reply}});
}
