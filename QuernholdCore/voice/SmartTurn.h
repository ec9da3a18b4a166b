#pragma once

#include <QString>

#include <memory>
#include <span>

class OnnxRuntime;
class OnnxSession;

// Whether a spoken turn is finished: the end-of-turn model's probability over
// the last 8 s of the turn's audio, from its Whisper-style log-mel features.
class SmartTurn {
public:
    static constexpr const char *modelName = "smart-turn-v3.2-cpu";

    // Opens the model resource with one intra-op thread; throws what opening
    // it throws (VoiceError "smart-turn-v3.2-cpu.onnx is missing from the app."
    // when the file is not there).
    SmartTurn();
    explicit SmartTurn(const std::shared_ptr<const OnnxRuntime> &runtime);
    // Opens another model file resource of the same inputs and outputs.
    SmartTurn(const QString &resourceName, const std::shared_ptr<const OnnxRuntime> &runtime);
    ~SmartTurn();

    // The probability for 16 kHz mono audio (-1...1): the last 128,000 samples,
    // or the audio after enough zeros to make 128,000. The model's errors are
    // thrown; a model without "logits" throws VoiceError "Smart Turn gave no
    // output.".
    float probability(std::span<const float> audio);

private:
    std::unique_ptr<OnnxSession> session_;
};
