/*
 * Cuts streamed reply text into sentences and keeps count of how much of the spoken audio has been
 * played. Each Segment records one piece of speech, and Speech sums over its segments to give the
 * time still ahead, the time played and the words heard. When a new pass begins, next() carries
 * the unfinished segments over marked as earlier: they still count for timing but not for the new
 * pass's text.
 */
#include "VoiceSpeech.h"

#include <QRegularExpression>
#include <QTextBoundaryFinder>

int VoiceSpeech::characterCount(const QString &text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    // toNextBoundary gives -1 past the end, so empty text counts 0. A letter with a combining
    // accent counts once.
    while (finder.toNextBoundary() > 0)
        ++count;
    return count;
}

QString VoiceSpeech::withoutMarkup(QString text)
{
    text.remove(u'*');
    text.remove(u'#');
    text.remove(u'`');
    return text;
}

QStringList VoiceSpeech::Sentences::add(const QString &chunk)
{
    // The white space after the mark is required, so "3.5" stays whole.
    static const QRegularExpression end(QStringLiteral(R"([.!?]+["')\]]*\s+|\n+)"),
                                        QRegularExpression::UseUnicodePropertiesOption);
    buffer += chunk;
    QStringList sentences;
    for (;;) {
        // The whole buffer is searched again, so a mark and its following space may come in
        // different chunks. "Hi. Yes" yields "Hi. " and leaves "Yes" in the buffer.
        const QRegularExpressionMatch match = end.match(buffer);
        if (!match.hasMatch())
            return sentences;
        const qsizetype cut = match.capturedEnd();
        sentences.append(buffer.left(cut));
        buffer.remove(0, cut);
    }
}

double VoiceSpeech::Speech::ahead() const
{
    double total = 0;
    for (const Segment &s : segments)
        total += std::max(0.0, s.length() - s.played);
    return total;
}

double VoiceSpeech::Speech::played() const
{
    double total = 0;
    for (const Segment &s : segments)
        total += s.played;
    return total;
}

int VoiceSpeech::Speech::sentCharacters() const
{
    int total = 0;
    for (const Segment &s : segments) {
        if (!s.earlier)
            total += characterCount(s.text);
    }
    return total;
}

QString VoiceSpeech::Speech::heard() const
{
    QStringList words;
    for (const Segment &s : segments) {
        if (s.earlier)
            continue;
        for (const auto &[word, start] : s.words) {
            // A word counts as heard once playback has passed its start, even if it was broken off
            // midway.
            if (start < s.played)
                words.append(word);
        }
    }
    return words.join(u' ');
}

VoiceSpeech::Segment *VoiceSpeech::Speech::segment(const QString &context)
{
    for (Segment &s : segments) {
        // The pointer goes into the list itself, so it must not be kept across a change to
        // `segments`.
        if (s.context == context)
            return &s;
    }
    return nullptr;
}

VoiceSpeech::Speech VoiceSpeech::Speech::next() const
{
    Speech next;
    for (const Segment &s : segments) {
        // The tolerance keeps rounding in the summed seconds from making a fully played segment
        // look unfinished.
        if (!s.done || !s.held.isEmpty() || s.played + 1e-6 < s.received) {
            Segment kept = s;
            kept.earlier = true;
            next.segments.append(kept);
        }
    }
    return next;
}
