#include "timephrases/ReminderTime.h"
#include "database/MailQueries.h"
