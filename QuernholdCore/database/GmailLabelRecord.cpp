/*
 * Copies a Gmail label into its database row, folding each type text other than exactly "user",
 * even "USER", into "system".
 */
#include "GmailLabelRecord.h"

LabelRecord labelRecord(const GmailLabel &label)
{
    LabelRecord r;
    r.id = label.id;
    r.name = label.name;
    r.type = label.type == QLatin1String("user") ? QStringLiteral("user") : QStringLiteral("system");
    r.messageListVisibility = label.messageListVisibility;
    r.labelListVisibility = label.labelListVisibility;
    if (label.color) {
        r.backgroundColor = label.color->backgroundColor;
        r.textColor = label.color->textColor;
    }
    return r;
}
