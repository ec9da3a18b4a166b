/*
 * Fetches an attachment's local copy in a detached coroutine and passes its path to a callback.
 * fetch() takes the busy flag and starts run(), which waits for the source, calls back or beeps,
 * and releases the flag last.
 */
#include "AttachmentFetch.h"

#include "Workspace.h"

#include "runtime/Tasks.h"

#include <QLoggingCategory>

namespace {
Q_LOGGING_CATEGORY(attachmentLog, "quernhold.attachments")
} // namespace

bool AttachmentFetch::fetch(AttachmentSource *source, const AttachmentRecord &attachment,
                            std::function<void(QString)> then)
{
    if (m_busy)
        return false;
    setBusy(true);
    spawnDetached(run(this, source, attachment, std::move(then)), attachmentLog(),
                  QStringLiteral("Quernhold: attachment copy"));
    return true;
}

// Static, with guarded pointers and by-value arguments, because the view, the source and the
// caller's references may all be gone when the coroutine resumes.
QCoro::Task<void> AttachmentFetch::run(QPointer<AttachmentFetch> self, QPointer<AttachmentSource> source,
                                       AttachmentRecord attachment, std::function<void(QString)> then)
{
    std::optional<QString> path;
    try {
        if (!source)
            throw std::runtime_error("the account is gone");
        path = co_await source->attachmentFile(attachment);
    } catch (const std::exception &error) {
        qCWarning(attachmentLog, "Quernhold: Could not get the attachment's copy: %s", error.what());
    } catch (...) {
        qCWarning(attachmentLog, "Quernhold: Could not get the attachment's copy");
    }
    if (!path)
        Workspace::shared().beep();
    else if (self)
        then(*path);
    // The flag is still set during the callback, so a fetch started from inside it returns false.
    if (self)
        self->setBusy(false);
}

void AttachmentFetch::setBusy(bool busy)
{
    if (m_busy == busy)
        return;
    m_busy = busy;
    emit busyChanged();
}
