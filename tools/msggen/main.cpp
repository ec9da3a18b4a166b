#include "MessageGenerator.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>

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
    parser.addOptions({seedOption, countOption, outOption, labelsOption});
    parser.process(app);

    bool ok = false;
    const quint64 seed = parser.value(seedOption).toULongLong(&ok);
    if (!ok) {
        std::fprintf(stderr, "msggen: --seed takes a non-negative integer\n");
        return 2;
    }
    const qint64 count = parser.value(countOption).toLongLong(&ok);
    if (!ok || count < 0) {
        std::fprintf(stderr, "msggen: --messages takes a non-negative integer\n");
        return 2;
    }

    QFile out;
    if (parser.isSet(outOption)) {
        out.setFileName(parser.value(outOption));
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            std::fprintf(stderr, "msggen: cannot write %s: %s\n", qPrintable(out.fileName()),
                         qPrintable(out.errorString()));
            return 1;
        }
    } else if (!out.open(stdout, QIODevice::WriteOnly)) {
        return 1;
    }

    MessageGenerator generator(seed, count);
    if (parser.isSet(labelsOption)) {
        for (const auto &label : generator.labels())
            out.write(QJsonDocument(label.toObject()).toJson(QJsonDocument::Compact) + '\n');
        return 0;
    }
    QByteArray buffer;
    buffer.reserve(1 << 20);
    while (!generator.atEnd()) {
        buffer += QJsonDocument(generator.next()).toJson(QJsonDocument::Compact);
        buffer += '\n';
        if (buffer.size() > (1 << 20)) {
            if (out.write(buffer) != buffer.size()) {
                std::fprintf(stderr, "msggen: write failed: %s\n", qPrintable(out.errorString()));
                return 1;
            }
            buffer.clear();
        }
    }
    if (out.write(buffer) != buffer.size() || !out.flush()) {
        std::fprintf(stderr, "msggen: write failed: %s\n", qPrintable(out.errorString()));
        return 1;
    }
    return 0;
}
