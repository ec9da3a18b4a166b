#pragma once

#include "Records.h"
#include "message/GmailDTO.h"

// The row of a label as Gmail reports it: "user" only for Gmail's user labels
// (a label without a type counts as a system label), colours when it has some.
LabelRecord labelRecord(const GmailLabel &label);
