#pragma once

#include "FakeMailbox.h"

#include <QJsonObject>

// The stand-in's assistant services. Each answer is a fixed function of the
// request, so a test can tell from the answer what was asked:
// - the classifier gives a label question 0.95 when a word of the label's
//   name occurs in the e-mail's subject or body, else 0.6 times the share of
//   the description's words that occur there; the needs-reply question gets
//   0.9 when the body asks something ("?") and 0.1 otherwise;
// - label suggestions name the wish, or each label to describe, or else the
//   most frequent sender;
// - a drafted reply greets the newest message's sender and quotes the first
//   line of its body.
ModelReply classifierAnswer(const QJsonObject &body);
ModelReply labelSuggestions(const QJsonObject &body);
ModelReply draftedReply(const QJsonObject &body);
