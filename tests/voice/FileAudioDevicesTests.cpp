/*
 * Tests sound devices that use a folder of WAV files in place of a microphone and record playback
 * to a file. Small files are built in memory and written to a temporary folder, then either read
 * back directly or spoken through the capture callback. Playback comes from the render callback,
 * and the recording is read with the same reader at the end.
 */
#include "TestMain.h"
#include "TestSupport.h"

#include "voice/FileAudioDevices.h"

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QTemporaryDir>
#include <QtEndian>

namespace {

// A WAV file of `frames` frames, every sample `value`, in 16-bit PCM.
QByteArray wav16(int rate, int channels, int frames, qint16 value)
{
    // The four dots hold the place of the RIFF size, which is filled in once the length is known.
    // With the fields below, the channel count lands at byte 22 and the bits per sample at byte
    // 34, where reading_data() changes them.
    QByteArray out("RIFF....WAVEfmt ");
    auto put32 = [&](quint32 v) { out.append(reinterpret_cast<const char *>(&v), 4); };
    auto put16 = [&](quint16 v) { out.append(reinterpret_cast<const char *>(&v), 2); };
    put32(16);
    put16(1);
    put16(quint16(channels));
    put32(quint32(rate));
    put32(quint32(rate * channels * 2));
    put16(quint16(channels * 2));
    put16(16);
    out.append("data");
    put32(quint32(frames * channels * 2));
    for (int i = 0; i < frames * channels; ++i)
        put16(quint16(value));
    // The size leaves out the first 8 bytes: ten mono frames make a 64-byte file, so 56 is stored.
    qToLittleEndian<quint32>(quint32(out.size() - 8), out.data() + 4);
    return out;
}

void write(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

} // namespace

// The sound devices of machines without a sound card.
class FileAudioDevicesTests : public QObject {
    Q_OBJECT

private slots:
    void reading_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("readable");
        QTest::newRow("16-bit PCM") << wav16(16000, 1, 10, 1000) << true;
        QTest::newRow("not RIFF") << QByteArray("junk that is not audio at all") << false;
        QByteArray eight = wav16(16000, 1, 10, 1000);
        qToLittleEndian<quint16>(8, eight.data() + 34);
        QTest::newRow("8-bit") << eight << false;
        QByteArray cut = wav16(16000, 1, 10, 1000);
        // Two of the ten samples go, but the header still promises 20 bytes of data.
        cut.chop(4);
        QTest::newRow("data longer than the file") << cut << false;
        QByteArray noChannels = wav16(16000, 1, 10, 1000);
        qToLittleEndian<quint16>(0, noChannels.data() + 22);
        QTest::newRow("no channels") << noChannels << false;
    }
    void reading()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, readable);
        QTemporaryDir dir;
        write(dir.filePath("a.wav"), bytes);
        const auto sound = FileAudioDevices::read(dir.filePath("a.wav"));
        QCOMPARE(sound.has_value(), readable);
        if (readable) {
            QCOMPARE(sound->format.sampleRate, 16000);
            QCOMPARE(int(sound->samples.size()), 10);
            // Samples are scaled by 32768, so 1000 becomes about 0.0305. The divisor is a power of
            // two, which makes the exact comparison possible.
            QCOMPARE(sound->samples[3], 1000.0f / 32768.0f);
        }
    }

    // Files are spoken in name order in the first file's format, with
    // silence between, once each; what is played lands in output.wav.
    void speaksFilesAndRecordsTheOutput()
    {
        QTemporaryDir dir;
        // Written before the file that sorts ahead of it, so that the order of creation cannot
        // pass for the order of names.
        write(dir.filePath("2-second.wav"), wav16(22050, 2, 2205, 2000));
        write(dir.filePath("1-first.wav"), wav16(22050, 2, 2205, 1000));
        write(dir.filePath("3-other-rate.wav"), wav16(16000, 1, 1600, 3000));
        FileAudioDevices devices(dir.path());
        QCOMPARE(devices.captureFormat().sampleRate, 22050);
        QCOMPARE(devices.captureFormat().channels, 2);

        QMutex mutex;
        std::vector<float> heard;
        int rendered = 0;
        int oddSizes = 0;
        AudioDevices::Callbacks callbacks;
        // The samples are interleaved, so each frame adds two floats. The mutex guards the
        // counters and the list that both callbacks and the test use.
        callbacks.captured = [&](const float *samples, int frames) {
            QMutexLocker lock(&mutex);
            oddSizes += frames == 441 ? 0 : 1;
            heard.insert(heard.end(), samples, samples + frames * 2);
        };
        callbacks.render = [&](float *out, int frames) {
            QMutexLocker lock(&mutex);
            for (int i = 0; i < frames; ++i)
                out[i] = 0.25f;
            rendered += frames;
        };
        devices.start(callbacks);
        // This file comes last by name, so its marker means the earlier ones are finished too.
        QVERIFY(spinUntil([&] { return QFile::exists(dir.filePath("3-other-rate.wav.spoken")); }, 10000));
        devices.stop();

        // Locked only after stop(); held earlier, it could block a callback that stop() might be
        // waiting for.
        QMutexLocker lock(&mutex);
        QCOMPARE(oddSizes, 0); // 20 ms at 22,050 Hz
        // The first file's samples, then silence, then the second's.
        QByteArray runs;
        for (float s : heard) {
            // Anything but silence or the samples of the two stereo files becomes '?'. The third
            // file has another format and the value 3000, so the later check for '?' shows that
            // its samples are never captured.
            const char c = s == 0 ? '0' : s == 1000.0f / 32768.0f ? '1' : s == 2000.0f / 32768.0f ? '2' : '?';
            if (runs.isEmpty() || runs.back() != c)
                runs.append(c);
        }
        QVERIFY2(runs.startsWith("1020"), runs.constData());
        QVERIFY(!runs.contains('?'));
        // 2205 frames of two channels are 4410 samples, so the first file was captured whole and
        // once.
        QCOMPARE(std::count(heard.begin(), heard.end(), 1000.0f / 32768.0f), 2205 * 2);
        QVERIFY(QFile::exists(dir.filePath("1-first.wav.spoken")));

        const auto output = FileAudioDevices::read(dir.filePath(FileAudioDevices::outputName()));
        QVERIFY(output);
        QCOMPARE(output->format.sampleRate, 24000);
        // The recording holds one sample for each rendered frame, so playback is mono.
        QCOMPARE(int(output->samples.size()), rendered);
        QCOMPARE(output->samples.back(), 0.25f);
    }
};

QH_TEST(FileAudioDevicesTests)
#include "FileAudioDevicesTests.moc"
