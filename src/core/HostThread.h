#pragma once

#include <juce_events/juce_events.h>
#include <atomic>

/** The thread a VST3 host calls the plug-in from: its message thread, on which alone it
    takes parameter edits and restarts. JUCE 7.0.5's Linux VST3 client runs the plug-in's
    message loop on a thread of its own until the host's run loop is attached (while an
    editor is open), so a value told to the host from JUCE's message thread would reach the
    host's component handler on a thread it does not expect. On that thread the host hears
    plug-in-made values through its next process call instead (MidiParam::tellHostFromBlock). */
namespace host_thread
{
    inline std::atomic<juce::Thread::ThreadID> hostThreadId { nullptr };

    /** Notes the calling thread as the host's. The plug-in factory, inside a VST3 host. */
    inline void noteCallingThread() noexcept { hostThreadId.store (juce::Thread::getCurrentThreadId()); }

    /** True once a VST3 host is known. Any thread. */
    inline bool isKnown() noexcept { return hostThreadId.load (std::memory_order_relaxed) != nullptr; }

    /** True while JUCE's message thread is the host's, or no VST3 host is known. Any thread. */
    inline bool messageThreadIsHosts() noexcept
    {
        const auto host = hostThreadId.load (std::memory_order_relaxed);
        if (host == nullptr)
            return true;
        auto* mm = juce::MessageManager::getInstanceWithoutCreating();
        return mm != nullptr && mm->getCurrentMessageThread() == host;
    }

    /** True on JUCE's message thread while it is not the host's thread. Any thread. */
    inline bool messageThreadIsForeign() noexcept
    {
        const auto host = hostThreadId.load (std::memory_order_relaxed);
        return host != nullptr && juce::MessageManager::existsAndIsCurrentThread() && juce::Thread::getCurrentThreadId() != host;
    }
}
