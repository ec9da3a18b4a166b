#pragma once

#include "database/Records.h"

#include <QString>

// The one self-contained HTML document a message body is shown as.
namespace MessageBodyDocument {

// The message has a non-empty HTML body; it is then drawn light on a white
// card, while text follows the application's appearance.
bool isRich(const MessageRecord &message);

// The document for the message, with or without the quoted earlier messages.
QString build(const MessageRecord &message, bool showsQuote);

// The fixed text in front of the colour scheme value, and the text between
// that value and the content.
QString headText();
QString styleText();

} // namespace MessageBodyDocument
