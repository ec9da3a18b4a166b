#pragma once

#include <QString>
#include <QUuid>

#include <optional>

// The draft being written, as far as the mail store's navigation needs it:
// its identity, the conversation an inline reply was started from, and its
// text. The compose window fills in the rest.
struct ComposeDraft {
    QUuid id = QUuid::createUuid();
    std::optional<QString> sourceThreadId;
    QString body;

    bool hasContent() const { return !body.trimmed().isEmpty(); }
    bool operator==(const ComposeDraft &) const = default;
};
