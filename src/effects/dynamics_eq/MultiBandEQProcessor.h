#pragma once

#include "core/InternalPlugin.h"
#include "core/LinearRamp.h"
#include "FilterBand.h"
#include "FFTProcessor.h"
#include <array>
#include <complex>

/** A response curve handed from the thread that computes it to a view, without locks: the
    writer never waits; a reader that overlaps a write tries again. */
template <int numPoints>
class PublishedCurve
{
public:
    static constexpr int size = numPoints;

    /** Writer side (one thread at a time). */
    void write (const float* values) noexcept
    {
        const auto v = version.load (std::memory_order_relaxed);
        version.store (v + 1, std::memory_order_relaxed);
        std::atomic_thread_fence (std::memory_order_release);
        for (int i = 0; i < numPoints; ++i)
            points[(size_t) i].store (values[i], std::memory_order_relaxed);
        version.store (v + 2, std::memory_order_release);
    }

    /** Reader side: copies the newest whole curve; false when none was written yet. */
    bool read (float* destination) const noexcept
    {
        for (;;)
        {
            const auto before = version.load (std::memory_order_acquire);
            if (before == 0)
                return false;
            if ((before & 1) != 0)
                continue;
            for (int i = 0; i < numPoints; ++i)
                destination[i] = points[(size_t) i].load (std::memory_order_relaxed);
            std::atomic_thread_fence (std::memory_order_acquire);
            if (version.load (std::memory_order_relaxed) == before)
                return true;
        }
    }

private:
    std::array<std::atomic<float>, (size_t) numPoints> points {};
    std::atomic<juce::uint32> version { 0 };
};

/** The built-in "MultiBand EQ" (type id 5): three fixed fourth-order Linkwitz-Riley
    crossovers split the signal into four bands, each with its own gain, summed again. The
    multiband compressor, the echo and the overdrive embed one. */
class MultiBandEQProcessor : public InternalPlugin
{
public:
    static constexpr int multiBandEqTypeId = 5;
    static constexpr int numBands = 4;
    static constexpr int numResponsePoints = 256;

    MultiBandEQProcessor();
    ~MultiBandEQProcessor() override;

    const juce::String getName() const override { return "MultiBand EQ"; }
    /** Designs the six crossover filters at sampleRate and sizes the buffers. */
    void prepare (double sampleRate, int blockSize) override;
    void releaseResources() override {}
    /** Audio thread. */
    void process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    juce::Component* createUI() override;
    void setPlayHead (juce::AudioPlayHead* newPlayHead) override;

    /** Crossover k = 0, 1, 2 in Hz (about 96.30, 723.58 and 16340). */
    static double getCrossoverFrequency (int k);

    /** Recomputes the response from the designed filters and the band gains' targets and
        publishes it. Called by the process step when a gain changes, and by prepare. */
    void computeResponse() noexcept;
    /** The newest response (linear magnitude at the mel points (p + 1) / 256). Any thread. */
    bool getResponse (float* destination) const noexcept { return response.read (destination); }
    /** Frequency of response point p in Hz. */
    static double getResponseFrequency (int p);

    /** The designed complex response of the four bands at their gains, summed, at f. */
    std::complex<double> getDesignedResponse (double frequency) const;

    /** "Low", "Mid", "Mid Hi", "Hi" in dB. */
    MidiParam* getBandGainParam (int band) const noexcept { return bandGain[(size_t) band]; }
    MidiParam* getFreqLoParam() const noexcept { return freqLo; }
    MidiParam* getFreqHiParam() const noexcept { return freqHi; }

    /** The spectrum of the output, for the editor. */
    FFTProcessor analyser;

private:
    struct BandEntry
    {
        FilterBand first, second;
        LinearRamp gain;
    };

    void processChunk (juce::AudioBuffer<float>& buffer, int start, int len, int total,
                       const std::array<float, numBands>& startGain, const std::array<float, numBands>& endGain);

    std::array<BandEntry, numBands> bands;
    std::array<MidiParam*, numBands> bandGain {};
    MidiParam* freqLo = nullptr;
    MidiParam* freqHi = nullptr;
    juce::AudioBuffer<float> bandBuffer, sumBuffer; // bandBuffer: two channels per band
    int capacity = 0;
    int rampLengths = 441; // 10 ms at the prepared rate
    double designRate = 44100.0;
    /** Designed complex response of each band at the response points (written by prepare). */
    std::array<std::array<std::complex<float>, numResponsePoints>, numBands> bandResponse {};
    std::atomic<bool> responseReady { false };
    PublishedCurve<numResponsePoints> response;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MultiBandEQProcessor)
};
