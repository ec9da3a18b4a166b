/*
 * Converts mail actions to and from the kind and payload texts of an outbox row, and works out the
 * label change each one makes locally. The ready-made actions are label changes built through
 * modifyLabels(), while trash and untrash are cases of their own whose labels appear only in
 * localDelta().
 */
#include "MailAction.h"

#include <QHashFunctions>

namespace {
const QString inbox = QStringLiteral("INBOX");
const QString unread = QStringLiteral("UNREAD");
const QString starred = QStringLiteral("STARRED");
const QString spam = QStringLiteral("SPAM");
const QString trashLabel = QStringLiteral("TRASH");
} // namespace

// These read the label constants above while being initialised. Objects in one source file are
// initialised from top to bottom, so the constants must stay first.
const MailAction MailAction::archive = MailAction::modifyLabels({}, {inbox});
const MailAction MailAction::moveToInbox = MailAction::modifyLabels({inbox}, {});
const MailAction MailAction::markRead = MailAction::modifyLabels({}, {unread});
const MailAction MailAction::markUnread = MailAction::modifyLabels({unread}, {});
const MailAction MailAction::star = MailAction::modifyLabels({starred}, {});
const MailAction MailAction::unstar = MailAction::modifyLabels({}, {starred});
const MailAction MailAction::reportSpam = MailAction::modifyLabels({spam}, {inbox});
const MailAction MailAction::notSpam = MailAction::modifyLabels({inbox}, {spam});

MailAction MailAction::modifyLabels(QStringList add, QStringList remove)
{
    return MailAction(Case::modifyLabels, std::move(add), std::move(remove));
}

QString MailAction::kind() const
{
    switch (case_) {
    case Case::modifyLabels:
        return QStringLiteral("modify");
    case Case::trash:
        return QStringLiteral("trash");
    case Case::untrash:
        return QStringLiteral("untrash");
    }
    // Each case returns above; a new Case needs a branch here and in localDelta(), since reaching
    // this point is undefined behaviour.
    Q_UNREACHABLE();
}

QString MailAction::payload() const
{
    if (case_ != Case::modifyLabels)
        return QStringLiteral("{}");
    return QString::fromUtf8(Wire::encode(Delta{add_, remove_}));
}

MailAction::Delta MailAction::localDelta() const
{
    switch (case_) {
    case Case::modifyLabels:
        return {add_, remove_};
    case Case::trash:
        // A thread labelled INBOX and UNREAD ends up with UNREAD and TRASH. Untrash adds INBOX
        // whether or not the thread had it before.
        return {{trashLabel}, {inbox}};
    case Case::untrash:
        return {{inbox}, {trashLabel}};
    }
    Q_UNREACHABLE();
}

std::optional<MailAction> MailAction::fromOutbox(const QString &kind, const QString &payload)
{
    if (kind == QLatin1String("trash"))
        return trash();
    if (kind == QLatin1String("untrash"))
        return untrash();
    if (kind != QLatin1String("modify"))
        return std::nullopt;
    // Only "modify" rows get this far, so the payload of the other kinds is never read.
    try {
        Delta labels = Wire::decode<Delta>(payload.toUtf8());
        return modifyLabels(std::move(labels.add), std::move(labels.remove));
    } catch (const JsonDecodeError &) {
        return std::nullopt;
    }
}

// Agrees with operator==: equal actions hash alike under one seed. The lists are skipped for trash
// and untrash, which are built with both empty.
size_t qHash(const MailAction &action, size_t seed)
{
    QtPrivate::QHashCombine combine;
    seed = combine(seed, int(action.which()));
    if (action.which() == MailAction::Case::modifyLabels) {
        seed = combine(seed, action.add());
        seed = combine(seed, action.remove());
    }
    return seed;
}
