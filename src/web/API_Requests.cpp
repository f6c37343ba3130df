// The service's endpoints as the processors and pads ask them.

#include "API_Adaptor.h"
#include "WebFields.h"
#include "core/MySharedData.h"
#include "JsonToJuceReader.h"
#include "WebCache.h"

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

// ---- the library's pack requests ------------------------------------------------------

void API_Adaptor::listPresetPacks (const juce::String& productName)
{
    if (auto url = endpoint ("presets/list_packs/"); ! url.isEmpty())
        addRequest (url.withParameter ("product", productWithoutPrefix (productName)), 1, {});
}

void API_Adaptor::getPresetPack (int packId)
{
    if (auto url = endpoint ("presets/get_pack/"); ! url.isEmpty())
        addRequest (url.withParameter ("id", juce::String (packId)), 1, {});
}

void API_Adaptor::getClipPackInfo (int packId)
{
    if (auto url = endpoint ("clip/get_pack_info/"); ! url.isEmpty())
        addRequest (url.withParameter ("id", juce::String (packId)), 1, {});
}

void API_Adaptor::getClipPackInfoByName (const juce::String& packName)
{
    if (auto url = endpoint ("clip/get_pack_info/"); ! url.isEmpty())
        addRequest (url.withParameter ("name", packName), 1, {});
}

// ---- the pad's clip requests ---------------------------------------------------------

void API_Adaptor::downloadClip (int clipId, const juce::String& pack, bool owned)
{
    auto url = endpoint ("clip/get_audio_info/");
    if (clipId == -1 || url.isEmpty())
        return;
    url = withUser (url.withParameter ("id", juce::String (clipId)), "email");
    if (pack.isNotEmpty())
        url = url.withParameter ("pack", pack);
    if (owned)
        url = url.withParameter ("owned", "1");

    const auto answer = post (url, downloadClipTimeoutMs, this);
    juce::ValueTree tree ("resp");
    if (answer.succeeded())
    {
        JsonToJuceReader reader;
        reader.parse (answer.text, tree);
    }
    // A link that is present but empty downloads nothing; the other key is not tried.
    const auto link = tree.hasProperty ("download_link") ? tree["download_link"].toString()
                                                         : tree["preview_link"].toString();
    if (link.isNotEmpty())
        downloadToCache (juce::URL (link));
}

juce::ValueTree API_Adaptor::uploadAudioClip (const juce::File& audioFile, const juce::String& pack)
{
    if (audioFile.getFullPathName().isEmpty() || ! audioFile.existsAsFile() || audioFile.getSize() > maxAudioUploadBytes)
        return {};
    juce::SharedResourcePointer<MySharedData> shared;
    const int userId = shared->getUserId();
    auto url = endpoint ("clip/upload_audio/");
    if (userId == -1 || url.isEmpty())
        return {};

    const auto name = audioFile.getFileName();
    const auto title = makeWords (name.containsChar ('.') ? name.upToLastOccurrenceOf (".", false, false) : name);
    url = url.withParameter ("user_id", juce::String (userId)).withParameter ("title", title);
    if (pack.isNotEmpty())
        url = url.withParameter ("pack", pack);
    url = url.withFileToUpload ("audio_file", audioFile, "audio/wav");

    API_Response stored;
    if (! storeAnswer (url, post (url, uploadAudioTimeoutMs, this), stored))
        return {};
    return stored.tree.createCopy();
}
