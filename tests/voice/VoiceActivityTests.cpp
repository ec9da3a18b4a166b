#include "TestMain.h"
#include "TestSupport.h"
#include "VoiceTestSupport.h"

#include "voice/VoiceActivity.h"

using namespace VoiceTest;
using State = VoiceActivity::State;

Q_DECLARE_METATYPE(std::vector<State>)

namespace {

constexpr size_t window = 512;

// A detector with a scripted model, fed a continuous sine.
struct Fixture {
    std::shared_ptr<ScriptedModel::Script> script = std::make_shared<ScriptedModel::Script>();
    VoiceActivity vad{std::make_unique<ScriptedModel>(script)};
    size_t position = 0;

    State feed(double amplitude, float confidence)
    {
        {
            std::lock_guard lock(script->mutex);
            script->next.push_back(confidence);
        }
        const std::vector<int16_t> samples = sine(window, amplitude, position);
        position += window;
        return vad.analyze(samples);
    }

    // Loud enough for the smoothed volume to stay far above 0.6, with a model
    // that hears nothing.
    void prime()
    {
        for (int i = 0; i < 30; ++i)
            feed(0.3, 0.0f);
        QVERIFY(vad.volume() > 0.9);
        QCOMPARE(vad.state(), State::quiet);
    }
};

std::vector<State> states(const QString &letters)
{
    std::vector<State> out;
    for (QChar c : letters) {
        switch (c.unicode()) {
        case 'q': out.push_back(State::quiet); break;
        case 's': out.push_back(State::starting); break;
        case 'S': out.push_back(State::speaking); break;
        case 't': out.push_back(State::stopping); break;
        }
    }
    return out;
}

} // namespace

class VoiceActivityTests : public QObject {
    Q_OBJECT
private slots:
    // Each letter of `windows` is one window: S speech (probability 0.9), N not.
    void transitionsFollowTheTable_data()
    {
        QTest::addColumn<QString>("windows");
        QTest::addColumn<QString>("expected");
        QTest::newRow("six speech windows enter speaking") << "SSSSSSS" << "sssssSS";
        QTest::newRow("five then one pause start again from one") << "SSSSSNSSSSSS" << "sssssqsssssS";
        QTest::newRow("five pauses then speech keep speaking") << "SSSSSSNNNNNS" << "sssssStttttS";
        QTest::newRow("six pauses return to quiet") << "SSSSSSNNNNNNN" << "sssssStttttqq";
        QTest::newRow("quiet stays quiet") << "NNN" << "qqq";
    }

    void transitionsFollowTheTable()
    {
        QFETCH(QString, windows);
        QFETCH(QString, expected);
        Fixture f;
        f.prime();
        std::vector<State> seen;
        for (QChar c : windows)
            seen.push_back(f.feed(0.3, c == u'S' ? 0.9f : 0.0f));
        QCOMPARE(seen, states(expected));
    }

    // Both measures must agree; NaN is never speech.
    void speechNeedsProbabilityAndVolume_data()
    {
        QTest::addColumn<float>("probability");
        QTest::addColumn<bool>("speech");
        QTest::newRow("0.7 is speech") << 0.7f << true;
        QTest::newRow("0.69 is not") << 0.69f << false;
        QTest::newRow("NaN is not") << std::numeric_limits<float>::quiet_NaN() << false;
    }

    void speechNeedsProbabilityAndVolume()
    {
        QFETCH(float, probability);
        QFETCH(bool, speech);
        Fixture f;
        f.prime();
        QCOMPARE(f.feed(0.3, probability), speech ? State::starting : State::quiet);
    }

    // A steady block volume of 0.8 (a 997 Hz sine at -30 LUFS) from silence:
    // 0 for twelve windows, measured from the 13th, smoothed past 0.6 on the
    // seventh window counted from there (0.59 after six).
    void volumeRisesThroughTheSmoothing()
    {
        Fixture f;
        const double amplitude = std::pow(10.0, (-30.0 + 3.01) / 20.0);
        for (int i = 1; i <= 12; ++i) {
            QCOMPARE(f.feed(amplitude, 0.95f), State::quiet);
            QCOMPARE(f.vad.volume(), 0.0);
        }
        for (int i = 1; i <= 6; ++i)
            QCOMPARE(f.feed(amplitude, 0.95f), State::quiet);
        QVERIFY2(std::abs(f.vad.volume() - 0.8 * (1 - std::pow(0.8, 6))) < 0.003, qPrintable(QString::number(f.vad.volume())));
        QCOMPARE(f.feed(amplitude, 0.95f), State::starting);
        QVERIFY(f.vad.volume() >= 0.6);
    }

    // The model's memory is cleared in long silence: at the 63rd window since
    // the last clearing, when the state was quiet and the last five or more
    // probabilities were below 0.1.
    void modelMemoryIsClearedInLongSilence_data()
    {
        QTest::addColumn<int>("brokenAt");  // window with probability 0.5, or 0
        QTest::addColumn<int>("firstReset"); // window of the first clearing
        QTest::newRow("steady silence") << 0 << 63;
        QTest::newRow("one 0.5 at window 60 delays to 65") << 60 << 65;
        QTest::newRow("one 0.5 at window 58 does not delay") << 58 << 63;
    }

    void modelMemoryIsClearedInLongSilence()
    {
        QFETCH(int, brokenAt);
        QFETCH(int, firstReset);
        Fixture f;
        for (int i = 1; i <= firstReset; ++i) {
            QCOMPARE(f.script->resets.load(), 0);
            f.feed(0.0, i == brokenAt ? 0.5f : 0.05f);
        }
        QCOMPARE(f.script->resets.load(), 1);
        for (int i = 1; i < 63; ++i)
            f.feed(0.0, 0.05f);
        QCOMPARE(f.script->resets.load(), 1);
        f.feed(0.0, 0.05f);
        QCOMPARE(f.script->resets.load(), 2);
    }

    void noClearingUnlessTheStateBeforeWasQuiet()
    {
        Fixture f;
        for (int i = 0; i < 70; ++i)
            f.feed(0.3, 0.0f);
        QCOMPARE(f.script->resets.load(), 1); // at window 63
        for (int i = 0; i < 60; ++i)
            f.feed(0.3, 0.9f);
        QCOMPARE(f.vad.state(), State::speaking);
        // Low probabilities while speaking and stopping, long after the last
        // clearing: the sixth returns to quiet, the seventh clears.
        for (int i = 0; i < 6; ++i)
            f.feed(0.3, 0.05f);
        QCOMPARE(f.vad.state(), State::quiet);
        QCOMPARE(f.script->resets.load(), 1);
        f.feed(0.3, 0.05f);
        QCOMPARE(f.script->resets.load(), 2);
    }

    void modelFailureChangesNothing()
    {
        Fixture f;
        f.prime();
        for (int i = 0; i < 3; ++i)
            f.feed(0.3, 0.9f);
        QCOMPARE(f.vad.state(), State::starting);
        const double volume = f.vad.volume();
        f.script->throwAtCall = f.script->calls + 1;
        QVERIFY_THROWS_EXCEPTION(VoiceError, f.feed(0.3, 0.9f));
        QCOMPARE(f.vad.state(), State::starting);
        QCOMPARE(f.vad.volume(), volume);
        // The count goes on from three: three more speech windows enter speaking.
        QCOMPARE(f.feed(0.3, 0.9f), State::starting);
        QCOMPARE(f.feed(0.3, 0.9f), State::starting);
        QCOMPARE(f.feed(0.3, 0.9f), State::speaking);
    }

    // The probe model answers 0.001 x the sum of the context it was given
    // plus 0.0001 x the first value of the state, and adds 1 to the state.
    void sileroModelCarriesContextAndState()
    {
        ModelFolders folders({standins(QStringLiteral("probe-vad"))});
        VoiceActivity vad;
        std::vector<int16_t> first(window, 0);
        std::fill(first.end() - 64, first.end(), int16_t(16384)); // the last 64 samples are 0.5
        vad.analyze(first);
        QCOMPARE(vad.confidence(), 0.0f); // 64 zeros of context, a zero state
        vad.analyze(std::vector<int16_t>(window, 0));
        QVERIFY(std::abs(vad.confidence() - (0.001f * 32 + 0.0001f)) < 1e-6f);
        vad.analyze(std::vector<int16_t>(window, 0));
        QVERIFY(std::abs(vad.confidence() - 0.0002f) < 1e-6f);
    }

    void sileroMemoryIsClearedWithTheDetectorsRule()
    {
        ModelFolders folders({standins(QStringLiteral("probe-vad"))});
        VoiceActivity vad;
        const std::vector<int16_t> half(window, int16_t(16384)); // steady 0.5: no loudness, low answers
        for (int i = 1; i <= 63; ++i) {
            vad.analyze(half);
            QVERIFY(vad.confidence() < 0.1f);
            QCOMPARE(vad.state(), VoiceActivity::State::quiet);
        }
        QVERIFY(std::abs(vad.confidence() - (0.032f + 0.0062f)) < 1e-6f);
        vad.analyze(half);
        QCOMPARE(vad.confidence(), 0.0f); // context and state were cleared after window 63
    }

    void sileroHearsSpeechAndNotSilence()
    {
        ModelFolders folders({resourceModels()});
        VoiceActivity vad;
        for (int i = 0; i < 20; ++i)
            vad.analyze(std::vector<int16_t>(window, 0));
        QVERIFY(vad.confidence() < 0.1);
        QCOMPARE(vad.state(), State::quiet);
    }
};

QH_TEST(VoiceActivityTests)
#include "VoiceActivityTests.moc"
