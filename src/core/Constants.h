#pragma once

#include <juce_core/juce_core.h>
#include <juce_audio_basics/juce_audio_basics.h>

/** Data folders, file-extension lists, the mel-scale range and the skew helpers.
    The folder paths are computed once at load time and only read afterwards; nothing
    here touches the disk. */

// ---- Data folders ----------------------------------------------------------------
// Plain globals so every source file reads the same objects. They are reassigned only
// by DataFolders::redirectRoots, which must run while no processor exists.
extern juce::File sharedDataRoot;
extern juce::File sharedPresetsFolder;
extern juce::File userDataRoot;
extern juce::File userDownloadsFolder;
extern juce::File userMediaFolder;
extern juce::File userSettingsFolder;
extern juce::File userUpdatesFolder;
extern juce::File userLibraryFolder;
extern juce::File userPresetsFolder;

namespace DataFolders
{
    /** Rebuilds every folder constant below the given roots. A root that is not an
        absolute path leaves that root and its children empty (invalid). */
    void redirectRoots (const juce::File& sharedRoot, const juce::File& userRoot);

    /** The system folders the roots normally live in: "Application Support/Oberune Software"
        below the common and the per-user application-data folders. Empty when the system
        cannot tell the base folder. */
    juce::File defaultSharedRoot();
    juce::File defaultUserRoot();

    /** True when both roots resolved to real folders; writers must not write otherwise. */
    bool areAvailable();

    /** Child of a data folder; stays empty when the folder itself is empty, so nothing
        ever resolves below the file-system root. */
    juce::File child (const juce::File& folder, const juce::String& name);
}

// ---- File extensions ---------------------------------------------------------------
extern const juce::StringArray audioFileExtensions;
extern const juce::StringArray imageFileExtensions;

// ---- Mel scale ---------------------------------------------------------------------
extern const double melLow;
extern const double melHigh;
extern const double melCentre;
extern const float melSkew;

float convertSpectrumNormalized_Mel (float rangeStart, float rangeEnd, float hz);
float convertSpectrumFullRange_Mel (float rangeStart, float rangeEnd, float x);
float buttonSnap (float rangeStart, float rangeEnd, float v);
float applyMelSkew (float x);
float removeMelSkew (float x);

/** Skew exponent that maps centre to 0.5 of [start, end]. */
float skewForCentre (float centre, float start, float end);

double melToHz (double m);
double hzToMel (double f);

extern const juce::NormalisableRange<float> melSpectrumRange;
extern const juce::NormalisableRange<float> buttonRange;

/** Reduces a text to the characters A-Z, a-z, 0-9 and "_" (parameter identifiers,
    value-tree types). */
juce::String toIdentifierCharacters (const juce::String& text);

/** Makes a name from a file, host state or the web safe to use as one path element:
    no separators, no "..", no control or reserved characters. Empty when nothing usable
    remains. */
juce::String sanitiseFileName (const juce::String& name);

/** folder/name with the name sanitised; empty when the result would leave the folder. */
juce::File safeChildFile (const juce::File& folder, const juce::String& name);
