/*
 * Diverts Qt's process-wide message handler while a capture lives. The handler is a static
 * function, so it finds its object through activeCapture, which holds one capture at a time.
 * Messages can come from several threads, so lines_ is guarded by mutex_.
 */
#include "LogCapture.h"

#include <QLoggingCategory>

namespace {
LogCapture *activeCapture = nullptr;
}

LogCapture::LogCapture(QString category) : category_(std::move(category))
{
    activeCapture = this;
    previous_ = qInstallMessageHandler(&LogCapture::handler);
}

LogCapture::~LogCapture()
{
    qInstallMessageHandler(previous_);
    activeCapture = nullptr;
}

QStringList LogCapture::lines() const
{
    QMutexLocker lock(&mutex_);
    return lines_;
}

QStringList LogCapture::linesStartingWith(const QString &prefix) const
{
    QStringList out;
    // Works on the copy from lines(), so the mutex is not held while filtering.
    for (const QString &line : lines()) {
        if (line.startsWith(prefix))
            out << line;
    }
    return out;
}

void LogCapture::handler(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    LogCapture *capture = activeCapture;
    // The category must match exactly: capturing "app" does not collect "app.cloud".
    if (capture && context.category && capture->category_ == QLatin1String(context.category)) {
        QMutexLocker lock(&capture->mutex_);
        capture->lines_ << text;
        return;
    }
    if (capture && capture->previous_)
        capture->previous_(type, context, text);
}
