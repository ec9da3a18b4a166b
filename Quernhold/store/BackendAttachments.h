#pragma once

#include "ui/kit/AttachmentSource.h"

#include <memory>

class Backend;

// An account's attachment bytes from its backend: the cached copy of a
// received attachment (downloaded on first use) and inline images. A call
// keeps the backend alive until it ends.
class BackendAttachments final : public AttachmentSource {
    Q_OBJECT

public:
    BackendAttachments(std::shared_ptr<Backend> backend, QObject *parent);

    QCoro::Task<QString> attachmentFile(AttachmentRecord attachment) override;
    QCoro::Task<InlineImage> inlineImage(QString messageId, QString contentId) override;

private:
    std::shared_ptr<Backend> backend_;
};
