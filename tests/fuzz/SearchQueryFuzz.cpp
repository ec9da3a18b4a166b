// The search language over anything a user can type: parsing is
// deterministic, and the full-text pattern it makes holds only what the
// full-text index cannot reject.
#include "FuzzSupport.h"

#include "database/SearchQuery.h"

#include <QDateTime>
#include <QTimeZone>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Fuzz::silenceLogging();
    const QString text = QString::fromUtf8(Fuzz::bytes(data, size));
    const QDateTime now(QDate(2026, 3, 14), QTime(15, 9, 26), QTimeZone::utc());

    const SearchQuery query = SearchQuery::parse(text, now);
    FUZZ_CHECK(query == SearchQuery::parse(text, now));

    (void)SearchQuery::readDate(text, now);
    (void)SearchQuery::readRelativeDate(text, now);
    (void)SearchQuery::readSize(text);
    const QStringList tokens = SearchQuery::asciiTokens(text);
    for (const QString &token : tokens) {
        FUZZ_CHECK(!token.isEmpty());
        for (const QChar c : token)
            FUZZ_CHECK(c.unicode() >= 0x80 || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9'));
    }
    const std::optional<QString> pattern = SearchQuery::fullTextPattern(text);
    FUZZ_CHECK(pattern.has_value() == !tokens.isEmpty());
    if (pattern) {
        QStringList expected;
        for (const QString &token : tokens)
            expected << token + u'*';
        FUZZ_CHECK(*pattern == expected.join(u' '));
    }
    return 0;
}
