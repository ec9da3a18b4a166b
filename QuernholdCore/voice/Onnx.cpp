/*
 * Wraps the C interface of ONNX Runtime in owning types: a model is found by name and opened as a
 * session, tensors are built and run through it, and results are read back as floats. Values and
 * sessions share ownership of the runtime, since they need its function table to release
 * themselves. The status of C calls goes through check(). The folder override is the one piece of
 * global state here and has its own mutex.
 */
#include "Onnx.h"

#include "VoiceError.h"
#include "runtime/Log.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>
#include <cstring>
#include <mutex>

#ifndef QH_RESOURCE_DIR
#define QH_RESOURCE_DIR ""
#endif

OnnxValue::OnnxValue(std::shared_ptr<const OnnxRuntime> runtime, OrtValue *value)
    : runtime_(std::move(runtime)), value_(value)
{
}

OnnxValue::OnnxValue(OnnxValue &&other) noexcept
    : runtime_(std::move(other.runtime_)), value_(std::exchange(other.value_, nullptr))
{
}

OnnxValue &OnnxValue::operator=(OnnxValue &&other) noexcept
{
    if (this != &other) {
        // The old value must be released before runtime_ is replaced, because it belongs to the
        // old runtime.
        if (value_)
            runtime_->calls().ReleaseValue(value_);
        runtime_ = std::move(other.runtime_);
        value_ = std::exchange(other.value_, nullptr);
    }
    return *this;
}

OnnxValue::~OnnxValue()
{
    // A moved-from value has lost its runtime as well, so this test also guards the pointer used
    // next.
    if (value_)
        runtime_->calls().ReleaseValue(value_);
}

namespace {

// Type and shape of a tensor, released on every path.
class TensorInfo {
public:
    // Keeps only a reference to the runtime, so it is meant for use within one function while the
    // caller holds the runtime.
    TensorInfo(const OnnxRuntime &runtime, const OrtValue *value) : runtime_(runtime)
    {
        runtime_.check(runtime_.calls().GetTensorTypeAndShape(value, &info_));
    }
    ~TensorInfo()
    {
        if (info_)
            runtime_.calls().ReleaseTensorTypeAndShapeInfo(info_);
    }
    TensorInfo(const TensorInfo &) = delete;
    TensorInfo &operator=(const TensorInfo &) = delete;

    std::vector<int64_t> shape() const
    {
        // The number of dimensions is asked first to size the buffer. A scalar has none and gives
        // an empty vector.
        size_t count = 0;
        runtime_.check(runtime_.calls().GetDimensionsCount(info_, &count));
        std::vector<int64_t> dims(count);
        if (count > 0)
            runtime_.check(runtime_.calls().GetDimensions(info_, dims.data(), count));
        return dims;
    }
    size_t elementCount() const
    {
        size_t count = 0;
        runtime_.check(runtime_.calls().GetTensorShapeElementCount(info_, &count));
        return count;
    }
    size_t elementSize() const
    {
        int type = OrtC::undefined;
        runtime_.check(runtime_.calls().GetTensorElementType(info_, &type));
        switch (type) {
        case OrtC::uint8:
        case OrtC::int8:
        case OrtC::boolean:
            return 1;
        case OrtC::uint16:
        case OrtC::int16:
        case OrtC::float16:
        case OrtC::bfloat16:
            return 2;
        case OrtC::float32:
        case OrtC::int32:
        case OrtC::uint32:
            return 4;
        case OrtC::int64:
        case OrtC::uint64:
        case OrtC::float64:
            return 8;
        default:
            // Types without a fixed numeric size, such as strings, end here, so floats() cannot
            // copy them as raw bytes.
            throw OnnxError(QStringLiteral("The tensor's data cannot be read as numbers."));
        }
    }

private:
    const OnnxRuntime &runtime_;
    OrtTensorTypeAndShapeInfo *info_ = nullptr;
};

std::vector<std::string> names(const OnnxRuntime &runtime, const OrtSession *session, bool inputs)
{
    const OrtC::Calls &c = runtime.calls();
    OrtAllocator *allocator = nullptr;
    // The default allocator belongs to the runtime and is not released here.
    runtime.check(c.GetAllocatorWithDefaultOptions(&allocator));
    size_t count = 0;
    runtime.check(inputs ? c.SessionGetInputCount(session, &count) : c.SessionGetOutputCount(session, &count));
    std::vector<std::string> list;
    for (size_t i = 0; i < count; ++i) {
        char *name = nullptr;
        runtime.check(inputs ? c.SessionGetInputName(session, i, allocator, &name)
                             : c.SessionGetOutputName(session, i, allocator, &name));
        // The runtime allocates each name, so it is copied first and then given back to the same
        // allocator.
        list.emplace_back(name);
        runtime.check(c.AllocatorFree(allocator, name));
    }
    return list;
}

std::mutex foldersMutex;
QStringList folderOverride;

} // namespace

std::vector<int64_t> OnnxValue::shape() const
{
    return TensorInfo(*runtime_, value_).shape();
}

OnnxSession::OnnxSession(std::shared_ptr<const OnnxRuntime> runtime, OrtSession *session)
    : runtime_(std::move(runtime)), session_(session)
{
    // The session is owned from the moment it is passed in. A constructor that throws gets no
    // destructor call, so it has to be released here.
    try {
        inputNames_ = names(*runtime_, session_, true);
        outputNames_ = names(*runtime_, session_, false);
    } catch (...) {
        runtime_->calls().ReleaseSession(session_);
        throw;
    }
}

OnnxSession::~OnnxSession()
{
    runtime_->calls().ReleaseSession(session_);
}

std::map<std::string, OnnxValue> OnnxSession::run(
    const std::vector<std::pair<std::string, const OnnxValue *>> &inputs, const std::vector<std::string> &outputNames)
{
    std::vector<const char *> inNames;
    std::vector<const OrtValue *> inValues;
    for (const auto &[name, value] : inputs) {
        // Only pointers are collected; the strings stay in the caller's vectors and in
        // outputNames_, which must not change until Run returns.
        inNames.push_back(name.c_str());
        inValues.push_back(value ? value->get() : nullptr);
    }
    // Outputs the model does not have are left out of the run (the runtime
    // would refuse the whole run) and so are absent from the result.
    std::vector<const char *> outNames;
    for (const std::string &name : outputNames) {
        if (std::find(outputNames_.begin(), outputNames_.end(), name) != outputNames_.end())
            outNames.push_back(name.c_str());
    }
    // With none of them there, the model still runs (on its first output,
    // which is dropped) so that a run error is reported as the runtime's.
    const bool noneThere = outNames.empty() && !outputNames_.empty();
    if (noneThere)
        outNames.push_back(outputNames_.front().c_str());
    // Null entries tell the runtime to allocate the outputs itself; they are then ours to release.
    std::vector<OrtValue *> outValues(outNames.size(), nullptr);
    runtime_->check(runtime_->calls().Run(session_, nullptr, inNames.data(), inValues.data(), inNames.size(),
                                          outNames.data(), outNames.size(), outValues.data()));
    std::map<std::string, OnnxValue> result;
    for (size_t i = 0; i < outNames.size(); ++i) {
        OnnxValue value(runtime_, outValues[i]);
        if (value.get() && !noneThere)
            result.emplace(outNames[i], std::move(value));
    }
    return result;
}

std::unique_ptr<OnnxSession> Onnx::session(const QString &name, int32_t threads)
{
    return session(name, threads, OnnxRuntime::shared());
}

std::unique_ptr<OnnxSession> Onnx::session(const QString &name, int32_t threads,
                                           const std::shared_ptr<const OnnxRuntime> &runtime)
{
    const QString path = modelPath(name);
    // Checked before anything is created in the runtime, so that a missing model is reported by
    // name.
    if (path.isEmpty())
        throw VoiceError(name + QStringLiteral(".onnx is missing from the app."));

    const OrtC::Calls &c = runtime->calls();
    OrtSessionOptions *options = nullptr;
    runtime->check(c.CreateSessionOptions(&options));
    // Frees the options on every path, including a throw from the checks below. The session does
    // not need them once it is created.
    std::unique_ptr<OrtSessionOptions, void (*)(OrtSessionOptions *)> optionsHolder(options, c.ReleaseSessionOptions);
    runtime->check(c.SetIntraOpNumThreads(options, threads));
    runtime->check(c.SetSessionGraphOptimizationLevel(options, OrtC::optimizeAll));

    OrtEnv *env = runtime->env();
    OrtSession *session = nullptr;
    runtime->check(c.CreateSession(env, QFile::encodeName(path).constData(), options, &session));
    return std::make_unique<OnnxSession>(runtime, session);
}

OnnxValue Onnx::tensor(const std::vector<float> &values, const std::vector<int64_t> &shape)
{
    return tensor(values, shape, OnnxRuntime::shared());
}

OnnxValue Onnx::tensor(const std::vector<float> &values, const std::vector<int64_t> &shape,
                       const std::shared_ptr<const OnnxRuntime> &runtime)
{
    int64_t count = 1;
    // The product of an empty shape is 1, so it takes exactly one value. A shape of {2, 80} needs
    // 160, and any zero dimension needs an empty vector.
    for (int64_t d : shape)
        count *= d;
    if (count != static_cast<int64_t>(values.size()))
        throw OnnxError(QStringLiteral("A tensor of %1 values cannot hold %2.").arg(count).arg(values.size()));
    const OrtC::Calls &c = runtime->calls();
    OrtAllocator *allocator = nullptr;
    runtime->check(c.GetAllocatorWithDefaultOptions(&allocator));
    OrtValue *raw = nullptr;
    // The runtime allocates the buffer and the values are copied in, so the tensor does not depend
    // on the caller's vector.
    runtime->check(c.CreateTensorAsOrtValue(allocator, shape.data(), shape.size(), OrtC::float32, &raw));
    // Takes ownership before the next check, which may throw.
    OnnxValue value(runtime, raw);
    void *data = nullptr;
    runtime->check(c.GetTensorMutableData(raw, &data));
    // An empty vector may have a null data pointer, which memcpy must not be given.
    if (!values.empty())
        std::memcpy(data, values.data(), values.size() * sizeof(float));
    return value;
}

OnnxValue Onnx::scalar(int64_t number, const std::shared_ptr<const OnnxRuntime> &runtime)
{
    const OrtC::Calls &c = runtime->calls();
    OrtAllocator *allocator = nullptr;
    runtime->check(c.GetAllocatorWithDefaultOptions(&allocator));
    OrtValue *raw = nullptr;
    // No dimensions at all make a true scalar, which is not the same as a tensor of shape {1}.
    runtime->check(c.CreateTensorAsOrtValue(allocator, nullptr, 0, OrtC::int64, &raw));
    OnnxValue value(runtime, raw);
    void *data = nullptr;
    runtime->check(c.GetTensorMutableData(raw, &data));
    std::memcpy(data, &number, sizeof number);
    return value;
}

std::vector<float> Onnx::floats(const OnnxValue &value)
{
    const OnnxRuntime &runtime = *value.runtime_;
    const TensorInfo info(runtime, value.get());
    // The bytes are copied as they are, without converting numbers: 100 float32 elements give 400
    // bytes and 100 floats, but 3 int64 elements give 24 bytes and 6 floats that mean nothing. Use
    // it on float32 tensors.
    const size_t bytes = info.elementCount() * info.elementSize();
    std::vector<float> out(bytes / sizeof(float));
    if (out.empty())
        return out;
    void *data = nullptr;
    runtime.check(runtime.calls().GetTensorMutableData(value.get(), &data));
    std::memcpy(out.data(), data, out.size() * sizeof(float));
    return out;
}

QStringList Onnx::modelFolders()
{
    {
        std::lock_guard lock(foldersMutex);
        // An override replaces the whole list rather than adding to it. It is returned as a copy
        // made under the lock.
        if (!folderOverride.isEmpty())
            return folderOverride;
    }
    QStringList folders;
    const QString resources = QStringLiteral(QH_RESOURCE_DIR);
    if (!resources.isEmpty())
        folders << resources + QStringLiteral("/models");
    // Comes second, so a model in the resource folder wins over one of the same name in the user's
    // data folder.
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (!data.isEmpty())
        folders << data + u'/' + QLatin1String(Log::subsystem) + QStringLiteral("/models");
    return folders;
}

void Onnx::setModelFolders(const QStringList &folders)
{
    std::lock_guard lock(foldersMutex);
    // An empty list brings back the default folders. Sessions that are already open are not
    // affected.
    folderOverride = folders;
}

QString Onnx::modelPath(const QString &name)
{
    for (const QString &folder : modelFolders()) {
        const QString path = QDir(folder).filePath(name + QStringLiteral(".onnx"));
        // The first folder with a regular file of that name wins; a directory with the same name
        // is passed over. Without a match the path is empty, which session() turns into an error.
        if (QFileInfo(path).isFile())
            return path;
    }
    return {};
}
