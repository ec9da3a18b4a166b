/*
 * Derives what the mail view shows from the store and accounts at each read, keeping no copy of
 * the results. watch() funnels the signals of both into changed(), which makes the bindings read
 * again. Keys take a separate path: the monitor's handler builds an input, and handleKey() passes
 * it to the key map with the store and, if set, the voice controller. The confirmation methods all
 * go through confirmation(), so the text shown and the action taken concern the same pending set.
 */
#include "MailViewModel.h"

#include "shell/AccountsStore.h"
#include "shell/SignInFlow.h"
#include "store/MailStore.h"
#include "ui/kit/AppSettings.h"
#include "ui/kit/KeyMonitor.h"

#include <QSettings>

#include <algorithm>
#include <cmath>

MailViewModel::Dialog MailViewModel::dialog(Confirmation kind, qsizetype count, const QLocale &locale)
{
    // A count of 0 or 1 gets the singular text, which carries no number.
    const bool many = count > 1;
    // With an English (US) locale, 1200 becomes "1,200".
    const QString n = locale.toString(qint64(count));
    switch (kind) {
    case Confirmation::None:
        break;
    case Confirmation::Trash:
        return {many ? tr("Move %1 conversations to Trash?").arg(n) : tr("Move to Trash?"),
                tr("You can restore it from Trash."), tr("Trash"), true};
    case Confirmation::Spam:
        return {many ? tr("Report %1 conversations as spam?").arg(n) : tr("Report as Spam?"),
                many ? tr("They move to Spam, and Gmail sends mail like them there in the future.")
                     : tr("It moves to Spam, and Gmail sends mail like it there in the future."),
                tr("Report Spam"), true};
    case Confirmation::NotSpam:
        return {many ? tr("Move %1 conversations out of Spam?").arg(n) : tr("Not Spam?"),
                many ? tr("They move to the Inbox, and Gmail stops sending mail like them to Spam.")
                     : tr("It moves to the Inbox, and Gmail stops sending mail like it to Spam."),
                tr("Not Spam"), false};
    }
    return {};
}

QString MailViewModel::windowTitle(const QString &listTitle, qsizetype accountCount, const QString &email)
{
    // The address tells windows apart only when there are several accounts; an unknown address
    // leaves the bare title, without a dangling dash.
    if (accountCount > 1 && !email.isEmpty())
        return listTitle + QStringLiteral(" — ") + email;
    return listTitle;
}

int MailViewModel::toastPadding(bool bulkBarShown, bool hintBarShown)
{
    // The toast sits above whatever is shown: 24 with neither bar, 72 with the bulk bar, 104 with
    // both.
    return (bulkBarShown ? 72 : 24) + (hintBarShown ? 32 : 0);
}

int MailViewModel::bulkBarPadding(bool hintBarShown)
{
    return 16 + (hintBarShown ? 32 : 0);
}

double MailViewModel::sidebarWidth(double windowWidth, double scale)
{
    // The zoomed width is capped by the window's share. At 1000 wide and scale 1.5, 360 is cut to
    // 300; at 600 wide and scale 2, the share is only 180, so the cap becomes 240.
    return std::min(240 * scale, std::max(240.0, std::floor(windowWidth * 0.3)));
}

MailViewModel::MailViewModel(QObject *parent) : QObject(parent)
{
    // A missing value, or one that does not read as a boolean, shows the hints.
    showsShortcutHints_ = AppSettings::toBool(QSettings().value(QStringLiteral("showsShortcutHints"))).value_or(true);
}

MailViewModel::~MailViewModel()
{
    // Both callbacks capture this object, and the monitor may outlive it.
    if (monitor_) {
        monitor_->setHandler(std::function<bool(const KeyMonitor::Event &)>());
        monitor_->setCapturesEverywhere(std::function<bool(const KeyMonitor::Event &)>());
    }
}

void MailViewModel::setStore(MailStore *store)
{
    if (store_ == store)
        return;
    store_ = store;
    // Runs after the assignment because watch() connects to whatever store_ holds now.
    watch();
    emit storeChanged();
    emit changed();
}

void MailViewModel::setAccounts(AccountsStore *accounts)
{
    if (accounts_ == accounts)
        return;
    accounts_ = accounts;
    watch();
    emit accountsChanged();
    emit changed();
}

void MailViewModel::setSignIn(SignInFlow *flow)
{
    if (signIn_ == flow)
        return;
    signIn_ = flow;
    // Nothing derived reads the flow, so changed() is not needed; the sign-in state comes from the
    // accounts store.
    emit accountsChanged();
}

void MailViewModel::setKeyMonitor(KeyMonitor *monitor)
{
    if (monitor_ == monitor)
        return;
    // The old monitor is detached first, or its keys would still reach this model.
    if (monitor_) {
        monitor_->setHandler(std::function<bool(const KeyMonitor::Event &)>());
        monitor_->setCapturesEverywhere(std::function<bool(const KeyMonitor::Event &)>());
    }
    monitor_ = monitor;
    if (monitor_) {
        // voice_ is looked up at each event, so setVoice() can come before or after this without
        // installing the callbacks again.
        monitor_->setCapturesEverywhere(
            [this](const KeyMonitor::Event &event) { return voice_ && voice_->captures(event); });
        monitor_->setHandler([this](const KeyMonitor::Event &event) {
            KeyMap::Input input;
            input.isPress = event.isPress;
            input.key = event.key;
            input.text = event.text;
            input.control = event.modifiers.testFlag(Qt::ControlModifier);
            return handleKey(input);
        });
    }
    emit keyMonitorChanged();
}

void MailViewModel::setVoice(MailViewController *voice)
{
    if (voice_ == voice)
        return;
    voice_ = voice;
    emit keyMonitorChanged();
}

void MailViewModel::setShowsShortcutHints(bool value)
{
    if (showsShortcutHints_ == value)
        return;
    showsShortcutHints_ = value;
    emit changed();
}

void MailViewModel::watch()
{
    // One list holds the connections of both stores, so replacing either rebuilds both. Without
    // the disconnect, a replaced store would keep firing changed(), and the one that stayed would
    // fire it twice.
    for (const QMetaObject::Connection &c : connections_)
        disconnect(c);
    connections_.clear();
    if (store_) {
        // A property that reads further store state needs that state's signal here, or its binding
        // goes stale. The braced list requires one common pointer type, so a signal with a
        // different signature needs its own connect.
        for (auto signal :
             {&MailStore::pathChanged, &MailStore::openThreadChanged, &MailStore::composeChanged,
              &MailStore::selectedThreadIDsChanged, &MailStore::selectionChanged, &MailStore::isSearchActiveChanged,
              &MailStore::searchTextChanged, &MailStore::listTitleChanged, &MailStore::accountChanged,
              &MailStore::pendingTrashChanged, &MailStore::pendingSpamChanged, &MailStore::pendingNotSpamChanged,
              &MailStore::threadsChanged})
            connections_ << connect(store_, signal, this, &MailViewModel::changed);
    }
    if (accounts_) {
        for (auto signal :
             {&AccountsStore::storesChanged, &AccountsStore::isSigningInChanged, &AccountsStore::signInFailureChanged})
            connections_ << connect(accounts_, signal, this, &MailViewModel::changed);
    }
}

QString MailViewModel::windowTitle() const
{
    if (!store_)
        return {};
    const std::optional<Account> account = store_->account();
    const QString email = account && account->email ? *account->email : QString();
    // Without an accounts store the count is taken as 1, which leaves the address out.
    return windowTitle(store_->listTitle(), accounts_ ? accounts_->stores().size() : 1, email);
}

bool MailViewModel::isComposeInline() const
{
    // A compose without a source conversation is never inline, nor is one while the list is
    // showing.
    if (!store_ || !store_->compose() || !store_->compose()->sourceThreadId || store_->path().isEmpty())
        return false;
    const std::optional<ThreadDetail> &open = store_->openThread();
    // The loaded detail must be the conversation being answered; until it is, composePageKey()
    // offers the compose as a page instead.
    return open && open->summary.record.id == *store_->compose()->sourceThreadId;
}

bool MailViewModel::isHintBarVisible() const
{
    return showsShortcutHints_ && store_ && !store_->compose();
}

bool MailViewModel::showsRemindHint() const
{
    if (!store_)
        return false;
    // Searching lifts this rule even with Drafts selected; the open conversation, if there is one,
    // then decides.
    if (store_->selection().isMailbox(Mailbox::drafts) && !store_->isSearching())
        return false;
    if (store_->path().isEmpty())
        return true;
    return !store_->isDraftOnly(store_->path().last());
}

bool MailViewModel::isDraftOpen() const
{
    return store_ && !store_->path().isEmpty() && store_->isDraftOnly(store_->path().last());
}

bool MailViewModel::isListShown() const
{
    return !store_ || store_->path().isEmpty();
}

bool MailViewModel::showsOutbox() const
{
    return store_ && store_->selection() == SidebarItem::outbox() && !store_->isSearchActive();
}

QString MailViewModel::readerThreadId() const
{
    if (!store_ || store_->path().isEmpty())
        return {};
    const std::optional<ThreadDetail> &open = store_->openThread();
    const QString &last = store_->path().last();
    // The detail can lag behind the path; until the two ids agree the reader gets an empty id, not
    // the previous conversation.
    return open && open->summary.record.id == last ? last : QString();
}

QString MailViewModel::composePageKey() const
{
    if (!store_ || !store_->compose() || isComposeInline())
        return {};
    const ComposeDraft &draft = *store_->compose();
    // The revision is part of the key, so a new revision of the same draft gives a new key: id
    // text "d1" at revision 3 gives "d1-3".
    return draft.idText() + QLatin1Char('-') + QString::number(draft.revision);
}

bool MailViewModel::isBulkBarVisible() const
{
    // A single selected conversation does not bring up the bar, and an open conversation hides it.
    return store_ && store_->selectedThreadIDs().size() > 1 && store_->path().isEmpty();
}

MailViewModel::Confirmation MailViewModel::confirmation() const
{
    if (!store_)
        return Confirmation::None;
    // The order settles which dialog shows if several sets are pending: trash, then spam, then
    // not-spam. A set that is present but empty still counts as pending.
    if (store_->pendingTrash())
        return Confirmation::Trash;
    if (store_->pendingSpam())
        return Confirmation::Spam;
    if (store_->pendingNotSpam())
        return Confirmation::NotSpam;
    return Confirmation::None;
}

MailViewModel::Dialog MailViewModel::currentDialog() const
{
    // A kind is returned only when its set is present, so the cases below dereference it without
    // another check.
    switch (confirmation()) {
    case Confirmation::None:
        break;
    case Confirmation::Trash:
        return dialog(Confirmation::Trash, store_->pendingTrash()->size());
    case Confirmation::Spam:
        return dialog(Confirmation::Spam, store_->pendingSpam()->size());
    case Confirmation::NotSpam:
        return dialog(Confirmation::NotSpam, store_->pendingNotSpam()->size());
    }
    return {};
}

void MailViewModel::confirm()
{
    // None also covers a missing store, so the other cases can use store_ directly.
    switch (confirmation()) {
    case Confirmation::None:
        return;
    case Confirmation::Trash:
        return store_->confirmTrash();
    case Confirmation::Spam:
        return store_->confirmReportSpam();
    case Confirmation::NotSpam:
        return store_->confirmNotSpam();
    }
}

void MailViewModel::dismissConfirmation()
{
    switch (confirmation()) {
    case Confirmation::None:
        return;
    case Confirmation::Trash:
        return store_->setPendingTrash(std::nullopt);
    case Confirmation::Spam:
        return store_->setPendingSpam(std::nullopt);
    case Confirmation::NotSpam:
        return store_->setPendingNotSpam(std::nullopt);
    }
}

bool MailViewModel::isBannerVisible() const
{
    if (!store_)
        return false;
    const std::optional<Account> account = store_->account();
    return account && account->isSessionExpired;
}

bool MailViewModel::isSigningIn() const
{
    return accounts_ && accounts_->isSigningIn();
}

QString MailViewModel::bannerFailure() const
{
    if (!accounts_)
        return {};
    const std::optional<SignIn::Failure> &failure = accounts_->signInFailure();
    // Failures of sign-ins started elsewhere are left out of the banner.
    return failure && failure->source == SignIn::Source::banner ? failure->message : QString();
}

void MailViewModel::signInAgain()
{
    // A sign-in already running, from the banner or elsewhere, is not started over.
    if (signIn_ && !isSigningIn())
        signIn_->start(SignIn::Source::banner);
}

void MailViewModel::cancelSignIn()
{
    if (signIn_)
        signIn_->cancel();
}

bool MailViewModel::handleKey(const KeyMap::Input &input)
{
    // Reported as not used, so the key stays available to others.
    if (!store_)
        return false;
    // Without a voice controller the key map sees an idle conversation and has no hooks, so voice
    // actions do nothing.
    return voice_ ? KeyMap::handle(input, *store_, voice_->keyView(), voice_->keyHooks())
                  : KeyMap::handle(input, *store_);
}
