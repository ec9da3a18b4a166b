/*
 * Builds the text the user sees for each kind of draft or send failure: a fixed sentence in most
 * cases, but a file failure shows the text it was given, and a refusal with file names joins them,
 * as in "a.pdf, b.zip would go over…".
 */
#include "DraftError.h"

QString DraftError::message() const
{
    switch (kind_) {
    case Kind::noScheduledSend:
        return QStringLiteral("Scheduled send isn’t available yet. Send it now, or try again after the next update.");
    case Kind::offline:
        return QStringLiteral("The computer was offline.");
    case Kind::file:
        return text_;
    case Kind::sendUnconfirmed:
        return QStringLiteral("Gmail no longer has this draft and shows no sent copy of it.");
    }
    Q_UNREACHABLE();
}

QString SendError::message() const
{
    switch (kind_) {
    case Kind::attachmentsTooLarge:
        if (!rejected_.isEmpty())
            return rejected_.join(QStringLiteral(", ")) + QStringLiteral(" would go over Gmail’s 25 MB limit.");
        return QStringLiteral("Attachments are over Gmail’s 25 MB limit.");
    }
    Q_UNREACHABLE();
}
