/*
 * A function-local static installs an empty Qt message handler just once.
 */
#include "FuzzSupport.h"

#include <QtGlobal>

void Fuzz::silenceLogging()
{
    static const bool done = [] {
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
        return true;
    }();
    (void)done;
}
