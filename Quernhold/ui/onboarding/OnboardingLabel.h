#pragma once

#include "message/GmailDTO.h"

#include <QList>
#include <QString>
#include <QUuid>

// A smart label the setup proposes before it exists: the name it will have
// in Gmail (also its key among the switched-on names), the line shown under
// it, the description it is made with, and its Gmail colour.
struct OnboardingLabel {
    QString name;
    QString summary;
    QString description;
    LabelColor gmailColor;
    QUuid id;

    // The four built-in proposals, made once per run (the same ids for the
    // whole run).
    static const QList<OnboardingLabel> &core();

    bool operator==(const OnboardingLabel &) const = default;
};
