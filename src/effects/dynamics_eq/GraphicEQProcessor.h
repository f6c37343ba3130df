#pragma once

#include "core/InternalPlugin.h"
#include "MultiBandEQProcessor.h"
#include <array>
#include <complex>

/** The built-in "Graphic Equalizer" (type id 42): 31 adjacent bands between second-order
    low-pass and high-pass crossovers at 30 frequencies evenly spaced on the mel scale, each
    with its own gain, summed. One "Q" sets the resonance of every crossover. The Brasquel
    saturator embeds one.

    Crossover designs are made on the message thread and reach the audio thread as whole
    sets through a three-slot exchange: the audio thread never waits and never sees half a
    design. */
class GraphicEQProcessor : public InternalPlugin,
                           private juce::Timer
{
public:
    static constexpr int graphicEqTypeId = 42;
    static constexpr int numBands = 31;
    static constexpr int numCrossovers = numBands - 1;
    static constexpr int numResponsePoints = 256;

    GraphicEQProcessor();
    ~GraphicEQProcessor() override;

    const juce::String getName() const override { return "Graphic Equalizer"; }
    void prepare (double sampleRate, int blockSize) override;
    void releaseResources() override {}
    /** Audio thread. */
    void process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    juce::Component* createUI() override;
    void setPlayHead (juce::AudioPlayHead* newPlayHead) override;

    /** Designs every crossover at "Q" and publishes the set. Message thread (or prepare). */
    void rebuildBandFilters();

    /** Crossover b = 0..29 in Hz: the mel range's value at (b + 1) / 31. */
    static double getCrossoverFrequency (int b);
    /** The whole-number frequency in band b's name and label (20000 for the last band). */
    static int getBandLabelFrequency (int b);
    static double getResponseFrequency (int p) { return MultiBandEQProcessor::getResponseFrequency (p); }

    /** The newest response: magnitude of the complex sum of the bands at their gains. */
    bool getResponse (float* destination) const noexcept { return response.read (destination); }
    /** The designed complex response of the sum of the bands at their target gains at f,
        from the newest published design. Message thread. */
    std::complex<double> getDesignedResponse (double frequency) const;

    MidiParam* getQParam() const noexcept { return qParam; }

    /** The spectrum of the output, for the editor. */
    FFTProcessor analyser;
    MidiParam* getBandParam (int b) const noexcept { return bandParams[(size_t) b]; }
    /** Rebuilds done so far (diagnostics). */
    int getNumRebuilds() const noexcept { return numRebuilds.load(); }

protected:
    void parameterValueChanged (int index, float value) override;

private:
    using Coeffs = std::array<float, 5>; // b0, b1, b2, a1, a2 (normalised)

    struct Design
    {
        std::array<Coeffs, numCrossovers> lowPass {}, highPass {};
        /** Each band's complex response at the response points (left channel). */
        std::array<std::array<std::complex<float>, numResponsePoints>, numBands> bandResponse {};
        double sampleRate = 0.0;
        float q = 0.0f;
    };

    struct Biquad
    {
        float s1 = 0.0f, s2 = 0.0f;
        void reset() noexcept { s1 = s2 = 0.0f; }
        void process (const Coeffs& c, float* d, int n) noexcept;
    };

    struct Band
    {
        std::array<Biquad, 2> lowPass, highPass; // per channel
        float current = 0.0f, target = 0.0f, step = 0.0f;
        int remaining = 0;
    };

    void timerCallback() override;
    void pickUpDesign() noexcept;
    void computeResponse() noexcept;
    void processChunk (juce::AudioBuffer<float>& buffer, int start, int len, int total,
                       const std::array<float, numBands>& s, const std::array<float, numBands>& e);

    MidiParam* qParam = nullptr;
    std::array<MidiParam*, numBands> bandParams {};
    std::array<Band, numBands> bands;
    int sampleRate = 0;
    int rampLength = 0;
    juce::AudioBuffer<float> sumBuffer, bandBuffer;
    int capacity = 0;

    // Three designs: the audio thread's, the writer's and the one in between.
    std::array<std::unique_ptr<Design>, 3> designs;
    int frontIndex = 0;                       // audio thread
    int backIndex = 1;                        // message thread
    std::atomic<int> middleIndex { 2 };       // plus newDesignFlag when it holds a new design
    static constexpr int newDesignFlag = 4;
    std::atomic<int> numRebuilds { 0 };
    juce::CriticalSection writerLock;         // writers only (message thread, prepare)
    float lastRequestedQ = -1.0f;

    PublishedCurve<numResponsePoints> response;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GraphicEQProcessor)
};
