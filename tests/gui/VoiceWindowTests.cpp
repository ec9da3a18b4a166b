#include "AppTestSupport.h"
#include "TestMain.h"

#include "FakeCloud.h"
#include "FakeMailbox.h"
#include "FakeSpeechToText.h"
#include "FakeTextToSpeech.h"
#include "MailWindowSupport.h"
#include "SignedInApp.h"

#include "runtime/Clock.h"
#include "shell/AccountsStore.h"
#include "shell/InterfaceZoom.h"
#include "shell/QuernholdApp.h"
#include "shell/WindowManager.h"
#include "store/MailStore.h"
#include "ui/kit/AppSettings.h"
#include "ui/kit/Appearance.h"
#include "ui/mainwindow/MailViewController.h"
#include "ui/voice/VoiceAgent.h"
#include "voice/FileAudioDevices.h"
#include "voice/VoiceCue.h"

#include "VoiceGlowKit/VoiceGlow.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <cmath>
#include <span>

using namespace MailWindowSupport;

namespace {

// The real clock, which a test may move ahead at once: the agent's waits
// (the 120 s idle close among them) end as soon as the jump passes them.
class SkippableClock final : public Clock {
public:
    double now() const override { return Clock::system().now() + offset_.load(); }
    double wallTime() const override { return Clock::system().wallTime() + offset_.load(); }
    QCoro::Task<void> sleepUntil(double deadline, CancellationToken token) override
    {
        for (double left = deadline - now(); left > 0; left = deadline - now())
            co_await Clock::system().sleep(std::min(left, 0.02), token);
    }
    void skip(double seconds) { offset_ = offset_.load() + seconds; }

private:
    std::atomic<double> offset_{0};
};

QJsonObject pass(const QString &text, const QJsonArray &toolCalls = {})
{
    QJsonObject made;
    if (!text.isEmpty())
        made.insert(QStringLiteral("text"), text);
    if (!toolCalls.isEmpty())
        made.insert(QStringLiteral("toolCalls"), toolCalls);
    return made;
}

// The model's script: each user turn's passes. (A braced `QJsonArray` of one
// array would copy that array rather than hold it.)
QJsonArray turns(std::initializer_list<QJsonArray> each)
{
    QJsonArray made;
    for (const QJsonArray &turn : each)
        made.append(turn);
    return made;
}

QJsonObject toolCall(const QString &name, const QJsonObject &arguments)
{
    return {{QStringLiteral("name"), name}, {QStringLiteral("arguments"), arguments}};
}

} // namespace

// The voice conversation in the real mail window against the stand-ins: the
// microphone and the speaker are WAV files (speech made by espeak-ng), the
// speech services and the model are the stand-in's, and Space is held on the
// X server's keyboard.
class VoiceWindowTests : public QObject {
    Q_OBJECT

    FakeSpeechToText m_stt;
    // The speech arrives at the pace it is played, as from the real service,
    // so the sentence being heard is still live when the user cuts in.
    FakeTextToSpeech m_tts{[] {
        FakeTextToSpeech::Options o;
        o.chunkIntervalMs = 100;
        return o;
    }()};
    SkippableClock m_clock;
    QTemporaryDir m_audio;   // the microphone's files and the speaker's output
    QTemporaryDir m_phrases; // spoken phrases, moved into the microphone's folder when said
    int m_said = 0;
    // Made after the clock and folders its voice agents use, and so gone before them.
    SignedInApp m_running{20};
    // The application's parts by the names the tests use.
    FakeCloud &m_cloud = m_running.cloud;
    std::unique_ptr<QuernholdApp> &m_app = m_running.app;
    QQuickWindow *&m_window = m_running.main;
    QString m_budget;  // the conversation the model is asked to archive
    QString m_offsite; // the one it is asked to reply to

    MailStore *store() { return m_app->accounts()->active(); }
    QStringList rows()
    {
        QStringList ids;
        for (const ThreadSummary &t : store()->threads())
            ids << t.record.id;
        return ids;
    }
    QStringList cloudLabels(const QString &threadId)
    {
        return m_cloud.withMailbox(QStringLiteral("u1"), [&](FakeMailbox &mailbox) {
            const QStringList ids = mailbox.threadMessageIds(threadId);
            return ids.isEmpty() ? QStringList() : mailbox.message(ids.first())->labels;
        });
    }
    // A conversation of its own for the model to find: a copy of a new
    // inbox message under a subject no generated message has.
    QString addThread(const QString &subject)
    {
        const QString source = m_cloud.addIncoming(1).first();
        QJsonObject wire = m_cloud.withMailbox(QStringLiteral("u1"),
                                               [&](FakeMailbox &mailbox) { return mailbox.messageJson(source); });
        QJsonObject payload = wire.value(QStringLiteral("payload")).toObject();
        QJsonArray headers;
        for (const QJsonValue &value : payload.value(QStringLiteral("headers")).toArray()) {
            QJsonObject header = value.toObject();
            const QString name = header.value(QStringLiteral("name")).toString();
            if (name.compare(QStringLiteral("Subject"), Qt::CaseInsensitive) == 0)
                header.insert(QStringLiteral("value"), subject);
            if (name.compare(QStringLiteral("Message-ID"), Qt::CaseInsensitive) == 0)
                header.insert(QStringLiteral("value"), QStringLiteral("<%1@example.com>").arg(subject.size()));
            headers.append(header);
        }
        payload.insert(QStringLiteral("headers"), headers);
        wire.insert(QStringLiteral("payload"), payload);
        wire.remove(QStringLiteral("id"));
        wire.remove(QStringLiteral("threadId"));
        wire.insert(QStringLiteral("labelIds"), QJsonArray{SystemLabel::inbox, QStringLiteral("CATEGORY_PERSONAL")});
        return m_cloud.addMessage(wire);
    }

    MailViewController *controller()
    {
        QQuickItem *view = item(QStringLiteral("mailView"));
        return view ? view->findChild<MailViewController *>() : nullptr;
    }
    VoiceAgent *agent() { return controller() ? controller()->voice() : nullptr; }
    QQuickItem *item(const QString &name) { return find(m_window->contentItem(), name); }
    VoiceGlow *glow() { return qobject_cast<VoiceGlow *>(item(QStringLiteral("voiceGlow"))); }
    bool phaseIs(VoiceAgent::Phase phase) { return agent() && agent()->phase() == phase; }

    // The phrase as a WAV the microphone speaks next.
    bool say(const QString &phrase)
    {
        const QString staged = m_phrases.filePath(QStringLiteral("%1.wav").arg(++m_said));
        const int status = QProcess::execute(QStringLiteral("/usr/bin/python3"),
                                             {QStringLiteral(QH_TEST_DATA_DIR "/../voice/speech_fixture.py"), staged,
                                              QStringLiteral("0.1"), phrase, QStringLiteral("0.2")});
        return status == 0
               && QFile::rename(staged, m_audio.filePath(QStringLiteral("%1.wav").arg(m_said, 4, 10, QChar(u'0'))));
    }
    // Samples of the speaker's output louder than a whisper, from `from` on.
    qint64 loudSamples(qint64 from = 0)
    {
        QFile file(m_audio.filePath(FileAudioDevices::outputName()));
        if (!file.open(QIODevice::ReadOnly) || file.size() <= 44)
            return 0;
        file.seek(44 + from * 4);
        const QByteArray bytes = file.readAll();
        const auto *samples = reinterpret_cast<const float *>(bytes.constData());
        qint64 loud = 0;
        for (qsizetype i = 0; i < bytes.size() / 4; ++i)
            loud += std::fabs(samples[i]) > 0.05f;
        return loud;
    }
    qint64 outputSamples()
    {
        return std::max<qint64>(0, (QFileInfo(m_audio.filePath(FileAudioDevices::outputName())).size() - 44) / 4);
    }
    std::vector<float> output()
    {
        QFile file(m_audio.filePath(FileAudioDevices::outputName()));
        if (!file.open(QIODevice::ReadOnly) || file.size() <= 44)
            return {};
        file.seek(44);
        const QByteArray bytes = file.readAll();
        std::vector<float> samples(size_t(bytes.size() / 4));
        std::memcpy(samples.data(), bytes.constData(), samples.size() * 4);
        return samples;
    }
    // Where `piece` is played in `played` at or after `from`, sample for
    // sample (the player copies what it is given), or -1.
    static qint64 playedAt(const std::vector<float> &played, std::span<const float> piece, qint64 from)
    {
        if (piece.empty() || from >= qint64(played.size()))
            return -1;
        const auto found = std::search(played.begin() + from, played.end(), piece.begin(), piece.end());
        return found == played.end() ? -1 : qint64(found - played.begin());
    }
    // Texts sent to the speech service, in the order sent, from the
    // `skip`th frame on.
    QStringList spokenTexts(qsizetype skip)
    {
        QStringList texts;
        const QList<FakeSpeechServer::Frame> frames = m_tts.received();
        for (qsizetype i = skip; i < frames.size(); ++i) {
            const QString text =
                QJsonDocument::fromJson(frames[i].data).object().value(QStringLiteral("transcript")).toString();
            if (!frames[i].binary && !text.trimmed().isEmpty())
                texts << text;
        }
        return texts;
    }
    // The conversations of the messages the stand-in sent.
    QStringList sentThreads()
    {
        return m_cloud.withMailbox(QStringLiteral("u1"), [&](FakeMailbox &mailbox) {
            QStringList threads;
            for (const QJsonObject &m : mailbox.sentMessages())
                threads << m.value(QStringLiteral("threadId")).toString();
            return threads;
        });
    }
    // Sentences sent to the speech service.
    int speechRequests()
    {
        int count = 0;
        for (const FakeSpeechServer::Frame &frame : m_tts.received())
            count += !frame.binary && frame.data.contains("\"transcript\"");
        return count;
    }
    QList<QJsonArray> replyRequests()
    {
        QList<QJsonArray> bodies;
        for (const FakeCloud::RecordedRequest &r : m_cloud.requests(QStringLiteral("api/voice/reply")))
            bodies << QJsonDocument::fromJson(r.body).object().value(QStringLiteral("messages")).toArray();
        return bodies;
    }
    // Space held on the keyboard until the conversation listens.
    bool holdSpace()
    {
        return xdotool({QStringLiteral("keydown"), QStringLiteral("space")})
               && QTest::qWaitFor([&] { return phaseIs(VoiceAgent::Phase::Connected) && agent()->isTalking(); }, 20000);
    }
    bool releaseSpace() { return xdotool({QStringLiteral("keyup"), QStringLiteral("space")}); }
    // One spoken turn: Space held, the phrase heard, Space let go.
    bool speak(const QString &phrase, const QString &heard)
    {
        return holdSpace() && say(phrase)
               && QTest::qWaitFor([&] { return agent()->transcript().contains(heard); }, 20000) && releaseSpace();
    }

private slots:
    void initTestCase()
    {
        SignedInApp::forgetEverything();
        Appearance::shared().setSettingText(QStringLiteral("light"));
        Appearance::shared().setReduceMotion(true);
        QVERIFY(m_stt.start());
        QVERIFY(m_tts.start());
        // Every agent of the window hears and speaks through the folder and
        // reaches the speech stand-ins.
        MailViewController::setAgentMaker([this] {
            const QString folder = m_audio.path();
            return std::make_unique<VoiceAgent>(
                VoiceParts::standard([folder] { return std::make_unique<FileAudioDevices>(folder); },
                                     VoiceEndpoints{m_stt.url(), m_tts.url()}),
                m_clock);
        });
        m_running.browserSignIn = true;
        QVERIFY(m_running.start());
        QTRY_COMPARE_WITH_TIMEOUT(m_app->accounts()->phase(), AccountsStore::Phase::SignedOut, 10000);
        m_budget = addThread(QStringLiteral("Quarterly budget review"));
        m_offsite = addThread(QStringLiteral("Team offsite in May"));
        QVERIFY(m_running.signInThroughBrowser(QStringLiteral("u1")));
        QTRY_VERIFY_WITH_TIMEOUT(m_app->accounts()->active() && m_app->accounts()->active()->isListLoaded(), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(item(QStringLiteral("mailView")), 20000);
        QTRY_VERIFY(agent());
        m_window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(m_window));
    }

    void cleanupTestCase()
    {
        m_running.quit();
        MailViewController::setAgentMaker([] { return std::make_unique<VoiceAgent>(); });
    }

    void init()
    {
        m_window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(m_window));
        m_cloud.clearRequests();
        m_cloud.clearFaults();
        m_cloud.setVoiceReplyTurns({});
        m_stt.clearUtterances();
        m_stt.setAnswersFinalize(true);
    }

    void cleanup()
    {
        releaseSpace();
        AppSettings::shared().setVoiceHandsFree(false);
        if (controller())
            controller()->closeVoice();
        QTRY_VERIFY(phaseIs(VoiceAgent::Phase::Idle));
        // A message left open would take the keys of the next test.
        if (store()->compose())
            store()->requestComposeClose();
        QTRY_VERIFY_WITH_TIMEOUT(!store()->compose(), 10000);
    }

    void tapStartsNothing()
    {
        QVERIFY2(key(QStringLiteral("space")), "xdotool is missing: run scripts/setup.sh");
        QTest::qWait(800);
        QVERIFY(phaseIs(VoiceAgent::Phase::Idle));
        QVERIFY(m_cloud.requests(QStringLiteral("api/voice/session")).isEmpty());
    }

    // A hold with the keyboard's own auto-repeat starts one conversation;
    // the words said are heard, the turn goes to the model, whose tool calls
    // find the conversation and mark it done in the window and at the
    // backend, and the answer shows and is spoken.
    void heldSpaceArchivesWhatTheModelFinds()
    {
        QTRY_VERIFY_WITH_TIMEOUT(rows().contains(m_budget), 20000);
        m_stt.queueUtterances({{"Archive", " the", " quarterly", " budget", " thread."}});
        m_cloud.setVoiceReplyTurns(turns({QJsonArray{
            pass(
                QStringLiteral("Let me look."),
                {toolCall(QStringLiteral("search_mail"), {{QStringLiteral("query"), QStringLiteral("quarterly budget")},
                                                          {QStringLiteral("limit"), 1}})}),
            pass({}, {toolCall(QStringLiteral("mark_done"),
                               {{QStringLiteral("thread_ids"), QJsonArray{QStringLiteral("{{/threads/0/id}}")}}})}),
            pass(QStringLiteral("Done. The quarterly budget thread is out of your inbox."))}}));
        const qint64 before = outputSamples();
        QVERIFY(holdSpace());
        QTest::qWait(600); // held with auto-repeat
        // One session however long the key repeats (under load its request
        // may still be on the way).
        QTRY_COMPARE(m_cloud.requests(QStringLiteral("api/voice/session")).size(), 1);
        QVERIFY(say(QStringLiteral("Archive the quarterly budget thread.")));
        QTRY_VERIFY_WITH_TIMEOUT(agent()->transcript().startsWith(QStringLiteral("Archive the")), 20000);
        QQuickItem *panel = item(QStringLiteral("voiceReplyPanel"));
        QVERIFY(panel && panel->isVisible());
        QVERIFY(releaseSpace());

        QTRY_COMPARE_WITH_TIMEOUT(replyRequests().size(), 3, 20000);
        const QJsonArray first = replyRequests().first();
        QCOMPARE(first.last().toObject().value(QStringLiteral("content")).toString(),
                 QStringLiteral("Archive the quarterly budget thread."));
        // Each tool pass sent its result back; the search found the one
        // conversation.
        const QJsonObject found = replyRequests().at(1).last().toObject();
        QCOMPARE(found.value(QStringLiteral("role")).toString(), QStringLiteral("tool"));
        QVERIFY2(found.value(QStringLiteral("content")).toString().contains(m_budget),
                 qPrintable(found.value(QStringLiteral("content")).toString()));
        // The window shows what the tools did, and the backend has it.
        QTRY_VERIFY_WITH_TIMEOUT(!rows().contains(m_budget), 10000);
        QTRY_VERIFY(store()->toast() && store()->toast()->message == QStringLiteral("Marked done"));
        QTRY_VERIFY(item(QStringLiteral("toast")) && item(QStringLiteral("toast"))->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(!cloudLabels(m_budget).contains(SystemLabel::inbox), 20000);

        QTRY_VERIFY_WITH_TIMEOUT(agent()->replyText().contains(QStringLiteral("out of your inbox")), 20000);
        QTRY_VERIFY(!agent()->isWorking());
        auto *reply = item(QStringLiteral("voiceReply"));
        QVERIFY(reply && reply->isVisible());
        QVERIFY(reply->property("text").toString().contains(QStringLiteral("out of your inbox")));
        // The panel stands clear above the toast.
        QQuickItem *toast = item(QStringLiteral("toast"));
        QVERIFY2(panel->mapToScene(QPointF(0, panel->height())).y() <= toast->mapToScene(QPointF(0, 0)).y(),
                 qPrintable(QStringLiteral("panel ends at %1, toast starts at %2")
                                .arg(panel->mapToScene(QPointF(0, panel->height())).y())
                                .arg(toast->mapToScene(QPointF(0, 0)).y())));
        AppTestSupport::saveScreenshot(AppTestSupport::grab(m_window), QStringLiteral("voice-marked-done"));
        // Spoken: the speaker's output carries the answer's speech (loud
        // for over half a second, far more than a cue).
        QTRY_VERIFY2_WITH_TIMEOUT(loudSamples(before) > 12000,
                                  qPrintable(QStringLiteral("%1 loud of %2 samples after %3")
                                                 .arg(loudSamples(before))
                                                 .arg(outputSamples())
                                                 .arg(before)),
                                  20000);
    }

    // The model writes a reply: compose shows it, but a send the user has
    // not confirmed since it was written is refused; the user's "yes" in the next turn
    // sends it.
    void replySentOnlyOnceConfirmed()
    {
        QTRY_VERIFY_WITH_TIMEOUT(rows().contains(m_offsite), 20000);
        m_stt.queueUtterances(
            {{"Reply", " to", " the", " offsite", " thread", " and", " say", " I'll", " be", " there."},
             {"Yes,", " send", " it."}});
        const QJsonObject none;
        m_cloud.setVoiceReplyTurns(turns(
            {QJsonArray{pass({}, {toolCall(QStringLiteral("search_mail"),
                                           {{QStringLiteral("query"), QStringLiteral("offsite")},
                                            {QStringLiteral("limit"), 1}})}),
                        pass({}, {toolCall(QStringLiteral("read_thread"),
                                           {{QStringLiteral("thread_id"), QStringLiteral("{{/threads/0/id}}")}})}),
                        pass({}, {toolCall(QStringLiteral("reply"),
                                           {{QStringLiteral("thread_id"), QStringLiteral("{{/thread_id}}")},
                                            {QStringLiteral("body"), QStringLiteral("I'll be there.")}})}),
                        pass({}, {toolCall(QStringLiteral("send_draft"), none)}),
                        pass(QStringLiteral("I wrote the reply. Shall I send it?"))},
             QJsonArray{pass({}, {toolCall(QStringLiteral("send_draft"), none)}), pass(QStringLiteral("Sent."))}}));
        const QStringList sentBefore = sentThreads();

        QVERIFY(speak(QStringLiteral("Reply to the offsite thread and say I'll be there."), QStringLiteral("offsite")));
        QTRY_COMPARE_WITH_TIMEOUT(replyRequests().size(), 5, 30000);
        const QString refused = replyRequests().at(4).last().toObject().value(QStringLiteral("content")).toString();
        QVERIFY2(refused.contains(QStringLiteral("The user has not confirmed this message since it last changed.")),
                 qPrintable(refused));
        QTRY_VERIFY(store()->compose() && store()->compose()->body.startsWith(QStringLiteral("I'll be there.")));
        QCOMPARE(store()->compose()->threadId, std::optional<QString>(m_offsite));
        // The compose page shows the reply's header and body.
        QQuickItem *page = item(QStringLiteral("composePage"));
        QVERIFY(page);
        QTRY_COMPARE(find(page, QStringLiteral("subjectField"))->property("text").toString(),
                     QStringLiteral("Re: Team offsite in May"));
        QVERIFY(!find(page, QStringLiteral("placeholder"))->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(agent()->replyText().contains(QStringLiteral("Shall I send it?")), 20000);
        QCOMPARE(sentThreads(), sentBefore);
        AppTestSupport::saveScreenshot(AppTestSupport::grab(m_window), QStringLiteral("voice-reply-written"));

        QVERIFY(speak(QStringLiteral("Yes, send it."), QStringLiteral("send")));
        QTRY_COMPARE_WITH_TIMEOUT(replyRequests().size(), 7, 30000);
        QTRY_COMPARE_WITH_TIMEOUT(sentThreads(), sentBefore + QStringList{m_offsite}, 40000);
        QTRY_VERIFY(!store()->compose());
    }

    // After an answered turn, a press with nothing said whose finalize the
    // speech service never answers gives up after its wait and asks the
    // model nothing: the previous turn is not answered again.
    void silentPressAsksNothing()
    {
        m_stt.queueUtterances({{"Hello."}});
        m_cloud.setVoiceReplyTurns(turns({QJsonArray{pass(QStringLiteral("Hello to you."))}}));
        QVERIFY(speak(QStringLiteral("Hello."), QStringLiteral("Hello")));
        QTRY_COMPARE_WITH_TIMEOUT(replyRequests().size(), 1, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(!agent()->isWorking() && agent()->replyText() == QStringLiteral("Hello to you."),
                                 20000);
        m_stt.setAnswersFinalize(false);
        QVERIFY(holdSpace());
        QTest::qWait(400);
        QVERIFY(releaseSpace());
        QTest::qWait(3000); // past the wait for the final words
        QVERIFY(phaseIs(VoiceAgent::Phase::Connected));
        QCOMPARE(replyRequests().size(), 1);
    }

    // The answer is spoken after the cue that the turn was heard, its
    // sentences in the order written, the one said before a tool call among
    // them.
    void answerSpokenAfterTheHeardCue()
    {
        m_stt.queueUtterances({{"Anything", " about", " the", " budget?"}});
        m_cloud.setVoiceReplyTurns(turns({QJsonArray{
            pass(QStringLiteral("Let me check the budget."),
                 {toolCall(QStringLiteral("search_mail"),
                           {{QStringLiteral("query"), QStringLiteral("budget")}, {QStringLiteral("limit"), 1}})}),
            pass(QStringLiteral("There is one conversation about it. That is all for now."))}}));
        const qint64 before = outputSamples();
        const qsizetype framesBefore = m_tts.received().size();
        QVERIFY(speak(QStringLiteral("Anything about the budget?"), QStringLiteral("budget")));
        QTRY_COMPARE_WITH_TIMEOUT(spokenTexts(framesBefore).size(), 3, 30000);
        const QStringList texts = spokenTexts(framesBefore);
        QVERIFY2(texts.first().contains(QStringLiteral("Let me check"))
                     && texts.last().contains(QStringLiteral("That is all")),
                 qPrintable(texts.join(u'|')));

        // The speech stand-in's voice varies a little from one synthesis to
        // the next, so the answer is recognised by its amount of voice: all
        // three sentences, the one said before the tool ran among them.
        auto loud = [](auto begin, auto end) {
            return qint64(std::count_if(begin, end, [](float sample) { return std::fabs(sample) > 0.05f; }));
        };
        qint64 expected = 0;
        for (const QString &text : texts) {
            const std::vector<float> speech = FakeTextToSpeech::synthesize(text, 24000, nullptr);
            expected += loud(speech.begin(), speech.end());
        }
        QVERIFY(expected > 24000);
        const QByteArray heard = VoiceCues::cache().value(VoiceCue::heard);
        const std::span<const float> cue(reinterpret_cast<const float *>(heard.constData()), size_t(heard.size() / 4));
        qint64 cueAt = -1;
        qint64 after = 0;
        QTRY_VERIFY2_WITH_TIMEOUT(
            [&] {
                const std::vector<float> played = output();
                cueAt = playedAt(played, cue, before);
                after = cueAt < 0 ? 0 : loud(played.begin() + cueAt + qint64(cue.size()), played.end());
                return after >= expected * 9 / 10;
            }(),
            qPrintable(
                QStringLiteral("heard cue at %1; %2 loud samples after it of %3").arg(cueAt).arg(after).arg(expected)),
            30000);
        // Before the cue, nothing of the answer: at most the start's cue.
        const std::vector<float> played = output();
        const qint64 ahead = loud(played.begin() + before, played.begin() + cueAt);
        QVERIFY2(ahead < 12000, qPrintable(QString::number(ahead)));
    }

    // Hands-free, the user's turn ends once they have been silent a while,
    // with no key touched, and is answered.
    void handsFreeTurnEndsOnSilence()
    {
        AppSettings::shared().setVoiceHandsFree(true);
        m_stt.queueUtterances({{"What", " is", " new", " today?"}});
        m_cloud.setVoiceReplyTurns(turns({QJsonArray{pass(QStringLiteral("Nothing new since this morning."))}}));
        // Held Space starts it; letting go ends no turn.
        QVERIFY(xdotool({QStringLiteral("keydown"), QStringLiteral("space")}));
        QTRY_VERIFY_WITH_TIMEOUT(phaseIs(VoiceAgent::Phase::Connected), 20000);
        QVERIFY(releaseSpace());
        QVERIFY(!agent()->pushesToTalk());
        QVERIFY(!agent()->isTalking());
        QVERIFY(say(QStringLiteral("What is new today?")));
        QTRY_VERIFY_WITH_TIMEOUT(agent()->transcript().contains(QStringLiteral("today")), 20000);
        // Heard to the last word, but the silence that ends the turn has not
        // passed yet.
        QCOMPARE(replyRequests().size(), 0);
        AppTestSupport::saveScreenshot(AppTestSupport::grab(m_window), QStringLiteral("voice-hands-free-heard"));
        QTRY_COMPARE_WITH_TIMEOUT(replyRequests().size(), 1, 20000);
        QCOMPARE(replyRequests().first().last().toObject().value(QStringLiteral("content")).toString(),
                 QStringLiteral("What is new today?"));
        QTRY_COMPARE_WITH_TIMEOUT(agent()->replyText(), QStringLiteral("Nothing new since this morning."), 20000);
        QVERIFY(phaseIs(VoiceAgent::Phase::Connected));
        AppTestSupport::saveScreenshot(AppTestSupport::grab(m_window), QStringLiteral("voice-hands-free-answer"));
    }

    // Speaking over the answer cuts it off: its speech contexts are
    // cancelled and the speaker falls silent.
    void speakingOverTheAnswerCutsIn()
    {
        // Sentences of the conversations before this one.
        const int earlier = speechRequests();
        m_stt.queueUtterances({{"Read", " me", " everything."}, {"Stop."}});
        QString longAnswer;
        for (int i = 1; i <= 12; ++i)
            longAnswer += QStringLiteral("This is sentence number %1 of a long answer. ").arg(i);
        m_cloud.setVoiceReplyTurns(turns({QJsonArray{pass(longAnswer.trimmed())}}));
        QVERIFY(speak(QStringLiteral("Read me everything."), QStringLiteral("Read me")));
        const qint64 before = outputSamples();
        QTRY_VERIFY_WITH_TIMEOUT(loudSamples(before) > 12000, 20000);
        QVERIFY(holdSpace());
        const auto cancelled = [&] {
            const QList<FakeSpeechServer::Frame> received = m_tts.received();
            return std::any_of(received.begin(), received.end(),
                               [](const FakeSpeechServer::Frame &frame) { return frame.data.contains("\"cancel\""); });
        };
        QTRY_VERIFY_WITH_TIMEOUT(cancelled(), 10000);
        const qint64 cut = outputSamples();
        const int sentences = speechRequests() - earlier;
        QTest::qWait(2000);
        // At most a cue's worth of sound after the cut, and no sentence of
        // the rest of the answer is asked for.
        QVERIFY2(loudSamples(cut) < 12000, qPrintable(QString::number(loudSamples(cut))));
        QCOMPARE(speechRequests() - earlier, sentences);
        QVERIFY(sentences < 12);
    }

    void endings_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<VoiceAgent::Phase>("after");
        QTest::newRow("Escape") << "escape" << VoiceAgent::Phase::Idle;
        QTest::newRow("120 s without a turn") << "idle" << VoiceAgent::Phase::Idle;
        QTest::newRow("the speech service hangs up") << "hangup" << VoiceAgent::Phase::Failed;
    }
    void endings()
    {
        QFETCH(QString, how);
        QFETCH(VoiceAgent::Phase, after);
        QVERIFY(holdSpace());
        QVERIFY(releaseSpace());
        QTRY_VERIFY(!agent()->isTalking());
        VoiceGlow *overlay = glow();
        QVERIFY(overlay && overlay->active());
        // Push-to-talk with the key up: the glow shows dimmed.
        QTRY_COMPARE(overlay->opacity(), 0.45);
        if (how == u"escape") {
            QVERIFY(key(QStringLiteral("Escape")));
        } else if (how == u"idle") {
            QTest::qWait(300);
            QVERIFY(phaseIs(VoiceAgent::Phase::Connected));
            m_clock.skip(121);
        } else {
            m_stt.closeSockets(4000);
        }
        QTRY_VERIFY_WITH_TIMEOUT(phaseIs(after), 10000);
        if (after == VoiceAgent::Phase::Failed) {
            // The panel hides; the failure's text shows as the window's toast.
            QVERIFY(!agent()->failureText().isEmpty());
            QTRY_VERIFY(store()->toast() && store()->toast()->message == agent()->failureText());
            QTRY_VERIFY(item(QStringLiteral("toast")) && item(QStringLiteral("toast"))->isVisible());
            AppTestSupport::saveScreenshot(AppTestSupport::grab(m_window), QStringLiteral("voice-failed"));
        }
        QTRY_VERIFY(!item(QStringLiteral("voiceReplyPanel"))->isVisible());
        // The glow fades out, then draws no more frames.
        QVERIFY(!overlay->active());
        QTRY_VERIFY_WITH_TIMEOUT(!overlay->running(), 10000);
        const int frames = overlay->frameCount();
        QTest::qWait(300);
        QCOMPARE(overlay->frameCount(), frames);
    }

    void panelScreenshots_data() { AppTestSupport::zoomsAndAppearances(); }
    void panelScreenshots()
    {
        QFETCH(double, zoom);
        QFETCH(QString, appearance);
        Appearance::shared().setSettingText(appearance);
        InterfaceZoom::shared().setScale(zoom);
        auto shot = [&](const QString &state) {
            QTest::qWait(150);
            AppTestSupport::saveScreenshot(AppTestSupport::grab(m_window),
                                           QStringLiteral("voice-%1-%2-%3").arg(state).arg(zoom).arg(appearance));
        };
        m_stt.queueUtterances({{"What", " is", " new", " in", " my", " inbox", " this", " morning?"}});
        m_cloud.setVoiceReplyTurns(turns(
            {QJsonArray{pass(QStringLiteral("You have three new conversations: the offsite plan, a budget question "
                                            "from Dana, and the **weekly** report."))}}));
        // The answer waits a moment, so the working row shows.
        FakeCloud::Fault slow;
        slow.route = QStringLiteral("api/voice/reply");
        slow.delayMs = 2500;
        m_cloud.addFault(slow);

        QVERIFY(holdSpace());
        QQuickItem *panel = item(QStringLiteral("voiceReplyPanel"));
        QTRY_VERIFY(panel->isVisible());
        // Push-to-talk with the key held: the glow at full strength.
        QTRY_COMPARE(glow()->opacity(), 1.0);
        shot(QStringLiteral("listening"));
        QVERIFY(say(QStringLiteral("What is new in my inbox this morning?")));
        QTRY_VERIFY_WITH_TIMEOUT(agent()->transcript().contains(QStringLiteral("inbox")), 20000);
        shot(QStringLiteral("heard"));
        QVERIFY(releaseSpace());
        QTRY_VERIFY_WITH_TIMEOUT(agent()->isWorking() && agent()->replyText().isEmpty(), 10000);
        QTRY_VERIFY(item(QStringLiteral("voiceWorking"))->isVisible());
        shot(QStringLiteral("working"));
        QTRY_VERIFY_WITH_TIMEOUT(!agent()->isWorking() && agent()->replyText().endsWith(u'.'), 20000);
        // The model's emphasis shows without its stars, as plain text.
        QQuickItem *reply = item(QStringLiteral("voiceReply"));
        QVERIFY(reply->property("text").toString().contains(QStringLiteral("the weekly report.")));
        QCOMPARE(reply->property("textFormat").toInt(), int(Qt::PlainText));
        shot(QStringLiteral("answer"));
        QVERIFY(panel->width() <= (520 + 32) * zoom + 1);
        QVERIFY(key(QStringLiteral("Escape")));
        QTRY_VERIFY(phaseIs(VoiceAgent::Phase::Idle));
        InterfaceZoom::shared().setScale(1.0);
        Appearance::shared().setSettingText(QStringLiteral("light"));
    }
};

QH_TEST(VoiceWindowTests)
#include "VoiceWindowTests.moc"
