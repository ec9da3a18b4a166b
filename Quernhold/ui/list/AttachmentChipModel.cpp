/*
 * Turns a click on a chip into a local file and a preview URL. open() finds the attachment through
 * the store, chooses a source and starts the fetch, whose callback publishes the path.
 */
#include "AttachmentChipModel.h"

AttachmentChipModel::AttachmentChipModel(QObject *parent) : QObject(parent)
{
    connect(&fetch_, &AttachmentFetch::busyChanged, this, &AttachmentChipModel::isDownloadingChanged);
}

void AttachmentChipModel::setStore(MailStore *store)
{
    if (store == store_)
        return;
    store_ = store;
    // Bound to the previous store's backend; the next open() makes a new one if it needs it.
    own_.reset();
    emit storeChanged();
}

void AttachmentChipModel::setPreviewUrl(const QUrl &url)
{
    if (url == previewUrl_)
        return;
    previewUrl_ = url;
    emit previewUrlChanged();
}

void AttachmentChipModel::open()
{
    if (!store_ || fetch_.isBusy())
        return;
    const std::optional<ThreadSummary> thread = store_->summary(threadId_);
    // The index is checked at click time because the thread's attachments may have changed since
    // the row was drawn.
    if (!thread || index_ < 0 || index_ >= thread->attachments.size())
        return;
    AttachmentSource *source = source_;
    if (!source) {
        if (!own_)
            own_ = std::make_unique<AccountAttachments>(store_->backend());
        source = own_.get();
    }
    fetch_.fetch(source, thread->attachments[index_], [this](const QString &path) {
        // A second open of the same file opens the preview again.
        setPreviewUrl({});
        setPreviewUrl(QUrl::fromLocalFile(path));
    });
}
