/*
 * Seeds a test store with conversations and opens readers on them. Messages written as
 * FixtureMessage values go through put() into the database, opened() launches or reuses the store
 * and waits for one thread, and reader() builds a controller on the thread that is open.
 * FolderSource and BeepCounter stand in for the attachment source and the desktop, so a test can
 * hold a request or count beeps.
 */
#pragma once

#include "StoreTestSupport.h"

#include "ui/kit/Workspace.h"
#include "ui/reader/ThreadReaderController.h"

#include <QDir>
#include <QFile>

// One message as a test writes it.
struct FixtureMessage {
    // Keep id and at as the first two fields: putThread() fills them by position and leaves the
    // rest at their defaults.
    QString id;
    int at = 0; // minutes after the store's epoch
    QStringList labels = {SystemLabel::inbox};
    QString fromName = QStringLiteral("Ann");
    QString fromEmail = QStringLiteral("ann@example.com");
    QString to = QStringLiteral("me@example.com");
    QString plain = QStringLiteral("Hello");
    std::optional<QString> trimmed;
    QStringList attachments; // file names
};

// Records the desktop's alert sound.
struct BeepCounter : Workspace {
    int beeps = 0;
    void beep() override { ++beeps; }
};

// Attachment copies from a folder; a held source answers only on release().
// The state the waits share outlives the source.
class FolderSource : public AttachmentSource {
public:
    explicit FolderSource(QString folder) : state_(std::make_shared<State>()) { state_->folder = std::move(folder); }

    bool hold = false;
    int requests() const { return state_->requests; }
    void release() { state_->released.set(); }

    QCoro::Task<QString> attachmentFile(AttachmentRecord attachment) override
    {
        // The coroutine keeps its own reference, so a wait can finish after the source is
        // destroyed; past the wait only this copy and the parameter are used, not the members.
        const std::shared_ptr<State> state = state_;
        // Counted before the wait, so requests() includes one that is still held.
        ++state->requests;
        if (hold)
            co_await state->released.wait();
        if (attachment.filename == u"broken")
            throw std::runtime_error("the download failed");
        const QString path = QDir(state->folder).filePath(attachment.filename);
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write("bytes");
        co_return path;
    }
    QCoro::Task<InlineImage> inlineImage(QString, QString) override
    {
        throw std::runtime_error("no inline images here");
        // Unreachable, but it makes this a coroutine, so the exception surfaces when the task is
        // awaited rather than at the call.
        co_return InlineImage{};
    }

private:
    struct State {
        QString folder;
        int requests = 0;
        Completion<void> released;
    };
    std::shared_ptr<State> state_;
};

struct ReaderFixture : StoreFixture {
    void put(const QString &thread, const FixtureMessage &m, const QString &subject = QStringLiteral("Plans"))
    {
        ParsedMessage p;
        p.message.id = m.id;
        p.message.threadId = thread;
        // Minutes become milliseconds: at = 2 lands 120,000 ms after storeEpoch.
        p.message.internalDate = storeEpoch + qint64(m.at) * 60'000;
        p.message.fromName = m.fromName;
        p.message.fromEmail = m.fromEmail;
        p.message.toRecipients = m.to;
        p.message.subject = subject;
        p.message.snippet = m.plain.left(40);
        p.message.bodyPlain = m.plain;
        p.message.bodyTrimmed = m.trimmed;
        p.message.hasAttachments = !m.attachments.isEmpty();
        for (const QString &name : m.attachments) {
            AttachmentRecord a;
            a.messageId = m.id;
            a.attachmentId = QStringLiteral("att-") + name;
            a.filename = name;
            a.mimeType = QStringLiteral("text/plain");
            // Matches the five characters of "bytes" that FolderSource writes.
            a.sizeBytes = 5;
            p.attachments << a;
        }
        p.labelIds = m.labels;
        // Saving and indexing share one write, and refresh() works on what save() returned.
        backend->database()->pool().writeBlocking(
            [&](Database &tx) { ThreadIndexer::refresh(tx, MailWriter::save(tx, {p})); });
    }

    // A thread of `count` read messages "m1".."mN", each from Ann.
    void putThread(const QString &thread, int count)
    {
        // Message m1 is at minute 1, m2 at minute 2, so the highest number is the newest.
        for (int i = 1; i <= count; ++i)
            put(thread, {QStringLiteral("m%1").arg(i), i});
    }

    void setAccountEmail(const QString &email)
    {
        sql(QStringLiteral("INSERT INTO account (id, user_id, email, session_state) VALUES (1, 'u1', ?, 'active')"),
            email);
    }

    // The store, launched, with `thread` open and read.
    MailStore &opened(const QString &thread)
    {
        MailStore &s = store ? *store : launched();
        s.open(thread);
        settle();
        // Checks the id, because an earlier thread could still be the open one.
        spinUntil([&] { return s.openThread() && s.openThread()->summary.record.id == thread; });
        return s;
    }

    // A reader of the open thread; on screen unless `appear` is false.
    std::unique_ptr<ThreadReaderController> reader(MailStore &s, bool appear = true)
    {
        auto controller = std::make_unique<ThreadReaderController>();
        controller->setStore(&s);
        // Needs a non-empty path, so call opened() first.
        controller->setThreadId(s.path().last());
        if (appear)
            controller->appear();
        return controller;
    }

    // Lets a commit reach the open conversation.
    void commit() { settle(); }
};
