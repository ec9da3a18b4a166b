#pragma once

#include "FakeCloud.h"
#include "TestSessions.h"
#include "TestSupport.h"

#include "cloud/CloudClient.h"
#include "database/MailDatabase.h"
#include "outgoing/MailRepository.h"
#include "outgoing/OutboxProcessor.h"
#include "runtime/Connectivity.h"
#include "sync/ReminderSync.h"

#include <QJsonObject>
#include <QSet>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

// One account for the assistants: the stand-in (no generated mail), a fresh
// database filled by hand, the cloud client, and the mail repository with its
// outbox processor and reminder sync (not started: queued changes stay in the
// outbox until a test starts the processor).
struct AssistantsAccount {
    AssistantsAccount();
    ~AssistantsAccount();

    template<typename F>
    auto read(F fn)
    {
        return db->pool().readBlocking(fn);
    }
    template<typename F>
    auto write(F fn)
    {
        return db->pool().writeBlocking(fn);
    }

    void addLabel(const QString &id, const QString &name, const QString &type = QStringLiteral("user"),
                  const std::optional<QString> &listVisibility = std::nullopt);
    void addSmartLabel(const QString &labelId, const QString &description, bool enabled = true, double createdAt = 0);
    // A message stored through the write path, its thread rebuilt.
    void addMessage(const QString &id, const QString &threadId, qint64 dateMs, const QString &subject,
                    const QString &body, const QStringList &labels = {QStringLiteral("INBOX")},
                    const std::optional<QString> &fromName = QStringLiteral("Ann Example"),
                    const std::optional<QString> &fromEmail = QStringLiteral("ann@example.com"));
    // Puts a label on every message of these threads, as the outbox's label
    // change does locally.
    void labelThreads(const QString &labelId, const QSet<QString> &threadIds);

    // The outbox rows, as "thread payload" texts sorted.
    QStringList outboxRows();
    // Classification rows as "message/label" -> (probability or -1, applied).
    QMap<QString, std::pair<double, bool>> classifications();
    // The JSON bodies the stand-in received on a route, in arrival order.
    QList<QJsonObject> bodies(const QString &route);
    // Scripts the answer (status and body) of the next request on `route`
    // whose body holds `contains`, `times` times.
    void script(const QString &route, const QByteArray &contains, int status, const QByteArray &body, int times = 1);

    FakeCloud fake;
    QTemporaryDir dir;
    std::shared_ptr<MailDatabase> db;
    std::shared_ptr<TestSessions> sessions = std::make_shared<TestSessions>();
    std::unique_ptr<CloudClient> cloud;
    Connectivity connectivity{Connectivity::Monitor::None};
    std::unique_ptr<OutboxProcessor> outbox;
    std::unique_ptr<ReminderSync> reminderSync;
    std::unique_ptr<MailRepository> repository;
};

inline const QString classifierRoute = QStringLiteral("api/kestrova/v1/systemone");
inline const QString suggestRoute = QStringLiteral("api/labels/suggest");
inline const QString replyRoute = QStringLiteral("api/auto-drafts/reply");
