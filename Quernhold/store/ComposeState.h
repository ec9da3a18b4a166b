#pragma once

#include "StoreCompose.h"

#include "outgoing/DraftRecord.h"

#include <QDateTime>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

// How the main window's last compose ended. Only a send carries a value: the
// id of the queued draft's row (the draft's upper-case UUID text).
struct ComposeEnd {
    using Kind = StoreCompose::End;
    using enum StoreCompose::End;

    Kind kind = SavedAsDraft;
    QString draftId; // Queued only

    ComposeEnd(Kind k = SavedAsDraft) : kind(k) {}
    static ComposeEnd queued(QString draftId)
    {
        ComposeEnd end(Queued);
        end.draftId = std::move(draftId);
        return end;
    }

    bool operator==(const ComposeEnd &) const = default;
};

// Where the main window's compose stands. Closed carries how the last one
// ended (none at start and after sign-out); Failed the text of the refusal.
// A bare kind converts to the state of that kind without payload; compare
// `kind` to ask for a kind whatever its payload.
struct ComposeState {
    using Kind = StoreCompose::State;
    using enum StoreCompose::State;

    Kind kind = Closed;
    std::optional<ComposeEnd> end; // Closed only
    QString failure;               // Failed only

    ComposeState(Kind k = Closed) : kind(k) {}
    static ComposeState closed(std::optional<ComposeEnd> end)
    {
        ComposeState state(Closed);
        state.end = std::move(end);
        return state;
    }
    static ComposeState failed(QString text)
    {
        ComposeState state(Failed);
        state.failure = std::move(text);
        return state;
    }

    bool operator==(const ComposeState &) const = default;
};

// A compose form's question for a send-later time: the main window shows one
// picker per id and hands the chosen time to `pick`. It has no equality: every
// write is published.
struct SendLaterRequest {
    QUuid id = QUuid::createUuid();
    std::function<void(const QDateTime &)> pick;
};
