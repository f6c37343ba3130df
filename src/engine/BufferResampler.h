#pragma once

/** Whole-buffer sample-rate conversion with a band-limited, linear-phase design
    (libsoxr at its high-quality setting: passband to 91 % of the lower Nyquist frequency,
    images and aliases more than 100 dB down). The output is aligned with the input: output
    sample j is the source at position j x ratio.

    Plain function of its arguments, no state kept; any thread. It checks the calling
    thread's stop request between chunks, so a loader thread can be stopped in the middle. */
class BufferResampler
{
public:
    /** Fills destination[0, destinationLength) from source[0, sourceLength) read at
        `ratio` source samples per destination sample; what lies past the source's end is
        silence. Returns false (the destination partly written) when the thread was asked to
        stop or the converter could not be made. Allocates. */
    static bool convert (const float* source, int sourceLength, float* destination, int destinationLength, double ratio);
};
