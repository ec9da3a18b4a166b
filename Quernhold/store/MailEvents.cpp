/*
 * Creates the one shared event object on first use.
 */
#include "MailEvents.h"

MailEvents &MailEvents::shared()
{
    static MailEvents instance;
    return instance;
}
