// Inline images of one large message: a Gmail message with N image parts,
// each marked as an attachment, and an HTML body that shows every one of them
// through a "cid:" reference. The parser turns each into an inline image and
// points each reference at its local URL. The time must grow with N, not with
// N squared: a hostile message of 40,000 parts must not stall its account's
// sync.
//
// Each size is decoded from its JSON once and parsed several times; the
// figure is the best parse in processor time of the thread, which other load
// on the machine hardly changes (the wall time of a busy machine does). The
// program fails (status 1) when a result is wrong or when a part of the
// largest message takes 2.5 times the time of one of the smallest.
//
// Usage: inline_images_bench [RUNS]   (default 3)

#include "message/GmailDTO.h"
#include "database/GmailParser.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace {

double millis(const QElapsedTimer &timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

// Processor time of the calling thread.
double threadMillis()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

QString contentId(int i)
{
    return QStringLiteral("img%1@x").arg(i, 5, 10, QLatin1Char('0'));
}

// The message as the backend relays it: about 200 bytes of JSON per image.
QByteArray wireMessage(int images)
{
    QString html;
    html.reserve(qsizetype(images) * 40);
    for (int i = 0; i < images; ++i)
        html += QStringLiteral("<img src=\"cid:") + contentId(i) + QStringLiteral("\">");
    const QByteArray body = html.toUtf8().toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);

    QByteArray json;
    json.reserve(qsizetype(images) * 220 + body.size() + 512);
    json += R"({"id":"m1","threadId":"t1","labelIds":["INBOX"],"internalDate":"1700000000000","payload":{)"
            R"("mimeType":"multipart/related","headers":[{"name":"Subject","value":"Images"}],"parts":[)"
            R"({"mimeType":"text/html","body":{"data":")";
    json += body;
    json += R"("}})";
    for (int i = 0; i < images; ++i) {
        const QByteArray id = contentId(i).toLatin1();
        json += R"(,{"mimeType":"image/png","filename":")" + id + R"(.png","headers":[)"
                R"({"name":"Content-Disposition","value":"attachment"},{"name":"Content-ID","value":"<)" + id
                + R"(>"}],"body":{"attachmentId":"ANGjdJ)" + id + R"(","size":1024}})";
    }
    json += "]}}";
    return json;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 3;
    const int sizes[] = {10'000, 20'000, 40'000};

    std::printf("inline_images_bench: GmailParser::parse of one message with N image parts, each shown in the HTML\n");
    std::printf("  %8s %8s %10s %14s %12s\n", "parts", "MB", "decode ms", "parse cpu ms", "us per part");
    double perPartFirst = 0;
    double perPartLast = 0;
    bool correct = true;
    for (const int n : sizes) {
        const QByteArray json = wireMessage(n);
        QElapsedTimer timer;
        timer.start();
        const GmailMessage message = Wire::decode<GmailMessage>(json);
        const double decodeMs = millis(timer);

        double best = 0;
        for (int run = 0; run < runs; ++run) {
            const double start = threadMillis();
            const ParsedMessage parsed = GmailParser::parse(message);
            const double ms = threadMillis() - start;
            best = run == 0 ? ms : std::min(best, ms);
            // Every image shown is inline and every reference points at it.
            const bool allInline = parsed.attachments.size() == n
                && std::all_of(parsed.attachments.cbegin(), parsed.attachments.cend(),
                               [](const AttachmentRecord &a) { return a.isInline; });
            correct = correct && allInline && !parsed.message.hasAttachments && parsed.message.bodyHtml
                && parsed.message.bodyHtml->count(QStringLiteral("quernhold-cid://m1/")) == n
                && !parsed.message.bodyHtml->contains(QStringLiteral("cid:img"));
        }
        const double perPart = best * 1000.0 / n;
        if (n == sizes[0])
            perPartFirst = perPart;
        perPartLast = perPart;
        std::printf("  %8d %8.1f %10.1f %14.1f %12.2f\n", n, double(json.size()) / 1e6, decodeMs, best, perPart);
    }
    // Quadratic work makes this 4x (the direct search measured 3x, its
    // linear parts included). Up to 2.5x is taken for the machine: a larger
    // message spills out of the processor's caches, and a busy machine
    // shares them.
    const double growth = perPartLast / perPartFirst;
    std::printf("  time per part, %d parts against %d: %.2fx (1.00x is linear, 4x quadratic)\n", sizes[2], sizes[0],
                growth);
    if (!correct)
        std::printf("  WRONG RESULT: not every image became inline with its reference rewritten\n");
    return correct && growth < 2.5 ? 0 : 1;
}
