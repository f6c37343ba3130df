// The pad's loading: files, the load menu and dialog, library items, web answers and
// downloads, ownership and the upload of the pad's own audio.

#include "engine/SamplePlayer.h"
#include "engine/SamplePlayerEffectsHost.h"
#include "engine/ClipFileReader.h"
#include "core/Constants.h"
#include "online/PresetBrowserLayout.h"
#include "online/PurchaseConfirmation.h"
#include "online/ScannerPresetUploader.h"
#include "presets_library/LibraryManager.h"
#include "ui/widgets/DisplayWindow.h"
#include "ui/widgets/OB_ComboBox.h"
#include "ui/widgets/Screen.h"
#include "ui/widgets/SettingsWindow.h"
#include "ui/widgets/StyleSheet.h"
#include "web/WebCache.h"
#include <taglib/fileref.h>
#include <taglib/tag.h>
#include <cmath>

namespace
{
    // The ids at this level of the load menu must stay below LibraryManager::firstSampleMenuId,
    // because handleLoadMenuResult takes any id from there up for a library index.
    constexpr int retryMissingClipMenuId = 224;
    /** The text between the last separator and the last ".", as a stored path names it. */
    juce::String baseNameOf (const juce::String& path)
    {
        // JUCE returns the whole string when a separator is missing, so the two calls handle
        // Windows paths, POSIX paths and bare names alike. Only the last extension goes:
        // "C:\kits\kick.v2.wav" becomes "kick.v2".
        auto name = path.fromLastOccurrenceOf ("\\", false, false).fromLastOccurrenceOf ("/", false, false);
        return name.containsChar ('.') ? name.upToLastOccurrenceOf (".", false, false) : name;
    }

    bool isPreviewName (const juce::String& path)
    {
        // The extension is removed first, so "beat_p.wav" counts as a preview and "beat_p2.wav"
        // does not. The suffix test is case-sensitive.
        return baseNameOf (path).endsWith ("_p");
    }

    struct Tags
    {
        juce::String title, artist, album;
        bool any() const { return title.isNotEmpty() || artist.isNotEmpty() || album.isNotEmpty(); }
    };

    /** Title, artist and album from ID3v2, RIFF INFO, Vorbis or FLAC comments. */
    Tags readTags (const juce::File& file)
    {
        Tags t;
        // The false tells TagLib to skip the audio properties; only the text tags are wanted here.
        TagLib::FileRef ref (file.getFullPathName().toRawUTF8(), false);
        // A file TagLib cannot open, or one without a tag, gives three empty strings, so any() is
        // false and the caller falls back to the reader's keys or the file name.
        if (ref.isNull() || ref.tag() == nullptr)
            return t;
        // The pointer from toCString belongs to the TagLib string, so it is copied into a
        // juce::String at once. Trimming makes a tag of nothing but spaces count as empty.
        auto text = [] (const TagLib::String& s) { return juce::String::fromUTF8 (s.toCString (true)).trim(); };
        t.title = text (ref.tag()->title());
        t.artist = text (ref.tag()->artist());
        t.album = text (ref.tag()->album());
        return t;
    }

    StyleSheet* defaultStyleSheet()
    {
        // Null when the default look and feel is of another class; createLoadMenu then builds its
        // entries without icons.
        return dynamic_cast<StyleSheet*> (&juce::LookAndFeel::getDefaultLookAndFeel());
    }

    /** True for the keys of the first loop and of the cue points a pad can hold. */
    bool isPadMarkerKey (const juce::String& key)
    {
        if (key.startsWith ("Loop0") || key == "NumSampleLoops" || key == "NumCuePoints" || key == "NumCueLabels")
            return true;
        // "CueLabel" has to come before "Cue". The first matching prefix decides, and "CueLabel3"
        // tested against "Cue" would leave "Label3", which has no leading digits and would be
        // rejected.
        for (auto* prefix : { "CueLabel", "Cue" })
            if (key.startsWith (prefix))
            {
                const auto rest = key.substring ((int) strlen (prefix));
                // Text may follow the number: "Cue3Offset" leaves "3Offset", which yields 3. A key
                // without a number after the prefix, or with one of numCues or more, is treated as
                // an ordinary key.
                const auto digits = rest.initialSectionContainingOnly ("0123456789");
                return digits.isNotEmpty() && digits.getIntValue() < SamplePlayer::numCues;
            }
        return false;
    }

    /** Copies a reader's metadata onto the meta in one pass: the loop and cue keys a pad
        uses and at most maxOtherMetadataKeys others, so a file with thousands of markers
        neither stalls the message thread nor bloats the state. */
    void copyMetadataPairs (const juce::StringPairArray& pairs, juce::ValueTree& meta)
    {
        constexpr int maxOtherMetadataKeys = 256;
        // Both arrays come from the same StringPairArray and run in parallel, so one index
        // addresses a key and its value.
        const auto& keys = pairs.getAllKeys();
        const auto& values = pairs.getAllValues();
        int others = 0;
        for (int i = 0; i < keys.size(); ++i)
        {
            const auto& key = keys.getReference (i);
            // The counter moves only for keys that are not pad markers, since && stops at the
            // first false operand. After 256 other keys the rest are skipped, while a Loop0 or cue
            // key that follows them is still copied. Empty keys are dropped because a
            // juce::Identifier must not be empty.
            if (key.isEmpty() || (! isPadMarkerKey (key) && others++ >= maxOtherMetadataKeys))
                continue;
            meta.setProperty (key, values.getReference (i), nullptr);
        }
    }

    bool isClipInfoAnswer (const API_Response& answer)
    {
        const auto endpoint = API_Adaptor::endpoint ("clip/get_audio_info/");
        // An empty endpoint is ruled out first, or an answer with an empty address could match it.
        return ! endpoint.isEmpty() && API_Adaptor::addressOf (answer.url) == API_Adaptor::addressOf (endpoint);
    }
}

// Returns a reference to one static function shared by all pads, so assigning to it replaces the
// behaviour for every pad at once. It may also be set to an empty function; handleLoadMenuResult
// checks for that before calling.
std::function<void (SamplePlayer&, int)>& SamplePlayer::loadMenuWindowOpener()
{
    // The library's own window answers 219, the pad's browser 220; the views that own the
    // others replace this.
    static std::function<void (SamplePlayer&, int)> opener = [] (SamplePlayer& pad, int id)
    {
        if (id == scanForAudioMenuId)
            pad.getSharedData().getLibraryManager().openScanWindow();
        else if (id == browseOnlineMenuId)
            new Screen (new SettingsWindow (pad.getName() + " Presets", new PresetBrowserLayout (&pad), 1.25f, &pad),
                        [] (juce::Component*) {});
        else if (id == batchUploadMenuId)
            pad.startBatchUpload();
    };
    return opener;
}

void SamplePlayer::startBatchUpload()
{
    // While an uploader is held, further calls do nothing; releaseBatchUploader has to drop it
    // before another batch can start.
    if (batchUploader == nullptr)
        batchUploader = std::make_unique<ScannerPresetUploader> (*this);
}

void SamplePlayer::releaseBatchUploader (juce::Thread* uploader)
{
    // The pointer must match the uploader held now, so a late call for an earlier one cannot
    // destroy its successor. The reset deletes the object, and the caller must not use the pointer
    // afterwards.
    if (uploader != nullptr && batchUploader.get() == uploader)
        batchUploader.reset();
}

// ---- loading ------------------------------------------------------------------------

void SamplePlayer::loadFile (const juce::String& requestedPath)
{
    // A cancelled file dialog ends here too, since its empty result has an empty path.
    if (requestedPath.isEmpty())
        return;
    // Sent before the comparison below, so listeners refresh even when the requested file is
    // already loaded.
    sendChangeMessage();
    if (requestedPath == clip->getPath())
        return;

    auto path = requestedPath;
    // The name of what the pad holds, or is meant to hold, comes from its metadata, else from the
    // asset's local file.
    auto previous = metaTree.getProperty ("filename").toString();
    if (previous.isEmpty())
        previous = baseNameOf (getAssetFile().getFullPathName());
    // A take in progress would end later and overwrite the file's audio: the load ends it,
    // also on a pad that held nothing before the take.
    const bool takeRunning = recording.load() || takeStartPending.load() || takePending.load();
    // A file of the same base name, "kick.flac" after "kick.wav" for example, replaces the audio
    // without clearing the pad first. A running take forces the clear whatever the names are.
    if ((previous.isNotEmpty() && previous != baseNameOf (path)) || takeRunning)
        clearClip();

    // A preview beside its full version: the full version is what the user owns.
    if (isPreviewName (path))
    {
        const juce::File preview (path);
        // Drops the "_p": "beat_p.wav" gives "beat", and the loop looks for "beat.wav", "beat.aif"
        // and so on in the same folder.
        const auto base = preview.getFileNameWithoutExtension().dropLastCharacters (2);
        for (auto* ext : { ".wav", ".aif", ".aiff", ".flac" })
        {
            const auto full = preview.getSiblingFile (base + ext);
            if (full.existsAsFile())
            {
                setOwned (true);
                path = full.getFullPathName();
            }
        }
    }

    resetForNewClip();
    // Raised before the load starts, so the change message that reports the end of the load finds
    // it set and handleLoadingChange can clear it.
    measureFitPending = true;
    // The counter is read before the call, because only a comparison with it afterwards tells a
    // load that started and already ended from one that never started.
    const auto loadsBefore = clip->getLoadsStarted();
    clip->loadFile (path);
    // No load started (the same path, a refused one) and none running: no change message
    // will clear it. A load that started and already ended still has its message coming.
    if (clip->getLoadsStarted() == loadsBefore && ! clip->isLoading() && ! clip->isWorking())
        measureFitPending = false;
}

void SamplePlayer::resetForNewClip()
{
    if (auto* enabled = getEnabledParam())
        enabled->setValueNotifyingHost (1.0f);
    auto& pan = outNode.getPan();
    // The parameter takes a normalised value, so the centre position 0 is converted through the
    // pan's own range first.
    pan.setValueNotifyingHost (pan.getNormalisableRange().convertTo0to1 (0.0f));
    // The first four cue points are spread over the clip in quarters; the other four get -1, which
    // lies outside the 0 to 1 of a position.
    const float cues[numCues] = { 0.0f, 0.25f, 0.5f, 0.75f, -1.0f, -1.0f, -1.0f, -1.0f };
    for (int i = 0; i < numCues; ++i)
        cuePoints[(size_t) i] = cues[i];
    params.getUnchecked (sliceTriggerParam)->setRealValue (0.0f);
    reset();
}

bool SamplePlayer::handleLoadingChange (juce::ChangeBroadcaster* source)
{
    // The return value tells the caller whether the source was one of the two handled here, the
    // clip or the library manager; false leaves the message to the caller.
    if (source == clip.get())
    {
        clip->collectGarbage();
        if (hasAudio())
        {
            // Level rebuilds broadcast too; only a newly published take counts as loaded.
            auto data = clip->getData();
            // The serial is stored before onClipLoaded runs, so a later broadcast about the same
            // data does not repeat the metadata reading, the measure fit and the web request.
            const bool newTake = data->serial != lastLoadedClipSerial;
            lastLoadedClipSerial = data->serial;
            if (clip->getAudioFile().existsAsFile())
            {
                if (newTake)
                    onClipLoaded();
            }
            else if (hasClip())
            {
                // Audio without a file (a take handed over in memory) still gets its mode.
                applyPlayMode();
                // The exchange uses the request up, so one request starts playback once, however
                // many broadcasts follow.
                if (playWhenLoaded.exchange (false))
                    startPlayback (-1, 1.0f);
            }
        }
        // A broadcast in the middle of a load leaves the flag set; it falls only when the clip is
        // neither loading nor working.
        if (! clip->isLoading() && ! clip->isWorking())
            measureFitPending = false;
        if (const auto notice = clip->takeLoadNotice(); notice.isNotEmpty())
        {
            // A callback, when one is set, takes the place of the display message. The notice is
            // taken once above, so it goes to one of the two.
            if (showNotice)
                showNotice (notice);
            else
                showDisplayMessage (notice);
        }
        sendChangeMessage();
        return true;
    }
    if (source == &getSharedData().getLibraryManager())
    {
        // The base handles the change first, so the ownership test below sees the state it leaves.
        // A preview whose asset turns out to be owned is then fetched in full.
        InternalPlugin::changeListenerCallback (source);
        if (isAssetOwned() && isPreviewClip())
            webClient.downloadClip (getAssetId(), {}, false);
        return true;
    }
    return false;
}

void SamplePlayer::onClipLoaded()
{
    const auto file = clip->getAudioFile();
    // Only a settled clip with samples and an existing file goes on. While a take is recorded the
    // pad's settings belong to the take and must not be refitted to a file.
    if (clip->getNumSamples() <= 0 || clip->isLoading() || recording.load() || ! file.existsAsFile())
        return;

    // The metadata comes first: a library match is then applied on top of it, and requestAudioInfo
    // looks for the asset id in the resulting tree.
    readClipMetadata();
    if (playMode.load() == loopMode)
    {
        // Zero stands for the clip's own length.
        fitMeasuresToLength (0.0);
        // Right at once, also while the host is stopped and no block follows its tempo.
        if (isSyncLocked())
            params.getUnchecked (tempoParam)->setRealValue ((float) getTempoRatio());
    }

    auto item = getSharedData().getLibraryManager().findItemWithPath (clip->getPath());
    if (item.isValid())
        applyAssetInfo (item);
    // Asked after the library item has been applied, so an asset id found there leads to a query
    // by id instead of by file name.
    requestAudioInfo (false);

    if (clip->getAudioFile().existsAsFile())
    {
        // A track turns the sync lock off and a loop turns it on; in the other modes the setting
        // stays as it was. The play mode is applied after this, and playback starts last, with
        // both in place.
        auto* syncLock = params.getUnchecked (syncLockParam);
        if (isTrack())
            syncLock->setRealValue (0.0f);
        else if (playMode.load() == loopMode)
            syncLock->setRealValue (1.0f);
        applyPlayMode();
        if (playWhenLoaded.exchange (false))
            startPlayback (-1, 1.0f);
        fetchFullClipIfOwned();
        sendChangeMessage();
    }
}

void SamplePlayer::fitMeasuresToLength (double samples)
{
    // An empty clip has no length to fit, so neither the measure length nor the loop points are
    // touched.
    if (samples == 0.0)
        samples = clip->getNumSamples();
    if (samples == 0.0)
        return;
    // Before the pad has been prepared its own rate is 0, and the shared rate stands in.
    const double rate = getSampleRate() > 0.0 ? getSampleRate() : sharedData->sampleRate.load();
    const double s = samples / rate;
    // A rate of 0 makes the length infinite and fails this test: the measure length keeps its
    // value, but the loop points below still go to the full clip.
    if (s != 0.0 && std::isfinite (s))
    {
        // The clip counts as e bars of four beats at a tempo between 80 and 180.
        double t = 240.0 / s, e = 1.0;
        // One bar of four beats in s seconds has a tempo of 240 / s. For 8 s that is 30, doubled
        // twice to 120, so e becomes 4 bars. For 1 s it is 240, halved once to 120, so e is half a
        // bar. The two loops cannot undo each other: doubling from below 80 stays under 160, and
        // halving from above 180 stays over 90.
        while (t < 80.0)
        {
            t *= 2.0;
            e *= 2.0;
        }
        while (t > 180.0)
        {
            t /= 2.0;
            e /= 2.0;
        }
        // e is a power of two already after the loops; the rounding keeps the result on one.
        const double measures = e == 0.0 ? 0.0 : std::pow (2.0, std::round (std::log2 (std::abs (e))));
        params.getUnchecked (measureLengthParam)->setRealValue ((float) measures);
    }
    loopPoints[0]->setRealValue (0.0f);
    loopPoints[1]->setRealValue (1.0f);
}

float SamplePlayer::estimateTempo (int lengthSamples, int sampleRate) const
{
    // Without a length or a rate there is nothing to divide, and the default of 120 is returned.
    if (lengthSamples == 0 || sampleRate == 0)
        return 120.0f;
    // 176400 samples at 44100 Hz last 4 s, which gives 60 and after one doubling 120. The upper
    // limit here is 200, not the 180 of fitMeasuresToLength: a clip of 1.25 s stays at 192 here
    // but is halved to 96 there.
    double t = 240.0 / ((double) lengthSamples / (double) sampleRate);
    // The step limit ends the loop for values that doubling cannot bring into range; the check at
    // the end then turns them into 120.
    for (int steps = 0; t < 80.0 && steps < 20; ++steps)
        t *= 2.0;
    for (int steps = 0; t > 200.0 && steps < 20; ++steps)
        t /= 2.0;
    return t >= 80.0 && t <= 200.0 ? (float) t : 120.0f;
}

void SamplePlayer::readClipMetadata()
{
    const auto file = clip->getAudioFile();
    if (! file.existsAsFile())
        return;
    // A file no reader can open leaves the metadata as it was.
    auto reader = ClipFileReader::open (file);
    if (reader == nullptr)
        return;

    const auto path = file.getFullPathName();
    // The name is reduced to identifier characters, and this form is stored as "filename" and
    // serves as the title when no tag gives one.
    const auto base = toIdentifierCharacters (baseNameOf (path));
    const auto& pairs = reader->metadataValues;
    const auto tags = readTags (file);

    juce::String title, artist, album;
    if (pairs.size() > 0 || tags.any())
    {
        // The tag reader first, then the audio reader's own keys (ID3 frames, RIFF INFO).
        auto pick = [&pairs] (const juce::String& tagged, const char* id3, const char* riff, const juce::String& fallback) {
            if (tagged.isNotEmpty())
                return tagged;
            // The order is the tag, the ID3 frame, the RIFF INFO key, then the fallback; the
            // nested getValue supplies the RIFF lookup as the default of the ID3 lookup.
            return pairs.getValue (id3, pairs.getValue (riff, fallback));
        };
        title = pick (tags.title, "TIT2", juce::WavAudioFormat::riffInfoTitle, base);
        artist = pick (tags.artist, "TPE1", juce::WavAudioFormat::riffInfoArtist, "unknown");
        album = pick (tags.album, "TALB", juce::WavAudioFormat::riffInfoProductName, "unknown");
    }
    else
    {
        // With no metadata at all the album stays empty.
        title = base;
        artist = "Unknown";
    }

    // Only a completely empty tree is replaced by a preset node; one that already holds properties
    // or children, such as an asset, is kept and updated in place.
    if (metaTree.getNumProperties() == 0 && metaTree.getNumChildren() == 0)
        metaTree = getPresetNode (file.getFileName());

    // Copied before the pad's own properties are written, so a file key with a name such as
    // "title" or "path" cannot override the values set below.
    copyMetadataPairs (pairs, metaTree);

    // The file's own length in seconds, whatever rate the pad plays it at.
    const double seconds = reader->sampleRate > 0.0 ? (double) reader->lengthInSamples / reader->sampleRate : 0.0;
    metaTree.setProperty ("filename", base, nullptr);
    metaTree.setProperty ("path", path, nullptr);
    metaTree.setProperty ("title", title, nullptr);
    metaTree.setProperty ("artist", artist, nullptr);
    metaTree.setProperty ("album", album, nullptr);
    metaTree.setProperty ("duration", (float) seconds, nullptr);
    metaTree.setProperty ("length", (float) seconds, nullptr);

    // Loop points already in the tree win over those of the file, so a saved setting survives
    // reloading the clip.
    if (pairs.containsKey ("Loop0Start") && ! metaTree.hasProperty ("loop_start"))
    {
        metaTree.setProperty ("loop_start", pairs["Loop0Start"], nullptr);
        metaTree.setProperty ("loop_end", pairs["Loop0End"], nullptr);
    }

    const auto tempo = estimateClipTempo();
    metaTree.setProperty ("bpm", tempo, nullptr);
    metaTree.setProperty ("tempo", tempo, nullptr);
}

// ---- menu, dialog and library -------------------------------------------------------

juce::PopupMenu SamplePlayer::createLoadMenu()
{
    auto& library = getSharedData().getLibraryManager();
    auto samples = library.createSamplesMenu();
    auto tracks = library.createTracksMenu();

    auto* sheet = defaultStyleSheet();
    // addSubMenu takes ownership of its icon, so it gets a copy and the style sheet keeps the
    // original.
    auto iconOf = [] (juce::DrawablePath& d) { return d.createCopy(); };
    juce::PopupMenu menu;
    menu.addSubMenu ("Samples", samples, true, sheet != nullptr ? iconOf (sheet->folderIcon) : nullptr);
    menu.addSubMenu ("Tracks", tracks, true, sheet != nullptr ? iconOf (sheet->discDimIcon) : nullptr);
    menu.addSeparator();
    const std::pair<int, const char*> entries[] = { { openFileMenuId, "Open File" },
                                                    { scanForAudioMenuId, "Scan for Audio" },
                                                    { browseOnlineMenuId, "Browse Online" } };
    for (const auto& [id, text] : entries)
    {
        if (sheet != nullptr)
        {
            auto& icon = id == openFileMenuId ? sheet->fileIcon : id == scanForAudioMenuId ? sheet->searchIcon : sheet->cloudIcon;
            menu.addCustomItem (id, std::make_unique<CustomMenuItem> (icon, text, false), nullptr, text);
        }
        else
        {
            menu.addItem (id, text);
        }
    }
    if (getSharedData().isAdminUser())
        menu.addItem (batchUploadMenuId, "Batch Upload Desktop Folder");
    if (const auto missing = getMissingClipName(); missing.isNotEmpty())
    {
        menu.addSeparator();
        menu.addItem (retryMissingClipMenuId, "Load " + missing + " Again");
    }
    return menu;
}

void SamplePlayer::handleLoadMenuResult (int id)
{
    // JUCE reports 0 when a menu is dismissed without a choice.
    if (id <= 0)
        return;
    if (id == openFileMenuId)
    {
        triggerLoadDialog();
        return;
    }
    if (id == retryMissingClipMenuId)
    {
        // The file where the session left it (its drive back, say), else wherever it now is.
        const auto path = clip->getMissingPath();
        // The clip is loaded directly, not through SamplePlayer::loadFile, which would reset pan,
        // cue points and the other settings of the restored session.
        if (path.isNotEmpty() && juce::File (path).existsAsFile())
            clip->loadFile (path);
        else
            findMissingClip();
        return;
    }
    if (id == scanForAudioMenuId || id == browseOnlineMenuId || id == batchUploadMenuId)
    {
        if (auto& open = loadMenuWindowOpener())
            open (*this, id);
        return;
    }
    // Samples from 100000, tracks from 200000, by their index in the sorted library trees.
    if (id >= LibraryManager::firstSampleMenuId)
    {
        const bool isTrack = id >= LibraryManager::firstTrackMenuId;
        // 200005 is track 5 and 100005 is sample 5. The track range lies above the sample range,
        // so testing its lower bound is enough to tell them apart.
        const int index = id - (isTrack ? LibraryManager::firstTrackMenuId : LibraryManager::firstSampleMenuId);
        juce::ValueTree item;
        {
            auto& library = getSharedData().getLibraryManager();
            const juce::ScopedLock sl (library.libraryLock);
            // The lock covers only the lookup. A ValueTree is a counted reference, so the item
            // stays valid after the lock is released, and the load runs without holding up the
            // library. An index past the end gives an invalid tree, and nothing is loaded.
            item = (isTrack ? library.getTracksTree() : library.getSamplesTree()).getChild (index);
        }
        if (item.isValid())
            loadLibraryItem (item);
    }
}

void SamplePlayer::triggerLoadDialog()
{
    juce::String pattern ("*.wav;*.aif;*.aiff;*.mp3;*.flac;*.ogg");
    // The chooser is a member because the dialog is asynchronous and must outlive this call;
    // opening another replaces it.
    loadChooser = std::make_unique<juce::FileChooser> ("Load Audio", juce::File(), pattern.isEmpty() ? "*" : pattern);
    // The pad may be deleted while the dialog is open, so the callback holds a weak reference and
    // does nothing once it is null.
    juce::WeakReference<InternalPlugin> self (this);
    loadChooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles
                                  | juce::FileBrowserComponent::canSelectDirectories,
                              [self] (const juce::FileChooser& chooser) {
                                  if (auto* pad = dynamic_cast<SamplePlayer*> (self.get()))
                                      pad->loadFile (chooser.getResult().getFullPathName());
                              });
}

void SamplePlayer::loadLibraryItem (juce::ValueTree item)
{
    // A file on disk comes before any link. The absolute-path test keeps relative strings out of
    // juce::File, which expects a full path.
    for (auto* key : { "audioFile", "path" })
    {
        const auto p = item.getProperty (key).toString();
        if (p.isNotEmpty() && juce::File::isAbsolutePath (p) && juce::File (p).existsAsFile())
        {
            loadFile (p);
            return;
        }
    }
    // The first link that is not empty decides, and the loop returns after it: the preview is used
    // only for an item without a download link.
    for (auto* key : { "download_link", "preview_link" })
    {
        const auto link = item.getProperty (key).toString();
        if (link.isEmpty())
            continue;
        const juce::URL url (link);
        const auto cached = getLocalFileForURL (url);
        if (cached.existsAsFile())
            loadFile (cached.getFullPathName());
        else
            webClient.downloadToCache (url); // the finished download loads the pad
        return;
    }
}

juce::String SamplePlayer::getMissingClipName() const
{
    const auto missing = clip->getMissingPath();
    return missing.isEmpty() ? juce::String() : juce::File (missing).getFileName();
}

void SamplePlayer::findMissingClip()
{
    const auto name = getMissingClipName();
    // A load already running may be bringing the clip back, so no second search is started beside
    // it.
    if (name.isEmpty() || clip->isLoading())
        return;

    // A clip moved to another folder of the library is found there.
    if (auto item = getSharedData().getLibraryManager().findAudioItemWithFileName (name); item.isValid())
    {
        for (auto* key : { "path", "audioFile" })
        {
            const auto p = item.getProperty (key).toString();
            // The file name is compared again, ignoring case, because the two keys of one item can
            // point to different files.
            if (p.isNotEmpty() && juce::File::isAbsolutePath (p) && juce::File (p).getFileName().equalsIgnoreCase (name)
                && juce::File (p).existsAsFile())
            {
                // The clip alone: cue and loop points stay as the state set them.
                clip->loadFile (p);
                return;
            }
        }
    }

    // Else the store: the asset the preset names, or the one of that file name. Neither
    // waits here; the answer's asset is fetched, and its download loads the pad.
    if (getAssetId() == -1)
    {
        webClient.getAudioInfoByFilename (name, {}, false);
        return;
    }
    // A file fetched earlier is used before anything is downloaded; without a local file and
    // without an address the clip stays missing.
    const auto cached = getAssetFile();
    if (cached.existsAsFile())
        clip->loadFile (cached.getFullPathName());
    else if (! getAssetUrl().isEmpty())
        webClient.downloadToCache (getAssetUrl());
}

// ---- web ----------------------------------------------------------------------------

void SamplePlayer::requestAudioInfo (bool synchronous)
{
    auto asset = metaTree.getChildWithName ("asset");
    // The id is preferred. The synchronous flag applies only to that query; the one by file name
    // is never asked to wait.
    if (asset.hasProperty ("id"))
    {
        webClient.getAudioInfoById ((int) asset.getProperty ("id"), synchronous, isAvailable());
        return;
    }
    const auto file = clip->getAudioFile();
    // A take held only in memory has no file name to ask for.
    if (file != juce::File())
        webClient.getAudioInfoByFilename (file.getFileName(), {}, false);
}

void SamplePlayer::handleApiResponse (const API_Response& answer)
{
    if (isClipInfoAnswer (answer))
        applyAssetInfo (answer.tree);
}

void SamplePlayer::handleApiDownload (const API_Response& answer)
{
    // Only an answer whose address is a local file is handled here; its text is the path that is
    // loaded.
    if (! answer.url.toString (false).startsWith ("file"))
        return;
    const auto path = answer.text;
    const auto name = baseNameOf (path);
    // A ".fx" file is a preset and is loaded by its bare name; every other file goes to loadFile
    // as audio.
    if (path.fromLastOccurrenceOf (".", true, false) != ".fx")
        loadFile (path);
    else if (name.isNotEmpty())
        loadPreset (name, false);
}

void SamplePlayer::setOwned (bool owned)
{
    // The base takes the new state first, so the fetch below judges availability with it.
    InternalPlugin::setOwned (owned);
    fetchFullClipIfOwned();
}

void SamplePlayer::fetchFullClipIfOwned()
{
    // Only a loaded preview is worth replacing. With these conditions checked here, callers can
    // ask after any change without testing first.
    if (! hasAudio() || ! clip->getPath().isNotEmpty() || ! isPreviewName (clip->getPath()))
        return;
    const int id = getAssetId();
    // Fetching needs both an asset id and the right of the current user to the item.
    if (id != -1 && isItemAvailable (metaTree, getSharedData().getUserId()))
        webClient.downloadClip (id, {}, true);
}

void SamplePlayer::uploadOwnAudio()
{
    const auto file = clip->getAudioFile();
    auto asset = metaTree.getChildWithName ("asset");
    // An asset that has an id is already known to the store, so only a file without one is
    // uploaded.
    if (! file.existsAsFile() || asset.hasProperty ("id"))
        return;
    // The pack comes from the asset, else from the pad's own metadata, else it is "User".
    auto pack = asset.getProperty ("pack").toString();
    if (pack.isEmpty())
        pack = metaTree.getProperty ("pack").toString();
    if (pack.isEmpty())
        pack = "User";
    webClient.uploadAudioClip (file, pack);
}

void SamplePlayer::purchaseClip()
{
    // Asks first, like every store purchase; a clip the user may use already is not bought.
    PurchaseConfirmation::confirmPurchase (getAssetNode(), PurchaseConfirmation::Kind::clip);
}

void SamplePlayer::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    InternalPlugin::valueTreePropertyChanged (tree, property);
    // Only the pad's own asset node counts, and only once it has an id; changes to other nodes end
    // here.
    if (! tree.hasType ("asset") || tree.getParent() != metaTree || (int) tree.getProperty ("id", -1) == -1)
        return;
    // A change of "owned" is left out because setOwned makes this check itself.
    if (property.toString() != "owned")
        fetchFullClipIfOwned();
    // An empty, idle pad that gets an asset fills itself, from the local file when there is one,
    // else by a download. The busy test keeps further property changes from starting the load
    // again while one is running.
    if (! hasAudio() && ! isLoadingOrBusy())
    {
        const auto cached = getAssetFile();
        if (cached.existsAsFile())
            loadFile (cached.getFullPathName());
        else
            webClient.downloadToCache (getAssetUrl());
    }
}

// ---- queries ------------------------------------------------------------------------

bool SamplePlayer::isLoadingOrBusy()
{
    return InternalPlugin::isLoadingOrBusy() || isLoadingOwnContent();
}

bool SamplePlayer::isLoadingOwnContent()
{
    return clip->isLoading() || clip->isWorking();
}

bool SamplePlayer::hasAudio() const
{
    // A take counts as audio from its start, before the clip has samples or a file.
    if (recording.load())
        return true;
    if (clip->isWorking())
        return false;
    // Samples first: the file's look asks the file system, and views ask at every frame.
    if (clip->getNumSamples() > 0)
        return true;
    return clip->getAudioFile() != juce::File();
}

bool SamplePlayer::isPreviewClip() const
{
    return hasAudio() && isPreviewName (clip->getPath());
}

bool SamplePlayer::isDownloading() const
{
    return webClient.isDownloading ({});
}

float SamplePlayer::getDownloadProgress() const
{
    return (float) webClient.getDownloadPercentage() / 100.0f;
}

juce::String SamplePlayer::getTitle() const
{
    // A valid tree without a title gives an empty string; the pad's name is used only when there
    // is no tree.
    return metaTree.isValid() ? metaTree.getProperty ("title").toString() : getName();
}
