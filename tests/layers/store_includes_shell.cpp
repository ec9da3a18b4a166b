#include "store/MailStore.h"
#include "shell/AccountsStore.h"
