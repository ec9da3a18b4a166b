/*
 * Loads the ONNX Runtime library at run time, copies the needed function pointers out of its table
 * and turns failed statuses into OnnxError. The accessors calls(), version() and env() all pass
 * through load(), which does its work once and keeps any error to rethrow. env() adds a second
 * one-time step that depends on the table load() has filled. Constructing a runtime opens nothing,
 * so a missing or too old library first shows up at one of these accessors.
 */
#include "OnnxRuntime.h"

#include "runtime/Log.h"

#include <QFileInfo>

#include <cstring>
#include <dlfcn.h>

namespace {

// OrtApiBase: the library's one exported entry point hands out this pair.
struct ApiBase {
    const void *(*GetApi)(uint32_t version);
    const char *(*GetVersionString)();
};

// Positions of the entries we call in the runtime's function table (OrtApi),
// counted from its first entry, CreateStatus.
namespace Index {
constexpr size_t GetErrorMessage = 2;
constexpr size_t CreateEnv = 3;
constexpr size_t CreateSession = 7;
constexpr size_t Run = 9;
constexpr size_t CreateSessionOptions = 10;
constexpr size_t SetSessionGraphOptimizationLevel = 23;
constexpr size_t SetIntraOpNumThreads = 24;
constexpr size_t SessionGetInputCount = 30;
constexpr size_t SessionGetOutputCount = 31;
constexpr size_t SessionGetInputName = 36;
constexpr size_t SessionGetOutputName = 37;
constexpr size_t CreateTensorAsOrtValue = 48;
constexpr size_t GetTensorMutableData = 51;
constexpr size_t GetTensorElementType = 60;
constexpr size_t GetDimensionsCount = 61;
constexpr size_t GetDimensions = 62;
constexpr size_t GetTensorShapeElementCount = 64;
constexpr size_t GetTensorTypeAndShape = 65;
constexpr size_t AllocatorFree = 76;
constexpr size_t GetAllocatorWithDefaultOptions = 78;
constexpr size_t ReleaseEnv = 92;
constexpr size_t ReleaseStatus = 93;
constexpr size_t ReleaseSession = 95;
constexpr size_t ReleaseValue = 96;
constexpr size_t ReleaseTensorTypeAndShapeInfo = 99;
constexpr size_t ReleaseSessionOptions = 100;
} // namespace Index

// Reads one pointer from the table by byte offset: with 8-byte pointers, index 9 is read at byte
// 72. F is deduced from the member being filled, so the compiler cannot notice an index that
// belongs to another function; the mistake would surface only as a call through the wrong
// signature.
template<typename F>
void entry(F &target, const void *table, size_t index)
{
    void *pointer = nullptr;
    std::memcpy(&pointer, static_cast<const char *>(table) + index * sizeof(void *), sizeof pointer);
    target = reinterpret_cast<F>(pointer);
}

#ifndef QH_ONNXRUNTIME_LIBRARY
// A build that defines no path gets the bare name. It contains no slash, so dlopen looks for it
// along the loader's search path.
#define QH_ONNXRUNTIME_LIBRARY "libonnxruntime.so.1"
#endif

} // namespace

OnnxRuntime::OnnxRuntime(QString libraryPath) : libraryPath_(std::move(libraryPath)) {}

OnnxRuntime::~OnnxRuntime()
{
    // env_ is null when the environment was never asked for or could not be created. The table may
    // then be empty too, so ReleaseEnv must not be called without this test.
    if (env_)
        calls_.ReleaseEnv(env_);
    // The library stays loaded: ONNX Runtime keeps threads and static state
    // that must not be unmapped while the process runs.
}

std::shared_ptr<OnnxRuntime> OnnxRuntime::shared()
{
    // A function-local static is initialised once even when several threads arrive together, so
    // they all receive the same runtime.
    static const std::shared_ptr<OnnxRuntime> runtime = [] {
        const QString built = QStringLiteral(QH_ONNXRUNTIME_LIBRARY);
        // The build's own copy when there is one, else the loader's search.
        return std::make_shared<OnnxRuntime>(QFileInfo::exists(built) ? built
                                                                      : QStringLiteral("libonnxruntime.so.1"));
    }();
    return runtime;
}

void OnnxRuntime::load() const
{
    // The lambda must not let an exception out: call_once would leave the flag unset and the next
    // caller would load again. Storing the error and returning normally makes the first outcome
    // final.
    std::call_once(loadOnce_, [this] {
        try {
            // RTLD_NOW resolves the library's symbols here, so an unresolved one fails this call
            // and not a later model run. RTLD_LOCAL keeps its symbols from being used to resolve
            // libraries loaded afterwards.
            library_ = dlopen(libraryPath_.toLocal8Bit().constData(), RTLD_NOW | RTLD_LOCAL);
            if (!library_)
                throw OnnxError(QStringLiteral("ONNX Runtime could not be loaded: ") + QString::fromLocal8Bit(dlerror()));
            using GetApiBase = const ApiBase *(*)();
            auto getApiBase = reinterpret_cast<GetApiBase>(dlsym(library_, "OrtGetApiBase"));
            // A missing symbol and a null result both end in the same error below.
            const ApiBase *base = getApiBase ? getApiBase() : nullptr;
            if (!base)
                throw OnnxError(QStringLiteral("ONNX Runtime could not be loaded: ") + libraryPath_ +
                                QStringLiteral(" has no OrtGetApiBase."));
            // Read before the table because the refusal below quotes it. After such a refusal
            // version() still throws, since load() rethrows before the text is returned.
            version_ = QString::fromUtf8(base->GetVersionString());
            const void *table = base->GetApi(apiVersion);
            if (!table)
                throw OnnxError(QStringLiteral("ONNX Runtime %1 does not offer API version %2.")
                                    .arg(version_)
                                    .arg(apiVersion));
            // In each line the member and the index must name the same function. A new entry needs
            // a member in Calls, an index above and a line here.
            entry(calls_.GetErrorMessage, table, Index::GetErrorMessage);
            entry(calls_.CreateEnv, table, Index::CreateEnv);
            entry(calls_.CreateSession, table, Index::CreateSession);
            entry(calls_.Run, table, Index::Run);
            entry(calls_.CreateSessionOptions, table, Index::CreateSessionOptions);
            entry(calls_.SetSessionGraphOptimizationLevel, table, Index::SetSessionGraphOptimizationLevel);
            entry(calls_.SetIntraOpNumThreads, table, Index::SetIntraOpNumThreads);
            entry(calls_.SessionGetInputCount, table, Index::SessionGetInputCount);
            entry(calls_.SessionGetOutputCount, table, Index::SessionGetOutputCount);
            entry(calls_.SessionGetInputName, table, Index::SessionGetInputName);
            entry(calls_.SessionGetOutputName, table, Index::SessionGetOutputName);
            entry(calls_.CreateTensorAsOrtValue, table, Index::CreateTensorAsOrtValue);
            entry(calls_.GetTensorMutableData, table, Index::GetTensorMutableData);
            entry(calls_.GetTensorElementType, table, Index::GetTensorElementType);
            entry(calls_.GetDimensionsCount, table, Index::GetDimensionsCount);
            entry(calls_.GetDimensions, table, Index::GetDimensions);
            entry(calls_.GetTensorShapeElementCount, table, Index::GetTensorShapeElementCount);
            entry(calls_.GetTensorTypeAndShape, table, Index::GetTensorTypeAndShape);
            entry(calls_.AllocatorFree, table, Index::AllocatorFree);
            entry(calls_.GetAllocatorWithDefaultOptions, table, Index::GetAllocatorWithDefaultOptions);
            entry(calls_.ReleaseEnv, table, Index::ReleaseEnv);
            entry(calls_.ReleaseStatus, table, Index::ReleaseStatus);
            entry(calls_.ReleaseSession, table, Index::ReleaseSession);
            entry(calls_.ReleaseValue, table, Index::ReleaseValue);
            entry(calls_.ReleaseTensorTypeAndShapeInfo, table, Index::ReleaseTensorTypeAndShapeInfo);
            entry(calls_.ReleaseSessionOptions, table, Index::ReleaseSessionOptions);
        } catch (...) {
            loadError_ = std::current_exception();
        }
    });
    // Stands outside call_once so that callers who waited for the first attempt, or came later,
    // get the error as well. Completion of call_once also makes the fields written inside visible
    // to them.
    if (loadError_)
        std::rethrow_exception(loadError_);
}

const OrtC::Calls &OnnxRuntime::calls() const
{
    load();
    return calls_;
}

QString OnnxRuntime::version() const
{
    load();
    return version_;
}

OrtEnv *OnnxRuntime::env() const
{
    load();
    // Has its own flag because loading can succeed where the environment fails. A loading error is
    // thrown by load() above and never reaches this step.
    std::call_once(envOnce_, [this] {
        try {
            OrtEnv *env = nullptr;
            // The result goes to a local first, so env_ stays null if check() throws and the
            // destructor has nothing to release.
            check(calls_.CreateEnv(OrtC::loggingWarning, Log::subsystem, &env));
            env_ = env;
        } catch (...) {
            envError_ = std::current_exception();
        }
    });
    if (envError_)
        std::rethrow_exception(envError_);
    return env_;
}

// A null status means success. The message belongs to the status, so it is copied into a QString
// before the release. calls_ is used without load(), as a non-null status can only come from a
// table that is already loaded.
void OnnxRuntime::check(OrtC::Status status) const
{
    if (!status)
        return;
    const QString text = QString::fromUtf8(calls_.GetErrorMessage(status));
    calls_.ReleaseStatus(status);
    throw OnnxError(text);
}
