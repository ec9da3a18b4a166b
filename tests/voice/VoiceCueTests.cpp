/*
 * Checks the prepared cue sounds sample by sample, and the sink that holds microphone audio until
 * a receiver is attached. Before attaching, the sink keeps up to 160,000 bytes, five seconds at
 * 32,000 bytes a second, and counts what did not fit. Attaching hands over what was held and
 * returns both durations; after that, chunks go straight through until the sink is closed.
 * Distinct fill letters show which chunks came out and in what order.
 */
#include "TestMain.h"
#include "TestSupport.h"

#include "voice/MicSink.h"
#include "voice/VoiceCue.h"

#include <cmath>

Q_DECLARE_METATYPE(VoiceCue)

namespace {

// Reads the bytes as floats without a range check, so the index must stay below a quarter of the
// size.
float sampleAt(const QByteArray &samples, int index)
{
    return reinterpret_cast<const float *>(samples.constData())[index];
}

// What a sink hands on, as one stream of bytes.
struct Received {
    // The receiver points back to this object, which therefore has to stay in place while the sink
    // may call it.
    QList<QByteArray> chunks;
    MicSink::Receiver receiver()
    {
        return [this](const QByteArray &chunk) { chunks << chunk; };
    }
    // For tests of held audio, where the bytes and their order matter but not how they are divided
    // into chunks.
    QByteArray all() const
    {
        QByteArray joined;
        for (const QByteArray &c : chunks)
            joined += c;
        return joined;
    }
};

} // namespace

class VoiceCueTests : public QObject {
    Q_OBJECT
private slots:
    void cues_data()
    {
        QTest::addColumn<VoiceCue>("cue");
        QTest::addColumn<int>("bytes");
        QTest::addColumn<int>("secondNote"); // first sample of the second note; 0 when none
        // The value of sample 1, which shows how the first note sets in. A negative number means
        // it is not checked.
        QTest::addColumn<double>("secondSample");
        QTest::addColumn<double>("peak");
        QTest::newRow("wake") << VoiceCue::wake << 24000 << 2160 << 0.000170 << 0.12;
        QTest::newRow("heard") << VoiceCue::heard << 6720 << 0 << 0.000184 << 0.07;
        QTest::newRow("done") << VoiceCue::done << 17280 << 0 << -1.0 << 0.12;
        QTest::newRow("question") << VoiceCue::question << 24000 << 2160 << -1.0 << 0.12;
        QTest::newRow("error") << VoiceCue::error << 30720 << 2880 << -1.0 << 0.12;
    }
    void cues()
    {
        QFETCH(VoiceCue, cue);
        QFETCH(int, bytes);
        QFETCH(int, secondNote);
        QFETCH(double, secondSample);
        QFETCH(double, peak);
        // One entry for each row of the table. Looking up a missing cue would give an empty array,
        // and reading its samples would run past the end.
        QCOMPARE(VoiceCues::cache().size(), 5);
        const QByteArray samples = VoiceCues::cache().value(cue);
        QCOMPARE(samples.size(), bytes);
        QCOMPARE(sampleAt(samples, 0), 0.0f);
        // The second note also starts from zero, so the change of pitch makes no click.
        if (secondNote)
            QCOMPARE(sampleAt(samples, secondNote), 0.0f);
        if (secondSample > 0)
            QVERIFY(std::abs(sampleAt(samples, 1) - secondSample) < 0.000002);
        float largest = 0;
        for (int i = 0; i < bytes / 4; ++i)
            largest = std::max(largest, std::abs(sampleAt(samples, i)));
        // The peak is a bound the sound must stay under, yet come near: for 0.12 the largest
        // sample lies between 0.072 and 0.12.
        QVERIFY(largest < peak && largest > peak * 0.6);
    }

    void holdsUpToFiveSeconds()
    {
        MicSink sink;
        Received got;
        const QByteArray chunk(640, 'a');
        for (int i = 0; i < 250; ++i) // exactly 160,000 bytes
            sink.send(chunk, true);
        sink.send(chunk, true);                 // would exceed: dropped
        sink.send(QByteArray(100, 'b'), false); // key up: not held
        const MicSink::Handed handed = sink.attach(got.receiver());
        QCOMPARE(handed.sent, 5.0);
        // The one chunk too many is 640 / 32,000 = 0.02 s. The 100 bytes sent with the key up are
        // not counted as dropped.
        QCOMPARE(handed.dropped, 0.02);
        QCOMPARE(got.all(), QByteArray(160000, 'a'));
    }

    void partialChunkThatFitsIsHeld()
    {
        MicSink sink;
        Received got;
        sink.send(QByteArray(159000, 'a'), true);
        // 161,000 bytes would pass the limit, so this chunk is left out whole, not cut to the
        // 1,000 bytes still free.
        sink.send(QByteArray(2000, 'b'), true); // too big
        // Dropping a chunk does not close the store: this one brings it to exactly 160,000.
        sink.send(QByteArray(1000, 'c'), true); // still fits
        const MicSink::Handed handed = sink.attach(got.receiver());
        QCOMPARE(got.all(), QByteArray(159000, 'a') + QByteArray(1000, 'c'));
        QCOMPARE(handed.dropped, 2000 / 32000.0);
    }

    void forwardsAfterAttaching()
    {
        MicSink sink;
        Received got;
        const MicSink::Handed nothing = sink.attach(got.receiver());
        QCOMPARE(nothing.sent, 0.0);
        QCOMPARE(nothing.dropped, 0.0);
        // With nothing held, the receiver is not called at all, not even with an empty chunk.
        QVERIFY(got.chunks.isEmpty());
        sink.send(QByteArray(640, 'k'), true);
        sink.send(QByteArray(640, 'u'), false); // key up: silence of the same length
        sink.sendSilence(0.2);
        // The silence is 0.2 x 32,000 = 6,400 bytes. A released key keeps the stream's timing,
        // since its chunk is replaced and not left out.
        QCOMPARE(got.chunks, (QList<QByteArray>{QByteArray(640, 'k'), QByteArray(640, '\0'), QByteArray(6400, '\0')}));
        sink.setStarted();
        sink.close();
        sink.send(QByteArray(640, 'k'), true);
        sink.sendSilence(1);
        // Both calls after the close are ignored, while the started mark set before it remains.
        QCOMPARE(got.chunks.size(), 3);
        QVERIFY(sink.isStarted());
    }

    void silenceBeforeAttachingIsNothing()
    {
        // Silence is not stored for later, unlike speech sent with the key down.
        MicSink sink;
        sink.sendSilence(0.2);
        Received got;
        sink.attach(got.receiver());
        QVERIFY(got.chunks.isEmpty());
    }
};

QH_TEST(VoiceCueTests)
#include "VoiceCueTests.moc"
