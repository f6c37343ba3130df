#pragma once

#include "core/InternalPlugin.h"
#include "core/LockFreeQueue.h"
#include "FftwRealForward.h"
#include <juce_dsp/juce_dsp.h>
#include <complex>

/** The spectrum analyser ("FFT Processor", type id 12). Passes audio through and queues a
    mono mix of what it sees; views ask for spectra mapped onto the mel display axis. Owners
    that compare two signals push them as a pair and ask for the difference spectrum.

    Threads: the audio thread pushes (process, pushPair) and never waits. setFFTSize builds
    the new engine, queues and arrays on its own thread and swaps them in; the old set is
    deleted once the audio thread is known to be out of it. Spectrum requests run on one
    reader thread at a time (the message thread or a frame-history thread) under the reader
    lock, which the audio thread never takes. */
class FFTProcessor : public InternalPlugin
{
public:
    static constexpr int fftTypeId = 12;

    FFTProcessor();
    ~FFTProcessor() override;

    const juce::String getName() const override { return "FFT Processor"; }
    void prepare (double sampleRate, int blockSize) override;
    void releaseResources() override {}
    void process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    juce::Component* createUI() override;

    /** N becomes size rounded up to a power of two; a change rebuilds everything and sends a
        change message. Not on the audio thread. */
    void setFFTSize (int size);
    int getFFTSize() const noexcept { return fftSize.load(); }

    /** Audio thread: channel 0 of each buffer into queue A and queue B (nothing while
        wantsInput is false). Never waits. */
    void pushPair (const juce::AudioBuffer<float>& first, const juce::AudioBuffer<float>& second) noexcept;

    /** The newest N samples of queue A as numPoints log-scaled display values; the previous
        values when no more than N/8 new samples wait. Reader thread. */
    const juce::Array<float>& getSpectrum (int numPoints);
    /** Signed log difference of B against A per display point. Reader thread. */
    const juce::Array<float>& getDifferenceSpectrum (int numPoints);

    /** Maps N bins (0..N/2 used) onto numPoints mel-spaced display points: -1 where a point's
        bin range is empty. */
    static void mapToDisplayPoints (const std::complex<float>* spectrum, int fftSize, float* out, int numPoints,
                                    float sampleRate, float* phasesOut = nullptr, bool logScale = true) noexcept;

    /** The complex spectrum of the last transform (N values; bins 0..N/2 filled). Reader
        thread. */
    const std::complex<float>* getSpectrumData() const noexcept;
    /** Samples waiting in queue A. */
    int getNumWaiting() const noexcept;

    // ---- bar history ----
    /** Keep one bar of input positioned by the host's sample position. */
    std::atomic<bool> barHistory { false };
    /** Grows the bar buffer when the bar length outgrew it; the audio thread asks for it and
        writes nothing meanwhile. Not on the audio thread (spectrum requests call it). */
    void ensureBarCapacity();
    /** Bar buffer (capacity may exceed the bar length), its bar length and write position.
        Read while the audio thread writes: a reader gets a recent, possibly torn, bar. A
        replaced buffer stays allocated while the analyser lives. */
    const juce::AudioBuffer<float>* getBarBuffer() const noexcept { return barBuffer.load(); }
    int getBarLength() const noexcept { return barLength.load(); }
    /** Held by resizes and spectrum requests; a thread that reads the bar buffer holds it
        too, so the buffer is not replaced under it. Never the audio thread. */
    juce::CriticalSection& getReaderLock() noexcept { return readerLock; }
    int getBarWritePosition() const noexcept { return barWritePosition.load(); }

    /** Views showing this analyser register while they exist. Message thread. */
    void addWatcher() noexcept { watchers.fetch_add (1); }
    void removeWatcher() noexcept { watchers.fetch_sub (1); }
    /** When set, process feeds the analyser only while a view watches it: for owners whose
        spectrum nothing but an open editor reads. Any thread. */
    std::atomic<bool> feedOnlyWhenWatched { false };
    /** False while feedOnlyWhenWatched holds and no view watches: process and pushPair then
        queue nothing, so an owner may skip preparing what it would push. Any thread. */
    bool wantsInput() const noexcept
    {
        return ! (feedOnlyWhenWatched.load (std::memory_order_relaxed) && watchers.load (std::memory_order_relaxed) <= 0);
    }

    std::atomic<bool> signalPresent { false };
    std::atomic<juce::uint32> lastActivityTime { 0 };
    /** Set whenever setFFTSize runs. */
    std::atomic<bool> sizeChanged { true };
    /** 1 Hann (periodic), anything else rectangular; takes effect at the next setFFTSize. */
    int windowType = 1;

    /** The newest activity time of any analyser in the process. */
    static std::atomic<juce::uint32> sharedLastActivityTime;

    const juce::StringArray noteNames { "C ", "C#", "D ", "D#", "E ", "F ", "F#", "G ", "G#", "A ", "A#", "B ", "C " };
    const std::array<float, 12> intervalRatios { 1.0f, 16.0f / 15.0f, 9.0f / 8.0f, 6.0f / 5.0f, 5.0f / 4.0f, 4.0f / 3.0f,
                                                 45.0f / 32.0f, 1.5f, 8.0f / 5.0f, 5.0f / 3.0f, 9.0f / 5.0f, 15.0f / 8.0f };
    std::array<bool, 12> intervalFlags { { true, true, true, true, true, true, true, true, true, true, true, true } };

private:
    /** Everything that depends on N, swapped in whole. */
    struct Core
    {
        explicit Core (int n, int windowKind);
        const int N;
        juce::dsp::FFT fft;
        FftwRealForward fftw; // used instead of fft where the library loads
        LockFreeQueue queueA, queueB;
        std::vector<float> window, transform, mix, ringA, ringB, ordered;
        std::vector<std::complex<float>> spectrum;
        int ringPosA = 0, ringPosB = 0;
    };

    /** Audio side: the epoch is odd while the audio thread may hold the old core or bar
        buffer, so a swap waits for that one pass to end (and never for later ones). */
    struct AudioScope
    {
        explicit AudioScope (FFTProcessor& p) noexcept : owner (p) { owner.audioEpoch.fetch_add (1); }
        ~AudioScope() { owner.audioEpoch.fetch_add (1); }
        FFTProcessor& owner;
    };
    void waitForAudioToLeave() const noexcept;
    void retireBar (juce::AudioBuffer<float>* old);

    void pushMono (Core& core, const juce::AudioBuffer<float>& buffer) noexcept;
    void writeBar (const juce::AudioBuffer<float>& buffer) noexcept;
    /** Newest N samples of a queue, oldest first, into dest. */
    static void readNewest (Core& core, LockFreeQueue& queue, std::vector<float>& ring, int& pos, float* dest) noexcept;
    void transform (Core& core, const float* samples) noexcept;
    float sharedRate() noexcept;

    std::atomic<int> fftSize { 0 };
    std::atomic<int> watchers { 0 };
    std::atomic<Core*> core { nullptr };
    std::atomic<juce::uint32> audioEpoch { 0 };
    juce::CriticalSection readerLock; // setFFTSize and spectrum requests; never the audio thread
    juce::Array<float> displayValues, scratchValues;

    std::atomic<juce::AudioBuffer<float>*> barBuffer { nullptr };
    std::atomic<int> barLength { 0 }, barWritePosition { 0 }, barWanted { 0 };
    juce::OwnedArray<juce::AudioBuffer<float>> retiredBars;
    int preparedRate = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FFTProcessor)
};
