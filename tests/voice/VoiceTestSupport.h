#pragma once

#include "voice/Onnx.h"
#include "voice/VoiceActivity.h"
#include "voice/VoiceError.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <numbers>
#include <stdexcept>
#include <vector>

namespace VoiceTest {

// The build's model resources (the shipped voice-activity model).
inline QString resourceModels()
{
    return QStringLiteral(QH_RESOURCE_DIR "/models");
}

// The stand-in models written at build time, or one of their folders.
inline QString standins(const QString &folder = {})
{
    const QString root = QStringLiteral(QH_STANDIN_MODELS);
    return folder.isEmpty() ? root : root + u'/' + folder;
}

// Model folders for one test; the defaults come back afterwards.
class ModelFolders {
public:
    explicit ModelFolders(const QStringList &folders) { Onnx::setModelFolders(folders); }
    ~ModelFolders() { Onnx::setModelFolders({}); }
};

// A 997 Hz sine (the frequency loudness meters are calibrated with) at 16 kHz,
// continuing from sample `from`.
inline std::vector<int16_t> sine(size_t count, double amplitude, size_t from = 0)
{
    std::vector<int16_t> out(count);
    for (size_t i = 0; i < count; ++i)
        out[i] = static_cast<int16_t>(
            std::lround(amplitude * 32767.0 * std::sin(2 * std::numbers::pi * 997.0 * double(from + i) / 16000.0)));
    return out;
}

// A speech model that answers from a script; shared state lets a test read
// its calls while the detector owns it.
class ScriptedModel final : public VoiceActivity::Model {
public:
    struct Script {
        std::mutex mutex;
        std::deque<float> next;    // taken first
        float otherwise = 0;       // then this
        int throwAtCall = -1;      // 1-based call that fails
        std::atomic_int calls = 0;
        std::atomic_int resets = 0;
        std::vector<float> lastInput;
        std::mutex gate; // held by a test to hold the model (and its queue) back
    };

    explicit ScriptedModel(std::shared_ptr<Script> script) : script_(std::move(script)) {}

    float confidence(const std::vector<float> &samples) override
    {
        { std::lock_guard hold(script_->gate); }
        std::lock_guard lock(script_->mutex);
        const int call = ++script_->calls;
        script_->lastInput = samples;
        if (call == script_->throwAtCall)
            throw VoiceError(QStringLiteral("scripted failure"));
        if (script_->next.empty())
            return script_->otherwise;
        const float value = script_->next.front();
        script_->next.pop_front();
        return value;
    }
    void reset() override { ++script_->resets; }

private:
    std::shared_ptr<Script> script_;
};

} // namespace VoiceTest
