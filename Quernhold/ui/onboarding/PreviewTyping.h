#pragma once

#include "runtime/Cancellation.h"

#include <QCoroTask>
#include <QColor>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>

class Clock;

// The preview's reply card acting out a draft being written: a pulsing
// placeholder while it "reads", then the words one after another behind a
// cursor, then done. The timeline waits on an injected clock and draws each
// word's delay from an injected random source, so tests can step it. A run
// that was superseded (text changed, card gone) changes nothing more.
class PreviewTyping : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(bool reduceMotion READ reduceMotion WRITE setReduceMotion NOTIFY reduceMotionChanged)
    // "reading", "writing" or "done".
    Q_PROPERTY(QString phase READ phaseText NOTIFY phaseChanged)
    Q_PROPERTY(int shown READ shown NOTIFY shownChanged)
    Q_PROPERTY(bool isPulsing READ isPulsing NOTIFY isPulsingChanged)
    // The first `shown` tokens, joined.
    Q_PROPERTY(QString visibleText READ visibleText NOTIFY shownChanged)

public:
    enum class Phase { reading, writing, done };

    static constexpr double readingWait = 1.1;
    static constexpr double finishWait = 0.25;
    static constexpr int shortestDelayMs = 35;
    static constexpr int delaySpreadMs = 40; // 0 to 40 inclusive added

    explicit PreviewTyping(QObject *parent = nullptr);
    ~PreviewTyping() override;

    // Waits go to `clock` (the system's by default); `random(n)` gives a
    // uniform whole number from 0 to n inclusive.
    void setClock(Clock *clock) { clock_ = clock; }
    void setRandom(std::function<int(int)> random) { random_ = std::move(random); }

    // Each run of non-space characters with the space after it.
    static QStringList tokens(const QString &text);

    QString text() const { return text_; }
    void setText(const QString &text);
    bool reduceMotion() const { return reduceMotion_; }
    void setReduceMotion(bool value);
    Phase phase() const { return phase_; }
    QString phaseText() const;
    int shown() const { return shown_; }
    bool isPulsing() const { return isPulsing_; }
    QString visibleText() const;
    // The shown words as styled text, escaped so that markup in the draft
    // (the account's name signs it) shows as written, then the cursor in
    // `cursorColor` while writing.
    Q_INVOKABLE QString styledText(const QColor &cursorColor) const;

    // Starts the card's run (once on screen); a change of text restarts it.
    Q_INVOKABLE void start();
    // Ends the running run; nothing it does afterwards shows.
    Q_INVOKABLE void stop();

signals:
    void textChanged();
    void reduceMotionChanged();
    void phaseChanged();
    void shownChanged();
    void isPulsingChanged();

private:
    static QCoro::Task<void> write(QPointer<PreviewTyping> self, Clock *clock, CancellationToken token);
    void setPhase(Phase phase);
    void setShown(int shown);
    void setPulsing(bool value);

    QString text_;
    bool reduceMotion_ = false;
    Phase phase_ = Phase::reading;
    int shown_ = 0;
    bool isPulsing_ = false;
    bool started_ = false;
    Clock *clock_ = nullptr;
    std::function<int(int)> random_;
    std::unique_ptr<CancellationSource> running_;
};
