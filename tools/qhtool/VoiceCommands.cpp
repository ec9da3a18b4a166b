// qhtool voice-detect: the turn detector over a recorded file, window by
// window as the microphone would feed it, with the time of each event.

#include "QhTool.h"

#include "voice/SmartTurn.h"
#include "voice/TurnAnalysis.h"
#include "voice/TurnDetector.h"
#include "voice/VoiceActivity.h"
#include "voice/VoiceError.h"

#include <QFile>
#include <QtEndian>

namespace {

// The samples of a 16 kHz mono 16-bit PCM WAV file; anything else is refused.
std::vector<int16_t> readWav(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw VoiceError(QStringLiteral("Cannot open %1: %2").arg(path, file.errorString()));
    const QByteArray bytes = file.readAll();
    const auto *p = reinterpret_cast<const uchar *>(bytes.constData());
    if (bytes.size() < 12 || bytes.left(4) != "RIFF" || bytes.mid(8, 4) != "WAVE")
        throw VoiceError(path + QStringLiteral(" is not a WAV file."));
    bool formatSeen = false;
    qsizetype at = 12;
    while (at + 8 <= bytes.size()) {
        const QByteArray id = bytes.mid(at, 4);
        const quint32 size = qFromLittleEndian<quint32>(p + at + 4);
        const qsizetype body = at + 8;
        if (size > quint32(bytes.size() - body))
            throw VoiceError(path + QStringLiteral(" is cut short."));
        if (id == "fmt ") {
            if (size < 16 || qFromLittleEndian<quint16>(p + body) != 1 || qFromLittleEndian<quint16>(p + body + 2) != 1 ||
                qFromLittleEndian<quint32>(p + body + 4) != 16000 || qFromLittleEndian<quint16>(p + body + 14) != 16)
                throw VoiceError(path + QStringLiteral(" is not 16 kHz mono 16-bit PCM."));
            formatSeen = true;
        } else if (id == "data") {
            if (!formatSeen)
                throw VoiceError(path + QStringLiteral(" has its data before its format."));
            std::vector<int16_t> samples(size / 2);
            for (size_t i = 0; i < samples.size(); ++i)
                samples[i] = qFromLittleEndian<qint16>(p + body + 2 * i);
            return samples;
        }
        at = body + size + (size & 1);
    }
    throw VoiceError(path + QStringLiteral(" holds no audio."));
}

QString seconds(size_t samples)
{
    return QString::number(double(samples) / 16000.0, 'f', 3) + QStringLiteral(" s");
}

} // namespace

QH_TOOL_COMMAND(voiceDetect,
                {"voice-detect", "FILE.wav",
                 "Run voice activity and end-of-turn detection over a 16 kHz mono WAV file and print when speech "
                 "starts and stops and when turns end.",
                 [](const QStringList &args) {
                     QhTool::expectArguments(args, 1);
                     const std::vector<int16_t> samples = readWav(args.first());
                     std::unique_ptr<SmartTurn> smartTurn = TurnDetector::loadEndOfTurnModel();
                     if (!smartTurn)
                         QhTool::out() << "no end-of-turn model: turns end after 3.0 s of silence\n";
                     size_t position = 0;
                     TurnAnalysis analysis(std::make_unique<VoiceActivity>(), std::move(smartTurn),
                                           [&position](const TurnEvent &event) {
                                               switch (event.kind) {
                                               case TurnEvent::Kind::speechStarted:
                                                   QhTool::out() << "speech started at " << seconds(position) << '\n';
                                                   break;
                                               case TurnEvent::Kind::speechStopped:
                                                   QhTool::out() << "speech stopped at " << seconds(position)
                                                                 << " (end-of-turn probability "
                                                                 << QString::number(event.probability, 'f', 3) << ")\n";
                                                   break;
                                               case TurnEvent::Kind::turnEnded:
                                                   QhTool::out() << "turn ended at " << seconds(position) << '\n';
                                                   break;
                                               }
                                           });
                     const size_t window = TurnAnalysis::window;
                     for (; position + window <= samples.size();) {
                         const std::span<const int16_t> chunk(samples.data() + position, window);
                         position += window;
                         analysis.add(chunk);
                     }
                     QhTool::out().flush();
                     return 0;
                 }});
