/*
 * Turns the store's sync state into the footer's text, dot, tooltip and retry flag. The property
 * getters go through current(), which gathers an Input from the store and hands it to evaluate();
 * for an idle account that asks relative() to word the age of the last sync through ICU. Nothing
 * is cached: store signals and a timer merely emit changed(), and the view's next read computes
 * everything anew.
 */
#include "SyncStatusText.h"

#include "store/MailStore.h"

#include <unicode/locid.h>
#include <unicode/reldatefmt.h>
#include <unicode/unistr.h>

#include <cmath>
#include <memory>

namespace {

// Both sides hold UTF-16, so the code units are copied without conversion. The length is passed
// because ICU's buffer need not end in a null.
QString fromIcu(const icu::UnicodeString &text)
{
    return QString(reinterpret_cast<const QChar *>(text.getBuffer()), text.length());
}

} // namespace

SyncStatusText::Output SyncStatusText::evaluate(const Input &in, const QDateTime &now, const QLocale &locale)
{
    Output out;
    out.tooltip = in.status.errorMessage.value_or(QString());
    const SyncStatus::Phase phase = in.status.phase;
    // Worked out ahead of the early returns below, as is the tooltip, so a signed-out or offline
    // footer still carries the last error message.
    out.canRetry = in.isOnline && !in.isSignedOut && phase == SyncStatus::Phase::error;

    if (in.isSignedOut) {
        out.dot = Dot::Orange;
        out.label = tr("Signed out");
        return out;
    }
    // With 0 pending actions the text is "Offline"; with 1200 it is "Offline · 1200 pending".
    if (!in.isOnline) {
        out.dot = Dot::Orange;
        out.label = in.pendingActions < 1
                        ? tr("Offline")
                        : tr("Offline · %1 pending").arg(QString::number(in.pendingActions)); // no grouping
        return out;
    }
    switch (phase.value()) {
    case SyncStatus::Phase::full:
        out.dot = Dot::Accent;
        // Until a total is known (below 1) no numbers are shown. In US English 1200 of 5000 reads
        // "Syncing 1,200 of 5,000".
        out.label =
            in.status.total >= 1
                ? tr("Syncing %1 of %2").arg(locale.toString(in.status.processed), locale.toString(in.status.total))
                : tr("Syncing…");
        break;
    case SyncStatus::Phase::partial:
        out.dot = Dot::Accent;
        out.label = tr("Checking for mail…");
        break;
    case SyncStatus::Phase::error:
        out.dot = Dot::Red;
        out.label = tr("Sync failed");
        break;
    case SyncStatus::Phase::idle:
        out.dot = Dot::Green;
        if (!in.status.lastSyncedAt) {
            out.label = tr("Waiting to sync");
        } else {
            // The stored time is in seconds with a fraction: 1.5 becomes 1500 ms after the epoch.
            const QDateTime then =
                QDateTime::fromMSecsSinceEpoch(qint64(*in.status.lastSyncedAt * 1000), QTimeZone::utc());
            out.label = tr("Synced %1").arg(relative(then, now, locale));
        }
        break;
    }
    return out;
}

QString SyncStatusText::relative(const QDateTime &then, const QDateTime &now, const QLocale &locale)
{
    const double seconds = double(then.msecsTo(now)) / 1000.0; // positive: in the past
    const double magnitude = std::fabs(seconds);
    struct Unit {
        double seconds;
        URelativeDateTimeUnit unit;
    };
    // Must run from largest to smallest, since the loop takes the first unit that fits. Months
    // count 30 days and years 365: 150 seconds give 2 minutes, 25 hours give 1 day, and 364 days
    // give 12 months.
    static const Unit units[] = {
        {365 * 86400.0, UDAT_REL_UNIT_YEAR}, {30 * 86400.0, UDAT_REL_UNIT_MONTH}, {7 * 86400.0, UDAT_REL_UNIT_WEEK},
        {86400.0, UDAT_REL_UNIT_DAY},        {3600.0, UDAT_REL_UNIT_HOUR},        {60.0, UDAT_REL_UNIT_MINUTE},
    };
    URelativeDateTimeUnit unit = UDAT_REL_UNIT_SECOND;
    double amount = std::trunc(magnitude);
    for (const Unit &u : units) {
        if (magnitude >= u.seconds) {
            unit = u.unit;
            amount = std::trunc(magnitude / u.seconds);
            break;
        }
    }
    // Less than a second either way is "now" (never "0 seconds ago").
    const double offset = amount == 0 ? 0.0 : (seconds > 0 ? -amount : amount);
    UErrorCode status = U_ZERO_ERROR;
    // By its language tag: the C locale's name "C" is no language to ICU,
    // whose plural rules then fall back to the root's, which know only
    // "other" ("1 seconds ago"), while its words come from the default.
    icu::Locale icuLocale = icu::Locale::forLanguageTag(locale.bcp47Name().toStdString(), status);
    // ICU calls do nothing when handed a failed status, so it has to be reset before the English
    // fallback can be used.
    if (U_FAILURE(status)) {
        status = U_ZERO_ERROR;
        icuLocale = icu::Locale::getEnglish();
    }
    icu::RelativeDateTimeFormatter formatter(icuLocale, nullptr, UDAT_STYLE_LONG, UDISPCTX_CAPITALIZATION_NONE, status);
    if (U_FAILURE(status))
        return locale.toString(then, QLocale::ShortFormat);
    icu::UnicodeString text;
    // A negative offset lies in the past. This call prefers words where the language has them: -1
    // day gives "yesterday", 0 seconds gives "now", -2 minutes gives "2 minutes ago".
    formatter.format(offset, unit, text, status);
    if (U_FAILURE(status))
        return locale.toString(then, QLocale::ShortFormat);
    return fromIcu(text);
}

// The timer runs from construction on, with or without a store.
SyncStatusText::SyncStatusText(QObject *parent) : QObject(parent), now_([] { return QDateTime::currentDateTimeUtc(); })
{
    tick_.setInterval(refreshSeconds * 1000);
    connect(&tick_, &QTimer::timeout, this, &SyncStatusText::changed);
    tick_.start();
}

void SyncStatusText::setStore(MailStore *store)
{
    if (store_ == store)
        return;
    for (const QMetaObject::Connection &c : connections_)
        disconnect(c);
    connections_.clear();
    store_ = store;
    if (store) {
        // The account is watched because an expired session is read from it.
        for (auto signal : {&MailStore::syncStatusChanged, &MailStore::isOnlineChanged,
                            &MailStore::pendingActionsChanged, &MailStore::accountChanged})
            connections_ << connect(store, signal, this, &SyncStatusText::changed);
    }
    emit storeChanged();
    emit changed();
}

// Without a store the result is a default Output: an empty label, a green dot and no retry. A
// store without an account does not count as signed out.
SyncStatusText::Output SyncStatusText::current() const
{
    if (!store_)
        return {};
    Input in;
    in.status = store_->syncStatus();
    in.isOnline = store_->isOnline();
    in.pendingActions = store_->pendingActions();
    const std::optional<Account> account = store_->account();
    in.isSignedOut = account && account->isSessionExpired;
    return evaluate(in, now_(), locale_);
}

void SyncStatusText::retry()
{
    // Checked again here, as the state may have moved on since the button was drawn.
    if (store_ && canRetry())
        store_->refresh();
}
