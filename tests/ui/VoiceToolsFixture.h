#pragma once

#include "StoreTestSupport.h"

#include "runtime/Log.h"
#include "runtime/Tasks.h"
#include "ui/voice/VoiceTools.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

// A file of a fixture message; inline ones are images shown in the body.
struct FixtureFile {
    QString name;
    bool isInline = false;
};

// One message of the voice tools' fixture account.
struct VoiceMessage {
    QString id;
    QString thread;
    int at = 0; // minutes after the store's epoch
    QStringList labels = {SystemLabel::inbox};
    QString subject = QStringLiteral("Plans");
    QString body = QStringLiteral("Hello");
    std::optional<QString> fromName = QStringLiteral("Ann");
    std::optional<QString> fromEmail = QStringLiteral("ann@example.com");
    QList<FixtureFile> files;
};

// An account's real store over its database, away from the cloud, and the
// voice tools over it. Answers are written in English and UTC; the tools
// sleep on a clock of their own, so a test decides when each of their checks
// looks at the store.
struct VoiceToolsFixture : StoreFixture {
    static constexpr const char *me = "me@example.com";

    VoiceToolsFixture() { launched(); }

    VoiceTools &tools() { return *shared(); }
    std::shared_ptr<VoiceTools> shared()
    {
        if (!tools_) {
            VoiceTools::Options options;
            options.clock = &toolClock;
            options.locale = QLocale(QLocale::English, QLocale::UnitedStates);
            options.timeZone = QTimeZone::utc();
            tools_ = std::make_shared<VoiceTools>(*store, options);
        }
        return tools_;
    }

    QJsonObject call(const QString &name, const QJsonObject &arguments = {})
    {
        return await(tools().run(name, arguments), 30000);
    }

    // The answer of a call that sleeps: the tools' clock moves a quarter
    // second each time they wait, after `between` has had its say.
    QJsonObject stepped(const QString &name, const QJsonObject &arguments = {},
                        const std::function<void(int)> &between = {})
    {
        TaskHandle<QJsonObject> task(tools().run(name, arguments));
        for (int step = 0; step < 400 && !task.isFinished(); ++step) {
            if (!spinUntil([&] { return toolClock.sleepers() > 0 || task.isFinished(); }, 10000) || task.isFinished())
                break;
            if (between)
                between(step);
            toolClock.advance(0.25);
            settle();
        }
        if (!spinUntil([&] { return task.isFinished(); }, 10000))
            return QJsonObject{{QStringLiteral("test"), QStringLiteral("never answered")}};
        return await(task.join(), 1000);
    }

    void put(const VoiceMessage &m)
    {
        ParsedMessage p;
        p.message.id = m.id;
        p.message.threadId = m.thread;
        p.message.internalDate = storeEpoch + qint64(m.at) * 60'000;
        p.message.fromName = m.fromName;
        p.message.fromEmail = m.fromEmail;
        p.message.toRecipients = QString::fromLatin1(me);
        p.message.subject = m.subject;
        p.message.snippet = m.body.left(40);
        p.message.bodyPlain = m.body;
        p.message.hasAttachments = !m.files.isEmpty();
        for (const FixtureFile &file : m.files) {
            AttachmentRecord a;
            a.messageId = m.id;
            a.attachmentId = QStringLiteral("att-") + file.name;
            a.filename = file.name;
            a.mimeType = QStringLiteral("application/octet-stream");
            a.sizeBytes = 5;
            a.isInline = file.isInline;
            if (file.isInline)
                a.contentId = file.name;
            p.attachments << a;
        }
        p.labelIds = m.labels;
        backend->database()->pool().writeBlocking(
            [&](Database &tx) { ThreadIndexer::refresh(tx, MailWriter::save(tx, {p})); });
    }

    // A one-message conversation "<thread>-m1".
    void putThread(const QString &thread, int at, QStringList labels = {SystemLabel::inbox},
                   const QString &subject = QStringLiteral("Plans"))
    {
        VoiceMessage m;
        m.id = thread + QStringLiteral("-m1");
        m.thread = thread;
        m.at = at;
        m.labels = std::move(labels);
        m.subject = subject;
        put(m);
    }

    void signIn()
    {
        sql(QStringLiteral("INSERT INTO account (id, user_id, email, name, session_state) VALUES (1, 'u1', ?, 'Me', "
                           "'active')"),
            QString::fromLatin1(me));
        QVERIFY(spinUntil([&] { return store->account() && store->account()->email; }));
    }

    // The store's list shows `ids` (the list follows the database a moment later).
    bool listShows(const QStringList &ids)
    {
        return spinUntil([&] { return idsOf(store->threads()) == ids; });
    }

    bool opened(const QString &thread)
    {
        settle();
        return spinUntil([&] { return store->openThread() && store->openThread()->summary.record.id == thread; });
    }

    // The queued changes for Gmail, as "kind payload thread" lines.
    QStringList outbox()
    {
        return backend->database()->pool().readBlocking([](Database &db) {
            return db.fetchAll<QString>(
                QStringLiteral("SELECT kind || ' ' || payload || ' ' || thread_id FROM outbox ORDER BY id"));
        });
    }

    VirtualClock toolClock;
    std::shared_ptr<VoiceTools> tools_;
};

// What the main window's compose form does when the store asks it to send:
// it hands the live draft to the store's send, or schedules it.
struct FormStandIn {
    explicit FormStandIn(MailStore &store, bool schedules = false)
    {
        QObject::connect(&store, &MailStore::composeSendRequestChanged, &context, [&store, schedules] {
            const std::optional<ComposeDraft> draft = store.composeLive() ? store.composeLive() : store.compose();
            if (!draft || store.composeState().kind == ComposeState::Sending)
                return;
            if (schedules)
                spawnDetached(store.scheduleSend(*draft, std::nullopt, store.now().addDays(1), true), Log::outbox(),
                              QStringLiteral("test schedule"));
            else
                spawnDetached(store.queueSend(*draft, std::nullopt, true), Log::outbox(), QStringLiteral("test send"));
        });
    }
    QObject context;
};

inline QString errorOf(const QJsonObject &answer)
{
    return answer.value(QStringLiteral("error")).toString();
}

// No value anywhere in the answer is null.
inline bool hasNoNull(const QJsonValue &value)
{
    if (value.isNull() || value.isUndefined())
        return false;
    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        return std::all_of(object.begin(), object.end(), [](const QJsonValue &v) { return hasNoNull(v); });
    }
    if (value.isArray()) {
        const QJsonArray array = value.toArray();
        return std::all_of(array.begin(), array.end(), [](const QJsonValue &v) { return hasNoNull(v); });
    }
    return true;
}
