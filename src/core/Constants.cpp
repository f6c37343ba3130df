#include "Constants.h"

namespace
{
    const juce::String makerFolderParent = "Application Support";
    const juce::String makerFolder = "Oberune Software";

    juce::File rootBelow (juce::File::SpecialLocationType type)
    {
        auto base = juce::File::getSpecialLocation (type);
        if (base.getFullPathName().isEmpty())
            return {};
        return base.getChildFile (makerFolderParent).getChildFile (makerFolder);
    }
}

juce::File sharedDataRoot;
juce::File sharedPresetsFolder;
juce::File userDataRoot;
juce::File userDownloadsFolder;
juce::File userMediaFolder;
juce::File userSettingsFolder;
juce::File userUpdatesFolder;
juce::File userLibraryFolder;
juce::File userPresetsFolder;

namespace DataFolders
{
    juce::File defaultSharedRoot() { return rootBelow (juce::File::commonApplicationDataDirectory); }
    juce::File defaultUserRoot()   { return rootBelow (juce::File::userApplicationDataDirectory); }

    juce::File child (const juce::File& folder, const juce::String& name)
    {
        if (folder.getFullPathName().isEmpty())
            return {};
        return folder.getChildFile (name);
    }

    void redirectRoots (const juce::File& sharedRoot, const juce::File& userRoot)
    {
        sharedDataRoot = sharedRoot;
        userDataRoot = userRoot;
        sharedPresetsFolder = child (sharedDataRoot, "Presets");
        userDownloadsFolder = child (userDataRoot, "Downloads");
        userMediaFolder = child (child (userDownloadsFolder, "API"), "Media");
        userSettingsFolder = child (userDataRoot, "Settings");
        userUpdatesFolder = child (userDataRoot, "Updates");
        userLibraryFolder = child (userDataRoot, "Library");
        userPresetsFolder = child (userDataRoot, "Presets");
    }

    bool areAvailable()
    {
        return sharedDataRoot.getFullPathName().isNotEmpty() && userDataRoot.getFullPathName().isNotEmpty();
    }

    // Computed once when the program or library loads, before any processor exists.
    static const bool initialised = [] { redirectRoots (defaultSharedRoot(), defaultUserRoot()); return true; }();
}

const juce::StringArray audioFileExtensions { ".wav", ".aif", ".aiff", ".flac", ".mp3" };
const juce::StringArray imageFileExtensions { ".jpg", ".jpeg", ".png" };

const double melLow = 2595.0 * std::log10 (1.0 + 20.0 / 700.0);
const double melHigh = 2595.0 * std::log10 (1.0 + 20000.0 / 700.0);
const double melCentre = 2595.0 * std::log10 (1.0 + 800.0 / 700.0);
const float melSkew = std::log (0.5f) / std::log ((float) ((melCentre - melLow) / (melHigh - melLow)));

float applyMelSkew (float x)
{
    x = juce::jlimit (0.0f, 1.0f, x);
    return melSkew == 1.0f ? x : std::pow (x, melSkew);
}

float removeMelSkew (float x)
{
    x = juce::jlimit (0.0f, 1.0f, x);
    return melSkew == 1.0f ? x : std::pow (x, 1.0f / melSkew);
}

float convertSpectrumNormalized_Mel (float, float, float hz)
{
    auto d = (hzToMel ((double) hz) - melLow) / (melHigh - melLow);
    return applyMelSkew ((float) juce::jlimit (0.0, 1.0, d));
}

float convertSpectrumFullRange_Mel (float, float, float x)
{
    auto m = (melHigh - melLow) * (double) removeMelSkew (x) + melLow;
    return (float) melToHz (m);
}

float buttonSnap (float, float, float v) { return v >= 0.5f ? 1.0f : 0.0f; }

float skewForCentre (float centre, float start, float end)
{
    return std::log (0.5f) / std::log ((centre - start) / (end - start));
}

double melToHz (double m) { return (std::pow (10.0, m / 2595.0) - 1.0) * 700.0; }
double hzToMel (double f) { return 2595.0 * std::log10 (f / 700.0 + 1.0); }

static juce::NormalisableRange<float> makeMelRange()
{
    juce::NormalisableRange<float> r (20.0f, 20000.0f,
                                      [] (float s, float e, float x) { return convertSpectrumFullRange_Mel (s, e, x); },
                                      [] (float s, float e, float hz) { return convertSpectrumNormalized_Mel (s, e, hz); });
    return r;
}

static juce::NormalisableRange<float> makeButtonRange()
{
    // Linear like a plain range; only the snapping differs.
    return juce::NormalisableRange<float> (0.0f, 1.0f,
                                           [] (float s, float e, float x) { return s + x * (e - s); },
                                           [] (float s, float e, float v) { return e > s ? (v - s) / (e - s) : 0.0f; },
                                           [] (float s, float e, float v) { return buttonSnap (s, e, v); });
}

const juce::NormalisableRange<float> melSpectrumRange = makeMelRange();
const juce::NormalisableRange<float> buttonRange = makeButtonRange();

juce::String toIdentifierCharacters (const juce::String& text)
{
    return text.retainCharacters ("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_");
}

juce::String sanitiseFileName (const juce::String& name)
{
    auto s = name.removeCharacters ("/\\:*?\"<>|");
    juce::String out;
    for (auto c : s)
        if (c >= 32 && c != 127)
            out << juce::String::charToString (c);
    out = out.trim();
    while (out.startsWith ("."))
        out = out.substring (1);
    if (out.isEmpty() || out == "." || out == "..")
        return {};
    return out;
}

juce::File safeChildFile (const juce::File& folder, const juce::String& name)
{
    auto clean = sanitiseFileName (name);
    if (clean.isEmpty() || folder.getFullPathName().isEmpty())
        return {};
    auto f = folder.getChildFile (clean);
    return f.isAChildOf (folder) ? f : juce::File();
}
