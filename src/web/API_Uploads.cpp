// The user's own content sent to the service: clip images, presets, pack assignments.
// (Audio clips: API_Requests.cpp, shared with API_Clips.)

#include "API_Adaptor.h"
#include "WebFields.h"

namespace
{
    // Recognises drive paths ("C:\a", "C:/a"), network paths ("\\host\a"), Unix and home paths
    // ("/a", "~/a") and file URLs. "C:a" does not match, because a slash must follow the colon.
    bool looksLikeAbsolutePath (const juce::String& text)
    {
        const auto t = text.trim();
        const bool windowsDrive = t.length() >= 3 && juce::CharacterFunctions::isLetter (t[0]) && t[1] == ':'
                                  && (t[2] == '\\' || t[2] == '/');
        return windowsDrive || t.startsWith ("\\\\") || t.startsWithChar ('/') || t.startsWith ("~/")
               || t.startsWithIgnoreCase ("file:");
    }
}

void API_Adaptor::setAudioThumbnail (int clipId, const juce::File& imageFile)
{
    auto url = endpoint ("clip/set_audio_thumbnail/");
    // An image of exactly maxThumbnailBytes still goes out; a larger or missing one is dropped
    // without any report to the caller.
    if (url.isEmpty() || ! imageFile.existsAsFile() || imageFile.getSize() > maxThumbnailBytes)
        return;
    post (url.withParameter ("id", juce::String (clipId)).withFileToUpload ("thumb_file", imageFile, "image/png"),
          timeoutMs (Timeout::thumbnail), this);
}

// True for a property that must stay on this machine, judged by its name or by a value that looks
// like a path. uploadPreset() leaves such properties out.
bool API_Adaptor::isLocalPresetKey (const juce::String& name, const juce::String& value)
{
    static const juce::StringArray keys { "path", "file", "source", "originalFile", "directory", "dirty", "loaded_preset" };
    // The name comparison is case-sensitive, so "Path" is caught only if its value looks like a
    // path.
    return keys.contains (name) || looksLikeAbsolutePath (value);
}

// Sends the preset file together with the tree's properties as URL parameters. An empty endpoint,
// invalid tree or missing file gives a default response and sends nothing.
API_Response API_Adaptor::uploadPreset (juce::ValueTree preset, const juce::File& presetFile, bool synchronous)
{
    auto url = endpoint ("presets/upload_preset/");
    if (url.isEmpty() || ! preset.isValid() || ! presetFile.existsAsFile())
        return {};

    // A ValueTree is a shared handle, so the caller's tree keeps this property too. Setting it
    // before the loop is what gets it sent.
    preset.setProperty ("product_version", WebFields::versionText(), nullptr);
    for (int i = 0; i < preset.getNumProperties(); ++i)
    {
        const auto name = preset.getPropertyName (i).toString();
        const auto value = preset.getProperty (preset.getPropertyName (i)).toString();
        if (name.isEmpty() || value.isEmpty() || name == "state" || name == "owned" || isLocalPresetKey (name, value))
            continue;
        url = url.withParameter (name, value);
    }

    // Without an "asset" child this reads from an invalid tree, which yields the default of -1,
    // and no asset_id is sent.
    const int assetId = preset.getChildWithName ("asset").getProperty ("id", -1);
    if (assetId != -1)
        url = url.withParameter ("asset_id", juce::String (assetId));

    url = url.withParameter ("user_email", WebFields::userEmail())
             .withFileToUpload ("preset_file", presetFile, "txt");
    return sendRequest (url, synchronous);
}

void API_Adaptor::addPresetToPack (int presetId, int packId)
{
    auto url = endpoint ("presets/add_preset_to_pack/");
    if (url.isEmpty())
        return;
    post (url.withParameter ("preset_id", juce::String (presetId)).withParameter ("pack_id", juce::String (packId)),
          timeoutMs (Timeout::addToPack), this);
}
