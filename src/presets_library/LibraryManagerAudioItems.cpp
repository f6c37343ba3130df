// LibraryManager's audio items: samples and tracks made from audio files, the audio scans
// that find them and the pads' menus that list them.

#include "presets_library/LibraryManager.h"
#include "presets_library/AudioScanner.h"
#include "presets_library/ScanForAudioWindow.h"
#include "presets_library/ValueTreeSorter.h"
#include "core/Constants.h"
#include "core/ThreadUtils.h"
#include "ui/widgets/StyleSheet.h"

namespace
{
    /** Tracks are files of at least this many whole seconds. */
    constexpr int trackSeconds = 60;
    /** The look and feel's icon that marks an artist's sub-menu. */
    constexpr int artistIconIndex = 11;

    // Tests isAbsolutePath before building the File, because juce::File asserts on relative paths.
    bool isExistingFile (const juce::String& path)
    {
        return path.isNotEmpty() && juce::File::isAbsolutePath (path) && juce::File (path).existsAsFile();
    }

    // Compares neighbours first and sorts only when a pair is out of order, so a sorted tree isn't
    // reordered at all. The sort is stable: entries with equal artist and title keep their order.
    void sortByArtistAndTitle (juce::ValueTree& tree)
    {
        ValueTreeSorter sorter;
        sorter.setSortProperties ("artist", "title");
        for (int i = 1; i < tree.getNumChildren(); ++i)
        {
            if (sorter.compareElements (tree.getChild (i - 1), tree.getChild (i)) > 0)
            {
                tree.sort (sorter, nullptr, true);
                return;
            }
        }
    }
}

LibraryManager::AudioInfo LibraryManager::decodeAudioInfo (juce::AudioFormatManager& formats, const juce::File& file)
{
    AudioInfo info;
    if (std::unique_ptr<juce::AudioFormatReader> reader { formats.createReaderFor (file) })
    {
        // The rate is checked before it divides the sample count. For example, 441000 samples at
        // 44100 Hz give 10.0 seconds.
        info.decoded = reader->sampleRate > 0.0;
        if (info.decoded)
            info.seconds = (double) reader->lengthInSamples / reader->sampleRate;
    }
    return info;
}

// Fills gaps only: a property that exists, even an empty one, is kept. When the file couldn't be
// decoded nothing is written, not even the names.
void LibraryManager::setMissingAudioInfo (juce::ValueTree& entry, const juce::File& file, const AudioInfo& info)
{
    if (! info.decoded)
        return;
    const auto name = file.getFileNameWithoutExtension();
    const std::pair<const char*, juce::var> fields[] = { { "filename", name },
                                                        { "name", name },
                                                        { "title", name },
                                                        { "source", file.getFullPathName() },
                                                        { "length", info.seconds },
                                                        { "duration", info.seconds },
                                                        { "artist", file.getParentDirectory().getFileName() } };
    for (const auto& [key, value] : fields)
        if (! entry.hasProperty (key))
            entry.setProperty (key, value, nullptr);
}

// Uses the path map that belongs to the given tree. A differing child count shows the tree was
// changed elsewhere and forces a rebuild. insertSample and insertTrack call this with libraryLock
// held, since both the map and the tree are shared.
juce::ValueTree LibraryManager::findAudioEntry (juce::ValueTree tree, const juce::String& path)
{
    auto& index = tree == samples ? samplePaths : trackPaths;
    const auto rebuild = [&]
    {
        index.entries.clear();
        // emplace keeps the first child when two share a path, so a lookup gives the earlier one.
        for (auto child : tree)
            index.entries.emplace (child.getProperty ("path").toString(), child);
        index.count = tree.getNumChildren();
    };
    if (index.count != tree.getNumChildren())
        rebuild();
    auto found = index.entries.find (path);
    // A node may have been removed or given another path while the count stayed the same, for
    // instance one removed and one added, so the hit is compared with the live tree.
    if (found != index.entries.end()
        && (found->second.getParent() != tree || found->second.getProperty ("path").toString() != path))
    {
        rebuild(); // changed by someone else since
        found = index.entries.find (path);
    }
    return found != index.entries.end() ? found->second : juce::ValueTree();
}

// Updates the entry with this path or adds one, so a file found twice gives one sample. Title,
// file name, source and artist are overwritten on each call; name and the two lengths are filled
// only when missing. With an undecoded info a new sample is stored without a length.
juce::ValueTree LibraryManager::insertSample (const juce::File& file, const AudioInfo& info)
{
    const auto path = file.getFullPathName();
    const auto legalName = juce::File::createLegalFileName (file.getFileNameWithoutExtension());
    const juce::ScopedLock sl (libraryLock);
    auto entry = findAudioEntry (samples, path);
    const bool isNew = ! entry.isValid();
    if (isNew)
        entry = juce::ValueTree ("Sample");
    entry.setProperty ("title", legalName, nullptr)
        .setProperty ("filename", legalName, nullptr)
        .setProperty ("path", path, nullptr)
        .setProperty ("source", path, nullptr)
        .setProperty ("originalFile", path, nullptr)
        .setProperty ("artist", file.getParentDirectory().getFileName(), nullptr);
    setMissingAudioInfo (entry, file, info);
    if (isNew)
    {
        auto copy = entry.createCopy();
        samples.appendChild (copy, nullptr);
        // Keeps the map and its count in step with the append; otherwise the next findAudioEntry
        // would rebuild the whole map after each new file.
        samplePaths.entries.emplace (path, copy);
        samplePaths.count = samples.getNumChildren();
    }
    sendChangeMessage();
    return entry;
}

// Differs from insertSample in what it overwrites: an existing track keeps its title, name and
// source, and only the paths and the artist are written anew.
juce::ValueTree LibraryManager::insertTrack (const juce::File& file, const AudioInfo& info)
{
    const auto path = file.getFullPathName();
    const juce::ScopedLock sl (libraryLock);
    auto entry = findAudioEntry (tracks, path);
    const bool isNew = ! entry.isValid();
    if (isNew)
        entry = juce::ValueTree ("Track");
    entry.setProperty ("path", path, nullptr).setProperty ("originalFile", path, nullptr);
    setMissingAudioInfo (entry, file, info);
    entry.setProperty ("artist", file.getParentDirectory().getFileName(), nullptr);
    if (isNew)
    {
        auto copy = entry.createCopy();
        tracks.appendChild (copy, nullptr);
        trackPaths.entries.emplace (path, copy);
        trackPaths.count = tracks.getNumChildren();
    }
    return entry;
}

juce::ValueTree LibraryManager::addAudioFile (const juce::String& path)
{
    if (! isExistingFile (path))
        return {};
    const juce::File file (path);
    if (file.getFileNameWithoutExtension().endsWith ("_p"))
        return {}; // a preview of a web item
    const auto info = decodeAudioInfo (formatManager, file);
    if (! info.decoded)
        return {};
    // The cast drops the fraction: 59.9 seconds count as 59 and make a sample, 60.0 make a track.
    return (int) info.seconds >= trackSeconds ? insertTrack (file, info) : insertSample (file, info);
}

// Takes a file of any length, and also one that can't be decoded, which addTrack turns down.
juce::ValueTree LibraryManager::addSample (const juce::String& path)
{
    if (! isExistingFile (path))
        return {};
    const juce::File file (path);
    return insertSample (file, decodeAudioInfo (formatManager, file));
}

juce::ValueTree LibraryManager::addTrack (const juce::String& path)
{
    if (! isExistingFile (path))
        return {};
    const juce::File file (path);
    const auto info = decodeAudioInfo (formatManager, file);
    return info.decoded ? insertTrack (file, info) : juce::ValueTree();
}

// Decoding reads the disk, so it runs between two short holds of the lock: one to copy the path,
// one to write the result. Properties set by others in the meantime are kept.
void LibraryManager::readAudioInfo (juce::ValueTree entry)
{
    juce::String path;
    {
        const juce::ScopedLock sl (libraryLock);
        path = entry.getProperty ("path").toString();
    }
    if (! juce::File::isAbsolutePath (path) || ! juce::File (path).exists())
        return;
    const juce::File file (path);
    const auto info = decodeAudioInfo (formatManager, file);
    const juce::ScopedLock sl (libraryLock);
    setMissingAudioInfo (entry, file, info);
}

// ---- scans ----------------------------------------------------------------------------

juce::ValueTree LibraryManager::recordScanFolder (const juce::String& path)
{
    // Called with libraryLock held, as it may change the library tree. An empty path adds nothing
    // and just gives the recorded folders.
    auto directories = childOfType (library, "directories");
    if (path.isNotEmpty() && ! directories.getChildWithProperty ("path", path).isValid())
        directories.appendChild (juce::ValueTree ("dir").setProperty ("path", path, nullptr), nullptr);
    return directories;
}

// Scans the recorded folders together with the given one. Folders that don't exist right now, such
// as those on an unplugged drive, are left out of the scan but stay recorded.
void LibraryManager::scanLibraryFolders (const juce::String& folder)
{
    juce::StringArray list;
    {
        const juce::ScopedLock sl (libraryLock);
        for (auto dir : recordScanFolder (folder))
        {
            const auto path = dir.getProperty ("path").toString();
            if (juce::File::isAbsolutePath (path) && juce::File (path).exists())
                list.addIfNotAlreadyThere (path);
        }
    }
    if (userDownloadsFolder.getFullPathName().isNotEmpty() && userDownloadsFolder.isDirectory())
        list.addIfNotAlreadyThere (userDownloadsFolder.getFullPathName());
    startAudioScan (list);
}

// Starts over with a new set of folders: the known samples and tracks are dropped for the scan to
// find again. Unlike scanLibraryFolders it scans these folders alone and doesn't check that they
// exist.
void LibraryManager::scanFolders (const juce::FileSearchPath& folders)
{
    // The running walk is stopped before the trees it fills are emptied.
    if (audioScanner != nullptr)
        stopThreadCooperatively (*audioScanner, 1000);

    juce::StringArray list;
    {
        const juce::ScopedLock sl (libraryLock);
        libraryFolders = folders;
        samples.removeAllChildren (nullptr);
        tracks.removeAllChildren (nullptr);
        samplePaths = {};
        trackPaths = {};
        for (int i = 0; i < folders.getNumPaths(); ++i)
        {
            const auto path = folders[i].getFullPathName();
            list.addIfNotAlreadyThere (path);
            recordScanFolder (path);
        }
    }
    startAudioScan (list);
}

void LibraryManager::startAudioScan (const juce::StringArray& folders)
{
    jassert (juce::MessageManager::existsAndIsCurrentThread());
    // The old scanner is destroyed before the new one is built; a plain assignment would construct
    // the second while the first still exists.
    audioScanner.reset();
    audioScanner = std::make_unique<AudioScanner> (*this, folders);
    audioScanner->startThread (juce::Thread::Priority::normal);
}

bool LibraryManager::isScanRunning() const
{
    return audioScanner != nullptr && audioScanner->isThreadRunning();
}

juce::StringArray LibraryManager::getScanFolders() const
{
    return audioScanner != nullptr ? audioScanner->getFolders() : juce::StringArray();
}

ScanForAudioWindow* LibraryManager::openScanWindow()
{
    return new ScanForAudioWindow();
}

// ---- sorting and menus ----------------------------------------------------------------

void LibraryManager::sortSamples()
{
    // Only tries the lock, so the sort is skipped rather than waited for while another thread has
    // the library; the order then stays as it was.
    const juce::ScopedTryLock stl (libraryLock);
    if (stl.isLocked())
        sortByArtistAndTitle (samples);
}

namespace
{
    struct MenuLine
    {
        juce::String artist, title;
    };

    // Makes one sub-menu for each run of equal artists, so the lines should come sorted. An item's
    // id is firstId plus its line number: with firstId 100 and the lines A/x, A/y, B/z, sub-menu A
    // gets 100 and 101 and B gets 102.
    juce::PopupMenu buildArtistMenu (const std::vector<MenuLine>& lines, int firstId, juce::Colour base)
    {
        auto* sheet = dynamic_cast<StyleSheet*> (&juce::LookAndFeel::getDefaultLookAndFeel());
        juce::PopupMenu result, subMenu;
        juce::String artist;
        int itemsInSubMenu = 0;
        const auto closeSubMenu = [&]
        {
            result.addSubMenu (artist, subMenu, true,
                               sheet != nullptr ? sheet->getIcon (artistIconIndex).createCopy() : nullptr, false);
            subMenu = {};
            itemsInSubMenu = 0;
        };

        float hue = 0.0f, saturation = 0.0f, brightness = 0.0f;
        base.getHSB (hue, saturation, brightness);
        for (size_t i = 0; i < lines.size(); ++i)
        {
            const auto& line = lines[i];
            // The count is zero at the first line, so leaving the empty starting artist adds no
            // empty sub-menu. Closing comes before artist changes, because the lambda reads it by
            // reference.
            if (line.artist != artist && itemsInSubMenu > 0)
                closeSubMenu();
            artist = line.artist;
            const auto colour = juce::Colour::fromHSV (hue + (float) i / 1000.0f, saturation, brightness, base.getFloatAlpha());
            subMenu.addColouredItem (firstId + (int) i, line.title, colour, true, false);
            ++itemsInSubMenu;
        }
        // No change of artist follows the last run, so it is closed here.
        if (! lines.empty())
            closeSubMenu();
        return result;
    }

    // Gives one line for each child, in order and with none skipped, so a menu id less its first
    // id is the child's position. A missing title falls back to name, then to the end of the path:
    // "/music/a.wav" gives "a.wav".
    std::vector<MenuLine> menuLines (const juce::ValueTree& tree)
    {
        std::vector<MenuLine> lines;
        lines.reserve ((size_t) tree.getNumChildren());
        for (auto child : tree)
        {
            auto title = child.getProperty ("title").toString();
            if (title.isEmpty())
                title = child.getProperty ("name").toString();
            if (title.isEmpty())
                title = child.getProperty ("path").toString().fromLastOccurrenceOf ("/", false, false);
            lines.push_back ({ child.getProperty ("artist").toString(), title });
        }
        return lines;
    }
}

juce::PopupMenu LibraryManager::createSamplesMenu()
{
    sortSamples();
    std::vector<MenuLine> lines;
    {
        const juce::ScopedLock sl (libraryLock);
        lines = menuLines (samples);
    }
    return buildArtistMenu (lines, firstSampleMenuId, juce::Colours::lightblue);
}

juce::PopupMenu LibraryManager::createTracksMenu()
{
    std::vector<MenuLine> lines;
    {
        const juce::ScopedLock sl (libraryLock);
        // Sorts and copies under one hold of the lock, so the ids match the order the tracks have
        // at that moment.
        sortByArtistAndTitle (tracks);
        lines = menuLines (tracks);
    }
    return buildArtistMenu (lines, firstTrackMenuId, juce::Colours::lightseagreen);
}
