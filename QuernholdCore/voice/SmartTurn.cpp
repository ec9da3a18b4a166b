/*
 * Scores how finished a spoken turn sounds: the audio is fitted to a fixed window, turned into
 * log-mel features and run through the session opened by the constructor.
 */
#include "SmartTurn.h"

#include "Onnx.h"
#include "VoiceError.h"
#include "WhisperFeatures.h"

#include <algorithm>

SmartTurn::SmartTurn() : SmartTurn(OnnxRuntime::shared()) {}

SmartTurn::SmartTurn(const std::shared_ptr<const OnnxRuntime> &runtime)
    : SmartTurn(QString::fromLatin1(modelName), runtime)
{
}

SmartTurn::SmartTurn(const QString &resourceName, const std::shared_ptr<const OnnxRuntime> &runtime)
    : session_(Onnx::session(resourceName, 1, runtime))
{
}

SmartTurn::~SmartTurn() = default;

float SmartTurn::probability(std::span<const float> audio)
{
    constexpr size_t length = WhisperFeatures::audioLength;
    std::vector<float> window(length, 0.0f);
    // Speech stays aligned to the window's end: 16,000 samples follow 112,000 zeros, while 200,000
    // samples lose their first 72,000.
    if (audio.size() >= length)
        std::copy(audio.end() - length, audio.end(), window.begin());
    else
        std::copy(audio.begin(), audio.end(), window.end() - audio.size());

    const std::vector<float> features = WhisperFeatures::logMel(window);
    const OnnxValue input =
        Onnx::tensor(features, {1, WhisperFeatures::bands, WhisperFeatures::frames}, session_->runtime());
    auto outputs = session_->run({{"input_features", &input}}, {"logits"});
    const auto logits = outputs.find("logits");
    if (logits == outputs.end())
        throw VoiceError(QStringLiteral("Smart Turn gave no output."));
    const std::vector<float> values = Onnx::floats(logits->second);
    // The model's first value is returned unchanged, and an empty tensor counts as 0.
    return values.empty() ? 0.0f : values.front();
}
