#pragma once

#include "ui/kit/AttachmentSource.h"

#include <memory>

class Backend;

// An account's attachments as the views fetch them: local copies and inline
// images come from the account's backend (its cache, downloading on first use).
class AccountAttachments : public AttachmentSource {
    Q_OBJECT

public:
    explicit AccountAttachments(std::shared_ptr<Backend> backend, QObject *parent = nullptr);

    QCoro::Task<QString> attachmentFile(AttachmentRecord attachment) override;
    QCoro::Task<InlineImage> inlineImage(QString messageId, QString contentId) override;

private:
    std::weak_ptr<Backend> backend_;
};
