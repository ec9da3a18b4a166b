/*
 * Speaks transcripts with espeak-ng and streams the result over a WebSocket as JSON messages. A
 * request is checked, synthesised in full, cut into encoded chunks and handed to sendChunks(),
 * which sends one chunk and schedules itself for the next until the word times and the closing
 * message are out. Synthesis blocks the server thread, whereas the sending gives way to other
 * requests between chunks. Cancelling only records the context id, which the sending steps look
 * up. The espeak-ng state is shared by the whole process and guarded by its own lock, apart from
 * the server's mutex_.
 */
#include "FakeTextToSpeech.h"

#include "FakeHttpServer.h"

#include <espeak-ng/speak_lib.h>

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QPointer>
#include <QTimer>
#include <QUrlQuery>
#include <QWebSocket>
#include <QtEndian>

#include <cmath>

namespace {

// espeak-ng keeps global state: one synthesis at a time in the process.
QMutex espeakLock;
// 0 until the first synthesis tries to initialise espeak-ng, then its sample rate, or -1 after a
// failure. Guarded by espeakLock.
int espeakRate = 0;

struct Capture {
    std::vector<short> samples;
    QList<QPair<int, int>> wordStarts; // text position (1-based characters), milliseconds
};

// Called by espeak-ng with each block of audio during espeak_Synth(); the Capture passed there
// comes back in the events' user_data. Returning 0 lets the synthesis go on, and 1 would abort it.
int collect(short *wav, int count, espeak_EVENT *events)
{
    auto *capture = static_cast<Capture *>(events->user_data);
    // The library passes a null wav to signal the end of the synthesis, though the event list is
    // still there to be read.
    if (wav && count > 0)
        capture->samples.insert(capture->samples.end(), wav, wav + count);
    for (espeak_EVENT *e = events; e->type != espeakEVENT_LIST_TERMINATED; ++e)
        if (e->type == espeakEVENT_WORD)
            capture->wordStarts.append({e->text_position, e->audio_position});
    return 0;
}

QByteArray message(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QByteArray errorFor(const QString &context, const QString &text)
{
    return message(QJsonObject{{QStringLiteral("type"), QStringLiteral("error")}, {QStringLiteral("context_id"), context},
                               {QStringLiteral("error"), text}, {QStringLiteral("done"), true}, {QStringLiteral("status_code"), 400}});
}

} // namespace

std::vector<float> FakeTextToSpeech::synthesize(const QString &text, int rate, QList<QPair<QString, double>> *words)
{
    // Held to the end of the function, so calls from different threads or server instances queue
    // up here.
    QMutexLocker lock(&espeakLock);
    if (espeakRate == 0) {
        espeakRate = espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 0, nullptr, 0);
        if (espeakRate <= 0) {
            // Remembered as -1 so that later calls return empty at once instead of initialising
            // again.
            espeakRate = -1;
        } else {
            espeak_SetSynthCallback(collect);
            espeak_SetVoiceByName("en");
        }
    }
    if (espeakRate <= 0)
        return {};
    Capture capture;
    const QByteArray utf8 = text.toUtf8();
    // The size includes the terminating zero. In synchronous mode the call returns only after the
    // callback has had all the audio, which is why a Capture on the stack will do.
    espeak_Synth(utf8.constData(), size_t(utf8.size() + 1), 0, POS_CHARACTER, 0, espeakCHARS_UTF8, nullptr, &capture);
    // Linear resampling from the synthesiser's rate.
    const double step = double(espeakRate) / rate;
    // Output runs from the first input sample up to the last: at 22050 Hz in and 44100 Hz out the
    // step is 0.5, so 5 samples become 4 / 0.5 + 1 = 9. The empty case is split off because size()
    // - 1 would wrap around.
    const size_t count = capture.samples.empty() ? 0 : size_t(double(capture.samples.size() - 1) / step) + 1;
    std::vector<float> out(count);
    for (size_t i = 0; i < count; ++i) {
        const double at = double(i) * step;
        const size_t j = size_t(at);
        const double frac = at - double(j);
        const double a = capture.samples[j];
        // The last sample has no right-hand neighbour and is interpolated with itself.
        const double b = j + 1 < capture.samples.size() ? capture.samples[j + 1] : a;
        out[i] = float((a + (b - a) * frac) / 32768.0);
    }
    if (words) {
        const QStringList pieces = text.split(u' ', Qt::SkipEmptyParts);
        // Words and start times are paired by order alone, not by text position, and the shorter
        // list ends the pairing: three pieces with two word events give two entries.
        for (qsizetype i = 0; i < capture.wordStarts.size() && i < pieces.size(); ++i)
            words->append({pieces[i], capture.wordStarts[i].second / 1000.0});
    }
    return out;
}

FakeTextToSpeech::FakeTextToSpeech() : FakeTextToSpeech(Options()) {}

FakeTextToSpeech::FakeTextToSpeech(Options options) : FakeSpeechServer("/tts/websocket"), options_(std::move(options)) {}

FakeTextToSpeech::~FakeTextToSpeech()
{
    shutdown();
}

double FakeTextToSpeech::lastSynthesisSeconds()
{
    QMutexLocker lock(&mutex_);
    return lastSynthesis_;
}

std::optional<int> FakeTextToSpeech::refusal(const HttpRequest &request)
{
    const QUrlQuery query(QString::fromUtf8(request.query));
    // Compared after percent-decoding, so a token with reserved characters matches when the client
    // has escaped them.
    if (query.queryItemValue(QStringLiteral("access_token"), QUrl::FullyDecoded) != options_.token)
        return 401;
    return std::nullopt;
}

void FakeTextToSpeech::binaryFrom(QWebSocket *, const QByteArray &) {}

void FakeTextToSpeech::textFrom(QWebSocket *socket, const QByteArray &text)
{
    const QJsonObject request = QJsonDocument::fromJson(text).object();
    const QString context = request.value(QLatin1String("context_id")).toString();
    if (request.value(QLatin1String("cancel")).toBool()) {
        // Nothing is answered; a reply in progress ends when its next sendChunks() step finds the
        // id here.
        cancelled_.insert(context);
        return;
    }
    const QJsonObject format = request.value(QLatin1String("output_format")).toObject();
    const QString encoding = format.value(QLatin1String("encoding")).toString();
    const int rate = format.value(QLatin1String("sample_rate")).toInt();
    const QString transcript = request.value(QLatin1String("transcript")).toString();
    if (transcript.trimmed().isEmpty()) {
        socket->sendTextMessage(QString::fromUtf8(errorFor(context, QStringLiteral("The transcript is empty."))));
        return;
    }
    // The rate is checked before synthesize() divides by it; a missing sample_rate reads as 0 and
    // is refused here.
    if (format.value(QLatin1String("container")).toString() != QLatin1String("raw")
        || (encoding != QLatin1String("pcm_f32le") && encoding != QLatin1String("pcm_s16le")) || rate < 8000 || rate > 48000) {
        socket->sendTextMessage(QString::fromUtf8(errorFor(context, QStringLiteral("Unsupported output format."))));
        return;
    }
    // Lets a cancelled id be used again; otherwise the first sendChunks() call for this request
    // would stop at once.
    cancelled_.remove(context);
    QElapsedTimer timer;
    timer.start();
    QList<QPair<QString, double>> words;
    const std::vector<float> samples = synthesize(transcript, rate, &words);
    {
        // The time measured includes any wait for espeakLock. The lock is needed because
        // lastSynthesisSeconds() reads the value from other threads.
        QMutexLocker lock(&mutex_);
        lastSynthesis_ = double(timer.nsecsElapsed()) / 1e9;
    }
    if (samples.empty()) {
        socket->sendTextMessage(QString::fromUtf8(errorFor(context, QStringLiteral("Synthesis failed."))));
        return;
    }
    QList<QByteArray> chunks;
    // The last chunk may be short: 5000 samples at 2400 per chunk give 2400, 2400 and 200. A
    // chunkSamples of 0 would never advance, so it must be positive.
    for (size_t at = 0; at < samples.size(); at += size_t(options_.chunkSamples)) {
        const size_t end = std::min(samples.size(), at + size_t(options_.chunkSamples));
        QByteArray bytes;
        for (size_t i = at; i < end; ++i) {
            if (encoding == QLatin1String("pcm_f32le")) {
                char raw[4];
                // Byte order is fixed here so that the stream is the same on any host.
                qToLittleEndian(samples[i], raw);
                bytes.append(raw, 4);
            } else {
                char raw[2];
                // Clamped before scaling so that a loud sample saturates instead of wrapping; 1.0
                // becomes 32767 and -1.0 becomes -32767.
                qToLittleEndian(qint16(std::lround(std::clamp(samples[i], -1.0f, 1.0f) * 32767.0f)), raw);
                bytes.append(raw, 2);
            }
        }
        chunks.append(bytes);
    }
    QJsonArray wordList, starts, ends;
    for (const auto &w : words) {
        wordList.append(w.first);
        starts.append(w.second);
        // Only start times are known, so each word's end repeats its start.
        ends.append(w.second);
    }
    // Built now but sent after the last chunk, so it travels through the sendChunks() calls as
    // ready-made text.
    const QByteArray stamps = message(QJsonObject{
        {QStringLiteral("type"), QStringLiteral("timestamps")}, {QStringLiteral("context_id"), context},
        {QStringLiteral("done"), false}, {QStringLiteral("status_code"), 206},
        {QStringLiteral("word_timestamps"),
         QJsonObject{{QStringLiteral("words"), wordList}, {QStringLiteral("start"), starts}, {QStringLiteral("end"), ends}}}});
    sendChunks(socket, context, chunks, stamps, 0);
}

// One chunk per turn of the event loop, so other contexts get their turns.
void FakeTextToSpeech::sendChunks(QWebSocket *socket, QString context, QList<QByteArray> chunks, QByteArray words,
                                  qsizetype at)
{
    // Tested at every step, the final one included, so a context cancelled in time gets neither
    // word times nor a "done".
    if (cancelled_.contains(context))
        return;
    if (at == chunks.size()) {
        socket->sendTextMessage(QString::fromUtf8(words));
        socket->sendTextMessage(QString::fromUtf8(message(QJsonObject{{QStringLiteral("type"), QStringLiteral("done")},
                                                                      {QStringLiteral("context_id"), context},
                                                                      {QStringLiteral("done"), true},
                                                                      {QStringLiteral("status_code"), 206}})));
        return;
    }
    socket->sendTextMessage(QString::fromUtf8(message(QJsonObject{
        {QStringLiteral("type"), QStringLiteral("chunk")}, {QStringLiteral("context_id"), context},
        {QStringLiteral("data"), QString::fromLatin1(chunks[at].toBase64())}, {QStringLiteral("done"), false},
        {QStringLiteral("status_code"), 206}})));
    QPointer<QWebSocket> guard(socket);
    // The socket is also the timer's context object: the lambda runs on its thread and is dropped
    // if the socket is destroyed. Everything is captured by value because this call will have
    // returned by then; Qt's implicit sharing keeps the copies of the chunk list cheap.
    QTimer::singleShot(options_.chunkIntervalMs, socket, [this, guard, context, chunks, words, at] {
        if (guard)
            sendChunks(guard, context, chunks, words, at + 1);
    });
}
