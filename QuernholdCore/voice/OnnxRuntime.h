#pragma once

#include "runtime/Error.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>

// The few entries of ONNX Runtime's C API that the voice models need, declared
// here by hand: the library is loaded at run time and ships no header. The
// runtime's function table is an array of function pointers whose order never
// changes between releases (new entries are only appended), so each entry is
// read at its fixed index in `OnnxRuntime::load`.
struct OrtEnv;
struct OrtStatus;
struct OrtSession;
struct OrtSessionOptions;
struct OrtValue;
struct OrtRunOptions;
struct OrtTensorTypeAndShapeInfo;
struct OrtAllocator;

namespace OrtC {
// ONNXTensorElementDataType
enum ElementType : int {
    undefined = 0,
    float32 = 1,
    uint8 = 2,
    int8 = 3,
    uint16 = 4,
    int16 = 5,
    int32 = 6,
    int64 = 7,
    string = 8,
    boolean = 9,
    float16 = 10,
    float64 = 11,
    uint32 = 12,
    uint64 = 13,
    bfloat16 = 16,
};
// OrtLoggingLevel
inline constexpr int loggingWarning = 2;
// GraphOptimizationLevel
inline constexpr int optimizeAll = 99;

using Status = OrtStatus *;
struct Calls {
    const char *(*GetErrorMessage)(const OrtStatus *);
    Status (*CreateEnv)(int level, const char *logId, OrtEnv **out);
    Status (*CreateSession)(const OrtEnv *, const char *path, const OrtSessionOptions *, OrtSession **out);
    Status (*Run)(OrtSession *, const OrtRunOptions *, const char *const *inputNames, const OrtValue *const *inputs,
                  size_t inputCount, const char *const *outputNames, size_t outputCount, OrtValue **outputs);
    Status (*CreateSessionOptions)(OrtSessionOptions **out);
    Status (*SetSessionGraphOptimizationLevel)(OrtSessionOptions *, int level);
    Status (*SetIntraOpNumThreads)(OrtSessionOptions *, int threads);
    Status (*SessionGetInputCount)(const OrtSession *, size_t *out);
    Status (*SessionGetOutputCount)(const OrtSession *, size_t *out);
    Status (*SessionGetInputName)(const OrtSession *, size_t index, OrtAllocator *, char **out);
    Status (*SessionGetOutputName)(const OrtSession *, size_t index, OrtAllocator *, char **out);
    Status (*CreateTensorAsOrtValue)(OrtAllocator *, const int64_t *shape, size_t shapeCount, int type, OrtValue **out);
    Status (*GetTensorMutableData)(OrtValue *, void **out);
    Status (*GetTensorElementType)(const OrtTensorTypeAndShapeInfo *, int *out);
    Status (*GetDimensionsCount)(const OrtTensorTypeAndShapeInfo *, size_t *out);
    Status (*GetDimensions)(const OrtTensorTypeAndShapeInfo *, int64_t *out, size_t count);
    Status (*GetTensorShapeElementCount)(const OrtTensorTypeAndShapeInfo *, size_t *out);
    Status (*GetTensorTypeAndShape)(const OrtValue *, OrtTensorTypeAndShapeInfo **out);
    Status (*AllocatorFree)(OrtAllocator *, void *);
    Status (*GetAllocatorWithDefaultOptions)(OrtAllocator **out);
    void (*ReleaseEnv)(OrtEnv *);
    void (*ReleaseStatus)(OrtStatus *);
    void (*ReleaseSession)(OrtSession *);
    void (*ReleaseValue)(OrtValue *);
    void (*ReleaseTensorTypeAndShapeInfo)(OrtTensorTypeAndShapeInfo *);
    void (*ReleaseSessionOptions)(OrtSessionOptions *);
};
} // namespace OrtC

// An error reported by ONNX Runtime, or the runtime's library that could not be
// loaded; the text is the runtime's own.
class OnnxError final : public Error {
public:
    explicit OnnxError(QString text) : text_(std::move(text)) {}
    QString message() const override { return text_; }

private:
    QString text_;
};

// One loaded ONNX Runtime library with its function table and its one
// environment. Loading and the environment are each tried once, on first use,
// and their outcome (the runtime or its error) is kept: a failure is reported
// the same way on every later call.
class OnnxRuntime {
public:
    // The API version these declarations are checked against: the runtime we
    // ship (1.30) offers it, and an older library that does not is refused.
    static constexpr uint32_t apiVersion = 30;

    explicit OnnxRuntime(QString libraryPath);
    ~OnnxRuntime();
    OnnxRuntime(const OnnxRuntime &) = delete;
    OnnxRuntime &operator=(const OnnxRuntime &) = delete;

    // The runtime shipped with the application (beside the build's other
    // resources), shared by every model.
    static std::shared_ptr<OnnxRuntime> shared();

    // The function table; throws the loading error.
    const OrtC::Calls &calls() const;
    // The environment (logging level warning); throws the loading error or the
    // environment's creation error.
    OrtEnv *env() const;
    // The library's version text, e.g. "1.30.0"; throws the loading error.
    QString version() const;

    // Throws the runtime's error text for a failed status and releases it.
    void check(OrtC::Status status) const;

private:
    void load() const;

    QString libraryPath_;
    mutable std::once_flag loadOnce_;
    mutable std::once_flag envOnce_;
    mutable void *library_ = nullptr;
    mutable OrtC::Calls calls_{};
    mutable QString version_;
    mutable std::exception_ptr loadError_;
    mutable OrtEnv *env_ = nullptr;
    mutable std::exception_ptr envError_;
};
