#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>
#include <array>
#include <vector>

/** Reads a float table at a per-sample playback rate, with anti-alias smoothing when it
    decimates, and converts single-cycle tables to another length.

    read() never allocates: the two smoothing filters exist from construction and a rate
    move only recomputes their coefficients. The elliptic cascade, which does allocate, is
    designed only inside resampleTable(), which runs off the audio thread. One thread at a
    time. */
class TableResampler
{
public:
    TableResampler();

    /** Both neighbour samples and every filter take value; the cursor goes back to 0. */
    void reset (float value);

    /** Places the reader at a new position of the table (a jump of the playback position),
        keeping the smoothing filters' state; the next read starts from there. */
    void seek (const float* table, int tableLength, float position, bool forward) noexcept;
    /** Moves the smoothing cutoff for a playback rate, with 5 % hysteresis. */
    void setRate (float rate) noexcept;

    /** Writes one sample per rate starting at startPosition; returns the distance travelled. */
    double read (float* out, const float* table, int tableLength, float startPosition,
                 const float* rates, int numRates) noexcept;

    double read (float* out, const float* table, int tableLength, float startPosition,
                 const juce::Array<float>& rates) noexcept
    {
        return read (out, table, tableLength, startPosition, rates.getRawDataPointer(), rates.size());
    }

    /** Reads one table per resampler at the same rates, as pair[0].read and pair[1].read
        would one after the other, and returns the distance travelled. While the two are in
        step (reset, seeked and read together, as a stereo voice's are) the channels run
        in one pass, so each channel's smoothing works while the other's waits on its
        previous sample. Same thread as read. */
    static double readPair (std::array<TableResampler, 2>& pair, float* const* out, const float* const* tables,
                            int tableLength, float startPosition, const float* rates, int numRates) noexcept;

    /** Converts one period of a periodic table to exactly destination.size() values, with
        no DC. Does nothing for an empty source. Not for the audio thread. */
    void resampleTable (juce::Array<float>& destination, const juce::Array<float>& source);

    void setFiltering (bool shouldFilter) noexcept { filtering = shouldFilter; }
    bool isFiltering() const noexcept { return filtering; }

    /** The rate the smoothing filters are designed for. */
    double getRatio() const noexcept { return ratio; }
    /** How many times setRate has moved the design; lets callers check the hysteresis. */
    int getDesignCount() const noexcept { return designCount; }
    int getNumEllipticSections() const noexcept { return (int) ellipticFilters.size(); }

    static constexpr double designRate = 48000.0;

private:
    static float cutoffFraction (double rate) noexcept;
    float smooth (float x) noexcept;
    /** True when the other resampler would take every branch this one takes. */
    bool inStepWith (const TableResampler& other) const noexcept;
    void designElliptic (double rate);
    void runElliptic (float* data, int n) noexcept;

    double ratio = 0.0;
    int cursor = 0;
    std::array<std::vector<float>, 3> scratch;
    bool filtering = true;
    int previousIndex = 0, currentIndex = 0;
    float previousValue = 0.0f, currentValue = 0.0f;

    juce::ReferenceCountedArray<juce::dsp::IIR::Coefficients<float>> ellipticSections;
    std::vector<juce::dsp::IIR::Filter<float>> ellipticFilters;
    double ellipticRate = -1.0;
    /** A state-variable low-pass of the topology-preserving kind, for one channel: the
        filter of juce::dsp::StateVariableTPTFilter, with the same two states, run in
        state-space form. Each state then waits on one multiply and at most two adds of the
        previous sample instead of the TPT form's chain of seven operations; the read runs
        it for every table sample it passes. */
    struct LowPass
    {
        float s1 = 0.0f, s2 = 0.0f;
        /** Output and next states as sums of the input and both states. */
        float yx = 0.0f, y1 = 0.0f, y2 = 0.0f, a1x = 0.0f, a11 = 0.0f, a12 = 0.0f, a2x = 0.0f, a21 = 0.0f, a22 = 0.0f;

        /** Cutoff in Hz at rate, resonance as JUCE's filter takes it. */
        void design (float cutoff, double rate, float resonance) noexcept
        {
            const double gd = std::tan (juce::MathConstants<double>::pi * cutoff / rate);
            const double r2 = 1.0 / resonance;
            const double hd = 1.0 / (1.0 + r2 * gd + gd * gd);
            // From the TPT equations: hp = h (x - (g + R2) s1 - s2), bp = g hp + s1,
            // lp = g bp + s2, s1' = 2 g hp + s1, s2' = 2 g bp + s2.
            const double gh = gd * hd, ggh = gd * gd * hd;
            yx = static_cast<float> (ggh);
            y1 = static_cast<float> (gh);
            y2 = static_cast<float> (1.0 - ggh);
            a1x = static_cast<float> (2.0 * gh);
            a11 = static_cast<float> (1.0 - 2.0 * gh * (gd + r2));
            a12 = static_cast<float> (-2.0 * gh);
            a2x = static_cast<float> (2.0 * ggh);
            a21 = static_cast<float> (2.0 * gh);
            a22 = static_cast<float> (1.0 - 2.0 * ggh);
        }

        /** The design of another filter, keeping this one's states. */
        void takeDesign (const LowPass& other) noexcept
        {
            const auto keep1 = s1, keep2 = s2;
            *this = other;
            s1 = keep1;
            s2 = keep2;
        }

        /** One sample through coefficients k (a LowPass, or one whose fields hold a lane per
            channel) and states s1, s2 of the same kind; every lane takes these operations in
            this order, so a lane gives what a single filter gives. */
        template <typename Value, typename Design>
        static Value step (const Design& k, Value x, Value& s1, Value& s2) noexcept
        {
            const auto y = k.yx * x + k.y1 * s1 + k.y2 * s2;
            const auto next1 = (k.a1x * x + k.a12 * s2) + k.a11 * s1;
            const auto next2 = (k.a2x * x + k.a21 * s1) + k.a22 * s2;
            s1 = next1;
            s2 = next2;
            return y;
        }

        float process (float x) noexcept { return step (*this, x, s1, s2); }

        /** Settled on a constant input: the band state is 0 and the low-pass state holds the
            value. Any other start rings, and the ringing rises above the input's level. */
        void reset (float value) noexcept
        {
            s1 = 0.0f;
            s2 = value;
        }

        void snapToZero() noexcept
        {
            for (auto* v : { &s1, &s2 })
                if (! (*v < -1.0e-8f || *v > 1.0e-8f))
                    *v = 0.0f;
        }
    };
    std::array<LowPass, 2> smoothingFilters;
    int designCount = 0;
};
