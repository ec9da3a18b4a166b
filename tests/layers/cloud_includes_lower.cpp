#include "cloud/CloudClient.h"
#include "database/MailQueries.h"
#include "runtime/Clock.h"
#include "sqlite/Database.h"
