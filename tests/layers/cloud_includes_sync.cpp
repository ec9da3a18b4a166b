#include "cloud/CloudClient.h"
#include "sync/SyncEngine.h"
