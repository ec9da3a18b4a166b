#include "TestMain.h"
#include "TestSupport.h"

#include "voice/VoiceAudio.h"
#include "voice/VoiceError.h"
#include "voice/qtaudio/QtAudioDevices.h"

#include <QTemporaryDir>

// The desktop's sound devices as a conversation first meets them: whether a
// microphone may be used, and what starting without one does.
class QtAudioDevicesTests : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // A sound server that cannot be reached, as on a desktop without
        // sound or in a sandbox that was given no access to it.
        QVERIFY(dir_.isValid());
        qputenv("PULSE_SERVER", QByteArray("unix:") + dir_.filePath(QStringLiteral("absent")).toUtf8());
    }

    void noSoundServerMeansNoMicrophone()
    {
        QtAudioDevices devices;
        QVERIFY(!VoiceAudio::requestAccess(devices));
        try {
            devices.start({[](const float *, int) {}, [](float *, int) {}});
            QFAIL("started without a microphone");
        } catch (const VoiceError &error) {
            QCOMPARE(error.message(), QStringLiteral("No microphone or speaker is available."));
        }
    }

private:
    QTemporaryDir dir_;
};

QH_TEST(QtAudioDevicesTests)
#include "QtAudioDevicesTests.moc"
