#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

// Every harness defines LLVMFuzzerTestOneInput. Built with libFuzzer it is
// driven by the fuzzer; otherwise FuzzReplay.cpp runs it over stored inputs.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

// A property the input must not be able to break. A failure aborts, which the
// fuzzer reports with the input that caused it.
#define FUZZ_CHECK(condition)                                                                                          \
    do {                                                                                                               \
        if (!(condition)) {                                                                                            \
            std::fprintf(stderr, "%s:%d: property failed: %s\n", __FILE__, __LINE__, #condition);                    \
            std::abort();                                                                                              \
        }                                                                                                              \
    } while (false)

namespace Fuzz {

// Quietens the product's logging (malformed input is logged by design) once.
void silenceLogging();

inline QByteArray bytes(const uint8_t *data, size_t size)
{
    return QByteArray(reinterpret_cast<const char *>(data), qsizetype(size));
}

// Reads an input front to back: a few bytes steer the harness, the rest is
// the text under test.
class Input {
public:
    Input(const uint8_t *data, size_t size) : data_(data), size_(size) {}

    bool empty() const { return position_ >= size_; }
    uint8_t byte() { return empty() ? 0 : data_[position_++]; }
    // Up to the next `separator` byte (or the end), as bytes.
    QByteArray chunk(char separator = '\0')
    {
        const size_t start = position_;
        while (position_ < size_ && char(data_[position_]) != separator)
            ++position_;
        QByteArray out(reinterpret_cast<const char *>(data_ + start), qsizetype(position_ - start));
        if (position_ < size_)
            ++position_;
        return out;
    }
    QByteArray rest()
    {
        QByteArray out(reinterpret_cast<const char *>(data_ + position_), qsizetype(size_ - position_));
        position_ = size_;
        return out;
    }

private:
    const uint8_t *data_;
    size_t size_;
    size_t position_ = 0;
};

} // namespace Fuzz
