#include "ui/Theme.h"
#include "store/MailStore.h"
