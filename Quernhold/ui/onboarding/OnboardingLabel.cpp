/*
 * Builds the built-in label proposals in a function-local static, so the lambda runs at the first
 * call of core and later calls return a reference to the same list. OnboardingLabelList copies
 * that list and adds the user's own labels to its copy.
 */
#include "OnboardingLabel.h"

const QList<OnboardingLabel> &OnboardingLabel::core()
{
    static const QList<OnboardingLabel> labels = [] {
        auto make = [](const char *name, const char *summary, const char *description, const LabelColor &color) {
            // The texts are decoded from UTF-8 at run time. createUuid gives random ids, so an id
            // names a proposal within this run but is different after a restart.
            return OnboardingLabel{QString::fromUtf8(name), QString::fromUtf8(summary), QString::fromUtf8(description),
                                   color, QUuid::createUuid()};
        };
        return QList<OnboardingLabel>{
            make("To Do", "Mail that asks you to do something.",
                 "Mail that asks the user to do something: review, approve, sign, pay, fill in a form or make a "
                 "decision.",
                 LabelColor::blue),
            make("Urgent", "Needs an answer today, or has a close deadline.",
                 "Mail that needs an answer or action today, or has a deadline within the next two days.",
                 LabelColor::red),
            make("Waiting for Reply", "You asked; the other person has not answered yet.",
                 "Threads where the user asked a question or made a request and is waiting for the other person to "
                 "answer.",
                 LabelColor::orange),
            make("Follow Up", "Come back to it later.",
                 "Mail to come back to later: a promised update, a pending decision, or a check-in that is due soon.",
                 LabelColor::purple),
        };
    }();
    return labels;
}
