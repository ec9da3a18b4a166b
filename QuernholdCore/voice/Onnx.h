#pragma once

#include "OnnxRuntime.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// A tensor owned by ONNX Runtime. Move-only; released with its runtime's call.
class OnnxValue {
public:
    OnnxValue() = default;
    OnnxValue(std::shared_ptr<const OnnxRuntime> runtime, OrtValue *value);
    OnnxValue(OnnxValue &&other) noexcept;
    OnnxValue &operator=(OnnxValue &&other) noexcept;
    OnnxValue(const OnnxValue &) = delete;
    OnnxValue &operator=(const OnnxValue &) = delete;
    ~OnnxValue();

    OrtValue *get() const { return value_; }
    // The tensor's dimensions; throws the runtime's error.
    std::vector<int64_t> shape() const;

private:
    friend class Onnx;
    std::shared_ptr<const OnnxRuntime> runtime_;
    OrtValue *value_ = nullptr;
};

// A model opened on the CPU. Runs are not thread-safe: each model is used on
// one queue.
class OnnxSession {
public:
    OnnxSession(std::shared_ptr<const OnnxRuntime> runtime, OrtSession *session);
    OnnxSession(const OnnxSession &) = delete;
    OnnxSession &operator=(const OnnxSession &) = delete;
    ~OnnxSession();

    const std::vector<std::string> &inputNames() const { return inputNames_; }
    const std::vector<std::string> &outputNames() const { return outputNames_; }

    // Runs the model with named inputs, without run options. The result holds
    // the requested outputs that the model has; one it lacks is simply absent.
    // A run error is the runtime's.
    std::map<std::string, OnnxValue> run(const std::vector<std::pair<std::string, const OnnxValue *>> &inputs,
                                         const std::vector<std::string> &outputNames);

    const std::shared_ptr<const OnnxRuntime> &runtime() const { return runtime_; }

private:
    std::shared_ptr<const OnnxRuntime> runtime_;
    OrtSession *session_;
    std::vector<std::string> inputNames_;
    std::vector<std::string> outputNames_;
};

// The small set of runtime functions both voice models use: one shared
// environment, models opened from the application's resources with fixed
// options, and arrays to and from tensors.
class Onnx {
public:
    // Opens the model resource `name` (file name + ".onnx") with `threads`
    // intra-op threads and every graph optimisation. A missing file throws
    // VoiceError "<name>.onnx is missing from the app."; the runtime's errors
    // are thrown as they come.
    static std::unique_ptr<OnnxSession> session(const QString &name, int32_t threads);
    static std::unique_ptr<OnnxSession> session(const QString &name, int32_t threads,
                                                const std::shared_ptr<const OnnxRuntime> &runtime);

    // A 32-bit float tensor of `shape` holding a copy of `values`.
    static OnnxValue tensor(const std::vector<float> &values, const std::vector<int64_t> &shape);
    static OnnxValue tensor(const std::vector<float> &values, const std::vector<int64_t> &shape,
                            const std::shared_ptr<const OnnxRuntime> &runtime);
    // A 64-bit integer scalar (shape []).
    static OnnxValue scalar(int64_t value, const std::shared_ptr<const OnnxRuntime> &runtime);
    // The tensor's data read as 32-bit floats (byte count / 4 of them).
    static std::vector<float> floats(const OnnxValue &value);

    // Where model resources are looked for, in order: the application's
    // resources ("models" in the resource folder) and then the user's data
    // folder ("models" in it), where a model the application does not ship
    // can be put.
    static QStringList modelFolders();
    // Replaces the folders above (tests and tools); an empty list restores them.
    static void setModelFolders(const QStringList &folders);
    // The first "<name>.onnx" found in the folders, or an empty string.
    static QString modelPath(const QString &name);
};
