/*
 * Turns a purchase into a question with a callback, and sends the order from that callback.
 * confirmPurchase first rules out items that need no purchase, then passes the text from
 * questionFor to the replaceable asker. Its return value tells that a question was put, not that
 * anything was bought.
 */
#include "online/PurchaseConfirmation.h"

#include "core/InternalPlugin.h"
#include "core/MySharedData.h"
#include "presets_library/LibraryManager.h"

#include <juce_gui_basics/juce_gui_basics.h>

using namespace juce;

PurchaseConfirmation::Asker& PurchaseConfirmation::asker()
{
    static Asker ask = [] (const String& question, std::function<void (bool)> answer)
    {
        // The box returns at once and reports later; result 1 is its first button, "Buy".
        AlertWindow::showOkCancelBox (MessageBoxIconType::QuestionIcon, "Purchase", question, "Buy", "Cancel", nullptr,
                                      ModalCallbackFunction::create ([answer] (int result) { answer (result == 1); }));
    };
    return ask;
}

String PurchaseConfirmation::priceText (double price)
{
    // Whole prices go through int64 to lose the decimals: 5.0 gives "$5", while 0.5 gives "$0.50".
    return price != std::floor (price) ? "$" + String (price, 2) : "$" + String ((int64) price);
}

String PurchaseConfirmation::questionFor (const ValueTree& item)
{
    auto title = item["title"].toString();
    if (title.isEmpty())
        title = item["name"].toString();
    if (title.isEmpty())
        title = "this item";

    const auto price = item.hasProperty ("price") ? " for " + priceText ((double) item["price"]) : String();
    return String (CharPointer_UTF8 ("Buy \xe2\x80\x9c")) + title + String (CharPointer_UTF8 ("\xe2\x80\x9d")) + price + "?";
}

bool PurchaseConfirmation::confirmPurchase (ValueTree item, Kind kind, std::function<void (bool)> done)
{
    SharedResourcePointer<MySharedData> shared;
    const auto id = (int) item.getProperty ("id", -1);
    // Free items and items the user may use already are never bought.
    const bool free = item.hasProperty ("price") && (double) item["price"] <= 0.0;
    if (! item.isValid() || id <= 0 || free || InternalPlugin::isItemAvailable (item, shared->getUserId()))
        return false;

    auto& ask = asker();
    if (! ask)
        return false;

    // The answer may come after this method has returned, so everything is captured by value. The
    // copied ValueTree still shares its node, so "owned" reaches other holders of the item. On
    // Cancel, done is not called.
    ask (questionFor (item), [item, kind, id, done] (bool buy) mutable
    {
        if (! buy)
            return;

        SharedResourcePointer<MySharedData> data;
        auto& client = data->getLibraryManager().getWebClient();
        bool ok = false;
        if (kind == Kind::clip)
        {
            ok = client.purchaseClip (id);
        }
        else
        {
            ok = client.purchasePreset (id);
            if (ok)
                item.setProperty ("owned", true, nullptr);
        }

        if (done)
            done (ok);
    });
    return true;
}
