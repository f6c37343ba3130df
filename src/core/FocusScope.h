#pragma once

#include <atomic>

class EffectsHost;
class InternalPlugin;

/** What holds the focus inside one plug-in instance: its top processor and its pads share one
    scope, and no other instance sees it. The chain is compared, never dereferenced, on the
    audio thread. */
struct FocusScope
{
    /** The focused effects chain of the instance, or null. */
    std::atomic<EffectsHost*> chain { nullptr };
    /** The instance's pad that launched or recorded last, or null. */
    std::atomic<InternalPlugin*> lastLaunched { nullptr };
};
