#pragma once

#include <atomic>

/** The preview player is process-wide: only one top processor mixes it, so two instances
    never play (and consume) it twice. The processor whose editor opened last claims it;
    the first prepared top processor takes it while nobody has. */
namespace PreviewOwner
{
    inline std::atomic<const void*> owner { nullptr };

    /** Message thread. */
    inline void claim (const void* processor) noexcept { owner = processor; }
    inline void claimIfFree (const void* processor) noexcept
    {
        const void* none = nullptr;
        owner.compare_exchange_strong (none, processor);
    }
    inline void release (const void* processor) noexcept
    {
        const void* self = processor;
        owner.compare_exchange_strong (self, nullptr);
    }
    /** Any thread. */
    inline bool owns (const void* processor) noexcept { return owner.load() == processor; }
}
