#include "TestMain.h"
#include "TestSupport.h"
#include "VoiceTestSupport.h"

#include "voice/Onnx.h"
#include "voice/SmartTurn.h"
#include "voice/VoiceActivity.h"
#include "voice/VoiceError.h"

#include <dlfcn.h>

using namespace VoiceTest;

namespace {

// Turns a thrown error into text that can be compared. An error of another type gets a prefix and
// a missing one gives "no error", so both fail the comparison and show what happened.
template<typename E, typename F>
QString errorOf(F &&f)
{
    try {
        f();
    } catch (const E &e) {
        return e.message();
    } catch (const std::exception &e) {
        return QStringLiteral("unexpected error: ") + QString::fromUtf8(e.what());
    }
    return QStringLiteral("no error");
}

} // namespace

class OnnxTests : public QObject {
    Q_OBJECT
private slots:
    void sileroRunsOnZeros()
    {
        ModelFolders folders({resourceModels()});
        auto runtime = OnnxRuntime::shared();
        auto session = Onnx::session(QStringLiteral("silero_vad"), 1);
        QCOMPARE(runtime->version(), QStringLiteral("1.30.0"));
        // The number of values must equal the product of the shape: 1 × 576 here, and 2 × 1 × 128
        // = 256 for the state.
        const OnnxValue input = Onnx::tensor(std::vector<float>(576, 0.0f), {1, 576});
        const OnnxValue state = Onnx::tensor(std::vector<float>(256, 0.0f), {2, 1, 128});
        const OnnxValue sampleRate = Onnx::scalar(16000, runtime);
        // The inputs are passed as pointers, so the three values must stay alive until run()
        // returns; temporaries in their place would not be sure to.
        auto outputs = session->run({{"input", &input}, {"state", &state}, {"sr", &sampleRate}}, {"output", "stateN"});
        QCOMPARE(outputs.size(), size_t(2));
        const std::vector<float> probability = Onnx::floats(outputs.at("output"));
        QCOMPARE(probability.size(), size_t(1));
        QVERIFY(probability[0] >= 0 && probability[0] < 0.1); // silence
        // The new state has the same shape as the one passed in, so it can be given to the next
        // run.
        QCOMPARE(outputs.at("stateN").shape(), (std::vector<int64_t>{2, 1, 128}));
        QCOMPARE(Onnx::floats(outputs.at("stateN")).size(), size_t(256));
    }

    void tensorsRoundTrip()
    {
        const std::vector<float> values{1.5f, -2.0f, 0.25f, 3.0f, 0.0f, -0.5f};
        const OnnxValue value = Onnx::tensor(values, {2, 3});
        QCOMPARE(value.shape(), (std::vector<int64_t>{2, 3}));
        QCOMPARE(Onnx::floats(value), values);
        // The shape asks for 3 values and gets 2. That must be an error, since reading on would go
        // past the end of the data.
        QVERIFY(errorOf<OnnxError>([] { Onnx::tensor({1.0f, 2.0f}, {1, 3}); }).contains(QStringLiteral("3")));
    }

    void standInReturnsItsConstant_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<float>("expected");
        QTest::newRow("0.3") << "constant-0.3" << 0.3f;
        QTest::newRow("0.5") << "constant-0.5" << 0.5f;
        QTest::newRow("0.51") << "constant-0.51" << 0.51f;
        QTest::newRow("0.9") << "constant-0.9" << 0.9f;
    }

    void standInReturnsItsConstant()
    {
        QFETCH(QString, model);
        QFETCH(float, expected);
        ModelFolders folders({standins()});
        SmartTurn smartTurn(model, OnnxRuntime::shared());
        QCOMPARE(smartTurn.probability(std::vector<float>(16000, 0.1f)), expected);
        // No audio at all is accepted too and still gives the model's answer.
        QCOMPARE(smartTurn.probability({}), expected);
    }

    // The model reads exactly 8 s: longer audio loses its beginning, shorter
    // audio gets silence in front (normalised with it).
    void theModelIsGivenTheLastEightSeconds()
    {
        ModelFolders folders({standins()});
        SmartTurn smartTurn(QStringLiteral("feature-sum"), OnnxRuntime::shared());
        std::vector<float> tenSeconds(160000);
        // The pitch rises along the ten seconds, so different stretches give different features.
        // With a steady tone, the first and the last eight seconds could look alike.
        for (size_t i = 0; i < tenSeconds.size(); ++i)
            tenSeconds[i] = float(0.3 * std::sin(double(i) * (0.01 + double(i) * 1e-7)));
        const std::vector<float> lastEight(tenSeconds.end() - 128000, tenSeconds.end());
        const float whole = smartTurn.probability(tenSeconds);
        QCOMPARE(whole, smartTurn.probability(lastEight));
        // The first eight seconds must give another result; otherwise a model that ignored its
        // input would pass the check above.
        QVERIFY(whole != smartTurn.probability(std::vector<float>(tenSeconds.begin(), tenSeconds.begin() + 128000)));

        const std::vector<float> threeSeconds(tenSeconds.end() - 48000, tenSeconds.end());
        // At 16,000 samples a second, 80,000 zeros are 5 s, which with the 3 s of sound make up
        // the 8 s the model reads.
        std::vector<float> padded(80000, 0.0f);
        padded.insert(padded.end(), threeSeconds.begin(), threeSeconds.end());
        QCOMPARE(smartTurn.probability(threeSeconds), smartTurn.probability(padded));
        QCOMPARE(smartTurn.probability(std::vector<float>(1000, 0.0f)), 0.001f * 64000 * -1.5f);
    }

    void missingModelNamesTheFile()
    {
        ModelFolders folders({QStringLiteral("/nonexistent")});
        QCOMPARE(errorOf<VoiceError>([] { VoiceActivity vad; }), QStringLiteral("silero_vad.onnx is missing from the app."));
        QCOMPARE(errorOf<VoiceError>([] { SmartTurn smartTurn(OnnxRuntime::shared()); }),
                 QStringLiteral("smart-turn-v3.2-cpu.onnx is missing from the app."));
    }

    void modelsAreFoundInTheFoldersInOrder()
    {
        ModelFolders folders({standins(QStringLiteral("turn-0.3")), standins(QStringLiteral("sized"))});
        // The path must come from the first folder in the list, so a model placed there takes
        // precedence over later folders.
        QCOMPARE(Onnx::modelPath(QStringLiteral("smart-turn-v3.2-cpu")),
                 standins(QStringLiteral("turn-0.3")) + QStringLiteral("/smart-turn-v3.2-cpu.onnx"));
        // An empty list does not mean "no folders": it brings back the defaults.
        Onnx::setModelFolders({});
        // By default: the application's resources, then the user's data folder.
        const QStringList defaults = Onnx::modelFolders();
        QCOMPARE(defaults.size(), 2);
        QCOMPARE(defaults[0], resourceModels());
        QVERIFY(defaults[1].endsWith(QStringLiteral("/app.quernhold.Quernhold/models")));
    }

    void wrongInputNameIsTheRuntimesError()
    {
        ModelFolders folders({standins()});
        // The model loads without complaint. The wrong name shows only when it is run, so the
        // construction stands outside errorOf().
        SmartTurn smartTurn(QStringLiteral("wrong-input"), OnnxRuntime::shared());
        const QString error = errorOf<OnnxError>([&] { smartTurn.probability({}); });
        QVERIFY2(error.contains(QStringLiteral("input_features")), qPrintable(error));
    }

    void wrongOutputNameGivesNoOutput()
    {
        {
            // The inner block ends this folder setting before the next one is made, so the two do
            // not overlap.
            ModelFolders folders({standins()});
            SmartTurn smartTurn(QStringLiteral("wrong-output"), OnnxRuntime::shared());
            QCOMPARE(errorOf<VoiceError>([&] { smartTurn.probability({}); }), QStringLiteral("Smart Turn gave no output."));
        }
        ModelFolders folders({standins(QStringLiteral("wrong-vad"))});
        VoiceActivity vad;
        const std::vector<int16_t> window(512, 1000);
        QCOMPARE(errorOf<VoiceError>([&] { vad.analyze(window); }), QStringLiteral("Silero VAD gave no output."));
        // A failed analysis leaves the detector as it was built: quiet and with no volume.
        QCOMPARE(vad.state(), VoiceActivity::State::quiet);
        QCOMPARE(vad.volume(), 0.0);
    }

    void missingLibraryIsReportedOnEveryCall()
    {
        ModelFolders folders({resourceModels()});
        // A runtime of its own, not the shared one, so the failure it keeps cannot reach the other
        // tests.
        auto runtime = std::make_shared<OnnxRuntime>(QStringLiteral("/nonexistent/libonnxruntime.so.1"));
        const QString first = errorOf<OnnxError>([&] { Onnx::session(QStringLiteral("silero_vad"), 1, runtime); });
        QVERIFY2(first.startsWith(QStringLiteral("ONNX Runtime could not be loaded: ")), qPrintable(first));
        QCOMPARE(errorOf<OnnxError>([&] { Onnx::session(QStringLiteral("silero_vad"), 1, runtime); }), first);
        QCOMPARE(errorOf<OnnxError>([&] { VoiceActivity vad(runtime); }), first);
        // The missing model is still named first: the file is looked for before the runtime is used.
        QCOMPARE(errorOf<VoiceError>([&] { Onnx::session(QStringLiteral("nothing"), 1, runtime); }),
                 QStringLiteral("nothing.onnx is missing from the app."));
    }

    void failedEnvironmentIsKeptAndNeverRetried()
    {
        ModelFolders folders({resourceModels()});
        // Opening the same file again yields the library that is already loaded, so what is set
        // here is also what the runtime sees. The handle stays open to the end, because unloading
        // the library could reset its state.
        void *fake = dlopen(QH_FAKE_ONNX_RUNTIME, RTLD_NOW | RTLD_LOCAL);
        QVERIFY(fake);
        auto offer = reinterpret_cast<void (*)(uint32_t)>(dlsym(fake, "fakeOrtOfferApiVersion"));
        auto envCalls = reinterpret_cast<int (*)()>(dlsym(fake, "fakeOrtCreateEnvCalls"));
        // The fake offers the version the runtime asks for, so the failure comes from creating the
        // environment and not from the version check.
        offer(OnnxRuntime::apiVersion);
        // The count belongs to the loaded library and may not start at zero, so only the
        // difference is compared: three attempts at a session, one at the environment.
        const int before = envCalls();
        auto runtime = std::make_shared<OnnxRuntime>(QStringLiteral(QH_FAKE_ONNX_RUNTIME));
        for (int i = 0; i < 3; ++i)
            QCOMPARE(errorOf<OnnxError>([&] { Onnx::session(QStringLiteral("silero_vad"), 1, runtime); }),
                     QStringLiteral("fake environment refused"));
        QCOMPARE(envCalls() - before, 1);
        dlclose(fake);
    }

    void olderApiVersionIsRefused()
    {
        ModelFolders folders({resourceModels()});
        void *fake = dlopen(QH_FAKE_ONNX_RUNTIME, RTLD_NOW | RTLD_LOCAL);
        QVERIFY(fake);
        // Offering one version less than is asked for, 29 where the message names 30, makes the
        // runtime refuse the library. It is set before the runtime is built, so that it holds
        // whenever the library is first used.
        reinterpret_cast<void (*)(uint32_t)>(dlsym(fake, "fakeOrtOfferApiVersion"))(OnnxRuntime::apiVersion - 1);
        auto runtime = std::make_shared<OnnxRuntime>(QStringLiteral(QH_FAKE_ONNX_RUNTIME));
        QCOMPARE(errorOf<OnnxError>([&] { Onnx::session(QStringLiteral("silero_vad"), 1, runtime); }),
                 QStringLiteral("ONNX Runtime 1.29.0-fake does not offer API version 30."));
        dlclose(fake);
    }
};

QH_TEST(OnnxTests)
#include "OnnxTests.moc"
