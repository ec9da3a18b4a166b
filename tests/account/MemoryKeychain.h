/*
 * Backs the store's three coroutines with a plain hash, while public flags choose each call's
 * outcome and counters record calls, including refused ones.
 */
#pragma once

#include "account/Keychain.h"
#include "runtime/Completion.h"

#include <QHash>

#include <memory>

// A secret store in memory whose reads can be held, failed or made
// unavailable, and which counts what it was asked.
class MemoryKeychain final : public KeychainStore {
public:
    QCoro::Task<KeychainRead> read(QString account) override
    {
        ++reads;
        if (holdReads) {
            // Owned by both this coroutine and the list, so the gate outlives the list's release
            // while the read resumes.
            auto gate = std::make_shared<Completion<void>>();
            heldReads.append(gate);
            co_await gate->wait();
        }
        // Evaluated after the gate, so changes to the flag or items during a hold decide the
        // result.
        KeychainRead result;
        if (unavailable)
            result.status = KeychainRead::Status::Unavailable;
        else if (items.contains(account))
            result = KeychainRead{KeychainRead::Status::Found, items.value(account)};
        co_return result;
    }

    QCoro::Task<void> write(QString account, QByteArray data) override
    {
        ++writes;
        if (refuseWrites)
            throw KeychainError(-25308);
        // Reached only when not refused, so a refused write leaves the old value.
        items.insert(account, data);
        co_return;
    }

    QCoro::Task<bool> remove(QString account) override
    {
        ++removes;
        if (refuseRemoves)
            co_return false;
        // An absent account still yields true.
        items.remove(account);
        co_return true;
    }

    void releaseReads()
    {
        // Emptied first, so a read that starts during the loop joins a fresh list; holdReads stays
        // as set.
        const auto held = std::exchange(heldReads, {});
        for (const auto &gate : held)
            gate->set();
    }

    QHash<QString, QByteArray> items;
    bool unavailable = false;
    bool refuseWrites = false;
    bool refuseRemoves = false;
    bool holdReads = false;
    QList<std::shared_ptr<Completion<void>>> heldReads;
    int reads = 0;
    int writes = 0;
    int removes = 0;
};
