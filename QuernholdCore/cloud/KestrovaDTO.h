/*
 * Describes request and reply bodies as plain structs that list their own fields. Each struct has
 * a wireFields() that pairs a key with a member pointer, and nested structs do the same, so a walk
 * from the outer type reaches the whole body. Callers fill a request struct and read a reply
 * struct; nothing here checks values. A new member has to be added to wireFields() as well:
 * otherwise operator== compares it while the body leaves it out.
 */
#pragma once

#include "runtime/Wire.h"

#include <QList>
#include <QMap>
#include <QString>

#include <optional>

// Bodies of the backend's assistant services: the classifier (yes-or-no
// questions about one e-mail, answered with a probability), label suggestions
// and reply drafting. Keys are the field names exactly; all are wire types
// (see runtime/Wire.h): absent optional fields are left out of requests,
// replies decode strictly.

struct NoulQuestion {
    struct Label {
        QString name;
        // Unset drops the key from the request. A present but empty string is a different state
        // and compares unequal to unset.
        std::optional<QString> description;

        static auto wireFields()
        {
            return std::tuple{Wire::field(u"name", &Label::name), Wire::field(u"description", &Label::description)};
        }
        bool operator==(const Label &) const = default;
    };
    struct Instructions {
        Label label;
        QString question;

        static auto wireFields()
        {
            return std::tuple{Wire::field(u"label", &Instructions::label),
                              Wire::field(u"question", &Instructions::question)};
        }
        bool operator==(const Instructions &) const = default;
    };

    // Filled in by default, so a caller need only set the instructions; it is still an ordinary
    // field and can be overwritten.
    QString type = QStringLiteral("noul");
    Instructions instructions;

    static auto wireFields()
    {
        return std::tuple{Wire::field(u"type", &NoulQuestion::type),
                          Wire::field(u"instructions", &NoulQuestion::instructions)};
    }
    // The default works only because Instructions and Label define operator== as well; if one of
    // them lost it, this one would be deleted.
    bool operator==(const NoulQuestion &) const = default;
};

struct SystemOneRequest {
    struct Email {
        QString from;
        QString to;
        QString subject;
        QString body;

        static auto wireFields()
        {
            return std::tuple{Wire::field(u"from", &Email::from), Wire::field(u"to", &Email::to),
                              Wire::field(u"subject", &Email::subject), Wire::field(u"body", &Email::body)};
        }
        bool operator==(const Email &) const = default;
    };
    // A wrapper with one member that gives the body an extra level: the sender sits under state,
    // then email, then from.
    struct State {
        Email email;

        static auto wireFields() { return std::tuple{Wire::field(u"email", &State::email)}; }
        bool operator==(const State &) const = default;
    };

    QString model;
    State state;
    // One request can put several questions about the same e-mail, each under a key the caller
    // picks. Keys are unique, so inserting under a used key replaces the earlier question, and
    // QMap keeps them sorted whatever the insertion order.
    QMap<QString, NoulQuestion> questions;

    static auto wireFields()
    {
        using W = SystemOneRequest;
        return std::tuple{Wire::field(u"model", &W::model), Wire::field(u"state", &W::state),
                          Wire::field(u"questions", &W::questions)};
    }
    bool operator==(const SystemOneRequest &) const = default;
};

struct SystemOneResponse {
    struct Answer {
        QString type;
        // Test for presence before reading: 0.0 is a present value, so an unset answer must not be
        // taken for zero. Equality on the double is exact, with no tolerance.
        std::optional<double> noul;

        static auto wireFields() { return std::tuple{Wire::field(u"type", &Answer::type), Wire::field(u"noul", &Answer::noul)}; }
        bool operator==(const Answer &) const = default;
    };

    QString model;
    QMap<QString, Answer> answers;

    // Carried by the two top-level reply types here, not by the requests or the nested types.
    static constexpr const char *wireName = "SystemOneResponse";
    static auto wireFields()
    {
        return std::tuple{Wire::field(u"model", &SystemOneResponse::model),
                          Wire::field(u"answers", &SystemOneResponse::answers)};
    }
    bool operator==(const SystemOneResponse &) const = default;
};

struct LabelSuggestionInput {
    // Used both for the conversations list and for the examples of an Existing, so a change to its
    // keys alters both places.
    struct Conversation {
        QString from;
        QString subject;

        static auto wireFields()
        {
            return std::tuple{Wire::field(u"from", &Conversation::from), Wire::field(u"subject", &Conversation::subject)};
        }
        bool operator==(const Conversation &) const = default;
    };
    struct Existing {
        QString name;
        QList<Conversation> examples;

        static auto wireFields()
        {
            return std::tuple{Wire::field(u"name", &Existing::name), Wire::field(u"examples", &Existing::examples)};
        }
        bool operator==(const Existing &) const = default;
    };

    QList<Conversation> conversations;
    QStringList labels;
    QList<Existing> describe;
    std::optional<QString> request;

    static auto wireFields()
    {
        using W = LabelSuggestionInput;
        return std::tuple{Wire::field(u"conversations", &W::conversations), Wire::field(u"labels", &W::labels),
                          Wire::field(u"describe", &W::describe), Wire::field(u"request", &W::request)};
    }
    bool operator==(const LabelSuggestionInput &) const = default;
};

struct SmartLabelSuggestion {
    QString name;
    QString description;

    static auto wireFields()
    {
        return std::tuple{Wire::field(u"name", &SmartLabelSuggestion::name),
                          Wire::field(u"description", &SmartLabelSuggestion::description)};
    }
    bool operator==(const SmartLabelSuggestion &) const = default;
};

struct LabelSuggestionResponse {
    QList<SmartLabelSuggestion> suggestions;

    static constexpr const char *wireName = "LabelSuggestionResponse";
    static auto wireFields() { return std::tuple{Wire::field(u"suggestions", &LabelSuggestionResponse::suggestions)}; }
    bool operator==(const LabelSuggestionResponse &) const = default;
};

struct AutoDraftReplyInput {
    struct Me {
        QString name;
        QString email;

        static auto wireFields() { return std::tuple{Wire::field(u"name", &Me::name), Wire::field(u"email", &Me::email)}; }
        bool operator==(const Me &) const = default;
    };
    struct Message {
        QString from;
        QString date;
        QString body;

        static auto wireFields()
        {
            return std::tuple{Wire::field(u"from", &Message::from), Wire::field(u"date", &Message::date),
                              Wire::field(u"body", &Message::body)};
        }
        bool operator==(const Message &) const = default;
    };

    Me me;
    // Optional here although AutoDraftSettingsRecord holds a plain string: an empty text is not
    // absent, so the caller must pass an unset value if the key is to be left out.
    std::optional<QString> about;
    QList<Message> thread;
    QStringList examples;

    static auto wireFields()
    {
        using W = AutoDraftReplyInput;
        return std::tuple{Wire::field(u"me", &W::me), Wire::field(u"about", &W::about), Wire::field(u"thread", &W::thread),
                          Wire::field(u"examples", &W::examples)};
    }
    bool operator==(const AutoDraftReplyInput &) const = default;
};
