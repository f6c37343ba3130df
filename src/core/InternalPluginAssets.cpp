// Whether a store item (a preset, a clip, a pack entry) may be used by the signed-in user.

#include "InternalPlugin.h"

bool InternalPlugin::isItemAvailable (const juce::ValueTree& item, int userId)
{
    // An item that does not say it is clean is never free by its price or its pack.
    const bool clean = ! (bool) item.getProperty ("dirty", true);
    if (clean && (int) item.getProperty ("price", 1) == 0)
        return true;
    if (clean && item.getProperty ("pack").toString() == "Core")
        return true;
    if ((bool) item.getProperty ("owned", false))
        return true;
    const auto asset = item.getChildWithName ("asset");
    if ((bool) asset.getProperty ("owned", false))
        return true;
    return (int) asset.getProperty ("producer_id", -11) == userId;
}

bool InternalPlugin::isAvailable()
{
    return isItemAvailable (metaTree, getSharedData().getUserId());
}
