#pragma once

#include "core/PacedPoll.h"
#include "core/InternalPlugin.h"
#include "MultiBandEQProcessor.h"
#include <array>
#include <complex>

/** The built-in "Graphic Equalizer" (type id 42): 31 bands at frequencies evenly spaced on
    the mel scale, each a second-order peaking filter at its band frequency, run in series so
    that bands at 0 dB leave the signal untouched. A band's width reaches halfway (in
    octaves) to its neighbours at the default "Q"; "Q" narrows or widens all of them. Boosts
    are symmetric peaks; cuts dip to the band's gain at its centre and keep their width, so a
    band at -100 dB notches its own frequency without hollowing out its neighbours. The
    Brasquel saturator embeds one.

    Band designs are made on the message thread and reach the audio thread as whole sets
    through a three-slot exchange: the audio thread never waits and never sees half a
    design. */
class GraphicEQProcessor : public InternalPlugin
{
public:
    static constexpr int graphicEqTypeId = 42;
    static constexpr int numBands = 31;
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

    /** Designs every band at "Q" and publishes the set. Message thread (or prepare). */
    void rebuildBandFilters();

    /** Centre of band b = 0..30 in Hz: the mel range's value at (b + 1) / 31. */
    static double getBandFrequency (int b);
    /** The whole-number frequency in band b's name and label (20000 for the last band). */
    static int getBandLabelFrequency (int b);
    /** Band b's Q at the default "Q": its width reaches the geometric midpoints to its neighbours. */
    static double getBandQ (int b);
    static double getResponseFrequency (int p) { return MultiBandEQProcessor::getResponseFrequency (p); }

    /** The newest response: magnitude of the chain of bands at their target gains. */
    bool getResponse (float* destination) const noexcept { return response.read (destination); }
    /** The designed complex response of the chain of bands at their parameter gains at f.
        Message thread. */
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
    using Coeffs = std::array<double, 5>; // b0, b1, b2, a1, a2 (normalised)

    struct Design
    {
        std::array<double, numBands> cosW {}, alpha {};
        std::array<double, numResponsePoints> cos1 {}, cos2 {}; // cos w and cos 2w of each response point
        double sampleRate = 0.0;
        float q = 0.0f;
    };

    struct Biquad
    {
        double s1 = 0.0, s2 = 0.0;
        void reset() noexcept { s1 = s2 = 0.0; }
        void process (const Coeffs& c, float* d, int n) noexcept;
        void flushDenormals() noexcept;
    };

    struct Band
    {
        std::array<Biquad, 2> filters; // per channel
        float current = 0.0f, target = 0.0f, step = 0.0f;
        int remaining = 0;
    };

    /** The peaking section of one band: a symmetric peak for gains above 1, a dip of constant
        width below 1 (a notch at 0); exactly the identity at 1. */
    static Coeffs designPeak (double cosW, double alpha, double gain) noexcept;
    static void designBand (int b, double sampleRate, float q, double& cosW, double& alpha) noexcept;

    void upkeep();
    /** True when upkeep has something to do. Any thread. */
    bool upkeepDue() const noexcept;
    void pickUpDesign() noexcept;
    void computeResponse() noexcept;

    MidiParam* qParam = nullptr;
    std::array<MidiParam*, numBands> bandParams {};
    std::array<Band, numBands> bands;
    std::atomic<int> sampleRate { 0 };
    int rampLength = 0;

    // Three designs: the audio thread's, the writer's and the one in between.
    std::array<std::unique_ptr<Design>, 3> designs;
    int frontIndex = 0;                       // audio thread
    int backIndex = 1;                        // message thread
    std::atomic<int> middleIndex { 2 };       // plus newDesignFlag when it holds a new design
    static constexpr int newDesignFlag = 4;
    std::atomic<int> numRebuilds { 0 };
    juce::CriticalSection writerLock;         // writers only (message thread, prepare)
    std::atomic<float> lastRequestedQ { -1.0f };

    PublishedCurve<numResponsePoints> response;

    /** Picks up a "Q" that host automation changed without telling listeners, only once it differs. */
    PacedPoll upkeepPoll { [this] { const bool due = upkeepDue(); upkeep(); return due; }, [this] { return upkeepDue(); },
                           100, 100, 100 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GraphicEQProcessor)
};
