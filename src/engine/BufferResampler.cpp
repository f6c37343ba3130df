/*
 * Converts a mono float buffer from one rate to another in a single call by feeding it to a
 * temporary soxr converter chunk by chunk. The destination is zeroed first, so whatever the
 * converter does not fill stays silent.
 */
#include "BufferResampler.h"
#include <juce_core/juce_core.h>
#include <soxr.h>
#include <algorithm>
#include <memory>

namespace
{
    constexpr int bufferResamplerChunk = 32768;

    struct SoxrDeleter
    {
        void operator() (soxr_t s) const noexcept { soxr_delete (s); }
    };
}

bool BufferResampler::convert (const float* source, int sourceLength, float* destination, int destinationLength,
                               double ratio)
{
    if (destinationLength <= 0)
        return true;
    std::fill (destination, destination + destinationLength, 0.0f);
    // Written as a negation so that a NaN ratio is caught as well as zero and negative ones.
    if (source == nullptr || sourceLength <= 0 || ! (ratio > 0.0))
        return true;

    const auto io = soxr_io_spec (SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const auto quality = soxr_quality_spec (SOXR_HQ, SOXR_LINEAR_PHASE);
    const auto runtime = soxr_runtime_spec (1);
    soxr_error_t error = nullptr;
    // Only the quotient of the two rates matters: a ratio of 2 uses two source samples per output
    // sample.
    std::unique_ptr<struct soxr, SoxrDeleter> converter (soxr_create (ratio, 1.0, 1, &error, &io, &quality, &runtime));
    if (converter == nullptr || error != nullptr)
        return false;

    int consumed = 0, written = 0;
    while (written < destinationLength)
    {
        if (juce::Thread::currentThreadShouldExit())
            return false;
        // Past the source's end a null input flushes what the filter still holds.
        const int take = std::min (bufferResamplerChunk, sourceLength - consumed);
        size_t used = 0, made = 0;
        error = soxr_process (converter.get(), take > 0 ? source + consumed : nullptr, (size_t) std::max (0, take), &used,
                              destination + written, (size_t) (destinationLength - written), &made);
        if (error != nullptr)
            return false;
        // The converter may take less than it was offered, so the position advances by what it
        // used.
        consumed += (int) used;
        written += (int) made;
        if (take <= 0 && made == 0)
            break; // flushed: the rest stays silent
    }
    return true;
}
