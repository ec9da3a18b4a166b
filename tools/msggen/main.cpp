/*
 * Turns a seed and a message count into JSON lines on a file or on standard output. The numbers
 * are checked and the output is opened before anything is generated, then either the labels or the
 * messages are written. Pool threads render whole segments into memory, each with a generator of
 * its own, and only the main thread touches the output. A malformed number ends the program with
 * status 2, an output error it detects with status 1.
 */
#include "MessageGenerator.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentMap>

#include <cstdio>

// Writes a generated mailbox as JSON lines: one Gmail message per line.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Writes deterministic Gmail-format messages, one JSON object per line."));
    parser.addHelpOption();
    QCommandLineOption seedOption(QStringLiteral("seed"), QStringLiteral("Seed of the mailbox."), QStringLiteral("S"),
                                  QStringLiteral("1"));
    QCommandLineOption countOption(QStringLiteral("messages"), QStringLiteral("Number of messages."),
                                   QStringLiteral("N"), QStringLiteral("100"));
    QCommandLineOption outOption(QStringLiteral("out"), QStringLiteral("Output file (standard output when absent)."),
                                 QStringLiteral("FILE"));
    QCommandLineOption labelsOption(QStringLiteral("labels"), QStringLiteral("Write the label list instead."));
    QCommandLineOption longOption(QStringLiteral("long"),
                                  QStringLiteral("Letters of 6-7 KB of plain text, a tenth with attachments."));
    parser.addOptions({seedOption, countOption, outOption, labelsOption, longOption});
    // Prints and exits by itself on --help or an unknown option, so the code below runs only with
    // a parsed command line.
    parser.process(app);

    bool ok = false;
    const quint64 seed = parser.value(seedOption).toULongLong(&ok);
    if (!ok) {
        std::fprintf(stderr, "msggen: --seed takes a non-negative integer\n");
        return 2;
    }
    const qint64 count = parser.value(countOption).toLongLong(&ok);
    // Zero passes: the segment loop then never runs and the output stays empty.
    if (!ok || count < 0) {
        std::fprintf(stderr, "msggen: --messages takes a non-negative integer\n");
        return 2;
    }

    QFile out;
    if (parser.isSet(outOption)) {
        out.setFileName(parser.value(outOption));
        // Truncate empties an existing file here, before any message is made.
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            std::fprintf(stderr, "msggen: cannot write %s: %s\n", qPrintable(out.fileName()),
                         qPrintable(out.errorString()));
            return 1;
        }
    } else if (!out.open(stdout, QIODevice::WriteOnly)) {
        return 1;
    }

    const MessageGenerator::Text text =
        parser.isSet(longOption) ? MessageGenerator::Text::long6k : MessageGenerator::Text::standard;
    MessageGenerator generator(seed, count, text);
    if (parser.isSet(labelsOption)) {
        for (const auto &label : generator.labels())
            out.write(QJsonDocument(label.toObject()).toJson(QJsonDocument::Compact) + '\n');
        return 0;
    }
    // Segments are independent: a few are written side by side on the pool's
    // threads, then appended in order, so the output is the same as a
    // sequential run and memory stays bounded.
    const qint64 group = std::max(1, QThreadPool::globalInstance()->maxThreadCount()) * 2;
    // With 4 threads, group is 8 and a round covers 8 * 2048 = 16384 messages. A count of 20000
    // takes a second round with starts 16384 and 18432, the last one cut to 1568 messages.
    for (qint64 first = 0; first < count; first += group * MessageGenerator::kSegment) {
        QList<qint64> starts;
        for (qint64 s = first; s < std::min(count, first + group * MessageGenerator::kSegment); s += MessageGenerator::kSegment)
            starts << s;
        // Blocks until the whole round is done and returns the chunks in the order of starts,
        // whichever thread finishes first.
        const QList<QByteArray> chunks = QtConcurrent::blockingMapped(starts, [seed, count, text](qint64 start) {
            // Takes the full count, not the segment's length, because the messages depend on seed
            // and count together.
            MessageGenerator segment(seed, count, text);
            segment.skipTo(start);
            const qint64 end = std::min(count, start + MessageGenerator::kSegment);
            QByteArray lines;
            // end is an index in the whole mailbox, so this relies on produced() standing at start
            // after skipTo().
            while (segment.produced() < end) {
                lines += QJsonDocument(segment.next()).toJson(QJsonDocument::Compact);
                lines += '\n';
            }
            return lines;
        });
        for (const QByteArray &chunk : chunks) {
            // Catches both a short write and the -1 of an error.
            if (out.write(chunk) != chunk.size()) {
                std::fprintf(stderr, "msggen: write failed: %s\n", qPrintable(out.errorString()));
                return 1;
            }
        }
    }
    // QFile buffers writes, so a full disk may show up only here.
    if (!out.flush()) {
        std::fprintf(stderr, "msggen: write failed: %s\n", qPrintable(out.errorString()));
        return 1;
    }
    return 0;
}
