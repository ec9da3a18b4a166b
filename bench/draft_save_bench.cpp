// Draft figures: a draft with a 20 MB attachment queued and sent against the
// stand-in, end to end: the attachment copied into the outbox folder, read,
// encoded into the upload and uploaded, then the draft sent (target: at
// least 50 MB/s over the attachment's size), and the most memory the process
// held meanwhile above what it held before (target: under 3 times the
// attachment). The stand-in runs as a process of its own, so its memory is
// not counted. MB here is 2^20 bytes. Prints its figures; run by hand:
// draft_save_bench [--runs N].

#include "Figures.h"
#include "TestSessions.h"

#include "account/AccountServices.h"
#include "cloud/CloudClient.h"
#include "database/MailDatabase.h"
#include "outgoing/DraftRepository.h"
#include "outgoing/DraftSender.h"
#include "runtime/Connectivity.h"
#include "runtime/Tasks.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLoggingCategory>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUuid>

#include <algorithm>
#include <cstdio>

namespace {

constexpr qint64 mb = 1 << 20;
constexpr qint64 attachmentBytes = 20 * mb;

// A field of /proc/self/status in bytes ("VmRSS", "VmHWM").
qint64 statusBytes(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray prefix = QByteArray(field) + ':';
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').first().toLongLong() * 1024;
    }
    return -1;
}

// Lowers the high-water mark of resident memory to what is resident now.
bool resetPeak()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    return clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("*.info=false"));
    int runs = 3;
    const QStringList args = app.arguments();
    if (const qsizetype i = args.indexOf(QStringLiteral("--runs")); i > 0 && i + 1 < args.size())
        runs = std::max(1, args.at(i + 1).toInt());

    QProcess cloudProcess;
    cloudProcess.start(QStringLiteral(QH_FAKECLOUD_EXE),
                       {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--messages"), QStringLiteral("20"),
                        QStringLiteral("--token"), QStringLiteral("bench-token")});
    QByteArray banner;
    const bool ready = detail::spinUntil(
        [&] {
            banner += cloudProcess.readAllStandardOutput();
            return banner.contains("ready in");
        },
        30000);
    const QRegularExpressionMatch base =
        QRegularExpression(QStringLiteral("base URL: (\\S+)")).match(QString::fromUtf8(banner));
    if (!ready || !base.hasMatch()) {
        std::fprintf(stderr, "draft_save_bench: the stand-in did not start\n");
        return 1;
    }

    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("scan.bin"));
    {
        QFile file(source);
        if (!file.open(QIODevice::WriteOnly))
            return 1;
        QByteArray chunk(int(mb), Qt::Uninitialized);
        for (qint64 written = 0; written < attachmentBytes; written += chunk.size()) {
            QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(chunk.data()), chunk.size() / 4);
            file.write(chunk);
        }
    }

    const auto database = std::make_shared<MailDatabase>(dir.filePath(QStringLiteral("mail.sqlite")));
    const auto cloud = std::make_shared<CloudClient>(
        QUrl(base.captured(1)), std::make_shared<TestSessions>(Session{QStringLiteral("bench-token"), {}}));
    Connectivity connectivity(Connectivity::Monitor::None);
    AccountServices services(database, cloud, connectivity, OutboxFolder(dir.filePath(QStringLiteral("outbox"))));
    DraftSender &sender = services.draftSender();
    DraftRepository drafts = services.drafts();
    // The figure is the save's and the send's alone: no sync follows a send.
    sender.setSyncRequester({});
    int sent = 0;
    sender.setEventHandler([&sent](DraftEvent event) -> QCoro::Task<void> {
        sent += event.kind == DraftEvent::Kind::sent ? 1 : 0;
        co_return;
    });
    sender.start();

    const bool peakKnown = resetPeak();
    Figures times;
    qint64 worstPeak = 0;
    for (int i = 0; i < runs; ++i) {
        // Each run starts with the account's request budget full, as one
        // save by a person does: a send costs 100 of the 250 units a second
        // the client may spend, so back-to-back runs would soon measure that
        // pacing instead of the save. Refilled within a second; not timed.
        if (i > 0)
            detail::spinUntil([] { return false; }, 1200);
        const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        const DraftRecord draft =
            DraftRecord::make(id, std::nullopt, std::nullopt, QStringLiteral("Bob <bob@example.com>"), QString(),
                              QString(), QStringLiteral("Scan %1").arg(i), QStringLiteral("The scan."), false,
                              {OutgoingAttachment::fromFile(QUrl::fromLocalFile(source))}, std::nullopt, std::nullopt);
        const int before = sent;
        resetPeak();
        const qint64 resident = statusBytes("VmRSS");
        QElapsedTimer timer;
        timer.start();
        blockOn(drafts.queue(draft, 0));
        if (!detail::spinUntil([&] { return sent > before; }, 120000)) {
            std::fprintf(stderr, "draft_save_bench: run %d was not sent\n", i + 1);
            return 1;
        }
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        const qint64 peakAbove = statusBytes("VmHWM") - resident;
        times.ms << ms;
        worstPeak = std::max(worstPeak, peakAbove);
        std::printf("run %d: %.0f ms, %.1f MB/s, peak %.1f MB above the start (%.2f x the attachment)\n", i + 1, ms,
                    double(attachmentBytes) / mb / (ms / 1000), double(peakAbove) / mb,
                    double(peakAbove) / double(attachmentBytes));
    }
    blockOn(services.close());
    cloudProcess.kill();
    cloudProcess.waitForFinished();

    const double median = times.median();
    std::printf("draft with a 20 MB attachment, queued to sent (copy, read, encode, upload, send), median of %d: "
                "%.0f ms = %.1f MB/s (target >= 50 MB/s)\n",
                runs, median, double(attachmentBytes) / mb / (median / 1000));
    if (peakKnown)
        std::printf("peak memory above the start, worst run: %.1f MB = %.2f x the attachment (target < 3 x)\n",
                    double(worstPeak) / mb, double(worstPeak) / double(attachmentBytes));
    else
        std::printf("peak memory: not measured (/proc/self/clear_refs cannot be written here)\n");
    return 0;
}
