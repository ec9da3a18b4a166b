/*
 * Decides for each window whether the user is speaking, from a speech model's confidence and a
 * smoothed volume. analyze runs the model first, then updates the volume and steps a four-state
 * machine that needs several agreeing windows in a row to change between quiet and speaking. The
 * model carries memory from one window to the next, so windows must come in order; resetModelIfDue
 * clears that memory during quiet stretches.
 */
#include "VoiceActivity.h"

#include "Onnx.h"
#include "VoiceError.h"

#include <algorithm>
#include <cmath>

namespace {

// The Silero VAD model with its recurrent state and the last 64 samples of the
// previous input, which lead each new window in.
class SileroModel final : public VoiceActivity::Model {
public:
    explicit SileroModel(const std::shared_ptr<const OnnxRuntime> &runtime)
        : session_(Onnx::session(QStringLiteral("silero_vad"), 1, runtime)),
          sampleRate_(Onnx::scalar(16000, runtime)),
          state_(stateCount, 0.0f),
          context_(contextCount, 0.0f)
    {
    }

    // Puts the 64 context samples before the window, so 512 samples become an input of 576, and
    // feeds the recurrent state back in as 2 x 1 x 128 = 256 values.
    float confidence(const std::vector<float> &samples) override
    {
        std::vector<float> input;
        input.reserve(context_.size() + samples.size());
        input.insert(input.end(), context_.begin(), context_.end());
        input.insert(input.end(), samples.begin(), samples.end());
        const auto &runtime = session_->runtime();
        const OnnxValue inputTensor = Onnx::tensor(input, {1, static_cast<int64_t>(input.size())}, runtime);
        const OnnxValue stateTensor = Onnx::tensor(state_, {2, 1, 128}, runtime);
        auto outputs = session_->run({{"input", &inputTensor}, {"state", &stateTensor}, {"sr", &sampleRate_}},
                                     {"output", "stateN"});
        const auto output = outputs.find("output");
        const auto stateN = outputs.find("stateN");
        if (output == outputs.end() || stateN == outputs.end())
            throw VoiceError(QStringLiteral("Silero VAD gave no output."));
        // Both outputs are read before state_ and context_ change, so a throw up to here leaves
        // the model as it was.
        std::vector<float> probability = Onnx::floats(output->second);
        std::vector<float> nextState = Onnx::floats(stateN->second);
        state_ = std::move(nextState);
        // The context is always 64 long, so this branch is taken only for an empty window and
        // keeps the context unchanged.
        if (input.size() <= contextCount)
            context_ = input;
        else
            context_.assign(input.end() - contextCount, input.end());
        return probability.empty() ? 0.0f : probability.front();
    }

    // State and context are cleared together, since both carry earlier audio into the next window.
    void reset() override
    {
        std::fill(state_.begin(), state_.end(), 0.0f);
        context_.assign(contextCount, 0.0f);
    }

private:
    static constexpr size_t stateCount = 256;
    static constexpr size_t contextCount = 64;
    std::unique_ptr<OnnxSession> session_;
    OnnxValue sampleRate_;
    std::vector<float> state_;
    std::vector<float> context_;
};

} // namespace

VoiceActivity::VoiceActivity() : VoiceActivity(OnnxRuntime::shared()) {}

VoiceActivity::VoiceActivity(const std::shared_ptr<const OnnxRuntime> &runtime)
    : model_(std::make_unique<SileroModel>(runtime))
{
}

VoiceActivity::VoiceActivity(std::unique_ptr<Model> model) : model_(std::move(model)) {}

VoiceActivity::~VoiceActivity() = default;

VoiceActivity::State VoiceActivity::analyze(std::span<const int16_t> window)
{
    std::vector<float> samples(window.size());
    for (size_t i = 0; i < window.size(); ++i)
        samples[i] = static_cast<float>(window[i]) / 32768.0f;

    // Runs before the other fields are touched: if it throws, the counters, volume and state keep
    // their values.
    confidence_ = model_->confidence(samples);
    resetModelIfDue(confidence_);
    loudness_.add(samples);
    // Each window closes a fifth of the gap. From 0 with a steady loudness of 1 the volume goes
    // 0.2, 0.36, 0.488, 0.59, 0.67, so it passes 0.6 on the fifth window.
    volume_ = volume_ + 0.2 * (loudness_.volume() - volume_);

    // NaN compares false, so it is never speech.
    const bool speech = confidence_ >= 0.7f && volume_ >= 0.6;
    switch (state_) {
    case State::quiet:
        if (speech) {
            startingCount_ = 1;
            state_ = State::starting;
            // With six windows required this is not met at a count of 1; it matters only if
            // startWindows is 1. The stopping side mirrors it.
            if (startingCount_ >= startWindows) {
                state_ = State::speaking;
                startingCount_ = 0;
            }
        }
        break;
    case State::starting:
        if (speech) {
            startingCount_ += 1;
            if (startingCount_ >= startWindows) {
                state_ = State::speaking;
                startingCount_ = 0;
            }
        } else {
            // One window without speech discards the whole count, so short noises do not add up to
            // a start.
            state_ = State::quiet;
            startingCount_ = 0;
        }
        break;
    case State::speaking:
        if (!speech) {
            stoppingCount_ = 1;
            state_ = State::stopping;
            if (stoppingCount_ >= stopWindows) {
                state_ = State::quiet;
                stoppingCount_ = 0;
            }
        }
        break;
    case State::stopping:
        if (speech) {
            // One speech window cancels the stop, so a pause shorter than six windows (192 ms)
            // never reaches quiet.
            state_ = State::speaking;
            stoppingCount_ = 0;
        } else {
            stoppingCount_ += 1;
            if (stoppingCount_ >= stopWindows) {
                state_ = State::quiet;
                stoppingCount_ = 0;
            }
        }
        break;
    }
    return state_;
}

void VoiceActivity::resetModelIfDue(float confidence)
{
    windowsSinceReset_ += 1;
    lowConfidenceWindows_ = confidence < 0.1f ? lowConfidenceWindows_ + 1 : 0;
    // 63 windows are about 2 s. state_ is still the previous window's here, so if six low windows
    // end a long speech, the reset comes on the seventh low one, not in the middle of speech.
    if (windowsSinceReset_ >= 63 && state_ == State::quiet && lowConfidenceWindows_ >= 5) {
        model_->reset();
        windowsSinceReset_ = 0;
    }
}
