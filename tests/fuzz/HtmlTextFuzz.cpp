// HTML to text and entity decoding over any markup: both finish, give the same
// text every time, and decoding never lengthens the text (every reference is
// at least as long as what it stands for).
#include "FuzzSupport.h"

#include "message/HTMLText.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Fuzz::silenceLogging();
    const QString html = QString::fromUtf8(Fuzz::bytes(data, size));

    const QString text = HTMLText::strip(html);
    FUZZ_CHECK(text == HTMLText::strip(html));

    const QString decoded = HTMLText::decodeEntities(html);
    FUZZ_CHECK(decoded == HTMLText::decodeEntities(html));
    FUZZ_CHECK(decoded.size() <= html.size());
    return 0;
}
