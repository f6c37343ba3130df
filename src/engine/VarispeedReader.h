#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <array>

/** Reads a circular stereo buffer at a per-sample speed, plain or with a first-order
    anti-alias low-pass, and converts whole buffers to another length.

    The anti-alias design is a handful of multiplies into fixed storage, so speed moves on
    the audio thread never allocate or lock. One thread at a time. */
class VarispeedReader
{
public:
    VarispeedReader();

    /** Clears the position; designs the shelves for a new rate, then speed 1 and reset(). */
    void prepare (int sampleRate);
    /** Fraction and positions to 0, every filter to 0. */
    void reset() noexcept;
    /** Designs the anti-alias low-pass for a speed that differs from the current one. */
    void setRatio (float speed) noexcept;

    /** Plain variable-speed read, written into out; returns the end position's fraction. */
    float readCircular (const juce::AudioBuffer<float>& source, juce::AudioBuffer<float>& out,
                        const float* speeds, float startPosition, int count) noexcept;

    /** readCircular with the position carried in double precision, for rings of seconds
        whose positions a float can no longer step by a fraction of a sample. The same fade,
        jump list and interpolation; returns the end position itself. */
    double readCircularPrecise (const juce::AudioBuffer<float>& source, juce::AudioBuffer<float>& out,
                                const float* speeds, double startPosition, int count) noexcept;

    /** Filtered variable-speed read added into out; never wraps. Returns the end position. */
    float readCircularFiltered (const juce::AudioBuffer<float>& source, juce::AudioBuffer<float>& out,
                                const float* speeds, int count, float startPosition) noexcept;

    /** Whole-buffer conversion reading source position j x r for output j, r = (S - 1) / D.
        With filtering on it is band-limited (BufferResampler) and leaves the source as it
        is; with filtering off it is plain linear interpolation. Loader threads. */
    void resampleBuffer (juce::AudioBuffer<float>& source, juce::AudioBuffer<float>& destination);
    /** The same at r = S / D, two channels at most; with filtering off, five-point Lagrange
        interpolation. Loader threads. */
    void resampleBufferLagrange (juce::AudioBuffer<float>& source, juce::AudioBuffer<float>& destination);

    void setFiltering (bool shouldFilter) noexcept { filtering = shouldFilter; }

    float getRatio() const noexcept { return ratio; }
    float getLastDesignRatio() const noexcept { return lastDesignRatio; }
    float getFadeGain() const noexcept { return fadeGain; }
    float getLastSource() const noexcept { return lastSource; }
    /** Output indices at which the last readCircular jumped (at most maxJumps). */
    const juce::Array<int>& getJumps() const noexcept { return jumps; }

    static constexpr int maxJumps = 256;

private:
    /** First-order low-pass in fixed storage, shared coefficients. */
    struct OnePole
    {
        float z1 = 0.0f;
        float process (float x, float b0, float b1, float a1) noexcept
        {
            const auto y = b0 * x + z1;
            z1 = b1 * x - a1 * y;
            return y;
        }
    };

    /** The body of both circular reads; returns the end position. */
    template <typename Position>
    Position readRing (const juce::AudioBuffer<float>& source, juce::AudioBuffer<float>& out,
                       const float* speeds, Position startPosition, int count) noexcept;

    float antiAlias (int channel, float x) noexcept { return aa[(size_t) channel].process (x, b0, b1, a1); }
    /** A whole-buffer conversion's start: ratio r, the design for it, the filters reset. */
    void beginConversion (float r) noexcept;
    /** The band-limited conversion of the first numChannels channels; false when stopped. */
    static bool convertBandLimited (const juce::AudioBuffer<float>& source, juce::AudioBuffer<float>& destination,
                                    int numChannels, double r);
    void snapFilters() noexcept;
    void designAntiAlias (float speed) noexcept;

    juce::AudioBuffer<float> work { 2, 0 };
    int position = 0;
    float fraction = 0.0f;
    int channels = 2;
    float ratio = 1.0f;
    float sampleRate = 0.0f;
    float fadeGain = 0.0f;
    juce::Array<int> jumps;
    bool filtering = true;
    float lastDesignRatio = 0.0f;
    float b0 = 1.0f, b1 = 0.0f, a1 = 0.0f;
    std::array<OnePole, 2> aa;
    std::array<juce::IIRFilter, 6> lowShelves, highShelves;
    float lastSource = 0.0f;

    // The filtered reader's pair per channel and its walk, kept across calls.
    std::array<float, 2> earlier {}, later {};
};
