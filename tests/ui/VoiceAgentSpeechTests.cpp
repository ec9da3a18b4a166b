#include "TestMain.h"
#include "VoiceAgentFixture.h"

// Speech output: sentences out of the streamed text, the 2.5 s queue ahead
// of the player, and audio played strictly in sentence order.
class VoiceAgentSpeechTests : public QObject {
    Q_OBJECT

    // Connected, with one user turn whose answer streams `pieces` and then
    // stays open.
    static void answer(AgentFixture &f, const QStringList &pieces)
    {
        f.parts->script.push_back({pieces, {}, {}, std::make_shared<Completion<void>>()});
        QVERIFY(f.connect());
        f.say(QStringLiteral("Read my mail"));
        QCOMPARE(f.replies().requests.size(), 1);
    }

    // The speech order as runs of tags: "aab" for "aaaaabbb".
    static QByteArray runs(const QByteArray &order)
    {
        QByteArray out;
        for (char c : order) {
            if (out.isEmpty() || out.back() != c)
                out.append(c);
        }
        return out;
    }

private slots:
    void sentences_data()
    {
        QTest::addColumn<QStringList>("chunks");
        QTest::addColumn<QStringList>("sentences");
        QTest::addColumn<QString>("rest");
        QTest::newRow("decimal point") << QStringList{"Pi is 3.14 today. Yes"} << QStringList{"Pi is 3.14 today. "}
                                       << "Yes";
        QTest::newRow("abbreviation and a space") << QStringList{"Ask Dr. Smith"} << QStringList{"Ask Dr. "} << "Smith";
        QTest::newRow("full stop ending a chunk") << QStringList{"Done.", " Next"} << QStringList{"Done. "} << "Next";
        QTest::newRow("full stop alone") << QStringList{"Done."} << QStringList{} << "Done.";
        QTest::newRow("closing marks stay")
            << QStringList{"He said \"yes!\") Then"} << QStringList{"He said \"yes!\") "} << "Then";
        QTest::newRow("line break alone") << QStringList{"A list\n\nNext"} << QStringList{"A list\n\n"} << "Next";
        QTest::newRow("several at once") << QStringList{"One. Two?! Three\n"}
                                         << QStringList{"One. ", "Two?! ", "Three\n"} << "";
    }
    void sentences()
    {
        QFETCH(QStringList, chunks);
        QFETCH(QStringList, sentences);
        QFETCH(QString, rest);
        VoiceSpeech::Sentences splitter;
        QStringList found;
        for (const QString &chunk : chunks)
            found += splitter.add(chunk);
        QCOMPARE(found, sentences);
        QCOMPARE(splitter.buffer, rest);
    }

    // Short sentences go out at once while the estimate sent stays below
    // 2.5 s; sentences made of markup alone never go out.
    void shortSentencesGoAtOnce()
    {
        AgentFixture f;
        answer(f, {QStringLiteral("One. Two. **\n"), QStringLiteral("## \n`Three` four. ")});
        QCOMPARE(f.tts().texts(), (QStringList{"One.", "Two.", "Three four."}));
        for (const auto &request : f.tts().requests)
            QVERIFY(request.final);
    }

    // A first sentence of 60 characters (4 s estimated) arriving as 3.6 s of
    // audio: the second goes once more than 1.5 s has played while the
    // first still receives, or more than 1.1 s once it is done.
    void pacing_data()
    {
        QTest::addColumn<bool>("firstDone");
        QTest::addColumn<int>("buffersPlayed");
        QTest::addColumn<bool>("secondSent");
        QTest::newRow("receiving, 1.4 s played") << false << 14 << false;
        QTest::newRow("receiving, 1.6 s played") << false << 16 << true;
        QTest::newRow("done, 1.0 s played") << true << 10 << false;
        QTest::newRow("done, 1.2 s played") << true << 12 << true;
    }
    void pacing()
    {
        QFETCH(bool, firstDone);
        QFETCH(int, buffersPlayed);
        QFETCH(bool, secondSent);
        AgentFixture f;
        const QString first = QStringLiteral("This first sentence is exactly sixty characters long, see...");
        QCOMPARE(first.size(), 60);
        answer(f, {first + QStringLiteral(" Then a second. ")});
        QCOMPARE(f.tts().requests.size(), 1);
        f.tts().audio(0, 3.6, 'a');
        if (firstDone)
            f.tts().done(0);
        f.settle();
        QCOMPARE(f.tts().requests.size(), 1);
        f.audio().playOut(buffersPlayed);
        f.settle();
        QCOMPARE(f.tts().requests.size(), secondSent ? 2 : 1);
    }

    // Audio of a later sentence that arrives early is held until every
    // sentence before it is complete (done, or failed), then plays in order.
    void audioPlaysInSentenceOrder_data()
    {
        QTest::addColumn<bool>("firstFails");
        QTest::newRow("first sentence done") << false;
        QTest::newRow("first sentence failed") << true;
    }
    void audioPlaysInSentenceOrder()
    {
        QFETCH(bool, firstFails);
        AgentFixture f;
        answer(f, {QStringLiteral("One. Two. Three. ")});
        QCOMPARE(f.tts().requests.size(), 3);
        f.tts().audio(1, 0.2, 'b');
        f.tts().audio(0, 0.2, 'a');
        f.tts().audio(2, 0.2, 'c');
        f.settle();
        QCOMPARE(runs(f.audio().speechOrder()), QByteArray("a"));
        if (firstFails)
            f.tts().contextFailed(0);
        else
            f.tts().done(0);
        f.settle();
        QCOMPARE(runs(f.audio().speechOrder()), QByteArray("ab"));
        f.tts().audio(1, 0.1, 'b');
        f.tts().done(1);
        f.settle();
        QCOMPARE(runs(f.audio().speechOrder()), QByteArray("abc"));
        QCOMPARE(f.audio().speechOrder().count('b'), 3);
    }

    // Audio for a context never sent is ignored.
    void audioOfUnknownContextIsIgnored()
    {
        AgentFixture f;
        answer(f, {QStringLiteral("One. ")});
        f.tts().channel.push(
            {CartesiaTTS::Event::Kind::audio, QStringLiteral("NOT-SENT"), QByteArray(9600, 'x'), {}, {}});
        f.settle();
        QVERIFY(f.audio().speechOrder().isEmpty());
    }
};

QH_TEST(VoiceAgentSpeechTests)
#include "VoiceAgentSpeechTests.moc"
