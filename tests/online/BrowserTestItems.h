#pragma once

#include "online/PurchaseConfirmation.h"
#include <juce_data_structures/juce_data_structures.h>
#include <initializer_list>
#include <utility>

namespace test::online
{
    /** A result item as the JSON reader makes one (type "object") with these properties. */
    inline juce::ValueTree makeItem (std::initializer_list<std::pair<const char*, juce::var>> properties)
    {
        juce::ValueTree item ("object");
        for (auto& [name, value] : properties)
            item.setProperty (name, value, nullptr);
        return item;
    }

    /** Replaces the purchase question's asker for a test: records the questions and answers
        them with a fixed choice. */
    struct ScopedAsker
    {
        explicit ScopedAsker (bool buy)
            : previous (PurchaseConfirmation::asker())
        {
            PurchaseConfirmation::asker() = [this, buy] (const juce::String& question, std::function<void (bool)> answer)
            {
                questions.add (question);
                answer (buy);
            };
        }
        ~ScopedAsker() { PurchaseConfirmation::asker() = previous; }

        PurchaseConfirmation::Asker previous;
        juce::StringArray questions;
    };
}
