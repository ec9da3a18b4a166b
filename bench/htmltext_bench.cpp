// HTMLText::strip on hostile and ordinary bodies of 1 MB: unclosed tags and
// blocks, which make a backtracking regular-expression engine search to the
// end of the text from every "<", must strip in well under a second.
//
// Usage: htmltext_bench

#include "message/HTMLText.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>

namespace {

// Goes through nanoseconds because QElapsedTimer::elapsed() returns whole milliseconds, which
// would lose the fraction printed for quick cases.
double millis(const QElapsedTimer &timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

// Repeats only whole units after the start, so the length can fall just short of the size but not
// pass it: "<head>" with "<a " gives (1,000,000 - 6) / 3 = 333,331 units, 999,999 characters in
// all. The unit must not be empty, since its length is the divisor.
QString filled(const QString &start, const QString &unit, qsizetype size)
{
    return start + unit.repeated((size - start.size()) / unit.size());
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    constexpr qsizetype megabyte = 1'000'000;
    const QString ordinary = QStringLiteral(
        "<div class=\"para\"><p>Hello <b>there</b>, here is the report &amp; the notes&nbsp;you asked for.</p>"
        "<table><tr><td>Total</td><td>&#8364; 12</td></tr></table><br></div>\n");
    // The bodies are built here, ahead of the loop, so that no timing includes building them.
    const struct {
        const char *name;
        QString html;
    } cases[] = {
        {"ordinary mail HTML", filled(QString(), ordinary, megabyte)},
        {"\"<style\" without \">\"", filled(QString(), QStringLiteral("<style"), megabyte)},
        {"\"<style>\" without a closing tag", filled(QString(), QStringLiteral("<style>"), megabyte)},
        {"\"<script>\" then text, never closed", filled(QString(), QStringLiteral("<script>x"), megabyte)},
        {"\"<\" without \">\"", filled(QString(), QStringLiteral("<"), megabyte)},
        {"\"<br\" without \">\"", filled(QString(), QStringLiteral("<br"), megabyte)},
        {"one \"<head>\" then unclosed tags", filled(QStringLiteral("<head>"), QStringLiteral("<a "), megabyte)},
        {"\"&\" references without \";\"", filled(QString(), QStringLiteral("&abcdefghij"), megabyte)},
    };

    std::printf("htmltext_bench: HTMLText::strip on 1 MB bodies\n");
    double worst = 0;
    for (const auto &c : cases) {
        QElapsedTimer timer;
        timer.start();
        const QString text = HTMLText::strip(c.html);
        // The time is read before the printing below, which therefore stays out of the figure.
        const double ms = millis(timer);
        worst = std::max(worst, ms);
        std::printf("  %-40s %8.1f ms  (%lld characters out)\n", c.name, ms, static_cast<long long>(text.size()));
    }
    std::printf("  slowest: %.1f ms per MB\n", worst);

    // The slowest case alone decides the exit status, so one body at 1000 ms or more fails the run
    // however quick the others were.
    return worst < 1000 ? 0 : 1;
}
