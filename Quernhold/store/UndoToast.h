#pragma once

#include <QString>
#include <QUuid>

#include <functional>

class MailStore;

// The one short message the mail view shows at a time, with an optional
// action (as a rule the reverse of what was just done). It has no equality:
// every write of the store's toast is published.
struct UndoToast {
    QUuid id;
    QString message;
    QString symbol;
    QString actionTitle;
    // Absent: the toast shows no button.
    std::function<void(MailStore &)> undo;
};
