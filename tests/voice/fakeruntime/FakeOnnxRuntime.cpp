// A stand-in for ONNX Runtime's library with just enough of its entry point and
// function table to reach environment creation, which always fails. Tests set
// the API version it offers and read how often the environment was tried.
#include <cstddef>
#include <cstdint>

namespace {

const char refusal[] = "fake environment refused";
uint32_t offeredVersion = 30;
int createEnvCalls = 0;

using Slot = void *;
constexpr size_t slotCount = 128;
Slot table[slotCount];

const char *getErrorMessage(const void *status) { return static_cast<const char *>(status); }
void *createEnv(int, const char *, void **out)
{
    ++createEnvCalls;
    *out = nullptr;
    return const_cast<char *>(refusal);
}
void *createSessionOptions(void **out)
{
    static int options;
    *out = &options;
    return nullptr;
}
void *setOption(void *, int) { return nullptr; }
void release(void *) {}

const void *getApi(uint32_t version)
{
    if (version > offeredVersion)
        return nullptr;
    table[2] = reinterpret_cast<Slot>(&getErrorMessage);
    table[3] = reinterpret_cast<Slot>(&createEnv);
    table[10] = reinterpret_cast<Slot>(&createSessionOptions);
    table[23] = reinterpret_cast<Slot>(&setOption);
    table[24] = reinterpret_cast<Slot>(&setOption);
    table[92] = reinterpret_cast<Slot>(&release);
    table[93] = reinterpret_cast<Slot>(&release);
    table[100] = reinterpret_cast<Slot>(&release);
    return table;
}
const char *versionString() { return "1.29.0-fake"; }

struct ApiBase {
    const void *(*GetApi)(uint32_t);
    const char *(*GetVersionString)();
};
const ApiBase base{&getApi, &versionString};

} // namespace

extern "C" {
__attribute__((visibility("default"))) const ApiBase *OrtGetApiBase() { return &base; }
__attribute__((visibility("default"))) void fakeOrtOfferApiVersion(uint32_t version) { offeredVersion = version; }
__attribute__((visibility("default"))) int fakeOrtCreateEnvCalls() { return createEnvCalls; }
}
