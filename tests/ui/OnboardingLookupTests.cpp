/*
 * Checks how a profile lookup turns into the About text, from the pure text functions up to whole
 * lookups run on a model. The first two tables call the static aboutText() and message() directly,
 * without services. The other tests give a model the fake services, start lookUpDetails() and spin
 * the event loop until the lookup state leaves Loading. Where two things must overlap, the fake's
 * gate holds the first lookup while the test starts another or swaps the services.
 */
#include "OnboardingFakes.h"
#include "TestMain.h"
#include "TestSupport.h"

#include "ui/onboarding/OnboardingModel.h"

#include <QTest>

namespace {

// A dash in a table row means the field is absent, which keeps it apart from a field that is
// present but empty.
std::optional<QString> opt(const QString &text)
{
    return text == QStringLiteral("-") ? std::nullopt : std::optional<QString>(text);
}

// Has no company description, so the text made from it goes straight from the job to the bio.
ProfileDetails engineer()
{
    return ProfileDetails{QStringLiteral("Builds bridges."), QStringLiteral("Engineer"), QStringLiteral("Arcwell"),
                          std::nullopt};
}

// What aboutText() has to make of engineer(); written out here so that the lookup tests do not
// compute their expectation with the code they check.
const QString engineerText = QStringLiteral("I am Engineer at Arcwell. About me: Builds bridges.");

} // namespace

// Lets an exception_ptr travel in a QVariant, which the test table needs for its error column.
Q_DECLARE_METATYPE(std::exception_ptr)

// Filling the About text of auto drafts from a LinkedIn profile.
class OnboardingLookupTests : public QObject {
    Q_OBJECT

private slots:
    // The sentences come in a fixed order: job and company, then the company's description, then
    // the bio. An absent or empty field drops its own part and leaves the others as they are.
    void aboutText_data()
    {
        QTest::addColumn<QString>("bio");
        QTest::addColumn<QString>("jobTitle");
        QTest::addColumn<QString>("companyName");
        QTest::addColumn<QString>("companyDescription");
        QTest::addColumn<QString>("text");
        QTest::newRow("everything")
            << "Likes rivers."
            << "Engineer"
            << "Arcwell"
            << "We build bridges"
            << "I am Engineer at Arcwell. About Arcwell: We build bridges. About me: Likes rivers.";
        // The bio is the last part and is left as written, while a company description without an
        // end mark gets a period, as in the row above: "We build bridges" becomes "We build
        // bridges."
        QTest::newRow("only a bio: no final period") << "Likes rivers"
                                                     << "-"
                                                     << "-"
                                                     << "-"
                                                     << "About me: Likes rivers";
        QTest::newRow("only a company") << "-"
                                        << "-"
                                        << "Arcwell"
                                        << "-"
                                        << "I work at Arcwell.";
        QTest::newRow("a title without company") << "-"
                                                 << "Engineer"
                                                 << ""
                                                 << "-"
                                                 << "I am Engineer.";
        // The exclamation mark already ends the sentence, so no period follows. With no company
        // name there is also no "About ...:" before the description.
        QTest::newRow("a description ending in !") << "-"
                                                   << "-"
                                                   << "-"
                                                   << "We build!"
                                                   << "We build!";
        // The company name is used twice: once in the sentence about work and once to introduce
        // the description.
        QTest::newRow("a description ending in ?") << "-"
                                                   << "-"
                                                   << "Arcwell"
                                                   << "Why not?"
                                                   << "I work at Arcwell. About Arcwell: Why not?";
        QTest::newRow("a question without company") << "-"
                                                    << "-"
                                                    << "-"
                                                    << "Why not?"
                                                    << "Why not?";
        // Empty and absent fields mixed still give an empty text, with no stray lead-in or space.
        QTest::newRow("nothing present") << ""
                                         << "-"
                                         << ""
                                         << "-"
                                         << "";
        // Two spaces follow the colon: one belongs to "About me: " and one to the bio itself.
        QTest::newRow("nothing is trimmed") << " x "
                                            << "-"
                                            << "-"
                                            << "-"
                                            << "About me:  x ";
    }
    void aboutText()
    {
        QFETCH(QString, bio);
        QFETCH(QString, jobTitle);
        QFETCH(QString, companyName);
        QFETCH(QString, companyDescription);
        QFETCH(QString, text);
        // The braces fill ProfileDetails by position: bio, title, company, description. The four
        // have the same type, so a swapped pair would still compile.
        QCOMPARE(OnboardingModel::aboutText({opt(bio), opt(jobTitle), opt(companyName), opt(companyDescription)}),
                 text);
    }

    // An error text in the response body wins over the status. Without one, 503 gives the "not
    // available yet" text and the other failures here give the general one.
    void message_data()
    {
        QTest::addColumn<std::exception_ptr>("error");
        QTest::addColumn<QString>("text");
        const QString notYet = QStringLiteral("This is not available yet. Write a few words below.");
        const QString failed = QStringLiteral("Could not look up this profile. Write a few words below.");
        // Packs the error into an exception_ptr without throwing it, the form that message()
        // takes.
        auto http = [](int status, const char *body) {
            return std::make_exception_ptr(CloudError::http(status, std::nullopt, QString::fromUtf8(body)));
        };
        QTest::newRow("503 with an error gets a period")
            << http(503, R"({"error":"Profile lookups are paused"})") << "Profile lookups are paused.";
        QTest::newRow("an error that ends in a period") << http(503, R"({"error":"Try later."})") << "Try later.";
        // The status is not 503, yet the body's own text is shown, so the status matters only when
        // the body has no usable error.
        QTest::newRow("any status with an error")
            << http(422, R"({"error":"Not a profile link"})") << "Not a profile link.";
        QTest::newRow("503 without an error") << http(503, "Service Unavailable") << notYet;
        // An error field that is a number counts as missing, so the row falls back to the text for
        // 503.
        QTest::newRow("503 whose error is no string") << http(503, R"({"error":42})") << notYet;
        QTest::newRow("500") << http(500, "{}") << failed;
        QTest::newRow("no network") << std::make_exception_ptr(CloudError::transport("Host unreachable")) << failed;
        // The failure's own message, "Disk full", is not passed on to the user.
        QTest::newRow("another error") << std::make_exception_ptr(FakeFailure("Disk full")) << failed;
        // The JSON escapes are resolved, but the markup is neither removed nor escaped. It ends in
        // ">" and so gets a period like other text.
        QTest::newRow("markup stays text")
            << http(503, R"({"error":"<img src=\"http://127.0.0.1:9/x\">"})") << "<img src=\"http://127.0.0.1:9/x\">.";
    }
    void message()
    {
        QFETCH(std::exception_ptr, error);
        QFETCH(QString, text);
        QCOMPARE(OnboardingModel::message(error), text);
    }

    void aLookupFillsTheAbout()
    {
        FakeOnboardingServices fake;
        fake.profile = [](const QString &) { return engineer(); };
        OnboardingModel model;
        model.setServices(fake.services());
        // A link of white space alone counts as empty. The lookup is then called directly, past
        // canFillIn(), to show that lookUpDetails() itself refuses and makes no call.
        model.setLinkedinURL(QStringLiteral(" \n "));
        QVERIFY(!model.canFillIn());
        model.lookUpDetails();
        QCOMPARE(model.lookupState(), OnboardingModel::Idle);
        QVERIFY(fake.calls.isEmpty());

        model.setLinkedinURL(QStringLiteral("  https://www.linkedin.com/in/ada \n"));
        QVERIFY(model.canFillIn());
        model.lookUpDetails();
        // Loading has to be set by the time lookUpDetails() returns, although no gate holds the
        // call; the answer lands only while the event loop spins below.
        QCOMPARE(model.lookupState(), OnboardingModel::Loading);
        QVERIFY(!model.canFillIn());
        QVERIFY(spinUntil([&] { return model.lookupState() == OnboardingModel::Idle; }));
        // The service gets the link without the spaces and the line break around it.
        QCOMPARE(fake.calls, QStringList{"lookup https://www.linkedin.com/in/ada"});
        QCOMPARE(model.about(), engineerText);
    }

    // Text the lookup wrote is replaced by the next; the user's own text is
    // kept and the new text added once.
    void lookupsMergeWithTheUsersText()
    {
        FakeOnboardingServices fake;
        // Two distinct profiles, chosen by the end of the link, so that the text shows which
        // lookup wrote it.
        fake.profile = [](const QString &url) {
            return url.endsWith(u"ada")
                       ? engineer()
                       : ProfileDetails{std::nullopt, std::nullopt, QStringLiteral("Lumen"), std::nullopt};
        };
        OnboardingModel model;
        model.setServices(fake.services());
        // Waits for the end of Loading rather than for Idle, so a failed lookup shows up in the
        // next comparison and not as a timeout.
        auto lookUp = [&](const QString &url) {
            model.setLinkedinURL(url);
            model.lookUpDetails();
            QVERIFY(spinUntil([&] { return model.lookupState() != OnboardingModel::Loading; }));
        };
        lookUp("linkedin.com/in/ada");
        lookUp("linkedin.com/in/bo");
        QCOMPARE(model.about(), "I work at Lumen.");
        // Setting the text by hand makes all of it the user's own, so the next lookup appends
        // instead of replacing.
        model.setAbout(QStringLiteral("I write short mails.\n"));
        lookUp("linkedin.com/in/ada");
        // The user's line ended in one newline, yet exactly one blank line separates the two
        // parts.
        QCOMPARE(model.about(), "I write short mails.\n\n" + engineerText);
        // The same profile again: its text already stands at the end and must not be added twice.
        lookUp("linkedin.com/in/ada");
        QCOMPARE(model.about(), "I write short mails.\n\n" + engineerText);
    }

    void aFailedLookupKeepsTheText_data()
    {
        QTest::addColumn<bool>("throws");
        QTest::addColumn<QString>("footer");
        // The call itself succeeds here. A profile that yields no text still ends in Failed, with
        // a footer of its own.
        QTest::newRow("a profile without details") << false << "No details found for this profile.";
        QTest::newRow("a cloud failure") << true << "This is not available yet. Write a few words below.";
    }
    void aFailedLookupKeepsTheText()
    {
        QFETCH(bool, throws);
        QFETCH(QString, footer);
        FakeOnboardingServices fake;
        fake.profile = [throws](const QString &) -> ProfileDetails {
            if (throws)
                throw CloudError::http(503, std::nullopt, QStringLiteral("down"));
            // An empty bio is no detail, so this profile gives the same empty text as one with
            // four absent fields.
            return {QStringLiteral(""), std::nullopt, std::nullopt, std::nullopt};
        };
        OnboardingModel model;
        model.setServices(fake.services());
        // Taken before the first lookup, as the text the footer must return to later.
        const QString help = model.aboutFooter();
        model.setAbout(QStringLiteral("Mine"));
        model.setLinkedinURL(QStringLiteral("linkedin.com/in/x"));
        model.lookUpDetails();
        QVERIFY(spinUntil([&] { return model.lookupState() == OnboardingModel::Failed; }));
        QCOMPARE(model.aboutFooter(), footer);
        QCOMPARE(model.about(), "Mine");
        // Failed does not block the button: the link is still there and the user can try again.
        QVERIFY(model.canFillIn());
        // The next lookup brings the help text back while it runs.
        fake.gate.emplace();
        model.lookUpDetails();
        QCOMPARE(model.aboutFooter(), help);
        // The held lookup is let go and waited for, so that it ends while the model and the fake
        // still exist.
        fake.gate->set();
        QVERIFY(spinUntil([&] { return model.lookupState() == OnboardingModel::Failed; }));
    }

    // Return in the link field while a lookup runs starts no second one, so
    // no late failure lands over the text the first just filled in.
    void aSecondLookupWhileOneRunsIsIgnored()
    {
        FakeOnboardingServices fake;
        fake.gate.emplace();
        int asked = 0;
        // Counts the answers given. A second lookup would get the 500 and leave the model in
        // Failed, which the checks at the end would show.
        fake.profile = [&asked](const QString &) -> ProfileDetails {
            if (++asked > 1)
                throw CloudError::http(500, std::nullopt, QString());
            return engineer();
        };
        OnboardingModel model;
        model.setServices(fake.services());
        model.setLinkedinURL(QStringLiteral("linkedin.com/in/ada"));
        model.lookUpDetails();
        model.lookUpDetails();
        fake.gate->set();
        QVERIFY(spinUntil([&] { return model.lookupState() != OnboardingModel::Loading; }));
        // A wrongly started second lookup could end after the first, so the checks wait a little
        // longer than the first one needs.
        QTest::qWait(20);
        QCOMPARE(fake.calls.size(), 1);
        QCOMPARE(model.lookupState(), OnboardingModel::Idle);
        QCOMPARE(model.about(), engineerText);
    }

    void aLateLookupTouchesNothing()
    {
        FakeOnboardingServices fake;
        fake.gate.emplace();
        fake.profile = [](const QString &) { return engineer(); };
        OnboardingModel model;
        model.setServices(fake.services());
        model.setLinkedinURL(QStringLiteral("linkedin.com/in/ada"));
        model.lookUpDetails();
        FakeOnboardingServices other;
        model.setServices(other.services()); // the account went
        // The switch ends Loading at once, without waiting for the call that the old services
        // still hold.
        QCOMPARE(model.lookupState(), OnboardingModel::Idle);
        // The old lookup now resumes and brings a full profile, which the model must drop because
        // it belongs to the earlier services.
        fake.gate->set();
        // Nothing is expected to change, so there is no condition to spin on; a fixed wait gives a
        // wrong write the time to appear.
        QTest::qWait(20);
        QCOMPARE(model.about(), QString());
    }
};

QH_TEST(OnboardingLookupTests)

#include "OnboardingLookupTests.moc"
