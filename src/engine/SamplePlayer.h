#pragma once

#include "core/InternalPlugin.h"
#include "engine/AudioClip.h"
#include "engine/LoopRecordHelper.h"
#include "engine/PadCommandQueue.h"
#include "engine/ReleaseTail.h"
#include "engine/TableResampler.h"
#include "modulation/ADSR_Generator.h"
#include <array>
#include <limits>
#include <vector>

class SamplePlayerEffectsHost;
class SamplePlayerMidiAdaptor;

/** One pad of the pad grid: plays one audio clip as a loop locked to the host's bars, as a
    one-shot, gated while held, or as a long track.

    Threads. The audio thread runs process(): it takes the block's launch and cue presses
    from the time-stamped parameter lists, starts queued by other threads from a lock-free
    queue, synchronises with the play head, and renders the clip through two resamplers
    with every jump of the read position crossfaded through the release tail. Other threads
    only post: starts go through the queue, stops and flags are atomics, and whatever the
    audio thread asks of the message thread (clearing the pad, change messages) is flagged
    and picked up by the pad's timer. The clip's audio reaches the audio thread by
    reference-counted hand-over (see AudioClip), so loading never blocks the audio.

    Loop pads (mode 0) with "Sync Lock" on keep their read position a function of the
    host's quarter-note position: the clip spans "Measure Length Base" bars, a launched
    loop enters at the bar phase of its "In" point (the first such entrance at or after the
    press) at the position that phase has in the clip, and wraps from "Out" back to "In" on
    the sample the host's bars say, so repeats stay on the bar lines through tempo changes.
    The bar lines are the host's own when it gives its last bar start, else multiples of
    the numerator. */
class SamplePlayer : public InternalPlugin,
                     private juce::Timer
{
public:
    enum ParamIndex
    {
        launchParam = 0, recordParam, playParam, stopParam, stackParam, clearParam,
        firstCueParam = 6, firstClearCueParam = 14,
        volumeParam = 22, panParam, muteParam, soloParam,
        stackDecayParam = 26, attackParam, decayParam, sustainParam, releaseParam,
        tempoParam = 31, pitchSemisParam, speedParam, freqParam, measureLengthParam,
        sliceTriggerParam, sliceLengthParam, sliceOffsetParam, resyncParam, syncPositionParam,
        syncLockParam,
        numPadParams = 42
    };

    enum PlayMode { loopMode = 0, oneShotMode = 1, gatedMode = 2, trackMode = 3 };
    enum PlayState { idleState = 0, playingState = 2, recordEndState = 8, stoppedState = 9 };

    static constexpr int numCues = 8;
    static constexpr int maxTriggers = 64;

    SamplePlayer();
    ~SamplePlayer() override;

    // ---- InternalPlugin ----
    const juce::String getName() const override { return "Sample Player"; }
    void setPlayHead (juce::AudioPlayHead* newPlayHead) override;
    bool isLoadingOrBusy() override;
    bool isLoadingOwnContent() override;
    void prepare (double sampleRate, int blockSize) override;
    void process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    /** The block path; a block in which it skipped the pad's step (loading) renders silence.
        A stopped loop pad of another processor whose input, output and MIDI have been
        silent for restAfterSamples() while the host stood still rests: its block path is not
        run (only its gain ramps move on) until anything could make it sound, so it starts on
        the same sample with the same output as if it had run all along. */
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using InternalPlugin::processBlock;

    /** Whether a quiet pad may rest (tests compare with it off). Any thread. */
    std::atomic<bool> restWhenQuiet { true };
    /** True when the last block rested. Audio thread (or after processing). */
    bool didRestLastBlock() const noexcept { return restedLastBlock; }
    juce::Component* createUI() override { return nullptr; }
    void loadFile (const juce::String& path) override;
    void saveExtraState (juce::ValueTree parent) override;
    void loadExtraState (juce::ValueTree parent) override;

    // ---- transport: any thread ----
    /** Queues a start at a clip position (-1: cue 0) and sets the launch gain from the
        velocity. On a loop pad the loop then runs and repeats: a start at cue 0 enters at once
        where the host's bars are while "Sync Lock" is on (with the host stopped it only arms
        the loop), else from cue 0; a start at a position plays from there, keeping its
        distance from the bars. Any thread. */
    void startPlayback (int clipPosition, float velocity);
    /** Moves the read position to a clip position (samples) at the next block: a running
        voice jumps there crossfaded, keeping its envelope, rate and place on the bars; a
        stopped pad only takes the position (an unset cue's press stores it). Any thread. */
    void seekTo (int clipPosition);
    void triggerCue (int index);
    /** A loop pad's launch press: it enters at its next entrance, or stops at its loop end. */
    void toggleLaunch();
    /** Stops with a fading tail at the next block; a loop pad's launch cycle ends with it. */
    void stopWithTail();
    /** Empties the pad and its clip. Message thread (or a load thread). */
    void clearClip();

    bool hasClip() const;
    bool isPlaying() const;
    bool isTrack() const;
    bool isRecording() const noexcept { return recording.load(); }
    bool isStacking() const noexcept { return stacking.load(); }
    int getPlayState() const noexcept { return playState.load(); }
    int getPlayMode() const noexcept { return playMode.load(); }
    bool isLaunchRequested() const noexcept { return launchRequested.load(); }
    bool isLoopRunning() const noexcept { return loopRunning.load(); }
    float getLaunchGain() const noexcept { return launchGain.load(); }
    /** Read position in clip samples, as of the last block. */
    double getPosition() const noexcept { return positionForViews.load(); }
    double getPlayProgress() const;
    float getInBarPhase() const;
    bool isScratching() const noexcept { return scratching.load(); }
    void setScratching (bool s) noexcept { scratching = s; }
    int getPlayerIndex() const noexcept { return playerIndex; }
    void resetPitch();

    double getTempoRatio();
    /** Sets "Tempo" to fit the clip to the transport. The audio thread passes its block's
        position; other threads read the shared play head (never a host's). */
    void resync (const juce::AudioPlayHead::PositionInfo* blockPos = nullptr);
    void applyPlayMode();
    void cyclePlayMode();
    void setPlayMode (int mode);
    void setLooping (bool loop);
    void lockTempoControls();

    /** The tempo at which the clip lasts whole 4-beat bars (80..200), else 120. */
    float estimateClipTempo() const;
    bool isSyncLocked() const;
    juce::File getClipFile() const;
    void setClipTempo (float bpm) noexcept { clipTempo = bpm; }
    float getClipTempo() const noexcept { return clipTempo.load(); }

    /** The gain of a launch velocity: 10^((80 v^(1/5) - 80) / 20), 0 at -100 dB or below. */
    static float velocityToGain (float velocity) noexcept;

    // ---- render ----
    /** The pad's rendered loop of the last block (of its last prepared-size piece when the
        host sent a longer one). Audio thread (or after processing). */
    const juce::AudioBuffer<float>& getRenderBuffer() const noexcept { return renderBuffer; }
    /** Adds the render into bus channels 0 and 1 (a cleared bus receives a copy); skipped
        while another pad is soloed and this one is not. Audio thread. */
    void addRenderTo (juce::AudioBuffer<float>& bus);
    /** Pads soloed in the process; the pad commands keep it as "Solo" changes. */
    static std::atomic<int> soloCount;

    // ---- members the views and the main processor reach ----
    AudioClip& getClip() noexcept { return *clip; }
    ADSR_Generator& getEnvelope() noexcept { return envelope; }
    MidiParam* getLoopPoint (int which) const { return loopPoints[juce::jlimit (0, 1, which)]; }
    float getCuePoint (int i) const noexcept { return cuePoints[(size_t) juce::jlimit (0, numCues - 1, i)].load(); }
    /** Sets cue i (0..7; other indexes are ignored) to a fraction of the clip, -1 unset. */
    void setCuePoint (int i, float fraction) noexcept;
    SamplePlayerEffectsHost* getPadChain() const noexcept;
    /** The pad of this pad's instance that launched or recorded last, or null. Any thread. */
    SamplePlayer* getLastLaunchedPad() const noexcept;

    std::atomic<int> entranceType { 1 };
    std::atomic<bool> soloEntranceType { false };
    std::atomic<int> tempoEntranceType { 1 };
    std::atomic<bool> doubleTapStacks { true };
    std::atomic<bool> playWhenLoaded { false };

    /** Millisecond tick source of launch handling (replaceable for tests). */
    std::function<juce::uint32()> clock = [] { return juce::Time::getMillisecondCounter(); };

    /** The message-thread work the audio thread has flagged: a hold-to-clear, change
        messages, retired clip audio. The pad's timer (or the owner that polls the pad) calls
        it; tests may call it directly. Answers whether there was any; a recording or stacking
        pad always has. */
    bool handlePendingWork();
    /** True when handlePendingWork would find work. Any thread; reads atomics only. */
    bool hasPendingWork() noexcept;
    /** Stops the pad's own poll of handlePendingWork: the owner polls it from now on.
        Message thread. */
    void letOwnerPollPendingWork() { stopTimer(); }

    // ---- Loading, web answers and display (message thread unless a member says otherwise) ----
    /** Enables the pad, centres it and puts the cues back for a new clip. */
    void resetForNewClip();
    /** A clip has finished loading: metadata, measures, asset, sync lock, play mode. */
    void onClipLoaded();
    /** The clip file's title, artist, album, loop points, length and tempo into the meta. */
    void readClipMetadata();
    juce::PopupMenu createLoadMenu();
    void handleLoadMenuResult (int id);
    void triggerLoadDialog();
    /** Loads a library entry from its file, its cached download or a new download. */
    void loadLibraryItem (juce::ValueTree item);
    void requestAudioInfo (bool synchronous);
    /** A clip the state named but that is not where it said: looks for it by file name in the
        local library, else asks the store for the asset of that name and fetches it.
        Message thread or the load thread. */
    void findMissingClip();
    /** The file name of a clip the pad should hold but could not find or read; empty when
        there is none. Not for the audio thread. */
    juce::String getMissingClipName() const;
    void handleApiResponse (const API_Response& answer) override;
    void handleApiDownload (const API_Response& answer) override;
    void setOwned (bool owned) override;
    /** Downloads the full clip when the pad plays the preview of an item the user may use. */
    void fetchFullClipIfOwned();
    void uploadOwnAudio() override;
    /** Any thread. */
    bool hasAudio() const;
    bool isPreviewClip() const;
    /** Any thread. */
    bool isDownloading() const;
    /** The web client's download progress, 0..1. */
    float getDownloadProgress() const;
    void purchaseClip();
    juce::String getTitle() const;
    /** The tempo at which a length lasts whole 4-beat bars (80..200), else 120. */
    float estimateTempo (int lengthSamples, int sampleRate) const;
    /** Sets "Measure Length Base" from a length in samples (0: the clip's), and In 0, Out 1. */
    void fitMeasuresToLength (double samples);
    static constexpr int openFileMenuId = 217, scanForAudioMenuId = 219, browseOnlineMenuId = 220,
                         batchUploadMenuId = 223, firstLibraryMenuId = 100000;
    /** Opens what load-menu ids 219, 220 and 223 stand for. By default 219 opens the library's
        "Scan for Audio" window, 220 the pad's preset browser (audio search) in a floating
        window owned by the pad, and 223 starts a batch upload of the Desktop folder into the
        pad (startBatchUpload); the views that own those windows replace it (keeping them). */
    static std::function<void (SamplePlayer&, int menuId)>& loadMenuWindowOpener();
    /** Starts the batch uploader on this pad unless one is running; the pad owns it.
        Message thread. */
    void startBatchUpload();
    /** The running batch uploader, else null. Message thread. */
    juce::Thread* getBatchUploader() const noexcept { return batchUploader.get(); }
    /** Deletes the pad's uploader when it is that one (its thread has ended). Message thread. */
    void releaseBatchUploader (juce::Thread* uploader);
    /** The last file chooser the pad opened (tests). */
    juce::FileChooser* getLoadChooser() const noexcept { return loadChooser.get(); }

    enum class StateIcon { record, play, oneShotLoaded, oneShotPlaying, trackPlaying, loopLoaded, armed, empty };
    StateIcon getStateIconRole() const;
    /** A copy of the look and feel's icon for the pad's state. */
    juce::Path getStateIcon() const;
    /** The colour the pad's state icon is drawn in: dark red for a stacking one-shot pad,
        else the icon's own. Only this pad's icon changes. */
    juce::Colour getStateIconColour() const;
    juce::Colour getStateColour();
    /** The mean level of the clip over samplesPerPixel samples from start; channel 0, 1,
        or -1 for both. */
    float getWaveformLevel (int start, int samplesPerPixel, int channel);


private:
    struct Trigger
    {
        /** start: from a position; play: a loop pad's start (where the bars are when it is
            sync-locked), else from cue 0; roll: a loop-roll repeat, which leaves a running
            loop's place on the bars alone; seek: a move of the read position alone. */
        enum Kind { start = 0, entrance, release, stop, play, roll, seek };
        double position = 0.0;
        int offset = 0;
        float velocity = 1.0f;
        int kind = start;
    };

    /** Where the host's bars lie: bar lines at origin + k * barBeats (quarter notes), and
        the cycle of quarter notes the clip spans ("Measure Length Base" bars of numerator
        beats, as the bar length in samples counts them). */
    struct BarGrid
    {
        double origin = 0.0, barBeats = 4.0, cycleBeats = 4.0;
    };

    struct RateRamp
    {
        float current = 1.0f, target = 1.0f, step = 0.0f;
        int stepsLeft = 0, length = 0;
    };

    void timerCallback() override { handlePendingWork(); }
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    void buildParameters();
    MidiParam* addPadParam (const juce::String& name, juce::NormalisableRange<float> range);
    float paramValue (int index) const noexcept;

    // audio thread
    void queueTrigger (double position, int offset, float velocity, int kind) noexcept;
    void drainExternalStarts() noexcept;
    void pushExternalStart (const Trigger& t) noexcept;
    /** Seeks that find no voice set the read position now and leave the trigger list. */
    void applyIdleSeeks() noexcept;
    void handleLaunchEvents (int numSamples);
    /** Forgets the presses queued while the pad loads (its step is skipped). Audio thread. */
    void dropPressesDuringLoad() noexcept;
    void handleCueEvents (int numSamples);
    void applyTriggerVelocities();
    void syncToTransport (const juce::AudioPlayHead::PositionInfo& pos, int numSamples);
    void followHostTempo (const juce::AudioPlayHead::PositionInfo& pos);
    void renderBlock (juce::AudioBuffer<float>& block);
    void computeRates (int n, bool fill = true);
    float targetRate() const noexcept;
    // The last semitone offset turned into a rate factor (audio thread).
    mutable float memoSemis = 0.0f, memoFactor = 1.0f;
    void renderVoice (int start, int end, const AudioClip::Data& data);
    int readSegment (int start, int end, const AudioClip::Data& data, bool looping);
    /** One-shot play's edge fades on a segment just read from position from. Audio thread. */
    void applyEdgeFades (const AudioClip::Data& data, double from, int start, int count) noexcept;
    void jumpTo (double newPosition, int offset, const AudioClip::Data& data, bool crossfade);
    void captureTail (int offset, const AudioClip::Data& data, float rate) noexcept;
    void flushCrossfade (int upTo) noexcept;
    std::pair<double, double> loopRange() const noexcept;
    double tempoRatioFor (const juce::AudioPlayHead::PositionInfo& pos) const;
    /** The transport as any thread may read it: a host's play head may only be read inside
        its process call, so its position comes from the shared play head the top processor
        copies it into. Empty without a play head. */
    juce::Optional<juce::AudioPlayHead::PositionInfo> readableHostPosition();
    void endVoice (int offset, const AudioClip::Data& data, bool withTail);
    void seekResamplers (const AudioClip::Data& data, double at, bool forward) noexcept;
    double lockedPosition (double ppq) const noexcept;
    BarGrid barGridFor (const juce::AudioPlayHead::PositionInfo& pos) const noexcept;
    /** The clip position the bars give at a quarter-note position. */
    double gridPosition (const BarGrid& grid, double ppq) const noexcept;
    void anchorAt (const BarGrid& grid, double ppq, double clipPosition) noexcept;
    double beatsPerSample() const noexcept;
    void resolvePlayStarts (bool hostPlaying) noexcept;
    void relock (const AudioClip::Data& data, int n);
    bool isLockedLoop() const noexcept;
    void setPlayStateFromAudio (int state) noexcept;
    void askForChangeMessage() noexcept { changePending = true; }
    int samplesPerBarFor (const juce::AudioPlayHead::PositionInfo& pos) const noexcept;
    int currentLength() const noexcept;
    double measureLength() const noexcept;

    // ---- owned objects ----
    std::array<TableResampler, 2> resamplers;
    ReleaseTail releaseTail;
    ADSR_Generator envelope;
    std::unique_ptr<AudioClip> clip;
    std::atomic<float> launchGain { 1.0f };
    int playerIndex = 0;
    std::atomic<bool> recording { false }, stacking { false };
    std::atomic<float> clipTempo { 120.0f };
    float sliceStart = -1.0f;
    juce::AudioBuffer<float> renderBuffer, tailScratch;
    std::atomic<bool> loopRunning { false }, launchRequested { false };
    juce::OwnedArray<MidiParam> loopPoints;
    std::array<std::atomic<float>, numCues> cuePoints;
    std::atomic<int> playState { idleState };
    std::atomic<int> playMode { oneShotMode };
    std::atomic<bool> scratching { false };

    // ---- audio-thread transport state ----
    double position = 0.0;
    std::atomic<double> positionForViews { 0.0 };
    std::array<Trigger, maxTriggers> triggers {};
    int numTriggers = 0;
    juce::uint32 lastLaunchTime = 0;
    bool voiceActive = false;     // a voice reads the clip (playing states)
    bool wasHostPlaying = false;
    bool anchored = false;        // a synced loop knows where the host's bars put it
    double anchorPpq = 0.0, anchorPosition = 0.0;
    BarGrid anchorGrid, blockGrid;
    int launchOffset = 0;         // a launch in this block enters at or after this sample
    double lastHostBpm = 0.0;
    int lastNumerator = 0;
    int blockOffset = 0;          // samples of this block already rendered
    AudioClip::Data* blockClip = nullptr;
    juce::AudioPlayHead::PositionInfo blockPosition;
    int blockSamplesPerBar = 44100;
    RateRamp rateRamp;
    std::vector<float> rates, segmentRates;
    int ratesUsed = 0;
    /** From this index to ratesUsed every rate equals settledRate (a settled ramp); past
        the block when no such run is known. */
    int settledFrom = std::numeric_limits<int>::max();
    float settledRate = 0.0f;
    int crossfadeDone = 0;
    bool processedThisBlock = false;
    /** Samples of silent, stopped blocks run in full in a row; restedLastBlock: audio thread. */
    int quietSamples = 0;
    bool restedLastBlock = false;
    /** The block's position and bar length from the play head, also for the views. */
    void readBlockPosition() noexcept;
    /** True when nothing of the pad's own step would change this block or make it sound:
        a stopped loop pad, the host not playing, nothing queued, pressed, recorded or
        fading out. Reads the play head. Audio thread. */
    bool stepIsIdle() noexcept;

    // ---- hand-over from other threads ----
    juce::AbstractFifo startFifo { maxTriggers };
    std::array<Trigger, maxTriggers> startSlots {};
    juce::SpinLock startProducerLock;
    std::atomic<bool> stopRequested { false }, clearRequested { false }, changePending { false };
    std::atomic<bool> rampJumpRequested { false }, focusPending { false };

public:
    // ---- recording and stacking ----
    /** Starts a new take from the pad's input: from the next block in one-shot modes, in
        bar time for a loop pad. Refused while an earlier loop take is being finished. Any
        thread; the clip is cleared on the message thread. */
    void startNewRecording();
    /** Ends a take: at once in one-shot modes, at the take's next bar boundary (plus a
        16th of a bar) for a loop pad; while stacking, ends stacking. Any thread. */
    void stopRecording();
    /** Starts or ends stacking (overdubbing) onto the clip; fromPlayPosition writes from the
        read position. Asked while recording, it starts once the take is finished. Any thread. */
    void setStacking (bool on, bool fromPlayPosition);
    /** True from the end of a loop take until its loop has been built and handed over. */
    bool isFinishingTake() const noexcept { return takePending.load(); }
    bool isRecordEndArmed() const noexcept { return recordEndArmed.load(); }
    /** Bar offset of the take's first sample (samples), once the take has begun. */
    int getRecordStart() const noexcept { return recordStart.load(); }
    /** Frames written into the current take. */
    int getTakeLength() const noexcept { return takeFramesWritten.load(); }
    /** Level of the layer being stacked, 0..1, as of the last block. */
    float getOverdubLevel() const noexcept { return overdubLevelForViews.load(); }
    LoopRecordHelper& getRecordHelper() noexcept { return *recordHelper; }
    TakeBuffer& getTakeBuffer() noexcept { return *take; }

private:
    void recordBlock (const juce::AudioBuffer<float>& input, int numSamples);
    void beginTakeInBlock();
    void stackBlock (const juce::AudioBuffer<float>& input, int numSamples);
    void handleTakeStop();
    void finishRecording();
    void finishTakeOnMessageThread (int takeEnd, int loopLength, int rotation, int samplesPerBar, double rate);
    void onLoopRecordDone();
    /** Keeps the take buffer ahead of the write position (message thread). */
    void reserveTakeRoom();
    /** Frames the take buffer should hold now; 0 for none. Any thread. */
    int takeRoomWanted() noexcept;
    void markLevelsDirty (int start, int end) noexcept;
    /** Answers whether any levels were dirty. */
    bool refreshDirtyLevels();
    void setQuietly (int index, float realValue);

    std::unique_ptr<TakeBuffer> take;
    std::unique_ptr<LoopRecordHelper> recordHelper;
    std::atomic<bool> stackAfterRecording { false }, recordEndArmed { false }, takePending { false };
    std::atomic<bool> takeStartPending { false }, takeStopRequested { false }, stackFromPlayPosition { false };
    std::atomic<bool> enterAtOnce { false };
    std::atomic<int> recordStart { 0 }, takeFramesWritten { 0 };
    std::atomic<float> overdubLevelForViews { 0.0f };
    std::atomic<juce::uint64> dirtyLevels { 0 };
    double recordPosition = 0.0;  // audio thread: write position, clip samples
    float overdubLevel = 0.0f;    // audio thread
    int takeSamplesPerBar = 0;    // audio thread: bar length when the take began
    juce::int64 takeHostStart = 0; // audio thread: host sample heard at take frame 0
    std::atomic<int> blockSamplesPerBarForViews { 0 };
    int loopBar = 0;              // message thread: bar length of the loop being built

public:
    // ---- commands and reactions ----
    /** The reaction to a change of pad parameter index (0..41) to a normalised value, as the
        MIDI adaptor reports it from any thread. Reactions that allocate, resize or wait run
        on the message thread (queued when reported elsewhere; "Clear" silences the pad at
        once); the others are queued for the audio thread's next block. */
    void handleParameterChange (int index, float value);
    /** A gated pad, or a pad that played to its end, stops with a tail. */
    void stopIfFinished();
    /** Sets "Measure Length Base" (bars, not 0) and resynchronises a sync-locked pad. */
    void setMeasureLengthBase (float bars);
    /** Names the pad's chain after the pad's place ("Sampler " + index + 1). Message thread. */
    void setPlayerIndex (int index);
    /** Replaces the clip by numSamples of silence. Message thread. */
    void setClipLength (int numSamples);
    /** Moves the read position towards target (clip samples) like the waveform's scrub. */
    void scrubTo (int target);
    /** The pad's MIDI mappings in parent's child "samplePlayer" + the pad's index. */
    void saveMidiMappings (juce::ValueTree parent);
    void loadMidiMappings (juce::ValueTree parent);
    SamplePlayerMidiAdaptor& getMidiAdaptor() noexcept { return *midiAdaptor; }

private:
    struct PadCommand
    {
        enum Kind { reaction = 0, clearForTake, finishTake, stackClip };
        int kind = reaction;
        int index = 0;
        float value = 0.0f;
        int a = 0, b = 0, c = 0, d = 0;
        double rate = 0.0;
    };

    static bool reactsOnMessageThread (int index) noexcept;
    void reactOnMessageThread (int index, float value);
    void reactOnAudioThread (int index, float value) noexcept;
    void runMessageCommand (const PadCommand& c);
    void postToMessageThread (const PadCommand& c) noexcept;
    void processLoopRoll (int numSamples) noexcept;

    std::unique_ptr<SamplePlayerMidiAdaptor> midiAdaptor;
    PadCommandQueue<PadCommand, 256> audioCommands, messageCommands;

    static std::atomic<int> playerCounter;

    // ---- Loading, web answers and display ----
    /** The clip's and the library's change messages; true when handled. */
    bool handleLoadingChange (juce::ChangeBroadcaster* source);
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;
    std::unique_ptr<juce::FileChooser> loadChooser;
    /** The batch uploader working on this pad (one at a time); stopped before the pad goes. */
    std::unique_ptr<juce::Thread> batchUploader;
    juce::uint64 lastLoadedClipSerial = 0; // the take onClipLoaded last ran for
    /** A file load whose measures are not fitted yet: the audio thread must not follow the
        host's tempo with the old clip's measures (a "Tempo" of 0.5 or 0.125 for a moment). */
    std::atomic<bool> measureFitPending { false };

    friend class SamplePlayerEffectsHost;
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SamplePlayer)
};
