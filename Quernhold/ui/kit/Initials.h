#pragma once

#include "message/EmailAddress.h"

#include <QString>

// Up to two upper-cased initials of an address's display name: the first
// character of each of its first two words; "?" when it holds no word.
QString initials(const EmailAddress &address);
