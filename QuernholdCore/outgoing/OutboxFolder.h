#pragma once

#include "OutgoingAttachment.h"

#include <QList>
#include <QString>

#include <optional>

// The account's outbox folder: one folder per draft, named by the draft's id,
// and inside it one folder per attachment, named by the attachment's id,
// holding the copy of the file the user attached:
//
//     <outbox>/<draft id>/<attachment id>/<file name>
//
// A draft id comes from a row of the database, so before it names a folder
// that is copied into or removed with everything in it, it must be a
// canonical UUID and the folder must resolve to one directly inside the
// outbox folder.
class OutboxFolder {
public:
    explicit OutboxFolder(QString path);

    const QString &path() const { return path_; }

    // The folder of a draft; none when the id is no canonical UUID
    // (8-4-4-4-12 hexadecimal digits) or its folder would lie anywhere but
    // directly inside the outbox folder (a link to elsewhere, say).
    std::optional<QString> draftFolder(const QString &draftId) const;

    // Removes the draft's folder with everything in it. Ignores every
    // failure, a missing folder and an id that names no draft folder.
    void removeDraft(const QString &draftId) const;

    // The attachments, in order, those from files outside the draft's folder
    // pointing to their copies inside it, copied there unless a file of that
    // name is there already. Throws DraftError when the draft id names no
    // draft folder or a copy fails; copies made before stay.
    QList<OutgoingAttachment> copyFiles(const QList<OutgoingAttachment> &attachments, const QString &draftId) const;


    // True when the text is a canonical UUID.
    static bool isCanonicalUuid(const QString &text);

private:
    QString path_;
};
