/*
 * Lets the base class carry on while requests are queued or running, and otherwise deletes the
 * client.
 */
#include "API_Adaptor_Deleting.h"

std::atomic<int> API_Adaptor_Deleting::alive { 0 };

void API_Adaptor_Deleting::threadFinished()
{
    if (getNumQueued() > 0 || isBusy())
    {
        API_Adaptor::threadFinished();
        return;
    }
    delete this;
}
