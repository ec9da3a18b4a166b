#include "ui/kit/Theme.h"
#include "store/MailStore.h"
