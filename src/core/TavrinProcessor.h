#pragma once

#include "InternalPlugin.h"
#include "PacedPoll.h"
#include "ui/widgets/StyleSheet.h"

class SamplePlayer;

/** The processor a host or the stand-alone program holds: the top processor and owner of
    the pad grid. It measures the input, passes it through the thru strip, gathers the pads'
    loops on the loops bus through the loops strip and mixes both into its output. */
class TavrinProcessor : public InternalPlugin
{
public:
    TavrinProcessor();
    ~TavrinProcessor() override;

    const juce::String getName() const override { return "Tavrin"; }
    void prepare (double sampleRate, int blockSize) override;
    void process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    juce::Component* createUI() override;
    juce::AudioProcessorEditor* createEditor() override;
    void releaseResources() override {}
    /** The pads' states and the main effects chain, inside the "Tavrin" child. */
    void saveExtraState (juce::ValueTree tree) override;
    void loadExtraState (juce::ValueTree tree) override;

    void setPlayHead (juce::AudioPlayHead* newPlayHead) override;

    // ---- pads ----
    /** Appends a prepared pad in loop mode holding one silent bar at the shared tempo (so
        clearing it keeps the pad), listened to, with the focus. Message thread. */
    void addPad();
    int getNumPads() const;
    /** The pad at index under the pad list's lock; nullptr outside the list. */
    SamplePlayer* getPad (int index) const;
    /** The last pad whose chain is the focused chain; nullptr when none has the focus. */
    SamplePlayer* getFocusedPad() const;
    int getFocusedPadIndex() const;
    /** Removes a pad; it is deleted on the message thread once no block can reach it. */
    void removePad (int index);
    /** Sets every pad's modulation offsets back to 0 before this processor's modulators run,
        so that each pad, which runs its own modulators later in the block, adds them to
        what this processor gave their shared values. Audio thread. */
    void clearPadModulation() noexcept;

    AudioNode& getThruNode() noexcept { return thruNode; }
    AudioNode& getLoopsNode() noexcept { return loopsNode; }
    /** The loops bus the pads' renders are gathered on. Audio thread. */
    juce::AudioBuffer<float>& getLoopsBus() noexcept { return loopsBus; }

    /** RMS of the last block's input and output, channels 0 and 1. */
    std::atomic<float> inputLevel[2] {}, outputLevel[2] {};

    /** Whether pads that all rest may be left unvisited while nothing could wake one, and the
        whole processor then rest while it stays quiet (tests compare with it off). Any
        thread. */
    std::atomic<bool> letPadsSleep { true };
    /** Blocks so far that left the pads unvisited. Audio thread (or after processing). */
    juce::int64 getBlocksPadsSlept() const noexcept { return blocksPadsSlept; }

    /** True while no command or pad work waits and only the shared watcher looks for it, the
        message thread left asleep. Message thread. */
    bool isCommandPumpAsleep() const noexcept { return commandPump.isWatched(); }

    /** The file that must exist in the per-user data folder. */
    static juce::File getLastProjectFile();

    /** Whole-number command parameters in host order (indices into the parameter list). */
    enum Command
    {
        recNewLoop = 0, stackNewLoop, addNewLoop, recCurrentLoop, playCurrentLoop, stopCurrentLoop,
        stackCurrentLoop, clearCurrentLoop
    };

protected:
    // Pads add their own modulators on top of this processor's, as chain effects do.
    void clearOwnedModulation() noexcept override { clearPadModulation(); }
    void parameterValueChanged (int index, float value) override;
    bool innerMayRest() noexcept override;
    void restInner (int numSamples) noexcept override;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

private:
    /** A pad and the buffer its whole block path renders into. */
    struct PadSlot
    {
        std::unique_ptr<SamplePlayer> player;
        juce::AudioBuffer<float> output;
        juce::MidiBuffer midi;
    };

    /** Runs the loop commands reported off the message thread and the pads' pending work;
        answers whether there was any. Message thread, from the command pump. */
    bool runPendingWork();
    /** True when runPendingWork would find work, or the pad list stays held for a few
        milliseconds of tries. Any thread (the poll watcher's test). */
    bool hasPendingWork() const noexcept;

    /** True when the pads may stay unvisited this quiet block: every one rested in the last
        block that visited them, and nothing that could wake one has changed since. Audio
        thread. */
    bool padsSleep (std::uint32_t wakes) const noexcept;
    /** Remembers what the block that visited the pads saw. Audio thread. */
    void noteRestingPads (bool allRested, std::uint32_t wakes) noexcept;
    /** The transport as a resting pad reads it, without the host's clock. */
    juce::AudioPlayHead::PositionInfo restPosition() const;

    void runCommand (int index, float value);
    void relinkToFocusedPad();
    void preparePadSlot (PadSlot& slot);
    void appendPad (bool withOneBar);
    void deleteRemovedPads();
    void loadPads (juce::ValueTree own);
    MidiParam* addCommand (const juce::String& name, juce::uint32 colour, int buttonMode, bool wholeViaBeatIndex,
                           StyleSheet::ParamIcon icon);

    AudioNode thruNode { {} };
    juce::AudioBuffer<float> thruBuffer;
    AudioNode loopsNode { {} };
    juce::AudioBuffer<float> loopsBus;
    juce::AudioBuffer<float> padScratch;
    int preparedBlock = 0;
    juce::OwnedArray<PadSlot> pads;
    juce::OwnedArray<PadSlot> removedPads; // message thread only
    mutable juce::CriticalSection padLock;
    std::array<std::atomic<float>, 19> pendingCommandValue {};
    std::atomic<juce::uint32> pendingCommands { 0 };
    /** One paced poll for the commands and every pad, in place of a timer per pad. */
    PacedPoll commandPump { [this] { return runPendingWork(); }, [this] { return hasPendingWork(); } };
    /** What the last block that visited the pads saw: whether every one rested with its
        ramps settled, the wake count, and the transport. */
    struct RestingPads
    {
        bool resting = false;
        std::uint32_t wakes = 0;
        juce::AudioPlayHead::PositionInfo position;
    } padsAsleep; // audio thread
    /** Quiet blocks in a row the pads were left unvisited; they are visited again after
        maxBlocksAsleep, so a change no wake count covers waits no longer. Audio thread. */
    int blocksAsleep = 0;
    static constexpr int maxBlocksAsleep = 64;
    juce::int64 blocksPadsSlept = 0;
    MidiParam* masterSync = nullptr;
    MidiParam* stackDecay = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TavrinProcessor)
};
