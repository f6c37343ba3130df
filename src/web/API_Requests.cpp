// The service's endpoints as the processors and pads ask them.

#include "API_Adaptor.h"
#include "WebFields.h"
#include "JsonToJuceReader.h"
#include "WebCache.h"
#include "core/Constants.h"

namespace
{
    // The preset lookups use the default field name; the clip lookups pass "email" instead.
    juce::URL withUser (const juce::URL& url, const char* field = "user_email")
    {
        return WebFields::withUserEmail (url, field);
    }

    // Characters outside the list are dropped, not replaced: "Kick#1.wav" is asked for as
    // "Kick1.wav", so names that differ only in dropped characters make the same request.
    juce::String clipFileName (const juce::String& name)
    {
        return name.retainCharacters ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_:/=+- .");
    }

    /** A name from a caller or an answer as one path component: refused (empty File) when
        the sanitiser would change it, so "../x" never becomes a neighbouring folder. */
    juce::File exactChild (const juce::File& folder, const juce::String& name)
    {
        auto child = safeChildFile (folder, name);
        return child.getFileName() == name ? child : juce::File();
    }

    // The match is case-sensitive and removes one prefix: "OB Synth" gives "Synth", while "Synth"
    // stays as it is. Preset folders, preset downloads and pack lists use the short name;
    // getPresetByName and getPresetPackByName send the product name as given.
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

// Uses the same endpoint as getPresetById; the parameters alone decide whether the preset is found
// by id or by name and product.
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
    // Zero and negative ids are refused here, whereas downloadClip and purchaseClip turn away only
    // -1.
    if (url.isEmpty() || clipId <= 0)
        return {};
    url = url.withParameter ("id", juce::String (clipId));
    if (owned)
        url = url.withParameter ("owned", "1");
    url = withUser (url, "email");

    // A queued request returns an empty response too, so an empty result does not by itself mean
    // failure.
    if (! synchronous)
    {
        addRequest (url, 1, {});
        return {};
    }
    // The caller reads the stored answer itself: no change message.
    API_Response stored;
    // The post runs on the calling thread, and its answer is returned only if storeAnswer accepts
    // it.
    return storeAnswer (url, post (url, timeoutMs (Timeout::audioInfo), this), stored) ? stored : API_Response();
}

API_Response API_Adaptor::getAudioInfoByFilename (const juce::String& fileName, const juce::String& pack, bool synchronous)
{
    auto url = endpoint ("clip/get_audio_info/");
    if (url.isEmpty() || fileName.isEmpty())
        return {};
    if (pack.isNotEmpty())
        url = url.withParameter ("pack", pack);
    // Only the file name is filtered; the pack goes out as given. The field is "filename" here,
    // while the lookups in API_Clips send "file".
    url = WebFields::withStoredEmail (url, "email").withParameter ("filename", clipFileName (fileName));

    if (! synchronous)
    {
        addRequest (url, 1, {});
        return {};
    }
    API_Response stored;
    // The answer is stored before the change message goes out, so listeners that react to it can
    // find it. The message is sent even when the answer was not kept, unlike in getAudioInfoById.
    const bool kept = storeAnswer (url, post (url, timeoutMs (Timeout::audioInfo), this), stored);
    sendChangeMessage();
    return kept ? stored : API_Response();
}

// True means that the purchase was queued, not that it succeeded. Unlike purchaseItem, nothing
// here waits for the answer or shows its outcome.
bool API_Adaptor::purchaseClip (int clipId)
{
    if (clipId == -1)
        return false;
    auto url = endpoint ("clip/purchase/");
    // addUserId adds to url in place, so it must run before the request is built from url; when it
    // fails, nothing is queued.
    if (url.isEmpty() || ! WebFields::addUserId (url))
        return false;
    addRequest (url.withParameter ("clip_id", juce::String (clipId)), 1, {});
    return true;
}

void API_Adaptor::getPresetPackByName (const juce::String& productName, const juce::String& packName)
{
    auto url = endpoint ("presets/get_pack/");
    if (url.isEmpty())
        return;
    addRequest (url.withParameter ("product_name", productName).withParameter ("pack_name", packName), 1, {});
}

// Builds product folder, pack folder and file in turn, each through exactChild: "OB Synth" with
// pack "Leads" gives "Synth/Leads/" plus the worded preset name and ".fx". An empty File at one
// step is passed down to the end, where it fails the isAChildOf test.
juce::File API_Adaptor::presetDownloadTarget (const juce::String& presetName, const juce::String& productName,
                                              const juce::String& packName)
{
    const auto product = exactChild (userPresetsFolder, productWithoutPrefix (productName));
    const auto pack = product == juce::File() ? juce::File() : exactChild (product, packName);
    const auto file = pack == juce::File() ? juce::File() : exactChild (pack, makeWords (presetName) + ".fx");
    return file.isAChildOf (userPresetsFolder) ? file : juce::File();
}

void API_Adaptor::downloadPreset (const juce::String& presetName, const juce::String& productName, const juce::String& packName)
{
    auto url = endpoint ("presets/download_preset/");
    // The raw preset name goes in because presetDownloadTarget applies makeWords itself; the
    // request below sends the worded name, so file and request agree.
    const auto target = presetDownloadTarget (presetName, productName, packName);
    if (url.isEmpty() || target == juce::File())
        return;
    downloadPresetInto (makeWords (presetName), productName, target);
}

// Sends presetName exactly as given, so a caller that wants the worded form must convert it first,
// as downloadPreset does.
void API_Adaptor::downloadPresetInto (const juce::String& presetName, const juce::String& productName, const juce::File& target)
{
    auto url = endpoint ("presets/download_preset/");
    // The target may come from a caller that did not use presetDownloadTarget, so it is checked
    // again to keep downloads inside the user presets folder.
    if (url.isEmpty() || ! target.isAChildOf (userPresetsFolder))
        return;
    downloadFile (url.withParameter ("preset_name", presetName)
                     .withParameter ("product_name", productWithoutPrefix (productName)),
                  target.getFullPathName());
}

void API_Adaptor::getClipPackInfo (int packId)
{
    auto url = endpoint ("clip/get_pack_info/");
    if (! url.isEmpty())
        addRequest (url.withParameter ("id", juce::String (packId)), 1, {});
}

void API_Adaptor::getClipPackInfoByName (const juce::String& name)
{
    auto url = endpoint ("clip/get_pack_info/");
    if (! url.isEmpty())
        addRequest (url.withParameter ("name", name), 1, {});
}

API_Response API_Adaptor::listPresetPacks (const juce::String& product)
{
    auto url = endpoint ("presets/list_packs/");
    if (url.isEmpty())
        return {};
    // The false asks sendRequest for its non-synchronous path, and no user is added to the
    // request.
    return sendRequest (url.withParameter ("product", productWithoutPrefix (product)), false);
}

// Asks the endpoint of getPresetPackByName, by id instead of by names.
void API_Adaptor::getPresetPack (int packId)
{
    auto url = endpoint ("presets/get_pack/");
    if (! url.isEmpty())
        addRequest (url.withParameter ("id", juce::String (packId)), 1, {});
}

void API_Adaptor::getAllCurrentVersions()
{
    auto url = endpoint ("updates/get_all_current_versions/");
    if (! url.isEmpty())
        addRequest (url.withParameter ("OS", "Windows"), 1, {});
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

    // The lookup blocks the calling thread for up to the downloadClip timeout; the link can only
    // be read once the answer is in.
    const auto tree = postForTree (url, timeoutMs (Timeout::downloadClip), "resp", this);
    // A link that is present but empty downloads nothing; the other key is not tried.
    const auto link = tree.hasProperty ("download_link") ? tree["download_link"].toString()
                                                         : tree["preview_link"].toString();
    // An answer with neither key, or no answer at all, gives an empty text and so ends here
    // without a download.
    if (link.isNotEmpty())
        downloadToCache (juce::URL (link));
}

// Both ClipUpload::send and uploadAudioClip build their request here and take an empty URL to mean
// that nothing may be sent.
juce::URL API_Adaptor::audioUploadRequest (const juce::File& audioFile, const juce::String& pack)
{
    // A file of exactly maxAudioUploadBytes still passes; one byte more is refused.
    if (audioFile.getFullPathName().isEmpty() || ! audioFile.existsAsFile() || audioFile.getSize() > maxAudioUploadBytes)
        return {};
    const int userId = WebFields::userId();
    auto url = endpoint ("clip/upload_audio/");
    if (userId == -1 || url.isEmpty())
        return {};

    // Only the last extension is cut before makeWords: "My.Kick.wav" becomes "My.Kick", and a name
    // without a dot is used whole.
    const auto name = audioFile.getFileName();
    const auto title = makeWords (name.containsChar ('.') ? name.upToLastOccurrenceOf (".", false, false) : name);
    url = url.withParameter ("user_id", juce::String (userId)).withParameter ("title", title);
    if (pack.isNotEmpty())
        url = url.withParameter ("pack", pack);
    // The URL holds the file itself, not its bytes, which are read when the request is posted, so
    // the file must still exist then. The part is labelled audio/wav whatever the extension.
    return url.withFileToUpload ("audio_file", audioFile, "audio/wav");
}

// Unlike ClipUpload::send, this stores the answer with the client and offers no cancel of its own.
juce::ValueTree API_Adaptor::uploadAudioClip (const juce::File& audioFile, const juce::String& pack)
{
    const auto url = audioUploadRequest (audioFile, pack);
    if (url.isEmpty())
        return {};

    API_Response stored;
    const auto answer = post (url, timeoutMs (Timeout::uploadAudio), this);
    // An answer that is not stored gives an invalid tree, the same result as when nothing was
    // sent.
    if (! storeAnswer (url, answer, stored))
        return {};
    // The caller takes an "id" for an uploaded clip: an error answer gives only its message.
    juce::ValueTree tree ("response");
    parseAnswer (answer, tree);
    return tree;
}
