/*
 * Plays a text as if it were being typed, by raising a count of visible tokens over time. start
 * cancels the earlier run and launches the coroutine write, which moves phase, count and pulsing
 * through their setters; these emit only on a real change, and QML redraws from that. The text is
 * split again on each read, so only the count is kept. Each run has its own cancellation source,
 * which keeps an outdated run from touching the shared state.
 */
#include "ui/onboarding/PreviewTyping.h"

#include "runtime/Clock.h"
#include "runtime/Tasks.h"

#include <QLoggingCategory>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <algorithm>

Q_LOGGING_CATEGORY(previewLog, "quernhold.onboarding")

PreviewTyping::PreviewTyping(QObject *parent)
    : QObject(parent), random_([](int most) { return int(QRandomGenerator::global()->bounded(most + 1)); })
{
}

PreviewTyping::~PreviewTyping()
{
    stop();
}

// "Hi there,\nBob" gives "Hi ", "there,\n" and "Bob", so joining the tokens restores the spacing.
// Space before the first word is dropped.
QStringList PreviewTyping::tokens(const QString &text)
{
    static const QRegularExpression token(QStringLiteral("\\S+\\s*"), QRegularExpression::UseUnicodePropertiesOption);
    QStringList result;
    for (QRegularExpressionMatchIterator it = token.globalMatch(text); it.hasNext();)
        result.append(it.next().captured(0));
    return result;
}

void PreviewTyping::setText(const QString &text)
{
    if (text == text_)
        return;
    text_ = text;
    emit textChanged();
    if (started_)
        start();
}

void PreviewTyping::setReduceMotion(bool value)
{
    if (value == reduceMotion_)
        return;
    reduceMotion_ = value;
    emit reduceMotionChanged();
}

QString PreviewTyping::phaseText() const
{
    switch (phase_) {
    case Phase::reading:
        return QStringLiteral("reading");
    case Phase::writing:
        return QStringLiteral("writing");
    case Phase::done:
        break;
    }
    return QStringLiteral("done");
}

QString PreviewTyping::visibleText() const
{
    const QStringList all = tokens(text_);
    // The count can exceed the tokens: write counts to 1 even for an empty text.
    return all.mid(0, std::min<qsizetype>(shown_, all.size())).join(QString());
}

QString PreviewTyping::styledText(const QColor &cursorColor) const
{
    // Escaping must come first, or the tags added below would be shown as text.
    QString text = visibleText().toHtmlEscaped();
    text.replace(QLatin1Char('\n'), QStringLiteral("<br>"));
    if (phase_ == Phase::writing)
        text += QStringLiteral("<font color=\"%1\">\u258D</font>").arg(cursorColor.name());
    return text;
}

void PreviewTyping::start()
{
    stop();
    started_ = true;
    running_ = std::make_unique<CancellationSource>();
    // The run gets its own token, so it can still see the cancellation after stop has dropped the
    // source.
    spawnDetached(write(this, clock_ ? clock_ : &Clock::system(), running_->token()), previewLog(),
                  QStringLiteral("Typing the preview's draft"));
}

void PreviewTyping::stop()
{
    if (running_)
        running_->cancel();
    running_.reset();
}

QCoro::Task<void> PreviewTyping::write(QPointer<PreviewTyping> self, Clock *clock, CancellationToken token)
{
    // Whether this run still owns the card: checked after every wait.
    const auto current = [&] { return self && !token.isCancelled(); };
    const auto pause = [&](double seconds) -> QCoro::Task<bool> {
        try {
            co_await clock->sleep(seconds, token);
        } catch (const CancelledError &) {
            // A cancelled sleep becomes false, so the run ends quietly at its next check.
            co_return false;
        }
        co_return current();
    };

    const int count = int(tokens(self->text_).size());
    if (self->reduceMotion_) {
        self->setShown(count);
        self->setPhase(Phase::done);
        co_return;
    }
    self->setPhase(Phase::reading);
    self->setShown(0);
    self->setPulsing(true);
    if (!co_await pause(readingWait))
        co_return;
    self->setPulsing(false);
    self->setPhase(Phase::writing);
    for (int i = 1; i <= std::max(count, 1); ++i) {
        // The clamp holds any injected random source to delays of 35 to 75 ms; a draw of 100
        // counts as 40.
        const int delay = shortestDelayMs + std::clamp(self->random_(delaySpreadMs), 0, delaySpreadMs);
        if (!co_await pause(delay / 1000.0))
            co_return;
        self->setShown(i);
    }
    if (!co_await pause(finishWait))
        co_return;
    self->setPhase(Phase::done);
}

void PreviewTyping::setPhase(Phase phase)
{
    if (phase == phase_)
        return;
    phase_ = phase;
    emit phaseChanged();
}

void PreviewTyping::setShown(int shown)
{
    if (shown == shown_)
        return;
    shown_ = shown;
    emit shownChanged();
}

void PreviewTyping::setPulsing(bool value)
{
    if (value == isPulsing_)
        return;
    isPulsing_ = value;
    emit isPulsingChanged();
}
