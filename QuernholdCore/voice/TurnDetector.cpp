/*
 * Puts the turn analysis on a worker queue and its events on a channel. Chunks are converted on
 * the sender's thread, analysed one after another on the queue, and the results pushed from there.
 */
#include "TurnDetector.h"

#include "Onnx.h"
#include "SmartTurn.h"
#include "VoiceActivity.h"
#include "runtime/Log.h"
#include "runtime/WorkerThread.h"

#include <QtEndian>

#include <atomic>

// The end-of-turn model is a file the user installs; without it, voice still
// works and this is said once per run.
std::unique_ptr<SmartTurn> TurnDetector::loadEndOfTurnModel()
{
    const QString name = QString::fromLatin1(SmartTurn::modelName);
    if (Onnx::modelPath(name).isEmpty()) {
        static std::atomic_bool logged = false;
        // exchange returns the old value, so of several threads arriving together just one logs.
        if (!logged.exchange(true))
            Log::error(Log::voice(),
                       "%{public}s.onnx is missing from the app; turns end after %f s of silence. Folders searched: "
                       "%{public}s",
                       name, 3.0, Onnx::modelFolders().join(QStringLiteral(", ")));
        return nullptr;
    }
    return std::make_unique<SmartTurn>();
}

TurnDetector::TurnDetector() : TurnDetector(std::make_unique<VoiceActivity>(), loadEndOfTurnModel()) {}

TurnDetector::TurnDetector(std::unique_ptr<VoiceActivity> vad, std::unique_ptr<SmartTurn> smartTurn)
    : events_(std::make_shared<AsyncChannel<Event>>()), hasEndOfTurnModel_(smartTurn != nullptr)
{
    // The sink holds its own reference to the channel, so an analysis still running can push after
    // the detector has let go of it.
    analysis_ = std::make_shared<TurnAnalysis>(std::move(vad), std::move(smartTurn),
                                               [events = events_](const Event &event) { events->push(event); });
    queue_ = std::make_unique<WorkerThread>(QLatin1String(Log::subsystem) + QStringLiteral(".voice.turns"));
}

TurnDetector::~TurnDetector() = default;

void TurnDetector::send(const QByteArray &audio)
{
    std::vector<int16_t> samples(static_cast<size_t>(audio.size() / 2));
    const auto *bytes = reinterpret_cast<const uchar *>(audio.constData());
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = qFromLittleEndian<qint16>(bytes + 2 * i);
    // The job owns its samples and shares the analysis, so it depends on neither the caller's
    // bytes nor this object.
    queue_->post([analysis = analysis_, samples = std::move(samples)] { analysis->add(samples); });
}

void TurnDetector::close()
{
    events_->finish();
}
