/*
 * Maps a remote address to the local file that stands for it, trying the preset download address
 * first and the general path rebuild second. Names taken from the address pass through
 * cleanComponent before they become part of a path, and each branch then checks that the result
 * lies below its own root folder. The roots are the shared userPresetsFolder and
 * userDownloadsFolder; while the needed one is unset, the answer is an empty File. A downloads
 * path ends in previewOrFullFile, the one step here that looks at the disk.
 */
#include "WebCache.h"
#include "API_Adaptor.h"
#include "core/Constants.h"
#include "presets_library/PresetFiles.h"

namespace
{
    juce::String fieldValue (const juce::URL& url, const juce::String& name)
    {
        // Names and values are parallel arrays; a missing field gives index -1 and reads as empty
        // text.
        auto index = url.getParameterNames().indexOf (name);
        return index >= 0 ? url.getParameterValues()[index] : juce::String();
    }

    /** A service-given name as one file name: empty stays empty (the caller decides), a
        name with nothing usable left is refused. */
    bool cleanComponent (const juce::String& raw, juce::String& clean)
    {
        if (raw.isEmpty())
        {
            clean = {};
            return true;
        }
        // Tested on the trimmed raw text, so " .. " is refused as well.
        if (raw.trim() == "." || raw.trim() == "..")
            return false;
        clean = sanitiseFileName (raw);
        return clean.isNotEmpty();
    }

    juce::File presetFileFor (const juce::URL& url)
    {
        if (userPresetsFolder.getFullPathName().isEmpty())
            return {};

        juce::String product, preset;
        if (! cleanComponent (fieldValue (url, "product_name"), product)
            || ! cleanComponent (fieldValue (url, "preset_name"), preset))
            return {};

        auto folder = product.isEmpty() ? userPresetsFolder : userPresetsFolder.getChildFile (product);
        auto file = folder.getChildFile (preset + ".fx");
        return file.isAChildOf (userPresetsFolder) ? file : juce::File();
    }

    juce::File previewOrFullFile (const juce::File& candidate)
    {
        if (! candidate.getFullPathName().endsWith ("_p.mp3"))
            return candidate;

        // "kick_p.mp3" gives "kick_p", then "kick"; the first entry of audioFileExtensions with an
        // existing sibling wins.
        auto base = candidate.getFileNameWithoutExtension().dropLastCharacters (2);
        for (auto& extension : audioFileExtensions)
        {
            auto full = candidate.getSiblingFile (base + extension);
            if (full.existsAsFile())
                return full;
        }
        return candidate;
    }
}

juce::File getLocalFileForURL (const juce::URL& url)
{
    // The service's paths use the Windows conventions ("\" separators, a "C:" root when the
    // path starts with one); they are rebuilt here as native components.
    auto path = juce::URL::removeEscapeChars (url.getSubPath (false).replaceCharacter ('/', '\\'))
                    .replace ("\\7310\\", "\\1\\");

    auto service = API_Adaptor::getServiceAddress();
    // The query is left out of the comparison, since it carries the product and preset names.
    if (service.isNotEmpty() && url.toString (false) == service + "presets/download_preset/")
        return presetFileFor (url);

    if (userDownloadsFolder.getFullPathName().isEmpty())
        return {};

    juce::StringArray parts;
    // Splitting follows the decoding, so an escaped separator divides components and an escaped
    // ".." reaches cleanComponent as "..".
    parts.addTokens (path, "\\/", {});

    juce::String relative;
    for (auto& part : parts)
    {
        if (part.isEmpty())
            continue;
        juce::String clean;
        if (! cleanComponent (part, clean) || clean.isEmpty())
            return {};
        relative << (relative.isEmpty() ? "" : juce::File::getSeparatorString()) << clean;
    }

    if (relative.isEmpty())
        return {};

    auto candidate = userDownloadsFolder.getChildFile (relative);
    if (! candidate.isAChildOf (userDownloadsFolder))
        return {};

    return previewOrFullFile (candidate);
}

juce::String makeWords (const juce::String& name)
{
    return makeReadableName (name);
}
