#pragma once

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>
#include <atomic>
#include <functional>

/** Free functions of the ".fx" preset files: the readable form of names, finding a preset's
    file in the preset folders, reading and writing the file's XML. Any thread unless said
    otherwise; none of them takes a lock. */

/** Receives a notice for the user (a damaged file set aside, a name that cannot be used). */
using PresetNotice = std::function<void (const juce::String&)>;

/** The extension of preset files. */
constexpr const char* presetFileExtension = ".fx";

/** True when a name from a file, a state or the web is usable unchanged as one path element
    (the path sanitiser leaves it as it is). */
bool isUsablePresetFileName (const juce::String& name);

/** The readable form of a preset or node name: a blank at each lower-to-upper step, blanks,
    tabs, line breaks and "_" start a new capitalised word ("deep_night  pad" -> "Deep Night
    Pad", "_abc" -> " Abc"). */
juce::String makeReadableName (const juce::String& name);

/** The file of a preset: below <user presets>/<product>, else <shared presets>/<product>,
    the file named makeReadableName (presetName) + ".fx", compared as a whole name ignoring
    case (never a pattern). Of several, the newest is kept (ties: the first by path) and the
    others are deleted, except files reached through a link that leaves the presets root.
    Links are followed without cycles. An empty File when there is none. */
juce::File locatePresetFile (const juce::String& productName, const juce::String& presetName);

/** The value tree of an XML file (a binary value-tree stream is also accepted), or an
    invalid tree. A file that holds neither, or whose root has no attribute, is set aside
    (setAsideDamagedFile) and the notice, when given, names it. */
juce::ValueTree readXmlTreeFile (const juce::File& file, const PresetNotice& notice = {});

/** Takes an unreadable file out of the way: a zero-byte file is deleted, any other is renamed
    "<file name>.damaged" (replacing an older one). Returns the renamed file, else an empty
    File. */
juce::File setAsideDamagedFile (const juce::File& file);

/** The notice shown when a damaged file was set aside. */
juce::String damagedFileNotice (const juce::File& setAside);

/** Bytes as preset "state" text: two lower-case hex digits per byte, one blank between. */
juce::String toPresetStateText (const juce::MemoryBlock& bytes);

/** The "Preset" tree a preset file holds: the meta tree's properties in order without "owned"
    and "state" (names ignoring case), "preset_name" from "name", the state text when there
    is any, and a copy of the meta tree's "asset" child (empty when it has none). */
juce::ValueTree makePresetFileTree (const juce::ValueTree& meta, const juce::MemoryBlock& state);

/** Writes a preset tree as a ".fx" file (JUCE's XML text with its declaration, CR LF line
    ends, lines wrapped at 60) into a sibling not ending ".fx", renamed over the target once
    complete; false when the write failed (the old file is then untouched). */
bool writePresetFile (const juce::File& target, const juce::ValueTree& preset);

/** Test hook: while set, writePresetFile fails before touching any file. */
extern std::atomic<bool> failPresetWrites;

/** The sibling a newer version of an existing preset file is downloaded into; it replaces
    the file only once complete. */
juce::File replacementFileFor (const juce::File& presetFile);
/** The preset file a finished replacement download belongs to; an empty File for any other. */
juce::File presetFileReplacedBy (const juce::File& download);
