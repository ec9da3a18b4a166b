// The first-run setup in the application's window, 1400x900, against the
// backend stand-in with a 10,000-message account whose first full sync runs
// while the figures are taken:
// - the screen: from the account turning onboarding (right after sign-in) to
//   the first frame showing the setup (target 150 ms);
// - presses: a theme tile, the auto-draft switch and a label's switch, from
//   the click to the model's change (target 16 ms) and to the frame showing it;
// - step changes: the time of each frame (from the end of the animation tick
//   to the swap) while the steps change forth and back, at zoom 1.0 and 2.0
//   (p99; target 16 ms);
// - the process's resident memory at the end (target 200 MB).
// Meant for Xvfb without a GPU (Mesa's llvmpipe): without a display it runs
// itself on an X server of its own.
//
// Usage: onboarding_bench [RUNS]   (default 10)

#include "FrameBench.h"
#include "MemoryKeychain.h"

#include "FakeCloud.h"

#include "account/AppConfig.h"
#include "runtime/Tasks.h"
#include "shell/AccountsStore.h"
#include "shell/InterfaceZoom.h"
#include "shell/QuernholdApp.h"
#include "shell/WindowManager.h"
#include "store/MailStore.h"
#include "ui/kit/Appearance.h"
#include "ui/onboarding/OnboardingModel.h"

#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <QtQml/qqmlextensionplugin.h>

#include <cstdio>

Q_IMPORT_QML_PLUGIN(QuernholdPlugin)

namespace {

constexpr qint64 messageCount = 10'000;

QQuickItem *find(QQuickItem *in, const QString &name)
{
    for (QQuickItem *child : in->childItems()) {
        if (child->objectName() == name && child->isVisible())
            return child;
        if (QQuickItem *found = find(child, name))
            return found;
    }
    return nullptr;
}

// The items under `root`, itself included: what a first frame has to make.
int itemCount(QQuickItem *root)
{
    int count = 1;
    for (QQuickItem *child : root->childItems())
        count += itemCount(child);
    return count;
}

void report(const char *what, const Figures &figures, double target)
{
    std::printf("%-56s median %8.3f ms  p99 %8.3f ms  max %8.3f ms  (%d; target %.0f ms)\n", what, figures.median(),
                figures.percentile(0.99), figures.percentile(1.0), int(figures.ms.size()), target);
}

} // namespace

int main(int argc, char **argv)
{
    FrameBenchProcess process(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("*.info=false\n*.debug=false\n*.warning=false"));
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 10;

    FakeCloud::Options cloudOptions;
    cloudOptions.userId = QStringLiteral("bench-user");
    cloudOptions.messages = messageCount;
    FakeCloud cloud(cloudOptions);
    if (!cloud.start()) {
        std::fprintf(stderr, "onboarding_bench: the stand-in did not start\n");
        return 1;
    }
    AccountsStore::Options accounts;
    accounts.root = AppConfig::standard();
    accounts.root->cloudBaseURL = cloud.baseUrl();
    accounts.keychain = std::make_shared<MemoryKeychain>();
    auto app = std::make_unique<QuernholdApp>(nullptr, accounts);
    QQuickWindow *window = app->windows()->openMainWindow();
    window->resize(1400, 900);
    spin([&] { return window->isExposed(); }, 10000);
    spin([&] { return app->accounts()->phase() != AccountsStore::Phase::Launching; }, 30000);
    FrameClock frames(window);

    // The screen: onboarding turns on once the new account is known to need
    // it; the setup's first frame follows.
    QElapsedTimer sinceOnboarding;
    double cpuAtOnboarding = 0;
    QObject::connect(app->accounts(), &AccountsStore::isOnboardingChanged, window, [&] {
        if (app->accounts()->isOnboarding()) {
            sinceOnboarding.start();
            cpuAtOnboarding = threadCpuMs();
        }
    });
    TaskHandle<void> adding(
        app->accounts()->addAccount(Session{cloud.issueToken(cloudOptions.userId), cloudOptions.userId}));
    if (!spin([&] { return sinceOnboarding.isValid(); }, 60000)) {
        std::fprintf(stderr, "onboarding_bench: the account never turned onboarding\n");
        return 1;
    }
    QQuickItem *screen = nullptr;
    double firstFrame = -1;
    double firstFrameCpu = -1;
    const QMetaObject::Connection shown = QObject::connect(window, &QQuickWindow::frameSwapped, window, [&] {
        if (firstFrame < 0 && (screen = find(window->contentItem(), QStringLiteral("onboardingView")))) {
            firstFrame = double(sinceOnboarding.nsecsElapsed()) / 1e6;
            firstFrameCpu = threadCpuMs() - cpuAtOnboarding;
        }
    });
    spin([&] { return firstFrame >= 0; }, 10000);
    QObject::disconnect(shown);
    if (firstFrame < 0) {
        std::fprintf(stderr, "onboarding_bench: the setup never showed\n");
        return 1;
    }
    std::printf("onboarding_bench: %lld-message stand-in account, %d runs\n", static_cast<long long>(messageCount),
                runs);
    std::printf("%-56s %8.3f ms  (target 150 ms)\n", "onboarding on to the setup's first frame", firstFrame);
    std::printf("%-56s %8.3f ms  (%d items in the setup)\n", "  of which the window thread's processor time",
                firstFrameCpu, itemCount(screen));
    auto *flow = screen->property("model").value<OnboardingModel *>();
    MailStore *store = app->accounts()->active();

    auto click = [&](const QString &name, const std::function<bool()> &changed, Figures &toChange, Figures &toFrame) {
        QQuickItem *target = nullptr;
        if (!spin([&] { return (target = find(window->contentItem(), name)) != nullptr; }, 5000))
            return false;
        frames.runFor(400); // the step's fade-in ends
        const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        const int before = frames.swaps;
        QElapsedTimer timer;
        timer.start();
        QTest::mouseClick(window, Qt::LeftButton, {}, centre.toPoint());
        if (!changed())
            return false;
        toChange.ms.append(double(timer.nsecsElapsed()) / 1e6);
        spin([&] { return frames.swaps > before; }, 5000);
        toFrame.ms.append(double(timer.nsecsElapsed()) / 1e6);
        return true;
    };

    Figures tileChange, tileFrame, switchChange, switchFrame, labelChange, labelFrame;
    for (int run = 0; run < runs; ++run) {
        const QString look = run % 2 ? QStringLiteral("light") : QStringLiteral("dark");
        if (!click(
                QStringLiteral("themeTile-") + look, [&] { return Appearance::shared().settingText() == look; },
                tileChange, tileFrame))
            return 1;
    }
    flow->continueStep();
    spin([&] { return flow->step() == OnboardingStep::drafts; }, 10000);
    for (int run = 0; run < runs; ++run) {
        const bool was = flow->draftsEnabled();
        if (!click(
                QStringLiteral("draftsSwitch"), [&] { return flow->draftsEnabled() != was; }, switchChange,
                switchFrame))
            return 1;
    }
    flow->skip();
    spin([&] { return flow->step() == OnboardingStep::labels; }, 10000);
    for (int run = 0; run < runs; ++run) {
        const bool was = flow->enabledLabels().contains(QStringLiteral("Urgent"));
        if (!click(
                QStringLiteral("labelSwitch-Urgent"),
                [&] { return flow->enabledLabels().contains(QStringLiteral("Urgent")) != was; }, labelChange,
                labelFrame))
            return 1;
    }
    report("theme tile click to the look's change", tileChange, 16);
    report("theme tile click to the frame showing it", tileFrame, 16);
    report("auto-draft switch click to the model's change", switchChange, 16);
    report("auto-draft switch click to the frame showing it", switchFrame, 16);
    report("label switch click to the model's change", labelChange, 16);
    report("label switch click to the frame showing it", labelFrame, 16);

    // Step changes, forth to the last step and back to the first, while the
    // first sync runs.
    for (const double zoom : {1.0, 2.0}) {
        InterfaceZoom::shared().setScale(zoom);
        frames.runFor(500);
        Figures stepping;
        bool syncing = false;
        for (int run = 0; run < runs; ++run) {
            syncing = syncing || !flow->isSynced();
            while (flow->step() != OnboardingStep::zero) {
                flow->skip();
                frames.into = &stepping;
                frames.runFor(400);
                frames.into = nullptr;
            }
            while (flow->step() != OnboardingStep::theme) {
                flow->back();
                frames.into = &stepping;
                frames.runFor(400);
                frames.into = nullptr;
            }
        }
        const QByteArray name = QStringLiteral("step change frame, zoom %1%2")
                                    .arg(zoom, 0, 'f', 1)
                                    .arg(syncing ? QStringLiteral(", first sync running") : QString())
                                    .toUtf8();
        report(name.constData(), stepping, 16);
    }
    InterfaceZoom::shared().setScale(1.0);
    std::printf("%-56s %8.1f MB  (target <= 200 MB)\n", "resident memory (10,000-message account)",
                residentMegabytes(QCoreApplication::applicationPid()));
    (void)store;
    blockOn(app->accounts()->close(), 30000);
    return 0;
}
