#include "API_Adaptor_Deleting.h"

void API_Adaptor_Deleting::threadFinished()
{
    if (getNumQueued() > 0 || isBusy())
    {
        API_Adaptor::threadFinished();
        return;
    }
    delete this;
}
