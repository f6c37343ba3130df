#include "LevelMeter.h"
#include <algorithm>
#include <cstring>
#include <limits>
#include <thread>
#include <utility>

#if defined (__SSE2__) || defined (_M_X64)
 #include <emmintrin.h>
 #define TAVRIN_METER_SSE2 1
#else
 #define TAVRIN_METER_SSE2 0
#endif

namespace
{
    struct Squares
    {
        double sum = 0.0;
        /** Some sample is not ±0, judged by its bits so that a flushed denormal still counts. */
        bool sound = false;
    };

    inline double clampedSquare (float x) noexcept
    {
        const double s = (double) x * (double) x;
        return s < 1.0 ? s : 1.0; // a NaN counts as full scale
    }

    inline std::uint32_t magnitudeBits (float x) noexcept
    {
        std::uint32_t bits;
        std::memcpy (&bits, &x, sizeof bits);
        return bits & 0x7fffffffu;
    }

    /** Sum of min(x², 1) in double over one contiguous run, in independent lanes. */
    Squares squaresOfRun (const float* x, int n) noexcept
    {
        int i = 0;
        double sum = 0.0;
        std::uint32_t bits = 0;
       #if TAVRIN_METER_SSE2
        const __m128d one = _mm_set1_pd (1.0);
        __m128d a = _mm_setzero_pd(), b = _mm_setzero_pd();
        __m128i any = _mm_setzero_si128();
        for (; i + 4 <= n; i += 4)
        {
            const __m128 v = _mm_loadu_ps (x + i);
            any = _mm_or_si128 (any, _mm_castps_si128 (v));
            const __m128d lo = _mm_cvtps_pd (v);
            const __m128d hi = _mm_cvtps_pd (_mm_movehl_ps (v, v));
            // minpd takes its second operand for a NaN, as the scalar form does.
            a = _mm_add_pd (a, _mm_min_pd (_mm_mul_pd (lo, lo), one));
            b = _mm_add_pd (b, _mm_min_pd (_mm_mul_pd (hi, hi), one));
        }
        alignas (16) double lanes[2];
        _mm_store_pd (lanes, _mm_add_pd (a, b));
        sum = lanes[0] + lanes[1];
        alignas (16) std::uint32_t anyBits[4];
        _mm_store_si128 (reinterpret_cast<__m128i*> (anyBits), any);
        bits = (anyBits[0] | anyBits[1] | anyBits[2] | anyBits[3]) & 0x7fffffffu;
       #else
        double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
        for (; i + 4 <= n; i += 4)
        {
            s0 += clampedSquare (x[i]);
            s1 += clampedSquare (x[i + 1]);
            s2 += clampedSquare (x[i + 2]);
            s3 += clampedSquare (x[i + 3]);
            bits |= magnitudeBits (x[i]) | magnitudeBits (x[i + 1]) | magnitudeBits (x[i + 2]) | magnitudeBits (x[i + 3]);
        }
        sum = (s0 + s1) + (s2 + s3);
       #endif
        for (; i < n; ++i)
        {
            sum += clampedSquare (x[i]);
            bits |= magnitudeBits (x[i]);
        }
        return { sum, bits != 0 };
    }

    /** The largest magnitude of one contiguous run; a NaN never wins. */
    float largestMagnitude (const float* x, int n) noexcept
    {
        int i = 0;
        float m = 0.0f;
       #if TAVRIN_METER_SSE2
        const __m128 magnitude = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
        __m128 lanes = _mm_setzero_ps();
        for (; i + 4 <= n; i += 4)
            lanes = _mm_max_ps (_mm_and_ps (_mm_loadu_ps (x + i), magnitude), lanes); // a NaN keeps lanes
        alignas (16) float values[4];
        _mm_store_ps (values, lanes);
        m = juce::jmax (values[0], values[1], values[2], values[3]);
       #endif
        for (; i < n; ++i)
            m = juce::jmax (m, std::abs (x[i]));
        return m;
    }

    // Samples travel as their bits, four at a time, so that each is one plain move each way.
    inline std::uint32_t bitsOf (const float* x) noexcept
    {
        std::uint32_t bits;
        std::memcpy (&bits, x, sizeof bits);
        return bits;
    }

    /** Stores the run's bits and returns the OR of their magnitudes: 0 for a silent run. */
    std::uint32_t storeRun (const float* from, std::atomic<std::uint32_t>* to, int n) noexcept
    {
        std::uint32_t any = 0;
        const auto put = [&any] (const float* value, std::atomic<std::uint32_t>& slot) {
            const auto bits = bitsOf (value);
            any |= bits;
            slot.store (bits, std::memory_order_relaxed);
        };
        int i = 0;
        for (; i + 4 <= n; i += 4)
        {
            put (from + i, to[i]);
            put (from + i + 1, to[i + 1]);
            put (from + i + 2, to[i + 2]);
            put (from + i + 3, to[i + 3]);
        }
        for (; i < n; ++i)
            put (from + i, to[i]);
        return any & 0x7fffffffu;
    }

    bool isSilentRun (const float* x, int n) noexcept
    {
        std::uint32_t any = 0;
        for (int i = 0; i < n; ++i)
            any |= magnitudeBits (x[i]);
        return any == 0;
    }

    void loadRun (const std::atomic<std::uint32_t>* from, float* to, int n) noexcept
    {
        const auto take = [] (const std::atomic<std::uint32_t>& slot, float* into) {
            const auto bits = slot.load (std::memory_order_relaxed);
            std::memcpy (into, &bits, sizeof bits);
        };
        int i = 0;
        for (; i + 4 <= n; i += 4)
        {
            take (from[i], to + i);
            take (from[i + 1], to + i + 1);
            take (from[i + 2], to + i + 2);
            take (from[i + 3], to + i + 3);
        }
        for (; i < n; ++i)
            take (from[i], to + i);
    }
}

//==============================================================================
LevelMeter::Feed::Feed (int size)
    : capacity (juce::jmax (1, size)), slots (new std::atomic<std::uint32_t>[(size_t) capacity]), silentSlots (capacity)
{
    for (int i = 0; i < capacity; ++i)
        slots[(size_t) i].store (0, std::memory_order_relaxed);
}

void LevelMeter::Feed::write (const float* values, int n) noexcept
{
    if (values == nullptr || n <= 0)
        return;

    const auto end = published.load (std::memory_order_relaxed) + (std::uint64_t) n;
    if (n > capacity)
    {
        values += n - capacity; // only the newest capacity values can be kept
        n = capacity;
    }
    // Every slot already holds silence: only the counts move, so an unread meter at rest
    // costs a look at the block.
    if (silentSlots >= capacity && isSilentRun (values, n))
        return moveCountsTo (end);
    overwrite (end, n, [&] (std::atomic<std::uint32_t>* slot, int first) {
        return storeRun (values, slot, first) | storeRun (values + first, slots.get(), n - first);
    });
}

void LevelMeter::Feed::writeSilence (int n) noexcept
{
    if (n <= 0)
        return;
    const auto end = published.load (std::memory_order_relaxed) + (std::uint64_t) n;
    if (silentSlots >= capacity)
        return moveCountsTo (end);
    n = juce::jmin (n, capacity);
    overwrite (end, n, [&] (std::atomic<std::uint32_t>* slot, int first) {
        for (int i = 0; i < first; ++i)
            slot[i].store (0, std::memory_order_relaxed);
        for (int i = 0; i < n - first; ++i)
            slots[(size_t) i].store (0, std::memory_order_relaxed);
        return std::uint32_t { 0 };
    });
}

void LevelMeter::Feed::moveCountsTo (std::uint64_t end) noexcept
{
    claimed.store (end, std::memory_order_relaxed);
    published.store (end, std::memory_order_release);
}

template <typename StoreRuns>
void LevelMeter::Feed::overwrite (std::uint64_t end, int n, StoreRuns&& storeRuns) noexcept
{
    // Announce the slots before overwriting them: a reader that sees an overwritten value
    // then also sees the announcement and discards what it copied from there.
    claimed.store (end, std::memory_order_relaxed);
    std::atomic_thread_fence (std::memory_order_release);
    const int slot = (int) ((end - (std::uint64_t) n) % (std::uint64_t) capacity);
    // The runs from slot to the ring's end and from its start; they return the OR of the
    // magnitudes they stored (0 for silence).
    const auto sound = storeRuns (slots.get() + slot, juce::jmin (n, capacity - slot));
    silentSlots = sound != 0 ? 0 : juce::jmin (capacity, silentSlots + n);
    published.store (end, std::memory_order_release);
}

int LevelMeter::Feed::readNewest (std::uint64_t& consumedSoFar, std::vector<float>& destination, int& copied) const noexcept
{
    copied = 0;
    const int room = juce::jmin ((int) destination.size(), capacity);
    auto end = consumedSoFar;
    // Retried only while the writer overruns the copy, that is while it writes more than
    // a window during one; then the newest values are taken again.
    for (int attempt = 0; attempt < 8; ++attempt)
    {
        end = published.load (std::memory_order_acquire);
        if (end == consumedSoFar)
            return 0;

        const int count = (int) std::min (end - consumedSoFar, (std::uint64_t) room);
        const auto from = end - (std::uint64_t) count;
        float* out = destination.data() + destination.size() - (size_t) count;
        const int slot = (int) (from % (std::uint64_t) capacity);
        const int first = juce::jmin (count, capacity - slot);
        loadRun (slots.get() + slot, out, first);
        loadRun (slots.get(), out + first, count - first);

        std::atomic_thread_fence (std::memory_order_acquire);
        if (claimed.load (std::memory_order_relaxed) <= from + (std::uint64_t) capacity)
        {
            copied = count;
            break;
        }
    }
    const auto arrived = end - consumedSoFar;
    consumedSoFar = end;
    return (int) std::min (arrived, (std::uint64_t) std::numeric_limits<int>::max());
}

//==============================================================================
LevelMeter::LevelMeter() : feedOwner (std::make_unique<Feed> (2 * 1024))
{
    feed.store (feedOwner.get());
    samples.assign ((size_t) (2 * window), 0.0f);
    scratch.assign ((size_t) window.load(), 0.0f);
}

LevelMeter::~LevelMeter() = default;

template <typename Fn>
void LevelMeter::withFeed (Fn&& fn) noexcept
{
    // Announce the push before reading the pointer: a swap that misses the count has
    // already published the new feed, so this push reads that one.
    pushing.fetch_add (1, std::memory_order_seq_cst);
    fn (*feed.load (std::memory_order_seq_cst));
    pushing.fetch_sub (1, std::memory_order_release);
}

void LevelMeter::push (const float* values, int n) noexcept
{
    withFeed ([values, n] (Feed& f) { f.write (values, n); });
}

void LevelMeter::pushValue (float value) noexcept
{
    withFeed ([value] (Feed& f) { f.write (&value, 1); });
}

void LevelMeter::pushSilence (int n) noexcept
{
    withFeed ([n] (Feed& f) { f.writeSilence (n); });
}

void LevelMeter::setWindowSize (int n)
{
    if (n == window.load() || n <= 0)
        return;
    auto fresh = std::make_unique<Feed> (2 * n);
    std::unique_ptr<Feed> replaced;
    const juce::ScopedLock sl (lock);
    window = n;
    writePos = 0;
    sumSquares = 0.0;
    rms = 0.0;
    peak = 0.0f;
    peakKnown = true;
    silentRun = 0;
    consumed = 0;
    samples.assign ((size_t) (2 * n), 0.0f);
    scratch.assign ((size_t) n, 0.0f);

    replaced = std::exchange (feedOwner, std::move (fresh));
    feed.store (feedOwner.get(), std::memory_order_seq_cst);
    // A push that read the old pointer is at most one block's copy away from done.
    while (pushing.load (std::memory_order_seq_cst) != 0)
        std::this_thread::yield();
}

double LevelMeter::ringSquares (int start, int count) const noexcept
{
    const int ringSize = (int) samples.size();
    const int first = juce::jmin (count, ringSize - start);
    return squaresOfRun (samples.data() + start, first).sum + squaresOfRun (samples.data(), count - first).sum;
}

void LevelMeter::update()
{
    const juce::ScopedLock sl (lock);
    int copied = 0;
    const int k = feedOwner->readNewest (consumed, scratch, copied);
    if (k == 0 || copied == 0) // nothing new, or a writer that kept overrunning: keep the window
        return;

    const int windowLength = getWindowSize();
    const int ringSize = (int) samples.size();
    // Only the newest window of what arrived counts (copied <= window); the ring moves on by k.
    const int start = (int) (((std::int64_t) writePos + k - copied) % ringSize);
    const float* arriving = scratch.data() + scratch.size() - (size_t) copied;
    const int first = juce::jmin (copied, ringSize - start);
    std::copy (arriving, arriving + first, samples.begin() + start);
    std::copy (arriving + first, arriving + copied, samples.begin());
    writePos = (start + copied) % ringSize;

    juce::ScopedNoDenormals noDenormals;
    const auto arrived = squaresOfRun (arriving, copied);
    const int silentBefore = silentRun;
    silentRun = arrived.sound ? 0 : (int) juce::jmin ((std::int64_t) silentRun + k, (std::int64_t) ringSize);
    if (! arrived.sound && (silentBefore >= windowLength || k > windowLength))
    {
        // Silence after a whole window of it: nothing in the window can count or peak.
        peak = 0.0f;
        peakKnown = true;
        sumSquares = 0.0;
        rms = 0.0;
        return;
    }

    if (k > windowLength)
        sumSquares = arrived.sum; // more than a window arrived: measure its last window afresh
    else
        // The ring holds two windows, so the samples leaving are a window on from the ones
        // arriving and never overlap them.
        sumSquares += arrived.sum - ringSquares ((start + ringSize / 2) % ringSize, copied);

    // The peak is found when it is asked for: a meter read only for its level never looks.
    peakKnown = false;
    sumSquares = juce::jlimit (0.0, (double) windowLength, sumSquares);
    rms = std::sqrt (sumSquares / windowLength);
}

float LevelMeter::getRms()
{
    update();
    const juce::ScopedLock sl (lock);
    return (float) rms;
}

float LevelMeter::getPeak()
{
    update();
    const juce::ScopedLock sl (lock);
    if (! peakKnown)
    {
        // The largest magnitude of the last window, the ring's newest half.
        const int ringSize = (int) samples.size();
        const int windowLength = juce::jmin (getWindowSize(), ringSize);
        const int first = (writePos - windowLength + ringSize) % ringSize;
        const auto* data = samples.data();
        peak = first + windowLength <= ringSize ? largestMagnitude (data + first, windowLength)
                                                : juce::jmax (largestMagnitude (data + first, ringSize - first),
                                                              largestMagnitude (data, first + windowLength - ringSize));
        peakKnown = true;
    }
    return peak;
}
