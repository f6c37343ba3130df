#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <array>
#include <vector>

/** The reverberation of the built-in reverb: eight parallel comb filters and four series
    all-pass filters per side with the classic tunings, giving the same samples as
    juce::Reverb (same parameter record, same smoothing, same arithmetic in the same order).

    It runs faster by walking all delay lines together between wrap points instead of taking
    a remainder per line and sample, by reading the smoothed settings once per run while
    none of them moves, and (with SSE2) by taking such a run four samples at a time.
    Real-time safe once setSampleRate has sized the lines. */
class ReverbEngine
{
public:
    using Parameters = juce::Reverb::Parameters;

    ReverbEngine();

    const Parameters& getParameters() const noexcept { return parameters; }
    /** Takes a new record; the gains, damping and feedback glide to it over 10 ms. Audio
        thread, or while it is idle. */
    void setParameters (const Parameters& newParameters) noexcept;
    /** Sizes the delay lines for the rate and clears them. Not the audio thread. */
    void setSampleRate (double sampleRate);
    /** Silences every delay line. */
    void reset() noexcept;
    /** Replaces the two channels by their reverberation (with the record's dry part).
        Audio thread. */
    void processStereo (float* left, float* right, int numSamples) noexcept;

private:
    static constexpr int numCombs = 8, numAllPasses = 4, numLines = 2 * (numCombs + numAllPasses);

    struct Line
    {
        std::vector<float> buffer;
        int size = 0, index = 0;
    };

    template <bool smoothing>
    void processRun (float* left, float* right, int numSamples) noexcept;
    /** A run of settled settings, a multiple of four samples long. */
    void processSettledRun (float* left, float* right, int numSamples) noexcept;
    /** Where each line (combs, then all-passes) is at now. */
    std::array<float*, numLines> positions() noexcept;
    void advanceLines (int count) noexcept;
    void updateDamping() noexcept;

    Parameters parameters;
    float gain = 0.015f;
    // Combs left then right, then all-passes left then right.
    std::array<Line, numLines> lines;
    std::array<float, 2 * numCombs> combLast {};
    juce::SmoothedValue<float> damping, feedback, dryGain, wetGain1, wetGain2;
};
