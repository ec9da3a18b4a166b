/*
 * Connects the general time picker to the store's reminders. The store's set of targets decides
 * whether the popup is shown: bind() listens for changes to it, and closing means clearing it. The
 * picker's signals for a chosen time, the remove row and closing become store calls here, and
 * closesAnimated_ is set before the targets go, so that a view told of the change reads the right
 * value.
 */
#include "ReminderPickerModel.h"

#include "store/MailStore.h"
#include "timephrases/ReminderLabels.h"

#include <QTimeZone>

ReminderPickerModel::ReminderPickerModel(QObject *parent) : TimePickerModel(parent)
{
    setProperty("symbol", QStringLiteral("alarm"));
    setProperty("prompt", tr("Remind me… tomorrow 3pm, in 2 days, next fri"));
    setProperty("confirmTitle", tr("Set Reminder"));
    setAllowsCalendar(true);
    // The base class emits storeChanged before it resets, so the new store is already bound when
    // the rows are built.
    connect(this, &TimePickerModel::storeChanged, this, [this] { bind(store()); });
    connect(this, &TimePickerModel::picked, this, [this](const QDateTime &date) {
        MailStore *s = store();
        if (!s)
            return;
        closesAnimated_ = false;
        // The store clears its targets (closing the popup) before it acts.
        s->remind(targets(), date);
    });
    connect(this, &TimePickerModel::removeRequested, this, [this] {
        // The reminder is cancelled first because closePopup() clears the targets this call needs.
        if (MailStore *s = store())
            s->cancelReminder(targets());
        closePopup();
    });
    connect(this, &TimePickerModel::closeRequested, this, &ReminderPickerModel::closePopup);
}

void ReminderPickerModel::bind(MailStore *store)
{
    // Drops the previous store's connections, also when the new store is null.
    disconnect(targetsConnection_);
    disconnect(threadsConnection_);
    disconnect(openThreadConnection_);
    if (!store)
        return;
    targetsConnection_ = connect(store, &MailStore::reminderTargetsChanged, this, [this] {
        // A popup put on screen again starts afresh.
        if (isShown())
            reset();
        emit targetsChanged();
    });
    // The remove row comes and goes with the conversation's reminder.
    threadsConnection_ = connect(store, &MailStore::threadsChanged, this, &TimePickerModel::refresh);
    openThreadConnection_ = connect(store, &MailStore::openThreadChanged, this, &TimePickerModel::refresh);
    emit targetsChanged();
}

bool ReminderPickerModel::isShown() const
{
    return store() && store()->reminderTargets().has_value();
}

QSet<QString> ReminderPickerModel::targets() const
{
    if (!store() || !store()->reminderTargets())
        return {};
    return *store()->reminderTargets();
}

QString ReminderPickerModel::currentRemoveTitle() const
{
    const QSet<QString> ids = targets();
    // The row names a single reminder's time, so several targets give no remove row. An empty set,
    // as without a store, also ends here, which makes the store() call below possible.
    if (ids.size() != 1)
        return {};
    const std::optional<ThreadSummary> summary = store()->summary(*ids.cbegin());
    if (!summary || !summary->reminder || !summary->reminder->isPending())
        return {};
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(qint64(summary->reminder->remindAt * 1000), QTimeZone::utc());
    return tr("Remove reminder (%1)").arg(reminderShortcutLabel(at, now(), calendar()));
}

void ReminderPickerModel::closePopup()
{
    MailStore *s = store();
    // Returns early when the popup is already closed, so closesAnimated_ keeps the value of the
    // real way out.
    if (!s || !s->reminderTargets())
        return;
    closesAnimated_ = true;
    s->setReminderTargets(std::nullopt);
}
