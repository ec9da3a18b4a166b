// Start-up time of the backend stand-in and the rate at which a client can
// pull a generated mailbox from it over loopback (list pages of 100, batches
// of 10 ids, five batches in flight), the way a full sync does.
#include "FakeCloud.h"
#include "MessageGenerator.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <cstdio>
#include <deque>

namespace {

// Sends one JSON request and returns the reply's body, making the asynchronous call look
// synchronous by running the event loop until the reply finishes. The path is joined to the base
// URL as plain text, with no separator added.
QByteArray post(QNetworkAccessManager &nam, const FakeCloud &cloud, const QString &path, const QJsonObject &body)
{
    QNetworkRequest request(QUrl(cloud.baseUrl().toString() + path));
    request.setRawHeader("Authorization", "Bearer " + cloud.token().toUtf8());
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
    QNetworkReply *reply = nam.post(request, QJsonDocument(body).toJson(QJsonDocument::Compact));
    // Sleeps until an event arrives instead of spinning; without processing events the reply would
    // not progress.
    while (!reply->isFinished())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const QByteArray bytes = reply->readAll();
    reply->deleteLater();
    return bytes;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // The mailbox size may be given as the first argument; text that is not a number becomes 0.
    const qint64 count = argc > 1 ? QByteArray(argv[1]).toLongLong() : 10000;

    QElapsedTimer timer;
    timer.start();
    {
        MessageGenerator generator(1, count);
        while (!generator.atEnd())
            generator.next();
    }
    const qint64 generateMs = timer.elapsed();

    timer.restart();
    FakeCloud::Options options;
    options.seed = 1;
    options.messages = count;
    FakeCloud cloud(options);
    if (!cloud.start()) {
        std::fprintf(stderr, "could not start\n");
        return 1;
    }
    const qint64 startMs = timer.elapsed();

    QNetworkAccessManager nam;
    timer.restart();
    QStringList ids;
    QString token;
    // The first request carries no page token; each later one passes on the token of the page
    // before, and a reply without one ends the loop. Full pages of 100 mean 100 requests, one
    // after another, for 10000 ids.
    do {
        QJsonObject body{{QStringLiteral("maxResults"), 100}};
        if (!token.isEmpty())
            body.insert(QStringLiteral("pageToken"), token);
        const QJsonObject page = QJsonDocument::fromJson(post(nam, cloud, QStringLiteral("api/gmail/sync/messages/list"), body)).object();
        for (const auto &ref : page.value(QStringLiteral("messages")).toArray())
            ids << ref.toObject().value(QStringLiteral("id")).toString();
        token = page.value(QStringLiteral("nextPageToken")).toString();
    } while (!token.isEmpty());
    const qint64 listMs = timer.elapsed();

    timer.restart();
    qint64 fetched = 0;
    qint64 bytes = 0;
    // Each group of 50 ids becomes up to five requests sent together, and the next group waits for
    // the whole group. With 73 ids the second group starts at 50 and sends batches of 10, 10 and
    // 3.
    for (qsizetype group = 0; group < ids.size(); group += 50) {
        QList<QNetworkReply *> replies;
        for (qsizetype chunk = group; chunk < std::min(ids.size(), group + 50); chunk += 10) {
            QNetworkRequest request(QUrl(cloud.baseUrl().toString() + QStringLiteral("api/gmail/sync/messages/batch")));
            request.setRawHeader("Authorization", "Bearer " + cloud.token().toUtf8());
            request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
            const QJsonObject body{{QStringLiteral("messageIds"), QJsonArray::fromStringList(ids.mid(chunk, 10))}};
            replies << nam.post(request, QJsonDocument(body).toJson(QJsonDocument::Compact));
        }
        // Replies are taken in the order sent; one that finished early keeps its body until its
        // turn and is then read without waiting. Parsing the JSON is part of the measured time.
        for (QNetworkReply *reply : replies) {
            while (!reply->isFinished())
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            const QByteArray body = reply->readAll();
            bytes += body.size();
            // Counts the messages found in the replies, not the ids asked for, so the rate covers
            // only what was delivered.
            fetched += QJsonDocument::fromJson(body).object().value(QStringLiteral("messages")).toArray().size();
            reply->deleteLater();
        }
    }
    // At least 1 ms, so a tiny or empty mailbox does not divide by zero in the rate below.
    const qint64 fetchMs = std::max<qint64>(1, timer.elapsed());

    std::printf("messages: %lld\n", static_cast<long long>(count));
    std::printf("generate only: %lld ms\n", static_cast<long long>(generateMs));
    std::printf("stand-in start (generate, index, listen): %lld ms (goal < 2000 ms for 10000)\n",
                static_cast<long long>(startMs));
    std::printf("list %lld ids in pages of 100: %lld ms\n", static_cast<long long>(ids.size()),
                static_cast<long long>(listMs));
    // MB here is 10^6 bytes, summed over the JSON bodies of the batch replies.
    std::printf("batch fetch of %lld messages (%.1f MB): %lld ms, %.0f messages/s (goal > 2000/s)\n",
                static_cast<long long>(fetched), double(bytes) / 1e6, static_cast<long long>(fetchMs),
                double(fetched) * 1000.0 / double(fetchMs));
    return 0;
}
