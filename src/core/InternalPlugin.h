#pragma once

#include "ObjectWithParamArray.h"
#include "AudioNode.h"
#include "MySharedData.h"
#include "modulation/AutoMod.h"
#include "web/API_Adaptor.h"
#include "ui/widgets/DisplayWindow.h"
#include "FocusScope.h"
#include <memory>

class EffectsHost;

/** Linear smoothing of a level in dB, stepped per sample or per block. */
struct SmoothedDb
{
    std::atomic<float> current { 0.0f };
    std::atomic<float> target { 0.0f };
    float rampTarget = 0.0f; // the target the running ramp heads for (audio thread)
    int countdown = 0;
    float step = 0.0f;
    int steps = 0;
    // The last level turned into a gain (audio thread): a settled fade needs no pow per block.
    float memoDb = std::numeric_limits<float>::quiet_NaN(), memoGain = 0.0f;
};

/** The base of every audio processor: the main processor, every pad player and every
    built-in effect. Owns the channel strips, the standard parameters, the modulators, the
    preset and session trees, the load/save thread, the preset searcher, a web client and,
    where one is created, the processor's effects chain. */
class InternalPlugin : public juce::AudioPluginInstance,
                       public juce::Value::Listener,
                       public juce::ChangeBroadcaster,
                       public ObjectWithParamArray,
                       public juce::ChangeListener,
                       public juce::ValueTree::Listener,
                       public juce::AudioProcessorParameter::Listener
{
public:
    explicit InternalPlugin (const BusesProperties& buses);
    ~InternalPlugin() override;

    // ---- juce::AudioProcessor ----
    const juce::String getName() const override { return "Plugin"; }
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioPluginInstance::processBlock;
    void processBlockBypassed (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    using juce::AudioPluginInstance::processBlockBypassed;
    double getTailLengthSeconds() const override { return 1.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 1; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    void setPlayHead (juce::AudioPlayHead* newPlayHead) override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;
    const juce::String getParameterName (int parameterIndex) override;
    const juce::String getInputChannelName (int channelIndex) const override { return juce::String (channelIndex + 1); }
    const juce::String getOutputChannelName (int channelIndex) const override { return juce::String (channelIndex + 1); }
    void fillInPluginDescription (juce::PluginDescription& description) const override;

    // ---- own virtual operations, in slot order ----
    virtual bool addPlugin (juce::PluginDescription* description);
    virtual bool isLoadingOrBusy();
    virtual bool isSaving();
    /** A load of the subclass's own (not the session's) in progress: the process step is
        skipped at once, without waiting for the fade to the dry input. */
    virtual bool isLoadingOwnContent() { return false; }
    virtual void prepare (double sampleRate, int blockSize) = 0;
    virtual void process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) = 0;
    /** Whether the signed-in user may use the current preset (the store-item rule on the meta). */
    virtual bool isAvailable();
    virtual void setOwned (bool owned);
    virtual bool isAssetOwned();
    virtual void setAssetOwned (bool owned);
    virtual juce::String getPresetPluginVersion();
    /** Fetches the current preset anew from the service; the local file stays until the new
        one has arrived and loads. Message thread. */
    virtual void reloadCurrentPreset();
    virtual void uploadOwnAudio() {}
    virtual juce::Component* createUI() = 0;
    virtual juce::Component* showDebug();
    virtual void loadFile (const juce::String&) {}
    virtual void handleApiResponse (const API_Response&) {}
    virtual void handleApiDownload (const API_Response&) {}
    virtual void loadSettings();
    virtual void saveSettings();
    virtual void loadExtraState (juce::ValueTree) {}
    virtual void saveExtraState (juce::ValueTree) {}

    // ---- block path ----
    /** A block longer than the prepared block size goes through processBlock again in
        prepared-size pieces, its MIDI cut to match and the host position moved on to where
        each piece starts (PlayHeadPiece); returns true when it did so, false for a block
        that fits, which the caller then processes itself. Overrides of processBlock call it
        first, so nothing further down ever sees more than was prepared. Audio thread. */
    bool processInPieces (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi);
    /** The dry/wet blend by "Mix" while "intPlugEnabled" is on. Audio thread. */
    void applyWetGain (juce::AudioBuffer<float>& buffer);
    /** The top processor's MIDI output and its activity level. Audio thread. */
    void copyMidiToOutput (juce::MidiBuffer& out, const juce::MidiBuffer& local, int numSamples);
    /** True when the last processBlock ran the subclass's own step. Audio thread. */
    bool didProcessStepRun() const noexcept { return processStepRan; }
    /** True when the block path would change nothing but gain ramps for this block of a
        processor inside another one: no MIDI, no modulator, learning or parameter ramp at
        work, no fade, mix or effect, nothing loading. The subclass adds what its own step
        needs. Audio thread. */
    bool blockPathCanRest (const juce::MidiBuffer& midi);
    /** Stands in for processBlock on such a block whose input and output are silent: the
        ramps move on as they would, the output is cleared, the step counts as not run.
        Audio thread. */
    void restBlock (juce::AudioBuffer<float>& buffer) noexcept;
    /** True when a rest block would leave every ramp where it is: the gains and the chain's
        mix have reached their targets. Audio thread. */
    bool restIsSettled() const noexcept;
    /** Silent samples a processor runs in full before it rests: longer than its meters'
        window and display queues, so that every view of it already shows silence. */
    int restAfterSamples() const noexcept;
    /** True while some parameter ramp, modulation offset, timed value or learning of the
        process waits: no processor may rest. Any thread. */
    static bool processWideWorkWaits() noexcept;
    /** Per-block modulation and MIDI control. Audio thread. */
    void processMods (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi);

    /** For a top processor: whether what its step holds may rest this quiet block as a
        whole, and the rest itself (what its step must still do for numSamples). A subclass
        that says yes has checked that nothing inside could sound or change. Audio thread. */
    virtual bool innerMayRest() noexcept { return false; }
    virtual void restInner (int /*numSamples*/) noexcept {}
    /** Blocks a top processor has rested as a whole so far. Audio thread (or after processing). */
    juce::int64 getBlocksRestedWhole() const noexcept { return blocksRestedWhole; }
    /** Sets the offsets of processors this one runs inside its own step back to 0 before its
        modulators sum theirs; called only while some offset is held. Audio thread. */
    virtual void clearOwnedModulation() noexcept {}
    /** The top processor's output curve: identity below 1, a soft knee up to 1.25 at 1.5. */
    static float softClip (float x) noexcept;
    /** Activity value of one MIDI event (velocity, controller, pitch bend), else previous. */
    static float midiEventValue (const juce::MidiMessage& m, float previous) noexcept;

    // ---- presets (message thread) ----
    juce::String getCurrentPresetName() const;
    /** Loads a preset by name from the preset folders, or asks the service for its file
        and loads it when the download arrives. Without reload, the current one is kept. */
    void loadPreset (const juce::String& name, bool reload);
    /** Writes the current preset as "<name>.fx" into its pack folder (administrator: the
        "pack", else "Core"; others: "User"), through a staging file renamed over the old one;
        same-named copies in other pack folders go afterwards. Nothing while busy or without
        a name. Returns whether the file was written; a refused name or a failed write shows a
        notice. Waits for presetLock. Message thread or the load/save thread. */
    bool savePreset();
    /** Deletes the named preset's local file and rescans the preset folders. Message thread. */
    void forgetPreset (const juce::String& name);
    /** The state tree's property; the default when it has none. Message thread. */
    juce::var getStateValue (const juce::Identifier& key, const juce::var& defaultValue) const;
    /** Sets a property of the state tree (a change is announced only when the value differs). */
    void setStateValue (const juce::Identifier& key, const juce::var& value);
    /** Empties the preset trees and tells the host the program changed. Message thread. */
    void clearPreset();
    /** A program name shown in place of getProgramName (index) when not empty. */
    void setProgramNameOverride (int index, const juce::String& name);
    juce::String getProgramDisplayName (int index);
    /** Merges a preset description (a preset file's tree or a record of the service) into
        the presets-tree entry of its "name": only for this processor's "product_name"; a
        newer "product_version" fetches the file again (the local one stays until the new one
        is complete); "owned" is only ever raised. Waits for presetLock. Message thread. */
    void setPresetMeta (juce::ValueTree info);
    /** The meta tree's properties become the source's; its "asset" child replaces the meta
        tree's. Waits for presetLock. Message thread. */
    void copyMetaFrom (juce::ValueTree source);
    juce::ValueTree getPresetMeta() const { return metaTree; }
    /** Saving the current preset under another name: the meta tree, when it is a presets
        entry, becomes the entry of that name with the current description, so the entry of
        the preset it came from (which other processors of this name may show) keeps its
        own. Waits for presetLock. Message thread. */
    void moveMetaToEntry (const juce::String& name);
    void resetPresetTrees();
    /** locatePresetFile for this processor's name (deletes duplicates). Any thread. */
    juce::File locateOwnPresetFile (const juce::String& name);
    /** Reads a preset file into the presets tree and presetNames; an unreadable file is set
        aside as "<file>.damaged" with a notice and its entry forgotten; a loose file in the
        processor's user folder moves into its pack folder. Message thread or a worker. */
    void readPresetFile (const juce::File& file);
    /** Asks the web client for the named preset's file (one immediate repeat of the same
        name, from any processor, is dropped). A name or pack that is not a usable file name
        is refused with "Preset name not usable: <name>". Message thread. */
    void downloadPresetFile (const juce::String& name);
    /** The lock of the preset trees: taken before the library lock, held only while the trees
        change (never across a network wait or a folder walk). */
    juce::CriticalSection& getPresetLock() noexcept { return presetLock; }
    /** Lets the next downloadPresetFile of the last name through (a reloading load). */
    static void forgetLastPresetDownload();
    /** Asks the service for the current preset's record, by "id", else by name. */
    void requestPresetInfo (bool synchronous);
    // ---- preset nodes and store items ----
    /** The preset list's node of a name in readable form ("my_preset" finds "My Preset"; a
        case-only variant of the current preset's name uses the current name), appended
        when the list has none. Message thread. */
    juce::ValueTree getPresetNode (const juce::String& name);
    /** The "asset" child of that node; invalid when it has none. */
    juce::ValueTree getPresetAssetNode (const juce::String& name);
    /** Whether a store item may be used by the user: free ("dirty" false and "price" 0 or
        pack "Core"), owned (the item or its "asset" child) or produced by the user. */
    static bool isItemAvailable (const juce::ValueTree& item, int userId);

    /** The current preset's "asset" child, created empty when missing. */
    juce::ValueTree getAssetNode();
    int getAssetId() const;
    juce::URL getAssetUrl() const;
    juce::File getAssetFile() const;
    /** Hands the service's item record to the library, then merges it into the "asset" child
        when it is of the same item ("owned" raised when the preset is available) and fetches
        the item's file when it is missing. Waits for presetLock. Any thread. */
    void applyAssetInfo (juce::ValueTree answer);
    /** Asks the service for the item's record: by the asset id (waiting only when wait is
        true), else by "asset_id" or "SampleBankName" (always waiting). The asset keeps its
        links until a record arrives. Any thread but the message thread when waiting. */
    void refreshAssetInfo (bool wait);
    juce::ValueTree getPacksTree() const { return packsTree; }
    juce::ValueTree getPresetsTree() const { return presetsTree; }
    /** The stepping order of loadNextPreset / loadPreviousPreset. */
    juce::StringArray presetNames;
    /** The preset whose download this processor waits for; loaded when it arrives. */
    juce::String awaitedPreset;
    /** Turns the processor's enable switch into a momentary one in live mode. */
    void setLiveMode (bool live);
    /** Works through the web client's stored answers (message thread). */
    void handleStoredAnswers();
    /** Where the processor's notices go; showDisplayMessage when empty. */
    std::function<void (const juce::String&)> showNotice;
    /** Gestures in progress, by host parameter index. */
    juce::Array<int> getGesturesInProgress() const { return gesturesInProgress; }
    /** The name given to the last loadPreset call (message thread). */
    juce::String lastPresetRequest;
    /** Starts a folder scan and returns a copy of presetNames. Message thread. */
    juce::StringArray getPresetNames();
    /** Replaces presetNames (tests). Message thread. */
    void setPresetNames (const juce::StringArray& names);
    /** Starts the searcher's folder scan unless one is running. Message thread. */
    void refreshPresetList();
    /** A scan's result: the presets tree becomes list, each entry's readable name joins
        presetNames once (ignoring case), sorted ignoring case, then a change message. A stop
        asked of the calling thread ends it at once (no sorting, no message). Any thread. */
    void setPresetList (juce::ValueTree list);
    /** Reads the named preset's local file into the lists (a loose file goes into its pack
        folder) and sends a change message; nothing without a file. Message thread. */
    void importPresetFile (const juce::String& name);
    /** The library's pack record of each entry's pack (each given a "presets" child); the
        packs tree. Message thread. */
    juce::ValueTree getPacks();
    juce::StringArray getPresetNamesInPack (const juce::String& packName);
    juce::StringArray getPackNames();

    // ---- set-up (message thread) ----
    /** Registers every parameter declared since the last call with the host and listens to
        it; then, once per process, refreshes the signed-in user's data. */
    void registerParameters();
    /** Turns this processor into the top processor of a plug-in instance or the program. */
    void makeTopLevel();
    void refreshUserInfo();
    /** Lets the next registerParameters refresh the user again (tests only). */
    static void resetUserRefreshFlag();
    bool isTopLevel() const noexcept { return topLevel.load(); }

    /** The effects chain; a top processor without one gets a new, empty one here. */
    EffectsHost* getEffectsHost();

    // ---- modulators (message thread, under the modulator lock) ----
    void setModType (int slot, int type);
    /** Null, and nothing added, for a parameter with modulationDisabled. */
    AutoMod* assignModulator (int type, MidiParam* parameter);
    void removeModulator (int slot);
    void resizeModulators (int count);
    int getNumModulators() const;
    AutoMod::Ptr getModulator (int slot) const;
    int getModulatorSlot (const AutoMod* mod) const;
    /** Appends a new modulator of the type, built outside the lock, and announces it on
        modulatorsChanged; returns it (the list holds it). Message thread. */
    AutoMod* appendModulator (int type);

    // ---- automation recorder (message thread) ----
    /** Arms or disarms the recorder (automationRecord). Disarming stops every recording step
        sequence under the modulator lock, so no block sees a recording without its target;
        the steps and the record change marker stay. */
    void setRecording (bool armed);
    /** The length in bars (1/4 .. 4) and the "Sync" switch given to a new recording. */
    MidiParam* getRecordLengthParam() const noexcept { return recordingLength; }
    MidiParam* getRecordSyncParam() const noexcept { return recordingSwitch; }

    // ---- focus ----
    /** True when this processor's chain is the focused one of its instance. */
    bool hasFocus() const;
    /** Makes this processor's chain the focused one of its instance. Message thread. */
    void grabFocus();
    /** The focused chain of this processor's instance, or null. Any thread. */
    EffectsHost* getFocusedChain() const noexcept { return focusScope->chain.load(); }
    /** The focus this processor shares with the rest of its instance. */
    FocusScope& getFocusScope() const noexcept { return *focusScope; }
    /** The same, kept alive by the caller (a view may outlive the processor). */
    std::shared_ptr<FocusScope> getSharedFocusScope() const { return focusScope; }
    /** Joins the focus of another processor's instance (a pad joins its top processor's).
        Message thread, before any view shows this processor. */
    void shareFocusWith (const InternalPlugin& owner);
    /** Deletes the processor's chain, first taking it out of the instance's focus so no view
        follows a chain that is gone. Message thread. */
    void releaseEffectsHost();

    // ---- session state ----
    /** The processor's name reduced to identifier characters: the session tree's type. */
    juce::Identifier getStateIdentifier() const;
    /** The whole state as one tree; with the marker, kind-1 parameters are included. Unless
        told to keep it, also makes the "preset" baseline a copy of the "state" tree (a copy
        kept behind the user's back, such as a session backup, keeps it). Any thread. */
    juce::ValueTree getSessionTree (bool withSessionMarker, bool keepBaseline = false);
    /** A host blob or preset state: JUCE binary XML or a binary value-tree stream of this
        processor's state type. The values are applied later by the load/save thread. Empty
        or damaged bytes change nothing and leave a notice. */
    void setStateFromMemory (const void* data, int sizeInBytes, bool keepSessionMarker);
    /** False when the XML holds no valid tree (nothing changes then). */
    bool loadStateXml (const juce::XmlElement& xml, bool keepSessionMarker);
    /** Stores the tree as the "state" tree and has the load/save thread apply it. */
    void loadSession (juce::ValueTree session);
    /** The embedded form for effects that hold inner processors. */
    void saveToTree (juce::ValueTree target);
    void loadFromTree (juce::ValueTree source);
    /** True when the state differs from the last loaded or saved baseline. */
    bool isStateModified() const;
    juce::ValueTree getStateTree() const;
    juce::ValueTree getMetaTree() const { return metaTree; }
    /** True from a load request until its apply has finished. */
    bool isApplyPending() const noexcept { return applyPending.load() || applyStepsPosted.load() > 0; }
    /** Tells the host what changed about the top processor (updateHostDisplay): at once
        while JUCE's message thread is the host's; inside a VST3 host whose run loop is not
        attached the change is held back until it is, as JUCE would restart the host's
        component from a thread of its own. An inner processor tells its listeners at once.
        Not the audio thread. */
    void tellHostDisplayChanged (const ChangeDetails& details);

    /** Program-change preset steps waiting for the message thread: +1 next, -1 previous. */
    std::atomic<int> pendingPresetStep { 0 };
    /** Message thread: steps through presetNames, wrapping at either end. */
    void loadNextPreset();
    void loadPreviousPreset();
    void loadPresetAtIndex (int index);
    /** MIDI input activity 0..1 for the views. */
    float getMidiInLevel() const noexcept { return midiInLevel.load(); }

    // ---- load/save ----
    void loadSettingsOnce();
    void stopLoadSave();
    bool isBusy() { return isLoadingOrBusy() || isSaving(); }
    void sendPresetChanged();
    /** The first file named exactly presetName + ".fx" below the processor's folder of the
        user presets folder; an empty File when there is none. */
    juce::File findPresetFile (const juce::String& presetName);

    MySharedData& getSharedData() noexcept { return *sharedData; }
    API_Adaptor& getWebClient() noexcept { return webClient; }
    AudioNode& getInputNode() noexcept { return inNode; }
    AudioNode& getOutputNode() noexcept { return outNode; }
    juce::ValueTree getSettings() const { return settingsTree; }
    /** Stores a view option in the settings tree shared by every processor of this name
        (listeners hear of it only when the value changes; no undo). Message thread. */
    void setSettingsProperty (const juce::String& name, const juce::var& value);
    /** A view option of the shared settings tree; defaultValue when it was never stored.
        Message thread. */
    juce::var getSettingsProperty (const juce::String& name, const juce::var& defaultValue) const;
    juce::StringArray favourites;

    /** Number of settings reads started by this processor (diagnostics). */
    int getNumSettingsReads() const noexcept { return settingsReads.load(); }

    std::atomic<float> cpuLoad { 0.0f };
    /** "Default" preset requests made by the block path (diagnostics). */
    std::atomic<int> defaultPresetRequests { 0 };
    std::atomic<bool> hostSync { true };
    std::atomic<bool> modAccumulate { false };
    std::atomic<bool> automationRecord { false };
    bool autoLoadDefault = true;
    juce::String defaultPresetName { "Default" };
    std::atomic<bool> presetLoaded { false };
    int typeId = -1;
    bool armToRecord = false;
    bool isPadPlayer = false;
    bool wantsMix = false;
    int lastProgram = -1;
    int oversampling = 1;
    std::atomic<float> midiInLevel { 0.0f }, midiOutLevel { 0.0f };
    float pluginSampleRate = 44100.0f;

    juce::ChangeBroadcaster sessionLoadBroadcaster, sessionSaveBroadcaster, modulatorsChanged;

    // ---- status shown by the editor's notification screen ----
    std::atomic<bool> uploading { false };
    /** Progress of a long task, percent; 0 shows no bar. */
    std::atomic<float> progress { 0.0f };
    /** A message for the notification screen; empty shows none. Message thread. */
    juce::String statusMessage;

    /** The administrator's content tool ("OB Content RESCANNER"): refreshes presets from the
        service, downloads a pack's presets and exports packs as folders and ".zip" archives
        into a folder on the desktop. The job (mode 0 refresh the current preset, 1 refresh all
        presets, 2 download all pack presets, 3 export the current preset, 4 export all packs)
        is set before the thread starts. The jobs drive the processor through the message
        thread and wait for it, checking for a stop between steps. */
    class Preset_Scanner : public juce::Thread,
                           private juce::Timer
    {
    public:
        explicit Preset_Scanner (InternalPlugin& owner);
        ~Preset_Scanner() override;
        void run() override;

        /** Starts a run in that mode at background priority; a running one is asked to stop
            (its request in flight closed) and the new run starts once it has, without
            waiting here. Message thread. */
        void requestRun (int newMode);
        /** True while a restart waits for the running scan to stop. */
        bool isRestartPending() const noexcept { return pendingMode >= 0; }
        /** Asks the running job to end and closes its requests in flight. Returns at once. */
        void stopJob();

        /** The tool's own web client (the pack request of mode 2). */
        API_Adaptor& getWebClient() noexcept;
        /** "broken clip list.txt" on the desktop (created empty by the constructor). */
        juce::File getReportFile() const;
        /** The export folder on the desktop: "pack_installers" followed by U+2069. */
        juce::File getExportRoot() const;

        /** The desktop the tool works on; the system's unless redirected. Any thread. */
        static juce::File getDesktop();
        /** Points getDesktop at folder (an empty File restores the system's; tests). */
        static void redirectDesktop (const juce::File& folder);

        std::atomic<int> mode { 0 };
        /** Number of completed runs (diagnostics). */
        std::atomic<int> runs { 0 };
        /** How long a run waits before its job, ms (tests). */
        std::atomic<int> holdMs { 0 };
        /** Modes of the runs in the order they started (diagnostics). */
        juce::Array<int> startedModes;

    private:
        struct Jobs;
        void timerCallback() override;
        InternalPlugin& owner;
        int pendingMode = -1;
        std::unique_ptr<Jobs> jobs;
    };

    /** The rescanner, created on first use. Message thread. */
    Preset_Scanner& getContentScanner();
    Preset_Scanner* getContentScannerIfCreated() const noexcept { return contentScanner.get(); }
    /** Stops and deletes the rescanner, when there is one: a destructor calls it before it
        releases anything a running job reaches (presets, trees, chain, parameters). Message
        thread. */
    void stopContentScanner();

    MidiParam* getEnabledParam() noexcept { return enabledParam; }
    MidiParam* getMixParam() noexcept { return mixParam; }
    MidiParam* getLiveParam() noexcept { return liveParam; }

    /** The load/save thread: reads settings (mode 0), applies the session tree (2) or saves
        the preset (3), holding the processor's load lock for the whole run. */
    class PlugLoadSave : public juce::Thread
    {
    public:
        explicit PlugLoadSave (InternalPlugin& owner);
        ~PlugLoadSave() override;
        void run() override;

        std::atomic<int> mode { 0 };
        juce::ValueTree pending;

    private:
        InternalPlugin& owner;
    };

    /** The preset searcher ("Preset Searching"): folder scans and the library upkeep;
        defined in presets_library/PresetSearcher.h. */
    class PresetSearcher;
    /** This processor's searcher. Message thread. */
    PresetSearcher& getPresetSearcher() noexcept { return *presetSearcher; }

    juce::CriticalSection loadLock;

protected:
    /** Stereo "In" and "Out" buses, both enabled: the layout of every processor. */
    static BusesProperties stereoBuses()
    {
        return BusesProperties().withInput ("In", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Out", juce::AudioChannelSet::stereo(), true);
    }

    /** Applies a loaded state that waits for the load/save thread here and now, on the
        calling thread (the thread's own apply of the same state is then skipped). For a
        processor that renders no blocks yet, as in its constructor. Message or load thread. */
    void applyWaitingStateNow();

    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    void valueChanged (juce::Value&) override {}
    void parameterValueChanged (int, float) override {}
    void parameterGestureChanged (int parameterIndex, bool gestureIsStarting) override;
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;
    void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override { sendChangeMessage(); }
    void valueTreeParentChanged (juce::ValueTree&) override { sendChangeMessage(); }
    void valueTreeRedirected (juce::ValueTree&) override { sendChangeMessage(); }

    AudioNode inNode { "in" };
    AudioNode outNode { "out" };
    juce::CriticalSection modLock;
    juce::ReferenceCountedArray<AutoMod> modulators;
    MidiParam* recordingLength = nullptr;
    MidiParam* recordingSwitch = nullptr;
    SmoothedDb loadCrossfade;
    juce::AudioBuffer<float> workBuffer, dryBuffer;
    std::unique_ptr<PlugLoadSave> loadSave;
    juce::ValueTree packsTree { "packs" }, presetsTree { "presets" }, metaTree { "meta" },
        stateTree { "state" }, settingsTree { "settings" }, presetTree { "preset" };
    API_Adaptor webClient;
    juce::SharedResourcePointer<MySharedData> sharedData;
    // Declared before the chain, so it outlives it.
    std::shared_ptr<FocusScope> focusScope = std::make_shared<FocusScope>();
    std::unique_ptr<EffectsHost> effectsHost;
    // Owned by the base unless a subclass adds them to its list (then by the list or the host).
    MidiParam* enabledParam = nullptr;
    MidiParam* mixParam = nullptr;
    MidiParam* liveParam = nullptr;
    std::unique_ptr<PresetSearcher> presetSearcher;
    std::unique_ptr<Preset_Scanner> contentScanner;

    std::atomic<bool> topLevel { false };
    std::atomic<bool> defaultPresetWanted { false };
    std::atomic<bool> defaultRequested { false };
    juce::MidiBuffer localMidi;
    /** Parts of an apply handed to the message thread and not run yet; until they have run,
        a save answers with the state the load will leave. */
    std::atomic<int> applyStepsPosted { 0 };
    int workCapacity = 0, dryCapacity = 0; // samples the buffers were sized for
    float mixGain = 1.0f;
    std::atomic<int> settingsReads { 0 };

    JUCE_DECLARE_WEAK_REFERENCEABLE (InternalPlugin)

private:
    /** Changes held back for the host until JUCE's message thread is its own. */
    struct HostDisplayRelay : private juce::Timer
    {
        explicit HostDisplayRelay (InternalPlugin& p) : owner (p) {}
        ~HostDisplayRelay() override { stopTimer(); }
        void hold (const ChangeDetails& details);
        void timerCallback() override;

        InternalPlugin& owner;
        std::atomic<int> held { 0 };
    };
    HostDisplayRelay hostDisplayRelay { *this };

    /** Mode 2 of the load/save thread: applies the pending session tree. */
    void applySession (PlugLoadSave& thread);
    /** Mode 0: the settings and the MIDI maps. */
    void readSettings (PlugLoadSave& thread);
    /** Sends the first session broadcaster's message; on the message thread it is delivered at once. */
    void requestSessionApply();
    /** Milliseconds without a block after which a waiting apply stops waiting for its fade. */
    double quietGapMs() const;
    /** The session tree a pending load will leave the processor with. */
    juce::ValueTree pendingSessionTree();
    void startLoadSave (int modeToRun);
    /** Loading only because a session load is waiting for the fade. */
    bool isFadingForSessionLoad();

    /** One stored answer; false when the handling must stop at it. */
    bool handleAnswer (const API_Response& answer);
    void notify (const juce::String& text);
    /** Copies a loaded preset's properties (not "state") and "asset" child into the meta tree. */
    void fillMetaFromPreset (juce::ValueTree preset);
    /** A loaded file's description joins the current preset's entry (setPresetMeta), with
        the file's "asset" child. */
    void mergeLoadedPreset (juce::ValueTree preset);
    /** Gives the meta tree a fresh tree of its own when it is a presets entry, so a restored
        description never rewrites another preset's entry. */
    void detachMetaFromPresetsEntry();
    /** A scan's new list takes over the current preset's entry in place of its own child of
        that name, so the meta tree stays the list's entry. Under presetLock. */
    void keepCurrentEntryIn (juce::ValueTree list);
    /** Set while loadPreset hands a preset file's state over (message thread). */
    bool applyingPresetFile = false;

    juce::MidiBuffer learnCopy;
    juce::MidiBuffer pieceMidi, piecesMidiOut; // processInPieces: one piece's events, all pieces' output
    bool processStepRan = false;
    /** Silent samples in a row of a top processor's input and output, over full blocks. */
    int quietTopSamples = 0;
    juce::int64 blocksRestedWhole = 0;
    /** A top processor's whole quiet block, when it and its step may rest: the host
        position still moves on, the output is cleared. Audio thread. */
    bool restWholeBlock (juce::AudioBuffer<float>& buffer, const juce::MidiBuffer& midi);
    /** No load fade, effect, load or modulator at work in this processor's own path. Audio
        thread. */
    bool ownPathIsIdle();
    /** The wet share applyWetGain heads for. */
    float wetTarget() const noexcept;
    void advanceSharedHead (int numSamples);
    /** A session load's fade to the dry input is under way: the process step still runs. */
    bool fadingOutForLoad = false;
    /** Held while a session is applied; the audio thread only tries it. */
    juce::CriticalSection applyLock;
    juce::Array<int> gesturesInProgress;
    bool settingLiveEnable = false;
    /** The clip file name a queued look-up by "SampleBankName" waits for (message thread). */
    juce::String assetLookupFileName;
    /** The asset id whose stale link was already sent for a new record (once per id). */
    mutable std::atomic<int> staleLinkAskedFor { -1 };
    /** The preset whose empty record was asked for again (asked once per name). */
    juce::String presetInfoRetried;
    juce::CriticalSection presetLock;
    juce::StringArray programNameOverrides;
    std::atomic<juce::uint32> blocksSeen { 0 };
    /** The sample rate and block size of the last prepareToPlay, for the load/save thread
        (JUCE's own fields are plain and written by the host's set-up). 0 before any. */
    std::atomic<double> setupRate { 0.0 };
    std::atomic<int> setupBlock { 0 };
    std::atomic<bool> modulatorsChangedPending { false };
    std::atomic<bool> applyPending { false };
    /** When the waiting state was loaded (MidiParam::nextEditStamp): host edits made after
        it keep their values when the state is applied. */
    std::atomic<juce::uint64> pendingLoadStamp { 0 };
    /** Marks a state as waiting to be applied. */
    void markApplyPending() noexcept;
    /** The state applyWaitingStateNow applied (message or load thread). */
    juce::ValueTree stateAppliedInPlace;
    /** Guards replacing and copying the "state" and "preset" trees across threads. */
    mutable juce::CriticalSection stateLock;

    void advanceLoadCrossfade (int numSamples, float& startGain, float& endGain) noexcept;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InternalPlugin)
};

/** Walks a tree and discards what it finds (kept for diagnostics builds). */
inline void logValueTree (const juce::ValueTree&) {}
