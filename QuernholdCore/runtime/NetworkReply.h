#pragma once

#include "Cancellation.h"

#include <QCoroTask>

class QNetworkReply;

// Ends when `reply` has finished. A cancelled wait aborts the request and
// ends with CancelledError. The caller keeps the reply alive meanwhile.
QCoro::Task<void> awaitReply(QNetworkReply &reply, CancellationToken token = {});
