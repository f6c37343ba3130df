// Preset and pack purchases: sent at once, their outcome told to the user here.

#include "API_Adaptor.h"
#include "JsonToJuceReader.h"
#include "WebFields.h"
#include "core/MySharedData.h"
#include "ui/widgets/DisplayWindow.h"

API_Adaptor::PurchaseOutcome API_Adaptor::purchaseItem (const char* path, const char* itemField, int itemId)
{
    auto url = endpoint (path);
    if (url.isEmpty() || ! WebFields::addUserId (url))
        return PurchaseOutcome::refused;
    url = url.withParameter (itemField, juce::String (itemId));

    const auto transfer = post (url, timeoutMs (Timeout::purchase), this);
    API_Response stored;
    storeAnswer (url, transfer, stored);

    // An error answer never passes for a purchase, but its "error_message" is shown.
    juce::ValueTree tree ("tree");
    parseAnswer (transfer, tree);

    // Only a number is a balance: null or a text would read as 0 and pass for success.
    const auto balance = tree.getProperty ("balance");
    if (WebFields::isNumber (balance))
    {
        processUserData().setProperty ("balance", (double) balance, nullptr);
        showDisplayMessage ("Purchase Complete!");
        sendChangeMessage();
        return PurchaseOutcome::bought;
    }
    if (tree.hasProperty ("error_message"))
    {
        const auto text = tree.getProperty ("error_message").toString();
        if (text == "Already Owned")
            return PurchaseOutcome::alreadyOwned;
        showDisplayMessage (text);
        return PurchaseOutcome::refused;
    }
    showDisplayMessage ("Purchase Failed!");
    return PurchaseOutcome::refused;
}

bool API_Adaptor::purchasePreset (int presetId)
{
    return purchaseItem ("presets/purchase/", "preset_id", presetId) != PurchaseOutcome::refused;
}

bool API_Adaptor::purchasePack (int packId)
{
    const auto outcome = purchaseItem ("presets/purchase_pack/", "pack_id", packId);
    if (outcome == PurchaseOutcome::alreadyOwned)
        showDisplayMessage ("Already Owned");
    return outcome == PurchaseOutcome::bought;
}
