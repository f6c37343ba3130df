// The administrator's content rescanner.

#include "core/InternalPlugin.h"
#include "core/Constants.h"
#include "core/FileUtils.h"
#include "core/ThreadUtils.h"
#include "presets_library/LibraryManager.h"
#include "presets_library/PresetFiles.h"
#include "web/WebCache.h"

InternalPlugin::Preset_Scanner& InternalPlugin::getContentScanner()
{
    // Built on first request only, because construction already touches the disk: it replaces the
    // report file.
    if (contentScanner == nullptr)
        contentScanner = std::make_unique<Preset_Scanner> (*this);
    return *contentScanner;
}

void InternalPlugin::stopContentScanner()
{
    // Destroying the scanner stops its timer and waits for its thread; a later getContentScanner()
    // builds a new one.
    contentScanner.reset();
}

namespace
{
    // Guards the File below, which a job reads through getDesktop() on its own thread while
    // redirectDesktop() may be replacing it.
    juce::CriticalSection contentToolDesktopLock;
    juce::File contentToolDesktop;
}

/** The jobs and what they work with. Every step that changes the processor's trees runs
    on the message thread while the job waits for it, checking for a stop. */
struct InternalPlugin::Preset_Scanner::Jobs
{
    Jobs (Preset_Scanner& s, InternalPlugin& p) : scanner (s), processor (p) {}

    Preset_Scanner& scanner;
    InternalPlugin& processor;
    // Carries the pack list request only. Loads, downloads and uploads go through the processor's
    // client, which is why stopJob() addresses both.
    API_Adaptor webClient;
    juce::File reportFile, exportRoot;

    bool shouldStop() const { return scanner.threadShouldExit(); }

    /** Runs fn on the message thread and waits until it has run. False, with fn not run,
        when the job is stopped before the message thread got to it. */
    bool onMessageThread (std::function<void()> fn)
    {
        // Waiting here for a message that this same thread has to handle would never end, so fn is
        // run directly.
        if (juce::MessageManager::existsAndIsCurrentThread())
        {
            fn();
            return true;
        }
        struct Call
        {
            std::atomic<int> state { 0 }; // 0 waiting, 1 running, 2 done, 3 called off
            juce::WaitableEvent done;
        };
        // Shared ownership, because the posted message can be handled after a stopped job has
        // returned and its stack is gone.
        auto call = std::make_shared<Call>();
        juce::WeakReference<InternalPlugin> weak (&processor);
        if (! juce::MessageManager::callAsync ([call, weak, fn]
                                               {
                                                   int expected = 0;
                                                   // The message and the job compete for the step away
                                                   // from 0. If the job called it off first, fn is not
                                                   // touched, and neither are the locals it refers to.
                                                   if (! call->state.compare_exchange_strong (expected, 1))
                                                       return;
                                                   // With the processor gone fn is skipped, but the
                                                   // call is still marked done so the job does not wait
                                                   // for ever.
                                                   if (weak.get() != nullptr)
                                                       fn();
                                                   call->state = 2;
                                                   call->done.signal();
                                               }))
            return false;
        while (! call->done.wait (20))
        {
            int expected = 0;
            // Succeeds only while fn has not started. Once it is running the job keeps waiting
            // even when stopped, because fn may be writing to the caller's local variables by
            // reference.
            if (shouldStop() && call->state.compare_exchange_strong (expected, 3))
                return false;
        }
        return true;
    }

    /** Sleeps ms unless stopped; false once stopped. */
    bool pause (int ms)
    {
        // Waits on the thread's own event instead of sleeping, so the notify() in stopJob() ends
        // it early. The pause can therefore be shorter than ms.
        scanner.wait (ms);
        return ! shouldStop();
    }

    bool isIdle() { return ! processor.isLoadingOrBusy() && ! processor.isSaving(); }

    bool waitUntilIdle (int pollMs)
    {
        // There is no time limit: a processor that stays busy holds the job here until it is
        // stopped.
        while (! isIdle())
            if (! pause (pollMs))
                return false;
        return ! shouldStop();
    }

    /** Waits until the processor's client has sent what was queued and its answers were
        handled on the message thread. */
    bool waitForAnswers()
    {
        while (processor.getWebClient().hasWork())
            if (! pause (20))
                return false;
        // Messages are handled in order, so once this empty call has run, the answers posted
        // before it have been handled.
        return onMessageThread ([] {});
    }

    void notice (const juce::String& text)
    {
        onMessageThread ([this, text] { processor.notify (text); });
    }

    // "My Synth" becomes "My_Synth". exportPreset() and zipExports() both use it and so meet in
    // the same folder.
    juce::String productFolderName() const { return processor.getName().replaceCharacter (' ', '_'); }

    void loadAndWait (const juce::String& name)
    {
        if (! onMessageThread ([this, name] { processor.loadPreset (name, false); }))
            return;
        int polls = 0;
        // The load may begin some time after the call, so the job first waits for the processor to
        // become busy. After 31 pauses of 100 ms, about 3.1 seconds, it assumes that nothing more
        // will happen and returns.
        while (isIdle())
        {
            if (++polls > 31 || ! pause (100))
                return;
        }
        if (! waitUntilIdle (100))
            return;
        // Loading can come in bursts, so quiet has to last. 25 quiet polls in a row take about 2.5
        // seconds; a disturbed poll sets the count back to 1, after which 24 more are needed.
        for (int settled = 0; settled < 25;)
        {
            if (! pause (100))
                return;
            settled = (isIdle() && ! processor.getWebClient().isDownloading ({})) ? settled + 1 : 1;
        }
    }

    /** The current preset's record and its item's record, asked for from the message
        thread (queued) and waited for here. */
    void refreshCurrent()
    {
        // The two requests are not made together: the second is queued only after the first one's
        // answers have been handled. A stop in between skips it.
        if (! onMessageThread ([this] { processor.requestPresetInfo (false); }) || ! waitForAnswers())
            return;
        if (onMessageThread ([this] { processor.refreshAssetInfo (true); }))
            waitForAnswers();
    }

    void saveAndUpload (bool upload)
    {
        if (shouldStop())
            return;
        if (upload)
            processor.uploadOwnAudio();
        juce::ValueTree meta;
        juce::File file;
        // Capturing locals by reference is sound because onMessageThread() returns only when fn
        // has finished or can no longer start.
        if (! onMessageThread ([this, &meta, &file]
                               {
                                   // Saved before the lookup, so that the file found is the one
                                   // just written. The record is copied because the upload reads
                                   // it on this thread while the processor may go on changing its
                                   // own.
                                   processor.savePreset();
                                   file = processor.findPresetFile (processor.getCurrentPresetName());
                                   meta = processor.getPresetMeta().createCopy();
                               }))
            return;
        if (upload && ! shouldStop())
            processor.getWebClient().uploadPreset (meta, file, true);
    }

    static juce::StringArray namesListedIn (const juce::String& text)
    {
        juce::StringArray tokens, names;
        // Quotes protect commas: the text "Bass, Deep", Lead with its first name quoted gives two
        // names, Bass, Deep and Lead. The quotes remain in the tokens and are removed below.
        tokens.addTokens (text, ",", "\"");
        for (const auto& token : tokens)
            if (const auto name = token.trim().removeCharacters ("\""); name.isNotEmpty())
                names.add (name);
        return names;
    }

    void refreshAll()
    {
        if (const auto list = Preset_Scanner::getDesktop().getChildFile ("broken_to_scan.txt");
            getDesktop().getFullPathName().isNotEmpty() && list.existsAsFile())
        {
            // With a list on the desktop only the named presets are handled, and each is saved and
            // uploaded as well. The pass over the whole library further down only refreshes.
            for (const auto& name : namesListedIn (list.loadFileAsString()))
            {
                if (shouldStop())
                    return;
                loadAndWait (name);
                refreshCurrent();
                saveAndUpload (true);
            }
            return;
        }

        juce::Array<juce::ValueTree> entries;
        if (! onMessageThread ([this, &entries]
                               {
                                   struct ByVersion
                                   {
                                       int compareElements (const juce::ValueTree& a, const juce::ValueTree& b) const
                                       {
                                           return a["product_version"].toString().compare (b["product_version"].toString());
                                       }
                                   } byVersion;
                                   auto presets = processor.getPresetsTree();
                                   // Other threads, such as a folder scan, add entries to this
                                   // tree under the same lock, and sorting moves its children.
                                   const juce::ScopedLock sl (processor.getSharedData().getLibraryManager().libraryLock);
                                   // The last argument keeps entries of equal version in their
                                   // present order. An entry without a version compares as empty
                                   // text and comes first.
                                   presets.sort (byVersion, nullptr, true);
                                   for (auto entry : presets)
                                   {
                                       entry.getOrCreateChildWithName ("asset", nullptr);
                                       // These are handles to the live entries, not copies, so the
                                       // names read in the loop below are current.
                                       entries.add (entry);
                                   }
                               }))
            return;

        const auto count = entries.size();
        // Counts from 1 so that the percentage ends at 100: with 8 entries the first shows 12.5
        // and the last 100.0.
        for (int i = 1; i <= count; ++i)
        {
            if (shouldStop())
                return;
            const auto entry = entries[i - 1];
            auto name = entry["name"].toString();
            if (name.isEmpty())
                name = entry["preset_name"].toString();
            // Sent before the check for an empty name, so progress also moves on for entries that
            // are skipped.
            notice ("REFRESH - " + name + " " + juce::String ((double) i * 100.0 / count, 1));
            if (name.isEmpty())
                continue;
            loadAndWait (name);

            bool asked = true;
            onMessageThread ([this, &asked, name]
                             {
                                 const auto meta = processor.getPresetMeta();
                                 const auto listed = processor.getPresetsTree().getChildWithProperty ("preset_name", name);
                                 // A load that did not succeed can leave another preset current,
                                 // and refreshing would then ask for the wrong record. The refresh
                                 // goes ahead only if the current record is the listed node or
                                 // bears the same preset_name, ignoring case.
                                 asked = meta == listed || meta["preset_name"].toString().equalsIgnoreCase (listed["preset_name"].toString());
                             });
            if (asked)
                refreshCurrent();
        }
    }

    void downloadPackPresets()
    {
        juce::String pack;
        // Read before the loop, since each load replaces the current preset and with it the pack.
        if (! onMessageThread ([this, &pack] { pack = processor.getPresetMeta()["pack"].toString(); }))
            return;
        const auto url = API_Adaptor::endpoint ("presets/get_pack/");
        if (url.isEmpty())
            return;
        const auto answer = webClient.sendRequest (url.withParameter ("product_name", processor.getName())
                                                       .withParameter ("pack_name", pack),
                                                   true);
        // The names are the values of this node's properties, not children; the property names
        // serve only to reach them. An answer without the node has no properties, so nothing is
        // loaded.
        const auto list = answer.tree.getChildWithName ("presets");
        for (int i = 0; i < list.getNumProperties(); ++i)
        {
            if (shouldStop() || ! waitUntilIdle (30))
                return;
            loadAndWait (list[list.getPropertyName (i)].toString());
            if (! waitUntilIdle (30))
                return;
            refreshCurrent();
            if (! waitUntilIdle (30))
                return;
        }
    }

    /** The root a file lies below: a data root or a library folder; the file's own folder
        when none holds it. */
    juce::File rootOf (const juce::File& file) const
    {
        // Order matters when roots are nested: the first one that holds the file wins, and the
        // data roots come before the library folders.
        juce::Array<juce::File> roots { userDataRoot, sharedDataRoot };
        const auto& folders = processor.getSharedData().getLibraryManager().libraryFolders;
        for (int i = 0; i < folders.getNumPaths(); ++i)
            roots.add (folders[i]);
        for (const auto& root : roots)
            if (root.getFullPathName().isNotEmpty() && file.isAChildOf (root))
                return root;
        return file.getParentDirectory();
    }

    /** packFolder / the file's path below its own root; an empty File (with a notice) when
        that would leave packFolder. */
    juce::File exportTargetFor (const juce::File& file, const juce::File& packFolder)
    {
        // For root R, the file R/Presets/Factory/Pad.x becomes packFolder/Presets/Factory/Pad.x,
        // so the layout below the root is kept.
        const auto target = packFolder.getChildFile (file.getRelativePathFrom (rootOf (file)));
        if (target.isAChildOf (packFolder))
            return target;
        notice ("Not exported: " + file.getFileName());
        return {};
    }

    void exportPreset (const juce::String& name)
    {
        juce::ValueTree entry, asset;
        if (! onMessageThread ([this, &entry, &asset, name]
                               {
                                   // Copies, because the job reads them on its own thread while
                                   // the processor may be changing the originals.
                                   entry = processor.getPresetNode (name).createCopy();
                                   asset = processor.getPresetAssetNode (name).createCopy();
                               }))
            return;

        const auto product = processor.getName();
        const auto file = locatePresetFile (product, name);
        if (! file.existsAsFile())
            return;
        const auto folderName = file.getParentDirectory().getFileName();
        // Presets lying directly in the product's folder or in "User" belong to no pack that could
        // be exported.
        if (folderName == product || folderName == "User" || exportRoot.getFullPathName().isEmpty())
            return;

        const auto packFolder = exportRoot.getChildFile (productFolderName()).getChildFile (folderName);
        const auto target = exportTargetFor (file, packFolder);
        // A preset exported earlier is passed over before anything is loaded, so a repeated export
        // goes quickly through what is already there.
        if (target == juce::File() || target.existsAsFile())
            return;

        // The exported file must name the pack whose folder it lies in. On a mismatch the preset
        // is loaded and its live record checked; if that differs too, the folder's name is written
        // to it and saved. This has to precede the copy below.
        auto pack = entry.getProperty ("pack", "User").toString();
        if (pack.isEmpty() || pack != folderName)
        {
            loadAndWait (name);
            if (! onMessageThread ([this, &pack] { pack = processor.getPresetMeta().getProperty ("pack", "User").toString(); }))
                return;
            if (pack.isEmpty() || pack != folderName)
            {
                if (! onMessageThread ([this, folderName] { processor.getPresetMeta().setProperty ("pack", folderName, nullptr); }))
                    return;
                // Saved locally only; the corrected pack is not uploaded.
                saveAndUpload (false);
            }
        }
        if (shouldStop())
            return;

        // copyFileTo() does not create missing folders.
        target.getParentDirectory().createDirectory();
        file.copyFileTo (target);

        const auto link = asset["download_link"].toString();
        if (link.isEmpty())
            return;
        const auto local = getLocalFileForURL (juce::URL (link));
        if (local == juce::File())
            return;
        if (! local.existsAsFile())
        {
            auto& client = processor.getWebClient();
            client.downloadClip ((int) asset.getProperty ("id", -1), {}, false);
            // Both the queue and the file itself are watched, so that the copy below does not take
            // a clip that is still arriving.
            while (client.hasWork() || client.isDownloading (local.getFullPathName()))
                if (! pause (50))
                    return;
        }
        // Tested again because the download may have failed; the preset is then exported without
        // its clip.
        if (! local.existsAsFile())
            return;
        // Presets of one pack may use the same clip, which is copied only the first time.
        if (const auto clipTarget = exportTargetFor (local, packFolder); clipTarget != juce::File() && ! clipTarget.existsAsFile())
        {
            clipTarget.getParentDirectory().createDirectory();
            local.copyFileTo (clipTarget);
        }
    }

    void exportAllPacks()
    {
        juce::ValueTree packs;
        // A copy, since the loop runs on the job's thread for a long time.
        if (! onMessageThread ([this, &packs] { packs = processor.getPacks().createCopy(); }))
            return;
        auto& library = processor.getSharedData().getLibraryManager();
        for (const auto& pack : packs)
        {
            const auto packName = pack["name"].toString();
            if (packName == "User")
                continue;
            const auto names = library.getPresetNamesInPack (processor.getName(), packName);
            for (int k = 0; k < names.size(); ++k)
            {
                if (shouldStop())
                    return;
                // k counts from 0, so the figure is the share already finished: with 4 presets it
                // runs from 0.0% to 75.0%.
                notice ("EXPORT - " + packName + " : " + names[k] + " " + juce::String ((double) k * 100.0 / names.size(), 1) + "%");
                exportPreset (names[k]);
            }
        }
        // A stop noticed in the loop returns before this point, so no archives are made from an
        // export cut short there.
        zipExports();
    }

    void zipExports()
    {
        if (exportRoot.getFullPathName().isEmpty())
            return;
        const auto folder = exportRoot.getChildFile (productFolderName());
        folder.createDirectory();
        // Each pack folder becomes an archive beside it, "Factory" giving "Factory.zip". Only
        // directories are taken, so archives from an earlier run are not packed again.
        for (const auto& sub : folder.findChildFiles (juce::File::findDirectories, false, "*", juce::File::FollowSymlinks::no))
        {
            if (shouldStop())
                return;
            juce::ZipFile::Builder builder;
            // Paths inside the archive are relative to the pack folder and use forward slashes,
            // which the ZIP format requires on all platforms. 9 is the strongest compression.
            for (const auto& f : sub.findChildFiles (juce::File::findFiles, true, "*", juce::File::FollowSymlinks::no))
                builder.addFile (f, 9, f.getRelativePathFrom (sub).replaceCharacter ('\\', '/'));
            // Written beside and renamed over: the old archive stays until the new one is whole.
            writeFileSafely (folder.getChildFile (sub.getFileName() + ".zip"),
                             [&builder] (juce::OutputStream& out) { return builder.writeToStream (out, nullptr); });
        }
    }

    void exportCurrent()
    {
        juce::String name;
        // A single export leaves the archives alone; only exportAllPacks() writes them.
        if (onMessageThread ([this, &name] { name = processor.getCurrentPresetName(); }))
            exportPreset (name);
    }

    void runMode (int job)
    {
        // An unknown number does nothing, yet run() still counts it as a completed run.
        switch (job)
        {
            case 0: refreshCurrent(); break;
            case 1: refreshAll(); break;
            case 2: downloadPackPresets(); break;
            case 3: exportCurrent(); break;
            case 4: exportAllPacks(); break;
            default: break;
        }
    }
};

juce::File InternalPlugin::Preset_Scanner::getDesktop()
{
    {
        // Returns a copy made under the lock. The inner block ends the lock before the system is
        // asked for the real desktop.
        const juce::ScopedLock sl (contentToolDesktopLock);
        if (contentToolDesktop != juce::File())
            return contentToolDesktop;
    }
    return juce::File::getSpecialLocation (juce::File::userDesktopDirectory);
}

void InternalPlugin::Preset_Scanner::redirectDesktop (const juce::File& folder)
{
    const juce::ScopedLock sl (contentToolDesktopLock);
    // An empty File brings back the real desktop. A scanner that already exists keeps the report
    // file and export folder it worked out at construction, but looks for the list of names in the
    // new place.
    contentToolDesktop = folder;
}

InternalPlugin::Preset_Scanner::Preset_Scanner (InternalPlugin& o)
    : juce::Thread ("OB Content RESCANNER"), owner (o), jobs (std::make_unique<Jobs> (*this, o))
{
    if (const auto desktop = getDesktop(); desktop.getFullPathName().isNotEmpty())
    {
        jobs->reportFile = desktop.getChildFile ("broken clip list.txt");
        // Deleted and created anew, so each scanner starts with an empty report.
        jobs->reportFile.deleteFile();
        jobs->reportFile.create();
        // juce::String expects plain ASCII in an ordinary literal, so the last bytes of the name
        // are passed explicitly as UTF-8.
        jobs->exportRoot = desktop.getChildFile ("pack_installers" + juce::String (juce::CharPointer_UTF8 ("\xe2\x81\xa9")));
    }
}

InternalPlugin::Preset_Scanner::~Preset_Scanner()
{
    // The timer goes first, or it could start a waiting job. Outstanding requests are ended next,
    // so that the thread is less likely to need the full 10 seconds.
    stopTimer();
    stopJob();
    stopThreadCooperatively (*this, 10000);
}

API_Adaptor& InternalPlugin::Preset_Scanner::getWebClient() noexcept { return jobs->webClient; }
juce::File InternalPlugin::Preset_Scanner::getReportFile() const { return jobs->reportFile; }
juce::File InternalPlugin::Preset_Scanner::getExportRoot() const { return jobs->exportRoot; }

void InternalPlugin::Preset_Scanner::stopJob()
{
    jobs->webClient.stopRequestsOf (*this);
    owner.getWebClient().stopRequestsOf (*this);
    // Wakes a job that is waiting in pause().
    notify();
}

void InternalPlugin::Preset_Scanner::requestRun (int newMode)
{
    if (isThreadRunning())
    {
        // Only one job can wait: a further request replaces the number. The timer looks every 20
        // ms whether the thread has ended.
        pendingMode = newMode;
        stopJob();
        startTimer (20);
        return;
    }
    mode = newMode;
    startedModes.add (newMode);
    startThread (juce::Thread::Priority::background);
}

void InternalPlugin::Preset_Scanner::timerCallback()
{
    if (isThreadRunning())
        return;
    stopTimer();
    // Cleared before the call, so a job is started once. The thread is idle here, which makes
    // requestRun() start it directly; -1 means that none was waiting.
    const auto next = std::exchange (pendingMode, -1);
    if (next >= 0)
        requestRun (next);
}

void InternalPlugin::Preset_Scanner::run()
{
    // An optional delay before the job. It can be cut short by a stop, hence the check that
    // follows.
    if (const auto hold = holdMs.load(); hold > 0)
        wait (hold);
    if (threadShouldExit())
        return;
    jobs->runMode (mode.load());
    // Counts only runs that were not asked to exit.
    if (! threadShouldExit())
        ++runs;
}
