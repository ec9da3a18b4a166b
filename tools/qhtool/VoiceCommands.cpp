// qhtool voice-detect: the turn detector over a recorded file, window by
// window as the microphone would feed it, with the time of each event.

#include "QhTool.h"
#include "WavFile.h"

#include "voice/SmartTurn.h"
#include "voice/TurnAnalysis.h"
#include "voice/TurnDetector.h"
#include "voice/VoiceActivity.h"
#include "voice/VoiceError.h"

namespace {

// Takes a count of samples at 16 kHz, so 8000 gives "0.500 s". The three decimals resolve one
// millisecond, which is 16 samples.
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
                     const std::vector<int16_t> samples = WavFile::read16k(args.first());
                     std::unique_ptr<SmartTurn> smartTurn = TurnDetector::loadEndOfTurnModel();
                     // A null model does not end the command: the null pointer is handed on to
                     // TurnAnalysis below, and the run continues with this notice printed first.
                     if (!smartTurn)
                         QhTool::out() << "no end-of-turn model: turns end after 3.0 s of silence\n";
                     // Counts the samples handed over so far. The callback holds it by reference,
                     // so it is declared before analysis and outlives it.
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
                     // Only full windows are fed. A tail shorter than a window is dropped, and a
                     // file shorter than one window prints no events. Adding on the left matters,
                     // since samples.size() - window would wrap round for such a file.
                     for (; position + window <= samples.size();) {
                         const std::span<const int16_t> chunk(samples.data() + position, window);
                         // Moves on before add(), so that an event raised during the call is
                         // printed with the time at the end of its window; the first window's
                         // events read as one window in, not as zero. The chunk has already been
                         // taken from the old position.
                         position += window;
                         analysis.add(chunk);
                     }
                     QhTool::out().flush();
                     return 0;
                 }});
