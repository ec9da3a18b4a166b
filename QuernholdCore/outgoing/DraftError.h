#pragma once

#include "runtime/Error.h"

#include <QString>
#include <QStringList>

// Failures of the draft sender and of the outbox folder that are not the
// cloud's or the database's. message() is the text the user sees.
class DraftError final : public Error {
public:
    enum class Kind {
        noScheduledSend, // the cloud has no scheduled-send service for the draft
        offline,         // no network when an upload or a Gmail delete was due
        file,            // a file of the outbox folder could not be read, copied or made
        sendUnconfirmed, // a send's outcome was unknown and Gmail shows no sent copy
    };

    static DraftError noScheduledSend() { return DraftError(Kind::noScheduledSend, {}); }
    static DraftError offline() { return DraftError(Kind::offline, {}); }
    static DraftError file(QString text) { return DraftError(Kind::file, std::move(text)); }
    static DraftError sendUnconfirmed() { return DraftError(Kind::sendUnconfirmed, {}); }

    Kind kind() const { return kind_; }
    QString message() const override;

private:
    DraftError(Kind kind, QString text) : kind_(kind), text_(std::move(text)) {}
    Kind kind_;
    QString text_;
};

// Refusals of a send before anything is written.
class SendError final : public Error {
public:
    enum class Kind { attachmentsTooLarge };

    // With the names of the files that do not fit, the text names them.
    static SendError attachmentsTooLarge(QStringList rejected = {})
    {
        return SendError(Kind::attachmentsTooLarge, std::move(rejected));
    }

    Kind kind() const { return kind_; }
    const QStringList &rejected() const { return rejected_; }
    QString message() const override;

private:
    SendError(Kind kind, QStringList rejected) : kind_(kind), rejected_(std::move(rejected)) {}
    Kind kind_;
    QStringList rejected_;
};
