#pragma once

#include "API_Adaptor.h"
#include <juce_gui_basics/juce_gui_basics.h>

/** A fire-and-forget client: create it with new, queue its request, and it deletes itself
    on the message thread once its worker has nothing left to send (or at shutdown). */
class API_Adaptor_Deleting : public API_Adaptor,
                             public juce::DeletedAtShutdown
{
public:
    API_Adaptor_Deleting() { ++alive; }
    ~API_Adaptor_Deleting() override { --alive; }

    void threadFinished() override;

    /** Clients of this kind that exist now (diagnostics: none should linger). Any thread. */
    static int getNumAlive() noexcept { return alive.load(); }

private:
    static std::atomic<int> alive;
};
