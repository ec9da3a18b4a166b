/*
 * Holds one sidebar choice as a small value that can be compared and used as a hash key. The kind
 * decides which of the other two fields counts; equality and hash both switch on it and skip the
 * field that does not.
 */
#pragma once

#include "message/Mailbox.h"

#include <QHashFunctions>
#include <QString>

// What the sidebar has chosen: one of the fixed mailboxes, a label (by id) or
// the outbox.
class SidebarItem {
public:
    enum class Kind { mailbox, label, outbox };

    // The label and outbox factories fill the unused mailbox with inbox, so mailbox_ must not be
    // read without checking the kind: a label item holds inbox, yet isMailbox(Mailbox::inbox) is
    // false for it.
    static SidebarItem mailbox(Mailbox mailbox) { return SidebarItem(Kind::mailbox, mailbox, {}); }
    static SidebarItem label(const QString &labelId) { return SidebarItem(Kind::label, Mailbox::inbox, labelId); }
    static SidebarItem outbox() { return SidebarItem(Kind::outbox, Mailbox::inbox, {}); }

    Kind kind() const { return kind_; }
    bool isMailbox(Mailbox m) const { return kind_ == Kind::mailbox && mailbox_ == m; }
    // Meaningful for the mailbox case only.
    Mailbox mailboxValue() const { return mailbox_; }
    // Meaningful for the label case only.
    const QString &labelId() const { return labelId_; }

    bool operator==(const SidebarItem &other) const
    {
        if (kind_ != other.kind_)
            return false;
        switch (kind_) {
        case Kind::mailbox:
            return mailbox_ == other.mailbox_;
        case Kind::label:
            return labelId_ == other.labelId_;
        case Kind::outbox:
            return true;
        }
        return true;
    }

    // Has to mix in only what operator== compares, or equal items could land in different buckets.
    // A new kind needs a case in both.
    friend size_t qHash(const SidebarItem &item, size_t seed = 0)
    {
        switch (item.kind_) {
        case Kind::mailbox:
            return qHashMulti(seed, int(item.kind_), int(item.mailbox_));
        case Kind::label:
            return qHashMulti(seed, int(item.kind_), item.labelId_);
        case Kind::outbox:
            break;
        }
        return qHashMulti(seed, int(item.kind_));
    }

private:
    SidebarItem(Kind kind, Mailbox mailbox, QString labelId) : kind_(kind), mailbox_(mailbox), labelId_(std::move(labelId)) {}
    Kind kind_;
    Mailbox mailbox_;
    QString labelId_;
};
