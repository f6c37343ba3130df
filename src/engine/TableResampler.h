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
    std::array<juce::dsp::StateVariableTPTFilter<float>, 2> smoothingFilters;
    int designCount = 0;
};
