#pragma once

#include <juce_events/juce_events.h>

/** Marks a processor's block running on the message thread (an offline render in some hosts).
    Work the message thread would do at once when called there (parameter notifications, tree
    writes, change messages) allocates and posts; while a block runs it waits for the
    dispatcher instead, as it does on any audio thread. Only the message thread touches the
    depth, so it is a plain counter and costs the block no thread-local storage. */
class MessageThreadBlock
{
public:
    MessageThreadBlock() noexcept : counted (juce::MessageManager::existsAndIsCurrentThread())
    {
        if (counted)
            ++depth;
    }

    ~MessageThreadBlock()
    {
        if (counted)
            --depth;
    }

    /** True on the message thread while no block runs there. */
    static bool onMessageThreadOutsideBlocks() noexcept
    {
        return juce::MessageManager::existsAndIsCurrentThread() && depth == 0;
    }

    MessageThreadBlock (const MessageThreadBlock&) = delete;
    MessageThreadBlock& operator= (const MessageThreadBlock&) = delete;

private:
    const bool counted;
    static inline int depth = 0;
};
