#include "ui/kit/Theme.h"
#include "shell/AccountsStore.h"
