// The voice tools' dispatcher: the table of the 25 tools, the offline gate,
// and the one place where a tool's failure becomes the model's answer.

#include "VoiceTools.h"

#include "ui/voice/VoiceAgent.h"

#include "account/Backend.h"
#include "runtime/Clock.h"
#include "runtime/Error.h"
#include "runtime/Log.h"
#include "store/MailStore.h"

#include <QJsonDocument>

// Absent options fall back to the store's clock and the system's locale and zone. The store is
// tracked weakly, so its end shows as a null store_.
VoiceTools::VoiceTools(MailStore &store, Options options)
    : store_(&store), clock_(options.clock ? options.clock : &store.clock()),
      dates_(options.locale.value_or(QLocale::system()), options.timeZone.value_or(QTimeZone::systemTimeZone()))
{
    // Collected from the start, so a tool can find out later that a queued draft has gone out.
    // With `this` as context, the connection ends with the tools.
    connect(&store, &MailStore::draftSent, this, [this](const QString &draftId) { sentDrafts_.insert(draftId); });
}

VoiceTools::~VoiceTools()
{
    // Cancelled while the members still exist; sleep() waits on this source's token.
    lifetime_.cancel();
}

const std::array<VoiceTools::Entry, 25> &VoiceTools::table()
{
    // The order here is the order of names(). The size is part of the type, here and in the
    // header: an extra entry does not compile, but a missing one leaves a null name and a null
    // function at the end.
    static const std::array<Entry, 25> tools{{
        {"get_app_state", &VoiceTools::appState},
        {"open_mailbox", &VoiceTools::openMailbox},
        {"list_threads", &VoiceTools::listThreads},
        {"search_mail", &VoiceTools::searchMail},
        {"read_thread", &VoiceTools::readThread},
        {"open_thread", &VoiceTools::openThread},
        {"find_contact", &VoiceTools::findContact},
        {"navigate", &VoiceTools::navigate},
        {"show_search", &VoiceTools::showSearch},
        {"open_message", &VoiceTools::openMessage},
        {"open_attachment", &VoiceTools::openAttachment},
        {"mark_done", &VoiceTools::markDone},
        {"move_to_inbox", &VoiceTools::moveToInbox},
        {"set_starred", &VoiceTools::setStarred},
        {"set_read", &VoiceTools::setRead},
        {"remind_me", &VoiceTools::remindMe},
        {"trash", &VoiceTools::trash},
        {"undo", &VoiceTools::undo},
        {"compose_email", &VoiceTools::composeEmail},
        {"reply", &VoiceTools::reply},
        {"forward", &VoiceTools::forward},
        {"get_draft", &VoiceTools::getDraft},
        {"edit_draft", &VoiceTools::editDraft},
        {"send_draft", &VoiceTools::sendDraft},
        {"discard_draft", &VoiceTools::discardDraft},
    }};
    return tools;
}

QStringList VoiceTools::names()
{
    QStringList names;
    for (const Entry &entry : table())
        names << QString::fromLatin1(entry.name);
    return names;
}

// The names must be spelled as in table(). A new tool that changes mail must be added here too, or
// run() will start it while offline.
bool VoiceTools::changesMail(const QString &name)
{
    // Drafts can be written offline; "discard_draft" checks for itself
    // whether a Gmail copy must be deleted.
    static const QSet<QString> names{QStringLiteral("mark_done"),   QStringLiteral("move_to_inbox"),
                                     QStringLiteral("set_starred"), QStringLiteral("set_read"),
                                     QStringLiteral("remind_me"),   QStringLiteral("trash"),
                                     QStringLiteral("undo"),        QStringLiteral("send_draft")};
    return names.contains(name);
}

// Name and arguments are taken by value, because the coroutine can be suspended after the caller's
// own objects are gone.
QCoro::Task<QJsonObject> VoiceTools::run(QString name, QJsonObject arguments)
{
    const auto error = [](const QString &message) { return QJsonObject{{QStringLiteral("error"), message}}; };
    if (!store_)
        co_return error(QStringLiteral("The tool failed: the account is closed."));
    // Tested once, before the tool starts; a connection lost during the call is left to the tool
    // and the store.
    if (changesMail(name) && !store_->isOnline())
        co_return error(QStringLiteral("The computer is offline, so mail can’t be changed or sent now. Reading, "
                                       "search and writing drafts still work."));
    for (const Entry &entry : table()) {
        if (name != QLatin1String(entry.name))
            continue;
        Log::debug(Log::voice(), "Tool %{public}s", name);
        try {
            // Awaited inside the try, so an exception thrown after the tool has been suspended is
            // caught here as well. Returning the task unawaited would let it escape.
            co_return co_await (this->*entry.tool)(std::move(arguments));
        } catch (const ToolError &refusal) {
            // A refusal is an expected answer, so it goes to the model word for word and is not
            // logged as an error.
            co_return error(refusal.message);
        } catch (...) {
            // catch (...) has no object to name, so the exception is fetched by pointer to be
            // described for both the log and the model.
            const std::exception_ptr failure = std::current_exception();
            Log::error(Log::voice(), "Tool %{public}s failed: %{public}s", name, describeException(failure));
            co_return error(QStringLiteral("The tool failed: ") + describeException(failure));
        }
    }
    co_return error(QStringLiteral("Unknown tool %1.").arg(name));
}

namespace {

// Keeps the tools alive for the whole call, even when the agent installs
// another handler meanwhile.
QCoro::Task<QJsonObject> runHeld(std::shared_ptr<VoiceTools> tools, QString name, QJsonObject arguments)
{
    // The shared pointer is a parameter by value, so it lives in the coroutine's frame until the
    // call has finished.
    co_return co_await tools->run(std::move(name), std::move(arguments));
}

} // namespace

void VoiceTools::install(VoiceAgent &agent, std::shared_ptr<VoiceTools> tools)
{
    agent.setToolHandler(
        [tools](QString name, QJsonObject arguments) { return runHeld(tools, std::move(name), std::move(arguments)); });
    // The handler above owns the tools, while this connection holds a bare pointer. That is
    // enough, since the tools are also the context object and the connection goes when they are
    // destroyed.
    connect(&agent, &VoiceAgent::userTurnTaken, tools.get(), [raw = tools.get()] { raw->userTurnTaken(); });
}

void VoiceTools::userTurnTaken()
{
    // Cleared first, so that with no message open, or no store, a message confirmed in an earlier
    // turn does not stay confirmed.
    confirmed_.reset();
    if (!store_)
        return;
    // The live message is preferred to the stored one when there is one.
    const std::optional<ComposeDraft> &live = store_->composeLive() ? store_->composeLive() : store_->compose();
    if (live)
        confirmed_ = std::pair(live->id, Content::of(*live));
}

VoiceTools::Content VoiceTools::Content::of(const ComposeDraft &draft)
{
    // Filled by position, so the order must follow the fields of Content; five of them are
    // strings, and a swap would compile unnoticed.
    return Content{draft.to, draft.cc, draft.bcc, draft.subject, draft.body, draft.attachments};
}

// Tools should call this again after each co_await instead of keeping the reference, since the
// store may go away while they are suspended. The ToolError becomes the model's answer in run().
MailStore &VoiceTools::store() const
{
    // A call that outlives the window's store ends here, at its next step.
    if (!store_)
        throw ToolError{QStringLiteral("The tool failed: the account is closed.")};
    return *store_;
}

std::shared_ptr<MailDatabase> VoiceTools::database() const
{
    // Goes through store(), so it also throws once the account is closed.
    return store().backend()->database();
}

QCoro::Task<void> VoiceTools::sleep(double seconds)
{
    // The token ties the wait to these tools: their destructor cancels it, so a pending wait need
    // not run its full time.
    co_await clock_->sleep(seconds, lifetime_.token());
}
