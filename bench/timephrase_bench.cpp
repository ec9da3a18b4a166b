// ReminderTime::parse on the phrases people type into the time picker, which
// parses on every key press: the median of a typical phrase must stay at or
// under 50 µs. Also shows the worst inputs (10,000 characters) and the
// presets and labels the picker computes with it.
//
// Usage: timephrase_bench

#include "timephrases/Calendar.h"
#include "timephrases/ReminderLabels.h"
#include "timephrases/ReminderTime.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

constexpr int rounds = 2000;

// Median and 99th percentile in microseconds of `rounds` runs of `work`.
std::pair<double, double> measure(const std::function<void()> &work)
{
    std::vector<double> micros;
    micros.reserve(rounds);
    for (int i = 0; i < rounds; ++i) {
        QElapsedTimer timer;
        timer.start();
        work();
        micros.push_back(double(timer.nsecsElapsed()) / 1e3);
    }
    std::sort(micros.begin(), micros.end());
    return {micros[micros.size() / 2], micros[micros.size() * 99 / 100]};
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const Calendar calendar(QStringLiteral("America/New_York"), QStringLiteral("en_US"));
    const QDateTime now = *calendar.date(2026, 2, 2, 10, 0);

    // Each step of the parser, and the detector's common forms.
    const char *typical[] = {"in 2 days", "3h", "tomorrow", "next week", "fri", "next friday",
                             "3pm friday", "march 3 at 9:30", "tomorrow morning", "the 3rd"};
    const QString worst[] = {QString(10000, u'a'), QString(10000, u'1') + u'd', QString(10000, u' '),
                             QStringLiteral("next ").repeated(2000), QStringLiteral("friday ").repeated(2000)};
    const char *worstNames[] = {"10,000 letters", "10,000 digits and a unit", "10,000 blanks", "2,000 \"next \"",
                                "2,000 \"friday \""};

    std::printf("timephrase_bench: ReminderTime::parse, %d runs each (median, 99th percentile)\n", rounds);
    std::vector<double> medians;
    for (const char *phrase : typical) {
        const QString text = QString::fromUtf8(phrase);
        const auto [median, p99] = measure([&] { (void)ReminderTime::parse(text, now, calendar); });
        medians.push_back(median);
        std::printf("  %-20s %7.1f µs %7.1f µs\n", phrase, median, p99);
    }
    std::sort(medians.begin(), medians.end());
    std::printf("  typical phrase: median of medians %.1f µs, slowest median %.1f µs (limit 50 µs)\n",
                medians[medians.size() / 2], medians.back());

    for (size_t i = 0; i < std::size(worst); ++i) {
        const auto [median, p99] = measure([&] { (void)ReminderTime::parse(worst[i], now, calendar); });
        std::printf("  %-26s %7.1f µs %7.1f µs\n", worstNames[i], median, p99);
    }

    const auto [presetsMedian, presetsP99] = measure([&] { (void)ReminderTime::presets(now, calendar); });
    std::printf("  presets                    %7.1f µs %7.1f µs\n", presetsMedian, presetsP99);
    const QDateTime friday = *calendar.date(2026, 2, 6, 9, 0);
    const auto [labelMedian, labelP99] = measure([&] {
        (void)reminderLabel(friday, now, calendar);
        (void)reminderShortcutLabel(friday, now, calendar);
    });
    std::printf("  long and short label       %7.1f µs %7.1f µs\n", labelMedian, labelP99);
    return medians.back() <= 50.0 ? 0 : 1;
}
