#pragma once

#include "runtime/StrictJson.h"

#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>

#include <optional>

// Bodies of the backend's assistant services: the classifier (yes-or-no
// questions about one e-mail, answered with a probability), label suggestions
// and reply drafting. Keys are the field names exactly; absent optional
// fields are left out of requests; replies decode strictly.

struct NoulQuestion {
    struct Label {
        QString name;
        std::optional<QString> description;
        bool operator==(const Label &) const = default;
    };
    struct Instructions {
        Label label;
        QString question;
        bool operator==(const Instructions &) const = default;
    };

    QString type = QStringLiteral("noul");
    Instructions instructions;

    static NoulQuestion fromJson(const JsonReader &json);
    QJsonObject toJson() const;
    bool operator==(const NoulQuestion &) const = default;
};

struct SystemOneRequest {
    struct Email {
        QString from;
        QString to;
        QString subject;
        QString body;
        bool operator==(const Email &) const = default;
    };
    struct State {
        Email email;
        bool operator==(const State &) const = default;
    };

    QString model;
    State state;
    QMap<QString, NoulQuestion> questions;

    static SystemOneRequest fromJson(const JsonReader &json);
    QJsonObject toJson() const;
    bool operator==(const SystemOneRequest &) const = default;
};

struct SystemOneResponse {
    struct Answer {
        QString type;
        std::optional<double> noul;
        bool operator==(const Answer &) const = default;
    };

    QString model;
    QMap<QString, Answer> answers;

    static SystemOneResponse fromJson(const JsonReader &json);
    static SystemOneResponse decode(const QByteArray &bytes);
    QJsonObject toJson() const;
};

struct LabelSuggestionInput {
    struct Conversation {
        QString from;
        QString subject;
        bool operator==(const Conversation &) const = default;
    };
    struct Existing {
        QString name;
        QList<Conversation> examples;
        bool operator==(const Existing &) const = default;
    };

    QList<Conversation> conversations;
    QStringList labels;
    QList<Existing> describe;
    std::optional<QString> request;

    static LabelSuggestionInput fromJson(const JsonReader &json);
    QJsonObject toJson() const;
    bool operator==(const LabelSuggestionInput &) const = default;
};

struct SmartLabelSuggestion {
    QString name;
    QString description;

    static SmartLabelSuggestion fromJson(const JsonReader &json);
    QJsonObject toJson() const;
    bool operator==(const SmartLabelSuggestion &) const = default;
};

struct LabelSuggestionResponse {
    QList<SmartLabelSuggestion> suggestions;

    static LabelSuggestionResponse fromJson(const JsonReader &json);
    static LabelSuggestionResponse decode(const QByteArray &bytes);
    QJsonObject toJson() const;
};

struct AutoDraftReplyInput {
    struct Me {
        QString name;
        QString email;
        bool operator==(const Me &) const = default;
    };
    struct Message {
        QString from;
        QString date;
        QString body;
        bool operator==(const Message &) const = default;
    };

    Me me;
    std::optional<QString> about;
    QList<Message> thread;
    QStringList examples;

    static AutoDraftReplyInput fromJson(const JsonReader &json);
    QJsonObject toJson() const;
    bool operator==(const AutoDraftReplyInput &) const = default;
};
