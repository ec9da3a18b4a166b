#include "FakeCloud.h"
#include "FakeSpeechToText.h"
#include "FakeTextToSpeech.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>

// Serves a generated mailbox through the backend's REST interface and push
// socket on 127.0.0.1, for running the application without the real backend.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Local stand-in for the backend, on 127.0.0.1 only."));
    parser.addHelpOption();
    QCommandLineOption portOption(QStringLiteral("port"), QStringLiteral("Port to listen on (0: any free port)."),
                                  QStringLiteral("N"), QStringLiteral("8787"));
    QCommandLineOption seedOption(QStringLiteral("seed"), QStringLiteral("Seed of the generated mailbox."),
                                  QStringLiteral("S"), QStringLiteral("1"));
    QCommandLineOption messagesOption(QStringLiteral("messages"), QStringLiteral("Number of generated messages."),
                                      QStringLiteral("N"), QStringLiteral("2000"));
    QCommandLineOption tokenOption(QStringLiteral("token"), QStringLiteral("Session token to accept (random when absent)."),
                                   QStringLiteral("T"));
    QCommandLineOption controlOption(QStringLiteral("control-token"),
                                     QStringLiteral("Bearer token of the /_control/ interface (random when absent)."),
                                     QStringLiteral("T"));
    QCommandLineOption onboardedOption(QStringLiteral("onboarded"), QStringLiteral("Report the user as onboarded."));
    QCommandLineOption voiceScriptOption(
        QStringLiteral("voice-script"),
        QStringLiteral("JSON file of a scripted voice conversation: \"utterances\" the speech-to-text stand-in hears "
                       "(lists of words), \"turns\" the model answers (see FakeVoiceReply.h)."),
        QStringLiteral("FILE"));
    parser.addOptions(
        {portOption, seedOption, messagesOption, tokenOption, controlOption, onboardedOption, voiceScriptOption});
    // Ends the program itself for --help and for unknown options, so nothing below runs in those
    // cases.
    parser.process(app);

    bool okPort = false, okSeed = false, okCount = false;
    FakeCloud::Options options;
    // Read wider than a port is, so that 70000 reaches the range check; cast straight to quint16
    // it would turn into 4464.
    const uint port = parser.value(portOption).toUInt(&okPort);
    options.seed = parser.value(seedOption).toULongLong(&okSeed);
    options.messages = parser.value(messagesOption).toLongLong(&okCount);
    if (!okPort || port > 65535 || !okSeed || !okCount || options.messages < 0) {
        std::fprintf(stderr, "fakecloud: --port, --seed and --messages take non-negative integers\n");
        return 2;
    }
    options.port = quint16(port);
    options.token = parser.value(tokenOption);
    options.controlToken = parser.value(controlOption);
    options.autoFire = true;
    options.pushOnChange = true;

    // Started ahead of the constructor, so the time printed at the end covers creating the
    // mailbox, starting the servers and reading the script.
    QElapsedTimer started;
    started.start();
    FakeCloud cloud(options);
    if (parser.isSet(onboardedOption))
        cloud.setOnboarded(true);
    QString error;
    if (!cloud.start(&error)) {
        std::fprintf(stderr, "fakecloud: cannot listen on 127.0.0.1:%u: %s\n", port, qPrintable(error));
        return 1;
    }
    // The two speech services of voice conversations, whose credentials
    // "api/voice/session" hands out; the application reaches them through
    // its bundle information ("QuernholdSpeechToTextURL", "QuernholdTextToSpeechURL").
    FakeSpeechToText speechToText;
    FakeTextToSpeech textToSpeech;
    // The second start is skipped when the first fails, so the message printed belongs to the
    // service that failed.
    if (!speechToText.start(&error) || !textToSpeech.start(&error)) {
        std::fprintf(stderr, "fakecloud: cannot serve the speech stand-ins: %s\n", qPrintable(error));
        return 1;
    }
    if (parser.isSet(voiceScriptOption)) {
        QFile file(parser.value(voiceScriptOption));
        QJsonParseError parseError;
        // A file that cannot be opened gives a null document, so it shares the isObject() check
        // with malformed JSON and with a top-level array.
        const QJsonDocument script =
            file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll(), &parseError) : QJsonDocument();
        if (!script.isObject()) {
            std::fprintf(stderr, "fakecloud: --voice-script needs a readable JSON object\n");
            return 2;
        }
        QList<QStringList> utterances;
        // A missing or mistyped key converts to an empty array, so a script may give utterances or
        // turns alone. [["hello", "there"], ["stop"]] becomes two utterances, of two words and of
        // one.
        for (const QJsonValue &utterance : script.object().value(QStringLiteral("utterances")).toArray()) {
            QStringList words;
            for (const QJsonValue &word : utterance.toArray())
                words << word.toString();
            utterances << words;
        }
        speechToText.queueUtterances(utterances);
        cloud.setVoiceReplyTurns(script.object().value(QStringLiteral("turns")).toArray());
    }
    std::printf("fakecloud: serving %lld messages for %s\n", static_cast<long long>(options.messages),
                qPrintable(cloud.accountAddress()));
    std::printf("base URL: %s\n", qPrintable(cloud.baseUrl().toString()));
    std::printf("session token: %s\n", qPrintable(cloud.token()));
    std::printf("user id: %s\n", qPrintable(cloud.userId()));
    std::printf("control token: %s\n", qPrintable(cloud.controlToken()));
    std::printf("speech-to-text URL: %s\n", qPrintable(speechToText.url().toString()));
    std::printf("text-to-speech URL: %s\n", qPrintable(textToSpeech.url().toString()));
    std::printf("ready in %lld ms\n", static_cast<long long>(started.elapsed()));
    // Output to a pipe is buffered in blocks, and exec() does not return while serving; without
    // the flush a parent process waiting for these lines would not see them.
    std::fflush(stdout);
    return app.exec();
}
