// The service's endpoints as the processors and pads ask them.

#include "API_Adaptor.h"
#include "WebFields.h"

namespace
{
    juce::URL withUser (const juce::URL& url, const char* field = "user_email")
    {
        return WebFields::withUserEmail (url, field);
    }

    juce::String clipFileName (const juce::String& name)
    {
        return name.retainCharacters ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789._-() ");
    }

    juce::String productWithoutPrefix (const juce::String& product)
    {
        return product.startsWith ("OB ") ? product.substring (3) : product;
    }
}

API_Response API_Adaptor::getPresetById (int presetId, bool synchronous)
{
    auto url = endpoint ("presets/get_preset/");
    if (url.isEmpty())
        return {};
    return sendRequest (withUser (url.withParameter ("preset_id", juce::String (presetId))), synchronous);
}

API_Response API_Adaptor::getPresetByName (const juce::String& productName, const juce::String& presetName, bool synchronous)
{
    auto url = endpoint ("presets/get_preset/");
    if (url.isEmpty())
        return {};
    return sendRequest (withUser (url.withParameter ("preset_name", presetName).withParameter ("product_name", productName)),
                        synchronous);
}

API_Response API_Adaptor::getAudioInfoById (int clipId, bool synchronous, bool owned)
{
    auto url = endpoint ("clip/get_audio_info/");
    if (url.isEmpty())
        return {};
    url = url.withParameter ("id", juce::String (clipId));
    if (owned)
        url = url.withParameter ("owned", "1");
    return sendRequest (withUser (url), synchronous);
}

API_Response API_Adaptor::getAudioInfoByFilename (const juce::String& fileName, const juce::String& pack, bool synchronous)
{
    auto url = endpoint ("clip/get_audio_info/");
    auto name = clipFileName (fileName);
    if (url.isEmpty() || name.isEmpty())
        return {};
    url = url.withParameter ("filename", name);
    if (pack.isNotEmpty())
        url = url.withParameter ("pack", pack);
    return sendRequest (withUser (url), synchronous);
}

bool API_Adaptor::purchaseClip (int clipId)
{
    auto url = endpoint ("clip/purchase/");
    const auto userId = WebFields::userId();
    if (url.isEmpty() || userId < 0)
        return false;
    addRequest (url.withParameter ("user_id", juce::String (userId))
                   .withParameter ("clip_id", juce::String (clipId)), 1, {});
    return true;
}

void API_Adaptor::getPresetPackByName (const juce::String& productName, const juce::String& packName)
{
    auto url = endpoint ("presets/get_pack/");
    if (url.isEmpty())
        return;
    addRequest (url.withParameter ("product_name", productName).withParameter ("pack_name", packName), 1, {});
}

void API_Adaptor::downloadPreset (const juce::String& presetName, const juce::String& productName, const juce::String& target)
{
    auto url = endpoint ("presets/download_preset/");
    if (url.isEmpty() || target.isEmpty())
        return;
    downloadFile (withUser (url.withParameter ("preset_name", presetName)
                               .withParameter ("product_name", productWithoutPrefix (productName))),
                  target);
}
