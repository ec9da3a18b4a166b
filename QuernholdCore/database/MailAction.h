#pragma once

#include "runtime/Wire.h"

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <optional>

// One change the user makes to a Gmail thread: labels added and removed, or
// the thread moved into or out of the trash. Applied locally at once and
// queued for Gmail as an outbox row (kind and payload); a stored row turns
// back into the action with fromOutbox().
class MailAction {
public:
    enum class Case { modifyLabels, trash, untrash };

    // The label change made to the local copy of every message of a thread:
    // `remove` first, then `add`, so a label in both ends up present. Also
    // the payload of a "modify" row, as {"add":[...],"remove":[...]}.
    struct Delta {
        QStringList add;
        QStringList remove;

        static constexpr const char *wireName = "MailAction.Delta";
        static auto wireFields()
        {
            return std::tuple{Wire::field(u"add", &Delta::add), Wire::field(u"remove", &Delta::remove)};
        }
        bool operator==(const Delta &) const = default;
    };

    static MailAction modifyLabels(QStringList add, QStringList remove);
    static MailAction trash() { return MailAction(Case::trash); }
    static MailAction untrash() { return MailAction(Case::untrash); }

    static const MailAction archive;
    static const MailAction moveToInbox;
    static const MailAction markRead;
    static const MailAction markUnread;
    static const MailAction star;
    static const MailAction unstar;
    static const MailAction reportSpam;
    static const MailAction notSpam;

    Case which() const { return case_; }
    // Meaningful for modifyLabels only; in the caller's order, repeats kept.
    const QStringList &add() const { return add_; }
    const QStringList &remove() const { return remove_; }

    // The outbox row's kind: "modify", "trash" or "untrash".
    QString kind() const;
    // The outbox row's payload: {"add":[...],"remove":[...]} for
    // modifyLabels, "{}" for the others.
    QString payload() const;
    Delta localDelta() const;

    // The action an outbox row stands for; none for an unknown kind or a
    // "modify" payload that does not decode.
    static std::optional<MailAction> fromOutbox(const QString &kind, const QString &payload);

    bool operator==(const MailAction &) const = default;

private:
    explicit MailAction(Case c, QStringList add = {}, QStringList remove = {})
        : case_(c), add_(std::move(add)), remove_(std::move(remove))
    {
    }

    Case case_;
    QStringList add_;
    QStringList remove_;
};

size_t qHash(const MailAction &action, size_t seed = 0);
