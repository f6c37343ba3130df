#pragma once

#include <juce_data_structures/juce_data_structures.h>
#include <functional>

/** Buying from the browser and the pad: every purchase asks first ("Buy “Warm Pad” for
    $1.99?", Buy / Cancel, asynchronously) and goes through the library's web client, whose
    answers the browsers hear. Items the user may already use (InternalPlugin::isItemAvailable)
    are never bought. Message thread. */
class PurchaseConfirmation
{
public:
    enum class Kind { clip, preset };

    /** Answers a question: calls answer (true) to buy, (false) to cancel, now or later. */
    using Asker = std::function<void (const juce::String& question, std::function<void (bool)> answer)>;

    /** The asker every confirmation uses; by default an asynchronous Buy / Cancel box.
        Replaceable (tests). */
    static Asker& asker();

    /** Asks whether to buy item and, on Buy, buys it: a clip is queued ("clip/purchase/",
        marked owned when its answer is filed); a preset is bought at once
        ("presets/purchase/", up to 20 s) and marked owned when bought. done (optional) hears
        whether the purchase was sent (a clip) or made (a preset). Returns false, asking
        nothing, for an item the user may already use, a "price" of 0 or less, or an item
        without an id above 0. */
    static bool confirmPurchase (juce::ValueTree item, Kind kind, std::function<void (bool)> done = {});

    /** The question for item: "Buy “<title or name>” for <price>?" (no price part when the
        item has none). */
    static juce::String questionFor (const juce::ValueTree& item);
    /** A price as the store shows it: "$1.99", "$5", "$0.50". */
    static juce::String priceText (double price);
};
