#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <algorithm>

// The bookkeeping of the agent's spoken answer: the streamed text cut into
// sentences, and one record per sentence sent to speech with its audio and
// how much of it has been heard.
namespace VoiceSpeech {

// Seconds of speech a character is taken to last until its audio is known.
inline constexpr double secondsPerCharacter = 1.0 / 15.0;
// Bytes of one speech frame (32-bit float, 24 kHz mono).
inline constexpr int bytesPerFrame = 4;
inline constexpr double speechRate = 24000.0;

// User-perceived characters (grapheme clusters) of `text`.
int characterCount(const QString &text);
// `text` without any "*", "#" or backtick: what the model's markup leaves.
QString withoutMarkup(QString text);

// Streamed text not yet ended by a sentence end.
struct Sentences {
    QString buffer;
    // Appends `chunk` and returns the sentences it completed, in order. A
    // sentence ends after ".", "!" or "?" (closing quotes and brackets go
    // with it) once whitespace follows, or at a line break.
    QStringList add(const QString &chunk);
};

struct Segment {
    QString context;
    QString text;
    double estimate = 0;
    QList<QPair<QString, double>> words;
    double received = 0;
    double played = 0;
    bool done = false;
    QList<QByteArray> held;
    // Taken over from the pass before: it keeps its place in the order and
    // the pacing but is not part of this pass's heard text.
    bool earlier = false;

    // Seconds it is expected to last.
    double length() const { return done ? received : std::max(estimate, received); }
};

// One pass of a reply.
struct Speech {
    QList<Segment> segments;
    QStringList pending;
    bool written = false;
    bool recorded = false;

    // Seconds queued and not yet played.
    double ahead() const;
    double played() const;
    int sentCharacters() const;
    QString heard() const;
    Segment *segment(const QString &context);

    // The next pass's bookkeeping: segments of this one that still wait for
    // audio, hold audio or are still playing go first, so that what the
    // model said before its tool calls keeps its order and is still paced.
    Speech next() const;
};

} // namespace VoiceSpeech
