#pragma once

#include "MinBlep.h"
#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>
#include <array>
#include <atomic>

/** One cycle of one of six shapes as a 1024-sample table, read at a running phase.

    Threads: the "wave renderer" thread renders into the table that is not published and
    then publishes it; the audio thread and the views only read the published table.
    Settings are atomics; a request that arrives during a render makes it render again. */
class WaveGenerator : public juce::ChangeListener,
                      public juce::ChangeBroadcaster,
                      public juce::ReferenceCountedObject
{
public:
    static constexpr int tableLength = 1024;
    static constexpr int numShapes = 6;

    WaveGenerator();
    ~WaveGenerator() override;

    void requestRender();
    /** True while a render runs or is asked for. */
    bool isRenderPending() const noexcept { return renderRequested.load() || rendering.load(); }
    /** Number of tables published so far. */
    int getPublishCount() const noexcept { return publishCount.load(); }

    void setWaveType (int type);
    int getWaveType() const noexcept { return waveType.load(); }
    void setSkew (float newSkew);
    float getSkew() const noexcept { return skew.load(); }
    void setBlepOvertoneDepth (float depth);
    float getBlepOvertoneDepth() const noexcept { return blepOvertoneDepth.load(); }
    void setToneOffset (float semitones);
    float getToneOffset() const noexcept;
    void setMasterPitch (float semitones);
    float getMasterFactor() const noexcept { return masterFactor.load(); }
    float getToneFactor() const noexcept { return toneFactor.load(); }
    void setPhaseTarget (float radians) noexcept { phaseTargetValue = radians; }
    float getPhaseTarget() const noexcept { return phaseTargetValue.load(); }
    /** The smoothed phase offset, one step per call. Audio thread. */
    float getNextPhaseOffset() noexcept;
    void setSampleRate (float sr);
    float getSampleRate() const noexcept { return sampleRate.load(); }
    /** x = 2 pi f / sr. */
    void setIncrement (float x) noexcept;
    float getIncrement() const noexcept { return increment.load(); }
    float getToneIncrement() const noexcept { return toneIncrement.load(); }
    float getBaseIncrement() const noexcept { return baseIncrement.load(); }
    void advancePhase (float delta) noexcept;
    void setPhase (float a) noexcept { angle = a; }
    float getPhase() const noexcept { return angle.load(); }
    float getCycleLength() const noexcept;
    float warpPhase (float theta) const noexcept;
    /** The published table at theta; 0 before the first render. Lock-free. */
    float getTableValue (float theta) const noexcept;
    /** (table at the warped phase + offset) x 0.5 x volume; leaves the phase alone. */
    float getNextModValue() const noexcept;
    /** Fills up to two channels with the cycle, with gain, pan and polarity. Audio thread. */
    void renderBlock (juce::AudioBuffer<float>& buffer) noexcept;

    void getState (juce::ValueTree tree) const;
    void setState (juce::ValueTree tree);

    /** A copy of one shape's last rendered table, for drawing. Not for the audio thread. */
    juce::Array<float> getShapeTable (int shape) const;
    /** A copy of the published table. */
    juce::Array<float> getTable() const;

    static float shapeValue (int shape, double theta, juce::Random& noise) noexcept;

    std::atomic<float> volume { 1.0f }, pan { 0.5f }, offset { 0.0f };
    std::atomic<bool> stereo { false }, hardSync { true }, useBlep { true };

private:
    class WaveRenderer : public juce::Thread
    {
    public:
        explicit WaveRenderer (WaveGenerator& g) : juce::Thread ("wave renderer"), owner (g) {}
        void run() override;
        WaveGenerator& owner;
        MinBlep stepTable;
    };

    void render();
    void changeListenerCallback (juce::ChangeBroadcaster*) override {}

    WaveRenderer renderer { *this };
    std::atomic<bool> renderRequested { false }, rendering { false };
    std::atomic<int> publishCount { 0 };

    std::atomic<int> waveType { 4 };
    std::atomic<float> blepOvertoneDepth { 128.0f }, baseIncrement { 0.0f }, masterFactor { 1.0f },
                       toneIncrement { 0.0f }, toneFactor { 1.0f }, angle { 0.0f }, increment { 0.1f },
                       sampleRate { 44100.0f }, skew { 0.0f }, phaseTargetValue { 0.0f };

    /** Counts a reader in on the published table and returns its index; -1 before the
        first render. Pair with releaseTable. Lock-free. */
    int acquireTable() const noexcept;
    void releaseTable (int index) const noexcept;
    /** The table at theta (radians), between its two neighbouring entries. */
    static float interpolate (const std::array<float, tableLength>& table, float theta) noexcept;

    // Double-buffered table: readers count themselves in on the buffer they read, and the
    // renderer waits for the other buffer to be free before it writes it.
    std::array<std::array<float, tableLength>, 2> tables {};
    std::atomic<int> published { -1 };
    mutable std::array<std::atomic<int>, 2> readers {};

    juce::CriticalSection shapeLock;
    std::array<std::array<float, tableLength>, numShapes> shapeTables {};

    juce::SmoothedValue<float> phaseTarget;
    std::array<juce::SmoothedValue<float>, 2> channelGains;

    JUCE_DECLARE_WEAK_REFERENCEABLE (WaveGenerator)
};
