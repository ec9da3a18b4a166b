#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <array>
#include <deque>
#include <optional>

// A small, fast PRNG (xoshiro256**) seeded through splitmix64, so that a seed
// gives the same mailbox on every machine and every run.
class MsgRng {
public:
    explicit MsgRng(quint64 seed = 0);
    quint64 next();
    // Uniform in [0, n); n > 0.
    quint32 below(quint32 n);
    // Uniform in [lo, hi].
    qint64 between(qint64 lo, qint64 hi);
    // Uniform in [0, 1).
    double unit();
    bool chance(double p) { return unit() < p; }
    template<typename T, std::size_t N>
    const T &pick(const T (&items)[N])
    {
        return items[below(quint32(N))];
    }

private:
    std::array<quint64, 4> s_{};
};

// Pieces of the Gmail "full" message form shared by the generator and the
// backend stand-in, which builds messages of its own for drafts and sends.
namespace MimeJson {
QString base64Url(const QByteArray &bytes);
QByteArray fromBase64Url(const QString &text, bool *ok = nullptr);
QJsonObject header(const QString &name, const QString &value);
QString headerOf(const QJsonObject &payload, const QString &name);
// A leaf part that carries its content inline ("body"."data").
QJsonObject textPart(const QString &mimeType, const QByteArray &content, const QString &charset,
                     const QString &transferEncoding);
// A leaf part whose content is fetched separately ("body"."attachmentId").
QJsonObject attachmentPart(const QString &mimeType, const QString &filename, const QString &attachmentId,
                           qint64 size, const QString &disposition, const QString &contentId);
QJsonObject multipart(const QString &subtype, const QList<QJsonObject> &children, const QString &boundary);
// Fills "partId" through the tree ("" for the root, "0", "1", "0.1" ...).
void numberParts(QJsonObject &root);
// Gmail's snippet: the start of the text, white space collapsed, with the
// characters that HTML reserves written as character references.
QString snippet(const QString &text);
// "Tue, 3 Dec 2024 14:05:09 +0100".
QString rfc2822Date(qint64 msSinceEpoch, int offsetMinutes);
QString htmlEscape(const QString &text);
// Text encoded in a charset the generator writes ("utf-8", "us-ascii",
// "iso-8859-1", "windows-1252"); characters the charset lacks become "?".
QByteArray encode(const QString &text, const QString &charset);
// Rough size of the message as Gmail estimates it.
qint64 estimateSize(const QJsonObject &payload);
} // namespace MimeJson

// Deterministic generator of realistic Gmail messages in the relayed "full"
// form: threads whose replies quote earlier messages, plain and HTML bodies,
// inline images and attachments, several charsets, system and user labels,
// inbox categories, sent mail, drafts, spam and trash.
//
// It streams: messages come one at a time from next() and only the thread being
// written is held, so any count from a handful to millions runs in constant
// memory. The same seed and count always give the same messages.
class MessageGenerator {
public:
    // What the messages' text is like: the default short notes and letters
    // with HTML alternatives and quoted history, or letters of 6-7 KB of
    // plain text in varied English (a short quote of the message replied
    // to included), a tenth of them carrying attachments: the mail of a
    // heavy correspondent, whose import cost lies in the full-text index.
    enum class Text { standard, long6k };

    MessageGenerator(quint64 seed, qint64 count, Text text = Text::standard);

    qint64 count() const { return count_; }
    qint64 produced() const { return produced_; }
    bool atEnd() const { return produced_ >= count_; }
    // The next message; an empty object once atEnd().
    QJsonObject next();

    // The mailbox owner, the sender of SENT mail and drafts.
    QString accountName() const { return meName_; }
    QString accountAddress() const { return meEmail_; }
    // Every label the generated messages can carry, as Gmail lists them:
    // system labels, the inbox categories and the user labels with colours.
    QJsonArray labels() const;
    // Ids of the user labels, in list order.
    QStringList userLabelIds() const;
    // The time of the newest possible message (milliseconds since 1970).
    static qint64 endTimeMs();

    // A new incoming message for a mailbox that is already generated: a fresh
    // thread, or a reply to `replyTo` (a message in wire form) when given. It
    // carries `labelIds` exactly and the given time. Ids come from `serial`,
    // which callers count upwards from count(), so they never clash with the
    // generated ones.
    QJsonObject incoming(qint64 serial, qint64 internalDateMs, const QStringList &labelIds,
                         const QJsonObject &replyTo = {});

    // Messages come in segments of this many that do not depend on each
    // other: skipTo() a segment's first index and next() yields the same
    // messages as a run from the start would.
    static constexpr qint64 kSegment = 2048;
    void skipTo(qint64 index);

    // Convenience for small mailboxes and tests.
    static QList<QJsonObject> generate(quint64 seed, qint64 count);

    // The content behind an "attachmentId" that this generator wrote (images,
    // documents, text files), or nothing when the id is not one of its own.
    static std::optional<QByteArray> attachmentContent(const QString &attachmentId);

    struct Person {
        QString name;
        QString email;
        int offsetMinutes = 0;
    };

private:
    enum class Kind { Conversation, Newsletter, Notification, Forum, SentOnly, Draft, Spam };
    struct Composed {
        QString plain; // whole plain text, quote included
        QString html;  // whole HTML, quote included; empty when plain only
        QString ownText; // what the sender wrote, for the snippet and quoting
        QString ownHtml;
    };
    struct Previous {
        QString id;
        QString rfcId;
        QString references;
        QString subject;
        Person from;
        QString plain;
        QString html;
        qint64 timeMs = 0;
    };

    void generateThread();
    MsgRng segmentRng(qint64 segment) const;
    QJsonObject buildMessage(qint64 serial, qint64 timeMs, Kind kind, const Person &from, const QList<Person> &to,
                             const QList<Person> &cc, const QString &subject, const Previous *previous,
                             const QStringList &labels, const QString &threadId, int indexInThread,
                             QString *idOut, Previous *asPrevious);
    Composed composeBody(Kind kind, const Person &from, const QList<Person> &to, const Previous *previous,
                         bool wantHtml);
    Person randomPerson();
    Person companySender(Kind kind, QString *listId);
    QString randomSubject(Kind kind);
    QString sentence();
    QString paragraph(int sentences);
    // A sentence of common English words, the common ones more often (as
    // in real text), so that the index meets a vocabulary of hundreds of
    // words with a long tail.
    QString proseSentence();
    qint64 timeForIndex(qint64 index);
    QString messageIdFor(qint64 timeMs, qint64 serial) const;
    QString attachmentIdFor(int kind, int w, int h, qint64 size, qint64 serial, int index) const;

    MsgRng rng_;
    quint64 seed_;
    qint64 count_;
    Text text_;
    qint64 produced_ = 0;
    qint64 nextSerial_ = 0;
    qint64 spanMs_;
    QString meName_;
    QString meEmail_;
    int meOffset_ = 0;
    QList<Person> contacts_;
    QStringList userLabelIds_;
    std::deque<QJsonObject> pending_;
};
