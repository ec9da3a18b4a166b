#pragma once

#include "AttachmentSource.h"

#include <QObject>
#include <QPointer>

#include <functional>

// One view's request for the local copy of an attachment: at most one at a
// time (a second is dropped, not queued); a failure sounds the alert and
// does nothing else. A request runs to its end even when the view goes.
class AttachmentFetch : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    bool isBusy() const { return m_busy; }

    // Runs `then` with the copy's path once it is there; false when a request
    // was already under way (nothing is started then).
    bool fetch(AttachmentSource *source, const AttachmentRecord &attachment, std::function<void(QString)> then);

signals:
    void busyChanged();

private:
    static QCoro::Task<void> run(QPointer<AttachmentFetch> self, QPointer<AttachmentSource> source,
                                 AttachmentRecord attachment, std::function<void(QString)> then);
    void setBusy(bool busy);

    bool m_busy = false;
};
