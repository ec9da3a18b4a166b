// qhtool voice-say and voice-listen: the speech services' clients over a
// conversation's credentials from the backend, as the agent uses them.

#include "CloudOptions.h"
#include "QhTool.h"
#include "WavFile.h"

#include "account/AppConfig.h"
#include "cloud/CloudClient.h"
#include "runtime/Tasks.h"
#include "voice/CartesiaTTS.h"
#include "voice/SonioxSTT.h"
#include "voice/VoiceAudio.h"
#include "voice/VoiceEndpoints.h"
#include "voice/VoiceError.h"
#include "voice/VoiceSession.h"
#include "voice/qtaudio/QtAudioDevices.h"

#include <QElapsedTimer>
#include <QThread>
#include <QTimer>
#include <QUuid>

namespace {

// Takes "--out FILE" out of `args`; empty when not given.
QString takeOut(QStringList &args)
{
    // Only the first --out is taken; a second one stays in the list for the caller's option
    // parsing to deal with.
    const qsizetype at = args.indexOf(QStringLiteral("--out"));
    if (at < 0)
        return {};
    // For {"hello", "--out"}, at is 1 and at + 1 equals the size 2, so there is no file word to
    // read. Whatever word does follow is taken as the file, even one that looks like an option.
    if (at + 1 >= args.size())
        throw QhTool::UsageError{QStringLiteral("--out needs a file")};
    const QString file = args.at(at + 1);
    args.remove(at, 2);
    return file;
}

VoiceSession fetchSession(const CloudOptions &options, std::unique_ptr<CloudClient> &cloud)
{
    // The client is stored in the caller's pointer rather than in a local, so it lives on after
    // this function returns, for as long as the caller keeps it.
    cloud = std::make_unique<CloudClient>(options.base, std::make_shared<GivenSession>(options.token));
    return blockOn(VoiceSession::make(*cloud), 30000);
}

// Waits on the event loop until `done` holds.
void waitUntil(const std::function<bool()> &done)
{
    // There is no time limit: `done` has to become true through an event handled here or through
    // work on another thread. The short sleep keeps the loop from using a whole core, and a
    // condition that already holds returns without handling any events.
    while (!done()) {
        QCoreApplication::processEvents();
        QThread::msleep(5);
    }
}

} // namespace

QH_TOOL_COMMAND(voiceSay,
                {"voice-say", "--cloud URL --token TOKEN [--out FILE.wav] TEXT",
                 "Speak TEXT through the voice session and the text-to-speech service, to the default output or "
                 "into a WAV file.",
                 [](const QStringList &given) {
                     QStringList args = given;
                     // Works on a copy, because takeOut removes the two words. It has to run
                     // before parseCloudOptions, which is then left with the cloud options and the
                     // text.
                     const QString out = takeOut(args);
                     const CloudOptions options =
                         parseCloudOptions(args, 1, QStringLiteral("--cloud URL --token TOKEN [--out FILE.wav] TEXT"));
                     std::unique_ptr<CloudClient> cloud;
                     const VoiceSession session = fetchSession(options, cloud);
                     const VoiceEndpoints endpoints = VoiceEndpoints::fromBundle(BundleInfo::main());

                     std::unique_ptr<AudioDevices> devices;
                     // A non-owning view of the driven devices, whose ownership moves into `audio`
                     // below, so it must not be used once `audio` is gone. Null means the speech
                     // goes to the default output, and the code after the loop picks its ending by
                     // that.
                     DrivenAudioDevices *file = nullptr;
                     if (out.isEmpty()) {
                         devices = std::make_unique<QtAudioDevices>();
                     } else {
                         auto driven = std::make_unique<DrivenAudioDevices>(AudioDevices::Format{16000, 1});
                         file = driven.get();
                         devices = std::move(driven);
                     }
                     VoiceAudio audio(std::move(devices), nullptr);
                     audio.start();

                     CartesiaTTS tts(session.cartesiaToken, session.cartesiaVersion, session.cartesiaModel,
                                     session.cartesiaVoice, endpoints.textToSpeech);
                     const QString context = QUuid::createUuid().toString(QUuid::WithoutBraces);
                     tts.speak(options.arguments.first(), context, true);
                     qint64 frames = 0;
                     // Only a done event ends the loop normally. A stream that ends before it, or
                     // either kind of failure, throws, so a WAV file is written only for speech
                     // that arrived completely.
                     for (;;) {
                         const std::optional<CartesiaTTS::Event> event = blockOn(tts.events().next(), 60000);
                         if (!event)
                             throw VoiceError(QStringLiteral("The text-to-speech service ended the stream."));
                         if (event->kind == CartesiaTTS::Event::Kind::failed
                             || event->kind == CartesiaTTS::Event::Kind::contextFailed)
                             throw VoiceError(event->text);
                         if (event->kind == CartesiaTTS::Event::Kind::audio) {
                             audio.enqueue(event->samples);
                             // Counts mono float samples of four bytes each: a chunk of 4096 bytes
                             // adds 1024 frames. The sum sets the size of the buffer rendered for
                             // the WAV file.
                             frames += event->samples.size() / 4;
                         }
                         if (event->kind == CartesiaTTS::Event::Kind::done)
                             break;
                     }
                     tts.close();
                     if (file) {
                         std::vector<float> samples(static_cast<size_t>(frames));
                         // One call pulls exactly the frames that were counted while the events
                         // came in, so the buffer and the queued speech have the same length.
                         file->render(samples.data(), int(frames));
                         WavFile::write(out, samples, VoiceAudio::speechRate);
                         // The cast to double comes before the division, so fractions of a second
                         // survive: half as many frames as speechRate prints 0.50.
                         QhTool::out() << "wrote " << QString::number(double(frames) / VoiceAudio::speechRate, 'f', 2)
                                       << " s of speech to " << out << '\n';
                     } else {
                         // The done event means that the service has sent everything, not that it
                         // has been heard. Stopping before the queue is empty would cut off the
                         // end of the speech.
                         waitUntil([&] { return audio.queued() == 0; });
                     }
                     audio.stop();
                     return 0;
                 }});

QH_TOOL_COMMAND(voiceListen,
                {"voice-listen", "--cloud URL --token TOKEN FILE.wav",
                 "Stream a 16 kHz mono WAV file through the voice session and the speech-to-text service, as the "
                 "microphone would, and print the transcript events.",
                 [](const QStringList &args) {
                     const CloudOptions options =
                         parseCloudOptions(args, 1, QStringLiteral("--cloud URL --token TOKEN FILE.wav"));
                     // Read before any request is made, so an unreadable file fails without
                     // opening a voice session. The timer callback refers to this vector, which
                     // therefore has to stay alive and unchanged while `pace` runs.
                     const std::vector<int16_t> samples = WavFile::read16k(options.arguments.first());
                     std::unique_ptr<CloudClient> cloud;
                     const VoiceSession session = fetchSession(options, cloud);
                     const VoiceEndpoints endpoints = VoiceEndpoints::fromBundle(BundleInfo::main());
                     SonioxSTT stt(session.sonioxKey, session.sonioxModel, endpoints.speechToText);

                     // 20 ms chunks at the pace of speech, then a request for the final words.
                     QTimer pace;
                     // The number of samples sent so far. The callback advances it, and the event
                     // loop below compares it with the total to tell whether all the audio is out.
                     size_t position = 0;
                     // The timer fires only while this thread handles events, which happens inside
                     // the blockOn calls below; sending and receiving thus take turns on one
                     // thread and need no lock.
                     QObject::connect(&pace, &QTimer::timeout, [&] {
                         // At 16000 samples a second, 20 ms is 320 samples, or 640 bytes. The
                         // minimum shortens the last chunk: 1000 samples go out as 320, 320, 320
                         // and 40.
                         const size_t count = std::min<size_t>(320, samples.size() - position);
                         stt.send(QByteArray(reinterpret_cast<const char *>(samples.data() + position), qsizetype(count) * 2));
                         position += count;
                         // Checked in the same tick as the last chunk: 640 samples are sent in two
                         // ticks, and the second also stops the timer and finalizes. Without the
                         // stop, later ticks would send empty chunks and finalize again.
                         if (position >= samples.size()) {
                             pace.stop();
                             stt.finalize();
                         }
                     });
                     // With no samples, the timer's first tick would send an empty chunk before
                     // finalizing, so the request is made directly instead.
                     if (samples.empty())
                         stt.finalize();
                     else
                         pace.start(20);
                     int status = 0;
                     for (;;) {
                         const std::optional<SonioxSTT::Event> event = blockOn(stt.events().next(), 120000);
                         // A stream that ends without a failure event leaves the status at 0, even
                         // if no finalized event came.
                         if (!event)
                             break;
                         if (event->kind == SonioxSTT::Event::Kind::words) {
                             QhTool::out() << "words: " << event->text << '\n';
                         } else if (event->kind == SonioxSTT::Event::Kind::finalized) {
                             QhTool::out() << "finalized: " << event->text << '\n';
                             // A finalized event may arrive while audio is still being sent. Only
                             // one that comes after the last chunk ends the loop; earlier ones are
                             // printed and listening goes on.
                             if (position >= samples.size())
                                 break;
                         } else {
                             // Every kind other than words and finalized lands here and ends the
                             // command with status 1.
                             QhTool::err() << "failed: " << event->text << '\n';
                             status = 1;
                             break;
                         }
                         // Shows each event as it arrives, even when the output is a pipe or a
                         // file.
                         QhTool::out().flush();
                     }
                     stt.close();
                     return status;
                 }});
