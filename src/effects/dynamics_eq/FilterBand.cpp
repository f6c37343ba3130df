/*
 * Designs second-order filter stages and runs them over audio, with coefficient changes smoothed.
 * A design is computed on the calling thread and published through a pool of slots; the next
 * process or processAllPass call picks it up as new ramp targets and runs the cascade in double
 * precision. When the bands given are settled, meaning no coefficient still moves, their stages
 * can instead run fused in SIMD groups, in series or as two parallel chains. Those passes return
 * false before touching audio if they do not apply, so the caller can process band by band. The
 * response functions evaluate the published design, not the ramped values.
 */
#include "FilterBand.h"
#include "core/MidiParam.h"
#include <thread>
#if defined (__SSE2__)
 #include <emmintrin.h>
 #include <immintrin.h>
#endif

namespace
{
    // Differences up to one relative epsilon count as equal. Next to 1.0 a neighbouring double
    // passes as the same value, while one two steps away differs. The absolute test covers values
    // at or near zero, where the relative bound shrinks to nothing.
    bool differsBeyondRounding (double a, double b) noexcept
    {
        const auto d = std::abs (a - b);
        return d > std::numeric_limits<double>::min()
            && d > std::max (std::abs (a), std::abs (b)) * std::numeric_limits<double>::epsilon();
    }

    // The float version has float's own epsilon. Comparing floats with the double bound would
    // treat a last-digit difference as a new target and restart the ramp.
    bool differsBeyondRounding (float a, float b) noexcept
    {
        const auto d = std::abs (a - b);
        return d > std::numeric_limits<float>::min()
            && d > std::max (std::abs (a), std::abs (b)) * std::numeric_limits<float>::epsilon();
    }

    // Filter states at or below this magnitude are set to zero after a run of samples. This ends
    // decaying tails before they reach denormal numbers, and it gives passesUnchanged the exact
    // zeros it looks for.
    constexpr double flushLevel = 1.0e-8;
    // Number of samples that share one set of coefficients while a ramp is moving; see
    // nextSegment.
    constexpr int minSegment = 10;
}

//==============================================================================
void FilterBand::Ramp::setTarget (float newTarget) noexcept
{
    // Setting the same target again must not restart the ramp, or repeated calls would keep
    // stretching it and it would not arrive.
    if (! differsBeyondRounding (newTarget, target.load (std::memory_order_relaxed)))
        return;
    target.store (newTarget, std::memory_order_relaxed);
    const int n = length.load (std::memory_order_relaxed);
    if (n > 0)
    {
        // The step starts from the present value, so a change in mid-ramp causes no jump: at 0.2,
        // with a new target of 0.6 and a length of 100, it is 0.004 a sample.
        step.store ((newTarget - current.load (std::memory_order_relaxed)) / (float) n, std::memory_order_relaxed);
        remaining.store (n, std::memory_order_relaxed);
    }
    else
    {
        current.store (newTarget, std::memory_order_relaxed);
        remaining.store (0, std::memory_order_relaxed);
    }
}

// The old step stays behind without effect, since advance reads it only while samples remain.
void FilterBand::Ramp::jumpTo (float v) noexcept
{
    remaining.store (0, std::memory_order_relaxed);
    current.store (v, std::memory_order_relaxed);
    target.store (v, std::memory_order_relaxed);
}

// Moves the ramp n samples on and returns the new value. If the ramp ends within those samples,
// the target itself is stored, so rounding errors from the repeated additions do not survive.
float FilterBand::Ramp::advance (int n) noexcept
{
    const int left = remaining.load (std::memory_order_relaxed);
    if (left <= 0)
        return current.load (std::memory_order_relaxed);
    if (left > n)
    {
        current.store (current.load (std::memory_order_relaxed) + (float) n * step.load (std::memory_order_relaxed),
                       std::memory_order_relaxed);
        remaining.store (left - n, std::memory_order_relaxed);
    }
    else
    {
        current.store (target.load (std::memory_order_relaxed), std::memory_order_relaxed);
        remaining.store (0, std::memory_order_relaxed);
    }
    return current.load (std::memory_order_relaxed);
}

// The same scheme as Ramp::setTarget in double precision, but with plain members instead of
// atomics, so a coefficient ramp may be touched by just one thread at a time.
void FilterBand::CoeffRamp::setTarget (double t) noexcept
{
    if (! differsBeyondRounding (t, target))
        return;
    target = t;
    if (length > 0)
    {
        remaining = length;
        step = (target - current) / (double) length;
    }
    else
    {
        current = target;
        remaining = 0;
    }
}

void FilterBand::CoeffRamp::advance (int n) noexcept
{
    if (remaining > n)
    {
        current += (double) n * step;
        remaining -= n;
    }
    else
    {
        // Copying the target exactly matters beyond accuracy: isSettled compares coefficients with
        // targets for equality, and a ramp ending a rounding error away would keep its band out of
        // the fused passes.
        current = target;
        remaining = 0;
    }
}

//==============================================================================
template <typename T>
FilterBand::Coefficients FilterBand::makeCoefficients (int type, T fs, T f, T Q, T gain) noexcept
{
    // The result is ordered b0, b1, b2, a1, a2, already divided by a0. An unknown type, a sample
    // rate that is not positive or a Q of 0 returns the value-initialised set.
    Coefficients out {};
    if (type < 1 || type > 8 || fs <= T (0) || Q == T (0))
        return out;

    const T pi = juce::MathConstants<T>::pi;
    f = juce::jlimit (T (20), T (20000), f);
    T b0 {}, b1 {}, b2 {}, a0 = T (1), a1 {}, a2 {};

    // Bilinear designs, where n is the tangent of pi f / fs for the high pass and its reciprocal
    // for the others. At f = fs / 4 with Q = 1, n is 1 and c is 1/3: the low pass gets b = 1/3,
    // 2/3, 1/3 with a1 = 0 and a2 = 1/3, so at 0 Hz it gives (4/3) / (4/3) = 1.
    if (type <= 4)
    {
        const T n = type == highPass ? std::tan (pi * f / fs) : T (1) / std::tan (pi * f / fs);
        const T nSq = n * n;
        const T invQ = T (1) / Q;
        const T c = T (1) / (T (1) + invQ * n + nSq);
        a1 = type == highPass ? c * T (2) * (nSq - T (1)) : c * T (2) * (T (1) - nSq);
        a2 = c * (T (1) - invQ * n + nSq);
        switch (type)
        {
            case lowPass:  b0 = c; b1 = c * T (2); b2 = c; break;
            case highPass: b0 = c; b1 = c * T (-2); b2 = c; break;
            // At the centre frequency the band pass reaches a gain of 1, whatever Q is. The
            // default case below puts its zeros on the unit circle at that frequency and so
            // cancels it.
            case bandPass: b0 = c * n * invQ; b1 = 0; b2 = -c * n * invQ; break;
            default:       b0 = c * (T (1) + nSq); b1 = c * T (2) * (T (1) - nSq); b2 = b0; break;
        }
    }
    else
    {
        // A is the square root of the linear gain, because it enters both numerator and
        // denominator and their ratio yields A squared: a gain of 4 gives A = 2 and a full boost
        // of 4. The lower bound keeps a gain of 0 or less away from the square root and from the
        // division by A.
        const T A = std::sqrt (std::max (T (1.0e-15), gain));
        const T omega = (T (2) * pi * std::max (f, T (2))) / fs;
        const T cs = std::cos (omega);
        if (type == lowShelf || type == highShelf)
        {
            // The two shelves differ in the sign of the cosine terms, which mirrors the response.
            // The low shelf reaches the full gain at 0 Hz and 1 at the top; the high shelf does
            // the opposite.
            const T am1 = A - T (1), ap1 = A + T (1);
            const T beta = std::sin (omega) * std::sqrt (A) / Q;
            const T am1cs = am1 * cs;
            if (type == lowShelf)
            {
                b0 = A * (ap1 - am1cs + beta);
                b1 = A * T (2) * (am1 - ap1 * cs);
                b2 = A * (ap1 - am1cs - beta);
                a0 = ap1 + am1cs + beta;
                a1 = T (-2) * (am1 + ap1 * cs);
                a2 = ap1 + am1cs - beta;
            }
            else
            {
                b0 = A * (ap1 + am1cs + beta);
                b1 = A * T (-2) * (am1 + ap1 * cs);
                b2 = A * (ap1 + am1cs - beta);
                a0 = ap1 - am1cs + beta;
                a1 = T (2) * (am1 - ap1 * cs);
                a2 = ap1 - am1cs - beta;
            }
        }
        else
        {
            // Peak filter. With a gain of 1, A is 1 and the numerator equals the denominator, so
            // apart from rounding the stage passes its input through.
            const T alpha = std::sin (omega) / (Q * T (2));
            const T c2 = T (-2) * cs;
            b0 = T (1) + alpha * A;
            b1 = c2;
            b2 = T (1) - alpha * A;
            a0 = T (1) + alpha / A;
            a1 = c2;
            a2 = T (1) - alpha / A;
        }
    }

    // In the first group of types a0 is still 1 and this changes nothing. A zero a0 gives zero
    // coefficients instead of infinities.
    const T inv = a0 == T (0) ? T (0) : T (1) / a0;
    out = { (double) (b0 * inv), (double) (b1 * inv), (double) (b2 * inv), (double) (a1 * inv), (double) (a2 * inv) };
    return out;
}

template <typename T>
FilterBand::Coefficients FilterBand::makeAllPass (T fs, T f, T Q) noexcept
{
    // The denominator is the one the low pass gets for the same frequency and Q, and the numerator
    // is that denominator reversed. This keeps the magnitude at 1 for every frequency and changes
    // the phase alone.
    if (fs <= T (0) || Q == T (0))
        return {};
    f = juce::jlimit (T (20), T (20000), f);
    const T n = T (1) / std::tan (juce::MathConstants<T>::pi * f / fs);
    const T nSq = n * n;
    const T invQ = T (1) / Q;
    const T c = T (1) / (T (1) + invQ * n + nSq);
    const T a2 = c * (T (1) - invQ * n + nSq);
    const T a1 = c * T (2) * (T (1) - nSq);
    return { (double) a2, (double) a1, 1.0, (double) a1, (double) a2 };
}

// The templates are defined in this source file, so other files can link only to the instances
// named here.
template FilterBand::Coefficients FilterBand::makeCoefficients<float> (int, float, float, float, float) noexcept;
template FilterBand::Coefficients FilterBand::makeCoefficients<double> (int, double, double, double, double) noexcept;
template FilterBand::Coefficients FilterBand::makeAllPass<float> (float, float, float) noexcept;
template FilterBand::Coefficients FilterBand::makeAllPass<double> (double, double, double) noexcept;

// Evaluates the transfer function on the unit circle at angle 2 pi f / fs, with a0 taken as 1. A
// rate that is not positive gives a neutral 1, and a denominator of exactly 0 gives 0 instead of
// infinity.
std::complex<double> FilterBand::stageResponse (const Coefficients& c, double f, double fs) noexcept
{
    if (fs <= 0.0)
        return { 1.0, 0.0 };
    const double w = juce::MathConstants<double>::twoPi * f / fs;
    const std::complex<double> z1 = std::polar (1.0, -w), z2 = z1 * z1;
    const auto num = c[0] + c[1] * z1 + c[2] * z2;
    const auto den = 1.0 + c[3] * z1 + c[4] * z2;
    return std::abs (den) > 0.0 ? num / den : std::complex<double> (0.0, 0.0);
}

//==============================================================================
FilterBand::FilterBand()
{
    // Room for two channels of workSamples doubles. runCascade keeps the channels one after the
    // other in it; the fused series pass interleaves them.
    work.allocate ((size_t) (2 * workSamples), true);
    // Gives the ramps a usable length before the real sample rate is known.
    prepare (44100.0f);
}

FilterBand::~FilterBand() = default;

void FilterBand::prepare (float sampleRate)
{
    // Ramps last 10 ms: 480 samples at 48 kHz.
    const int len = (int) (sampleRate / 100.0f);
    for (auto* stages : { &mainStages, &allPassStages })
        for (auto& stage : *stages)
            for (auto& r : stage.ramps)
            {
                // A ramp under way is frozen at its present value and started again towards its
                // old target, over the new length. The target is saved first because the next
                // lines overwrite it. The coefficient ramps are not atomic, so prepare must not
                // run at the same time as processing. Filter states are left alone; reset clears
                // those.
                const double previousTarget = (double) (float) r.target;
                r.length = len;
                r.current = r.target = (double) (float) r.current;
                r.remaining = 0;
                r.setTarget (previousTarget);
            }
}

void FilterBand::design (float sampleRate, float frequency, float Q, float gain)
{
    if (sampleRate == 0.0f)
        return;

    // The flags and parameter ramps are updated even if the checks below then reject the design,
    // in which case the previously published coefficients stay in force.
    enabled = true;
    inUse = true;
    frequencyRamp.jumpTo (frequency);
    gainRamp.jumpTo (gain);
    qRamp.jumpTo (Q);

    const int type = filterType.load();
    if (frequency == 0.0f || Q == 0.0f || type < 1 || type > 8)
        return;

    const int n = juce::jlimit (1, maxStages, order.load());
    // The cascade multiplies the gains of its n equal stages, so each gets the n-th root: a gain
    // of 8 over three stages is 2 per stage.
    const float g = std::pow (gain, 1.0f / (float) n);
    publish (makeCoefficients<float> (type, sampleRate, frequency, Q, g),
             makeAllPass<float> (sampleRate, frequency, Q), n);
}

// Publishes like design, but calculates in double precision and leaves the enabled and inUse flags
// and the parameter ramps as they are. On false nothing was published.
bool FilterBand::designPrecise (double sampleRate, double frequency, double Q, double gain)
{
    const int type = filterType.load();
    if (sampleRate == 0.0 || frequency == 0.0 || Q == 0.0 || type < 1 || type > 8)
        return false;

    const int n = juce::jlimit (1, maxStages, order.load());
    const double g = std::pow (gain, 1.0 / (double) n);
    publish (makeCoefficients<double> (type, sampleRate, frequency, Q, g),
             makeAllPass<double> (sampleRate, frequency, Q), n);
    return true;
}

//==============================================================================
// Slot pool. A slot's users word holds its reader count, the writing flag while a writer
// fills it and the current flag while it is (or is about to become) the current slot. A
// writer claims only a slot whose word is 0, so it never overwrites data a reader holds.

namespace { constexpr int currentFlag = 1 << 21; }

void FilterBand::publish (const Coefficients& main, const Coefficients& allPass, int designOrder) noexcept
{
    // The number is drawn before a slot is filled. If two threads design at once, the higher
    // number wins, whichever finishes first.
    const auto gen = generationCounter.fetch_add (1) + 1;

    for (int attempt = 0;; ++attempt)
    {
        for (int i = 0; i < numSlots; ++i)
        {
            auto& slot = slots[(size_t) i];
            int expected = 0;
            // Claiming goes from 0 straight to writing in one atomic step, so two writers cannot
            // take the same slot. A slot that is being read, written or current is passed over.
            if (! slot.users.compare_exchange_strong (expected, writingFlag, std::memory_order_acquire))
                continue;

            slot.main = main;
            slot.allPass = allPass;
            slot.order = designOrder;
            slot.generation.store (gen, std::memory_order_relaxed);
            // The current flag goes up before the slot becomes current; otherwise another writer
            // could find a count of 0 and reuse the slot in between. The release order makes the
            // data above visible to a reader that acquires the slot.
            slot.users.store (currentFlag, std::memory_order_release);

            int cur = currentSlot.load (std::memory_order_acquire);
            for (;;)
            {
                // A newer design is already current, so this one is given up. Lowering its flag
                // leaves the slot free for the next writer.
                if (cur >= 0 && slots[(size_t) cur].generation.load (std::memory_order_relaxed) > gen)
                {
                    slot.users.fetch_sub (currentFlag, std::memory_order_release); // a newer design won
                    break;
                }
                // On failure cur receives the slot that is current now, and the comparison of
                // generations is repeated against it.
                if (currentSlot.compare_exchange_weak (cur, i, std::memory_order_acq_rel))
                {
                    // The replaced slot loses its flag but keeps its reader count, so it becomes
                    // free once the last reader has left.
                    if (cur >= 0)
                        slots[(size_t) cur].users.fetch_sub (currentFlag, std::memory_order_release);
                    break;
                }
            }
            responseDirty = true;
            return;
        }
        // Every slot is held: only possible with many threads designing at once.
        if (attempt > 100)
            std::this_thread::yield();
    }
}

bool FilterBand::readCurrent (Coefficients& main, Coefficients& allPass, int& designOrder, juce::uint64& generation) const noexcept
{
    // Reading is logically const, but the reader has to register itself in the slot's users word.
    auto& self = const_cast<FilterBand&> (*this);
    for (;;)
    {
        const int i = currentSlot.load (std::memory_order_acquire);
        if (i < 0)
            return false;
        auto& slot = self.slots[(size_t) i];
        int u = slot.users.load (std::memory_order_relaxed);
        // A slot being written is no longer the current one, so the loop starts again by loading
        // the index afresh.
        if ((u & writingFlag) != 0)
            continue;
        // Raising the count holds writers off while the data is copied. If the word changed in the
        // meantime, nothing was registered and the loop retries. A slot replaced just now may
        // still be read; its data is older but complete.
        if (! slot.users.compare_exchange_weak (u, u + 1, std::memory_order_acquire))
            continue;
        main = slot.main;
        allPass = slot.allPass;
        designOrder = slot.order;
        generation = slot.generation.load (std::memory_order_relaxed);
        slot.users.fetch_sub (1, std::memory_order_release);
        return true;
    }
}

bool FilterBand::getDesignedCoefficients (Coefficients& main, Coefficients& allPass, int& designedOrder) const noexcept
{
    // The generation is of interest to pickUpDesign alone and is dropped here.
    juce::uint64 g = 0;
    return readCurrent (main, allPass, designedOrder, g);
}

void FilterBand::pickUpDesign() noexcept
{
    Coefficients main, ap;
    int n = 1;
    juce::uint64 gen = 0;
    // Without a publication, or with one already applied, the ramps keep going undisturbed.
    if (! readCurrent (main, ap, n, gen) || gen <= appliedGeneration)
        return;
    appliedGeneration = gen;
    // Targets go to every stage, including those beyond the present order, so a later increase of
    // the order finds the current design waiting. Such stages begin to glide when they first run,
    // because nextSegment is what advances the ramps.
    for (size_t s = 0; s < (size_t) maxStages; ++s)
        for (size_t k = 0; k < 5; ++k)
        {
            mainStages[s].ramps[k].setTarget (main[k]);
            allPassStages[s].ramps[k].setTarget (ap[k]);
        }
}

//==============================================================================
void FilterBand::process (juce::AudioBuffer<float>& buffer) noexcept
{
    // A band that is off leaves the buffer alone and does not pick up designs; the latest one is
    // applied when it runs again.
    if (! (enabled.load (std::memory_order_relaxed) && inUse.load (std::memory_order_relaxed)))
        return;
    pickUpDesign();
    runCascade (mainStages, buffer, use_L.load (std::memory_order_relaxed), use_R.load (std::memory_order_relaxed));
}

// Runs whether or not the band is enabled or in use. pickUpDesign sets the targets of both stage
// sets, so it does not matter which of the two process methods sees a new design first.
void FilterBand::processAllPass (juce::AudioBuffer<float>& buffer) noexcept
{
    pickUpDesign();
    runCascade (allPassStages, buffer, use_L.load (std::memory_order_relaxed), use_R.load (std::memory_order_relaxed));
}

namespace
{
    // Four at a time; each conversion is the one a plain cast makes.
    void toDoubles (const float* src, double* dst, int n) noexcept
    {
        // The SSE2 loop handles whole groups of four and the plain loop the rest: of 10 samples, 8
        // go through the first and 2 through the second. Loads and stores are unaligned, so the
        // pointers may start anywhere.
        int i = 0;
       #if defined (__SSE2__)
        for (; i + 4 <= n; i += 4)
        {
            const __m128 v = _mm_loadu_ps (src + i);
            _mm_storeu_pd (dst + i, _mm_cvtps_pd (v));
            _mm_storeu_pd (dst + i + 2, _mm_cvtps_pd (_mm_movehl_ps (v, v)));
        }
       #endif
        for (; i < n; ++i)
            dst[i] = (double) src[i];
    }

    void toFloats (const double* src, float* dst, int n) noexcept
    {
        int i = 0;
       #if defined (__SSE2__)
        for (; i + 4 <= n; i += 4)
            _mm_storeu_ps (dst + i, _mm_movelh_ps (_mm_cvtpd_ps (_mm_loadu_pd (src + i)), _mm_cvtpd_ps (_mm_loadu_pd (src + i + 2))));
       #endif
        for (; i < n; ++i)
            dst[i] = (float) src[i];
    }
}

void FilterBand::runCascade (std::array<Stage, maxStages>& stages, juce::AudioBuffer<float>& buffer, bool left, bool right) noexcept
{
    const int numChannels = std::min (2, buffer.getNumChannels());
    const int numSamples = buffer.getNumSamples();
    // On a mono buffer just the left switch counts, and the right one is ignored.
    const bool on[2] = { numChannels > 0 && left, numChannels > 1 && right };
    if (! (on[0] || on[1]) || numSamples <= 0)
        return;

    // The order is read live, not taken from the published design, and limited so that it cannot
    // index past the stages.
    const int numStages = juce::jlimit (1, maxStages, order.load (std::memory_order_relaxed));
    int segments = 0;

    // Blocks longer than the work buffer run in chunks; the filter state carries on.
    for (int start = 0; start < numSamples; start += workSamples)
    {
        const int n = std::min (workSamples, numSamples - start);
        for (int ch = 0; ch < numChannels; ++ch)
            if (on[ch])
            {
                toDoubles (buffer.getReadPointer (ch, start), work.get() + ch * workSamples, n);
            }

        // Each stage filters the whole chunk in place before the next one starts, so a stage's
        // output is the next one's input. Segments are counted on the first stage alone.
        for (int s = 0; s < numStages; ++s)
        {
            const int runs = runStage (stages[(size_t) s], numChannels, n, on);
            if (s == 0)
                segments += runs;
        }

        for (int ch = 0; ch < numChannels; ++ch)
            if (on[ch])
            {
                toFloats (work.get() + ch * workSamples, buffer.getWritePointer (ch, start), n);
            }
    }
    lastSegmentCount = segments;
}

// Returns how many samples may run with one set of coefficients and moves the ramps on by that
// many. The segment uses the values reached at its end.
int FilterBand::nextSegment (Stage& stage, int left) noexcept
{
    // Samples from here on at which a coefficient still changes.
    int changing = 0;
    for (size_t k = 0; k < 5; ++k)
    {
        const auto& r = stage.ramps[k];
        // A coefficient can differ from its target with no samples remaining, for instance after a
        // ramp of length 0. Counting that as one sample makes sure the copy below takes place.
        changing = std::max (changing, r.remaining > 0 ? r.remaining : (stage.coeffs[k] != r.target ? 1 : 0));
    }

    // With 441 samples of ramp and 512 to process, 44 segments of 10 cover 440. One sample of ramp
    // is then left, which is below the minimum, so the last segment takes the remaining 72 at the
    // target values: 45 segments in all.
    const int len = changing >= minSegment ? std::min (minSegment, left) : left;
    if (changing > 0)
        for (size_t k = 0; k < 5; ++k)
        {
            auto& r = stage.ramps[k];
            r.advance (len);
            stage.coeffs[k] = r.current;
        }
    return len;
}

#if defined (__SSE2__)
int FilterBand::runStageStereo (Stage& stage, double* left, double* right, int numSamples) noexcept
{
    // Both channels in the two lanes of one register, the states kept there from segment
    // to segment: the same operations, rounding and flushing as a channel at a time.
    const __m128d signless = _mm_castsi128_pd (_mm_set1_epi64x (0x7fffffffffffffffLL));
    const __m128d flush = _mm_set1_pd (flushLevel);
    // _mm_set_pd takes the high lane first, so the left channel sits in the low lane and the right
    // one in the high lane.
    __m128d s1 = _mm_set_pd (stage.state[1][0], stage.state[0][0]);
    __m128d s2 = _mm_set_pd (stage.state[1][1], stage.state[0][1]);
    int runs = 0;
    for (int pos = 0; pos < numSamples; ++runs)
    {
        const int len = nextSegment (stage, numSamples - pos);
        const auto& c = stage.coeffs;
        const __m128d b0 = _mm_set1_pd (c[0]), b1 = _mm_set1_pd (c[1]), b2 = _mm_set1_pd (c[2]),
                      a1 = _mm_set1_pd (c[3]), a2 = _mm_set1_pd (c[4]);
        double* l = left + pos;
        double* r = right + pos;
        for (int i = 0; i < len; ++i)
        {
            const __m128d x = _mm_loadh_pd (_mm_load_sd (l + i), r + i);
            const __m128d y = _mm_add_pd (_mm_mul_pd (b0, x), s1);
            // s1 needs the s2 of the previous sample, so it has to be updated before s2.
            s1 = _mm_add_pd (_mm_sub_pd (_mm_mul_pd (b1, x), _mm_mul_pd (a1, y)), s2);
            s2 = _mm_sub_pd (_mm_mul_pd (b2, x), _mm_mul_pd (a2, y));
            _mm_storel_pd (l + i, y);
            _mm_storeh_pd (r + i, y);
        }
        // |s| <= flush level becomes +0, as std::abs and the comparison make it.
        s1 = _mm_andnot_pd (_mm_cmple_pd (_mm_and_pd (s1, signless), flush), s1);
        s2 = _mm_andnot_pd (_mm_cmple_pd (_mm_and_pd (s2, signless), flush), s2);
        pos += len;
    }
    // The states go back to the stage because the next call may take the single-channel path and
    // must continue from them.
    alignas (16) double v1[2], v2[2];
    _mm_store_pd (v1, s1);
    _mm_store_pd (v2, s2);
    for (int ch = 0; ch < 2; ++ch)
    {
        stage.state[ch][0] = v1[ch];
        stage.state[ch][1] = v2[ch];
    }
    return runs;
}
#endif

int FilterBand::runStage (Stage& stage, int numChannels, int numSamples, const bool* channelOn) noexcept
{
   #if defined (__SSE2__)
    // The vector version needs both channels running; otherwise one channel at a time is filtered
    // below, and a channel that is off keeps its state.
    if (numChannels == 2 && channelOn[0] && channelOn[1])
        return runStageStereo (stage, work.get(), work.get() + workSamples, numSamples);
   #endif
    int runs = 0;
    for (int pos = 0; pos < numSamples;)
    {
        // One segment serves both channels. Asking for a segment per channel would advance the
        // ramps twice.
        const int len = nextSegment (stage, numSamples - pos);
        const double b0 = stage.coeffs[0], b1 = stage.coeffs[1], b2 = stage.coeffs[2],
                     a1 = stage.coeffs[3], a2 = stage.coeffs[4];
        for (int ch = 0; ch < numChannels; ++ch)
        {
            if (! channelOn[ch])
                continue;
            auto* d = work.get() + ch * workSamples + pos;
            double s1 = stage.state[ch][0], s2 = stage.state[ch][1];
            for (int i = 0; i < len; ++i)
            {
                const double x = d[i];
                // Transposed direct form II: two state values per channel carry the past inputs
                // and outputs. For an impulse of 1, y is b0, s1 becomes b1 - a1 b0 and is the next
                // output's contribution, and s2 follows one sample later.
                const double y = b0 * x + s1;
                s1 = b1 * x - a1 * y + s2;
                s2 = b2 * x - a2 * y;
                d[i] = y;
            }
            // Flushing happens once per segment, not per sample, and the fused passes repeat it at
            // the same points to keep their results identical.
            stage.state[ch][0] = std::abs (s1) <= flushLevel ? 0.0 : s1;
            stage.state[ch][1] = std::abs (s2) <= flushLevel ? 0.0 : s2;
        }
        ++runs;
        pos += len;
    }
    return runs;
}

//==============================================================================
// Settled bands in one pass.

#if defined (__SSE2__)
namespace filter_band_settled // named: FilterBand::SettledList holds its stages
{
    /** One second-order stage of a settled band, for the fused pass. */
    struct SettledStage
    {
        // Both pointers refer to memory inside the band's own stage, so a list of these is valid
        // only while the bands exist and their stages stay where they are.
        const double* c;     // b0, b1, b2, a1, a2
        double* state;       // [channel][s1, s2], 4 values
        bool roundAfter;     // the band's output goes back to float here
    };

    /** Where a group of stages reads its input and leaves its output: the interleaved
        doubles of the work buffer, or the block's two float channels themselves. */
    struct GroupIo
    {
        double* w;
        float* l;
        float* r;
    };

    /** Runs up to four stages in series over stereo samples, both channels in the two lanes
        of one register: the same operations, in the same order, as a stage at a time on one
        channel, so the results are bit for bit those. With fromFloat the group reads the
        float channels (widening is exact); with toFloat it writes them, rounding as the
        copy back from the work buffer would. */
    template <int K, bool allRound, bool fromFloat, bool toFloat>
    inline __attribute__ ((always_inline)) void runSettledGroupBody (const SettledStage* stages, GroupIo io, int n) noexcept
    {
        __m128d b0[K], b1[K], b2[K], a1[K], a2[K], s1[K], s2[K];
        bool round[K];
        for (int k = 0; k < K; ++k)
        {
            const auto* c = stages[k].c;
            b0[k] = _mm_set1_pd (c[0]);
            b1[k] = _mm_set1_pd (c[1]);
            b2[k] = _mm_set1_pd (c[2]);
            a1[k] = _mm_set1_pd (c[3]);
            a2[k] = _mm_set1_pd (c[4]);
            const auto* s = stages[k].state;
            // state is laid out as left s1, left s2, right s1, right s2; this picks both s1 values
            // for one register, and the next line both s2 values.
            s1[k] = _mm_set_pd (s[2], s[0]);
            s2[k] = _mm_set_pd (s[3], s[1]);
            round[k] = stages[k].roundAfter;
        }

        for (int i = 0; i < n; ++i)
        {
            __m128d x;
            // Reading floats directly spares the first group a conversion pass. The other branch
            // uses an aligned load and store, so the work buffer has to start on a 16-byte
            // boundary.
            if constexpr (fromFloat)
                x = _mm_cvtps_pd (_mm_unpacklo_ps (_mm_load_ss (io.l + i), _mm_load_ss (io.r + i)));
            else
                x = _mm_load_pd (io.w + 2 * i);
            // Unrolled, so that the states stay in registers from sample to sample.
           #pragma GCC unroll 8
            for (int k = 0; k < K; ++k)
            {
                const __m128d y = _mm_add_pd (_mm_mul_pd (b0[k], x), s1[k]);
                s1[k] = _mm_add_pd (_mm_sub_pd (_mm_mul_pd (b1[k], x), _mm_mul_pd (a1[k], y)), s2[k]);
                s2[k] = _mm_sub_pd (_mm_mul_pd (b2[k], x), _mm_mul_pd (a2[k], y));
                // Bands processed one by one hand a float buffer to each other. Going to float and
                // back at the end of a band repeats that rounding. With allRound the test is
                // decided at compile time and drops out of the loop.
                x = (allRound || round[k]) ? _mm_cvtps_pd (_mm_cvtpd_ps (y)) : y;
            }
            if constexpr (toFloat)
            {
                const __m128 f = _mm_cvtpd_ps (x);
                _mm_store_ss (io.l + i, f);
                _mm_store_ss (io.r + i, _mm_shuffle_ps (f, f, _MM_SHUFFLE (1, 1, 1, 1)));
            }
            else
                _mm_store_pd (io.w + 2 * i, x);
        }

        // Writes the states back in the layout they were read from, so the next block can continue
        // on any path.
        for (int k = 0; k < K; ++k)
        {
            alignas (16) double v1[2], v2[2];
            _mm_store_pd (v1, s1[k]);
            _mm_store_pd (v2, s2[k]);
            auto* s = stages[k].state;
            s[0] = v1[0];
            s[1] = v2[0];
            s[2] = v1[1];
            s[3] = v2[1];
        }
    }

    template <int K, bool allRound, bool fromFloat, bool toFloat>
    void runSettledGroup (const SettledStage* stages, GroupIo io, int n) noexcept
    {
        runSettledGroupBody<K, allRound, fromFloat, toFloat> (stages, io, n);
    }

   #if defined (__GNUC__) && (defined (__x86_64__) || defined (__i386__))
    /** The same instructions in their three-operand (VEX) form, which spares the register
        copies; the same operations, so the same results. */
    template <int K, bool allRound, bool fromFloat, bool toFloat>
    __attribute__ ((target ("avx"))) void runSettledGroupVex (const SettledStage* stages, GroupIo io, int n) noexcept
    {
        runSettledGroupBody<K, allRound, fromFloat, toFloat> (stages, io, n);
    }

    bool cpuHasAvx() noexcept
    {
        // The processor is asked once, and later calls return the stored answer.
        static const bool has = __builtin_cpu_supports ("avx");
        return has;
    }
    // Also marks the parallel pass below as available.
    #define TAVRIN_FILTER_VEX 1
   #endif

    using GroupRunner = void (*) (const SettledStage*, GroupIo, int);

    template <bool allRound, bool fromFloat, bool toFloat>
    GroupRunner settledGroupRunner (int k) noexcept
    {
       #if TAVRIN_FILTER_VEX
        // The AVX versions may be called only after this check, since their instructions fault on
        // a processor without them.
        if (cpuHasAvx())
            switch (k)
            {
                case 4: return runSettledGroupVex<4, allRound, fromFloat, toFloat>;
                case 3: return runSettledGroupVex<3, allRound, fromFloat, toFloat>;
                case 2: return runSettledGroupVex<2, allRound, fromFloat, toFloat>;
                default: return runSettledGroupVex<1, allRound, fromFloat, toFloat>;
            }
       #endif
        // k is 1 to 4; the default case stands for 1.
        switch (k)
        {
            case 4: return runSettledGroup<4, allRound, fromFloat, toFloat>;
            case 3: return runSettledGroup<3, allRound, fromFloat, toFloat>;
            case 2: return runSettledGroup<2, allRound, fromFloat, toFloat>;
            default: return runSettledGroup<1, allRound, fromFloat, toFloat>;
        }
    }

    template <bool allRound>
    GroupRunner settledGroupRunner (int k, bool fromFloat, bool toFloat) noexcept
    {
        // Turns the two run-time flags into template arguments, so the inner loop contains no test
        // for where samples come from or go.
        if (fromFloat)
            return toFloat ? settledGroupRunner<allRound, true, true> (k) : settledGroupRunner<allRound, true, false> (k);
        return toFloat ? settledGroupRunner<allRound, false, true> (k) : settledGroupRunner<allRound, false, false> (k);
    }
}
using namespace filter_band_settled;
#endif

bool FilterBand::passesUnchanged (const Stage& stage) noexcept
{
    // y = x + s1 with s1 = (b1 x - a1 y) + s2 and s2 = b2 x - a2 y: with b0 = 1, b1 = a1,
    // b2 = a2 and a clear state, y = x exactly and the state stays clear.
    const auto& c = stage.coeffs;
    // The comparisons are exact on purpose: a difference in the last digit would change the output
    // bits. The state must be clear as well, because a stage with a decaying tail still adds it to
    // the signal.
    return c[0] == 1.0 && c[1] == c[3] && c[2] == c[4]
        && stage.state[0][0] == 0.0 && stage.state[0][1] == 0.0 && stage.state[1][0] == 0.0 && stage.state[1][1] == 0.0;
}

bool FilterBand::isSettled (const Stage& stage) noexcept
{
    // No samples remaining is not enough: a coefficient may still wait to be copied from its
    // target, so it is compared too.
    for (size_t k = 0; k < 5; ++k)
        if (stage.ramps[k].remaining > 0 || stage.coeffs[k] != stage.ramps[k].target)
            return false;
    return true;
}

#if defined (__SSE2__)
struct FilterBand::SettledList
{
    // A chain with more stages than this is reported as not settled, and the caller falls back to
    // the ordinary path.
    static constexpr int capacity = 128;
    SettledStage stages[capacity];
    int count = 0;
    FilterBand* first = nullptr; // the first band taking part; null when none does
};

// Lists the stages of the bands taking part, in processing order. No sample is touched, so false
// leaves the caller free to run the bands one at a time; designs already picked up by then are
// simply not picked up again.
bool FilterBand::collectSettled (FilterBand* const* bands, int numBands, bool allPass, SettledList& list) noexcept
{
    auto& count = list.count;
    for (int b = 0; b < numBands; ++b)
    {
        auto& band = *bands[b];
        // A band that is off is left out rather than failing the whole pass; the all-pass chain
        // takes every band, as processAllPass does.
        if (! allPass && ! (band.enabled.load (std::memory_order_relaxed) && band.inUse.load (std::memory_order_relaxed)))
            continue;
        // A new design has to be picked up before the stages are examined, or the band would look
        // settled on its old coefficients.
        band.pickUpDesign();
        // The fused loop filters both channels together and cannot leave one of them out.
        if (! (band.use_L.load (std::memory_order_relaxed) && band.use_R.load (std::memory_order_relaxed)))
            return false;
        auto& stages = allPass ? band.allPassStages : band.mainStages;
        const int numStages = juce::jlimit (1, maxStages, band.order.load (std::memory_order_relaxed));
        for (int s = 0; s < numStages; ++s)
        {
            auto& stage = stages[(size_t) s];
            if (! isSettled (stage) || count == SettledList::capacity)
                return false;
            const bool last = s == numStages - 1;
            if (passesUnchanged (stage))
            {
                // Its output is its input, bit for bit; only the band's rounding to float
                // must still happen where it ends.
                if (last && s > 0 && count > 0 && list.stages[count - 1].state == &stages[(size_t) (s - 1)].state[0][0])
                    list.stages[count - 1].roundAfter = true;
                continue;
            }
            list.stages[count++] = { stage.coeffs.data(), &stage.state[0][0], last };
        }
        // Set even if the band's stages all pass unchanged, so a null first means that no band
        // takes part, not that there is nothing to filter.
        if (list.first == nullptr)
            list.first = &band;
    }
    return true;
}

#if TAVRIN_FILTER_VEX
namespace
{
    /** Two groups of K stages side by side over the same stereo input, in the four lanes of
        one register (a's left and right, then b's): each lane the operations of
        runSettledGroupBody, so each output is bit for bit what its group gives alone. */
    template <int K>
    __attribute__ ((target ("avx"))) void runParallelGroups (const SettledStage* a, const SettledStage* b, const float* inL,
                                                            const float* inR, float* aL, float* aR, float* bL, float* bR,
                                                            int n) noexcept
    {
        __m256d b0[K], b1[K], b2[K], a1[K], a2[K], s1[K], s2[K];
        bool round[K];
        for (int k = 0; k < K; ++k)
        {
            const auto* ca = a[k].c;
            const auto* cb = b[k].c;
            // _mm256_setr_pd lists the lowest lane first, so group a's left and right lie in lanes
            // 0 and 1 and group b's in lanes 2 and 3.
            b0[k] = _mm256_setr_pd (ca[0], ca[0], cb[0], cb[0]);
            b1[k] = _mm256_setr_pd (ca[1], ca[1], cb[1], cb[1]);
            b2[k] = _mm256_setr_pd (ca[2], ca[2], cb[2], cb[2]);
            a1[k] = _mm256_setr_pd (ca[3], ca[3], cb[3], cb[3]);
            a2[k] = _mm256_setr_pd (ca[4], ca[4], cb[4], cb[4]);
            const auto* sa = a[k].state;
            const auto* sb = b[k].state;
            s1[k] = _mm256_setr_pd (sa[0], sa[2], sb[0], sb[2]);
            s2[k] = _mm256_setr_pd (sa[1], sa[3], sb[1], sb[3]);
            // Only a's flag is read, so the caller has to make sure that both groups round after
            // the same stages.
            round[k] = a[k].roundAfter;
        }

        for (int i = 0; i < n; ++i)
        {
            const __m128d pair = _mm_cvtps_pd (_mm_unpacklo_ps (_mm_load_ss (inL + i), _mm_load_ss (inR + i)));
            // The same stereo pair goes into both halves, giving the two groups identical input.
            __m256d x = _mm256_insertf128_pd (_mm256_castpd128_pd256 (pair), pair, 1);
           #pragma GCC unroll 8
            for (int k = 0; k < K; ++k)
            {
                const __m256d y = _mm256_add_pd (_mm256_mul_pd (b0[k], x), s1[k]);
                s1[k] = _mm256_add_pd (_mm256_sub_pd (_mm256_mul_pd (b1[k], x), _mm256_mul_pd (a1[k], y)), s2[k]);
                s2[k] = _mm256_sub_pd (_mm256_mul_pd (b2[k], x), _mm256_mul_pd (a2[k], y));
                x = round[k] ? _mm256_cvtps_pd (_mm256_cvtpd_ps (y)) : y;
            }
            const __m128 f = _mm256_cvtpd_ps (x);
            // The four results return to float together, and the shuffles move lanes 1 to 3 to the
            // bottom for storing.
            _mm_store_ss (aL + i, f);
            _mm_store_ss (aR + i, _mm_shuffle_ps (f, f, _MM_SHUFFLE (1, 1, 1, 1)));
            _mm_store_ss (bL + i, _mm_shuffle_ps (f, f, _MM_SHUFFLE (2, 2, 2, 2)));
            _mm_store_ss (bR + i, _mm_shuffle_ps (f, f, _MM_SHUFFLE (3, 3, 3, 3)));
        }

        for (int k = 0; k < K; ++k)
        {
            alignas (32) double v1[4], v2[4];
            _mm256_store_pd (v1, s1[k]);
            _mm256_store_pd (v2, s2[k]);
            auto* sa = a[k].state;
            auto* sb = b[k].state;
            sa[0] = v1[0]; sa[1] = v2[0]; sa[2] = v1[1]; sa[3] = v2[1];
            sb[0] = v1[2]; sb[1] = v2[2]; sb[2] = v1[3]; sb[3] = v2[3];
        }
        // Clears the upper register halves, because SSE code running after AVX code can otherwise
        // be slowed down on some processors.
        _mm256_zeroupper();
    }
}
#endif
#endif

// Filters one input through two chains, a into outA and b into outB. A false return comes before
// any output is written. No band may appear in both lists, since each chain writes back its own
// states.
bool FilterBand::processSettledInParallel (FilterBand* const* a, int numA, FilterBand* const* b, int numB,
                                           const juce::AudioBuffer<float>& input, juce::AudioBuffer<float>& outA,
                                           juce::AudioBuffer<float>& outB) noexcept
{
   #if defined (__SSE2__) && TAVRIN_FILTER_VEX
    const int numSamples = input.getNumSamples();
    if (! cpuHasAvx() || numA <= 0 || numB <= 0 || numSamples <= 0 || input.getNumChannels() < 2
        || outA.getNumChannels() < 2 || outB.getNumChannels() < 2
        || outA.getNumSamples() < numSamples || outB.getNumSamples() < numSamples)
        return false;

    SettledList la, lb;
    if (! collectSettled (a, numA, false, la) || ! collectSettled (b, numB, false, lb))
        return false;
    const int count = la.count;
    // The groups share a register stage by stage, so both chains need the same number of stages,
    // from 1 to 4. Three stages against two fall back to the ordinary path.
    if (count == 0 || count > 4 || lb.count != count)
        return false;
    // The rounding points must agree as well, as one flag controls all four lanes.
    for (int k = 0; k < count; ++k)
        if (la.stages[k].roundAfter != lb.stages[k].roundAfter)
            return false;

    using Runner = void (*) (const SettledStage*, const SettledStage*, const float*, const float*, float*, float*,
                             float*, float*, int);
    const Runner run = count == 4 ? runParallelGroups<4> : count == 3 ? runParallelGroups<3>
                     : count == 2 ? runParallelGroups<2> : runParallelGroups<1>;
    int chunks = 0;
    for (int start = 0; start < numSamples; start += workSamples, ++chunks)
    {
        // The same chunks, and the same flush after each, as the series pass.
        const int n = std::min (workSamples, numSamples - start);
        run (la.stages, lb.stages, input.getReadPointer (0, start), input.getReadPointer (1, start),
             outA.getWritePointer (0, start), outA.getWritePointer (1, start), outB.getWritePointer (0, start),
             outB.getWritePointer (1, start), n);
        // A settled stage runs a whole chunk as one segment in runStage, so flushing after the
        // chunk matches it.
        for (auto* list : { &la, &lb })
            for (int k = 0; k < count; ++k)
                for (int v = 0; v < 4; ++v)
                    if (std::abs (list->stages[k].state[v]) <= flushLevel)
                        list->stages[k].state[v] = 0.0;
    }
    // Bands that were switched off keep their previous count, just as if process had returned
    // early for them.
    for (auto [bands, num] : { std::pair (a, numA), std::pair (b, numB) })
        for (int k = 0; k < num; ++k)
            if (bands[k]->enabled.load (std::memory_order_relaxed) && bands[k]->inUse.load (std::memory_order_relaxed))
                bands[k]->lastSegmentCount = chunks;
    return true;
   #else
    juce::ignoreUnused (a, numA, b, numB, input, outA, outB);
    return false;
   #endif
}

// Runs a whole chain in place with one pass per group of up to four stages. False means that the
// buffer is untouched and the bands must be run individually; true also covers the case where
// nothing had to be done.
bool FilterBand::processSettledInSeries (FilterBand* const* bands, int numBands, juce::AudioBuffer<float>& buffer,
                                         bool allPass) noexcept
{
   #if defined (__SSE2__)
    const int numSamples = buffer.getNumSamples();
    if (numBands <= 0 || buffer.getNumChannels() < 2 || numSamples <= 0)
        return false;

    SettledList settled;
    if (! collectSettled (bands, numBands, allPass, settled))
        return false;
    auto* list = settled.stages;
    const int count = settled.count;
    FilterBand* first = settled.first;
    // No band takes part, so the unchanged buffer is already the right result.
    if (first == nullptr)
        return true;

    // The chain borrows the first band's work buffer. Its contents do not outlast a chunk in
    // runCascade, so nothing is lost by overwriting it.
    double* w = first->work.get(); // 2 x workSamples, interleaved here
    int chunks = 0;
    for (int start = 0; start < numSamples; start += workSamples, ++chunks)
    {
        // Chunks are still counted, so the bands report the same segment count as if they had been
        // run.
        if (count == 0) // every stage passes its input unchanged
            continue;
        const int n = std::min (workSamples, numSamples - start);
        // The first group reads the block and the last writes it back; only groups between
        // them pass through the work buffer.
        const GroupIo io { w, buffer.getWritePointer (0, start), buffer.getWritePointer (1, start) };
        // Six stages make a group of 4, which reads the floats and leaves doubles in w, and a
        // group of 2, which reads w and writes the floats. Up to four stages form a single group
        // that does not touch w.
        for (int g = 0; g < count; g += 4)
        {
            const int k = std::min (4, count - g);
            bool allRound = true;
            for (int j = g; j < g + k; ++j)
                allRound = allRound && list[j].roundAfter;
            // Bands of one stage each round after every stage.
            const bool fromFloat = g == 0, toFloat = g + k == count;
            (allRound ? settledGroupRunner<true> (k, fromFloat, toFloat)
                      : settledGroupRunner<false> (k, fromFloat, toFloat)) (list + g, io, n);
        }
        // The same flush as in runStage, once per chunk and after the last group, when the states
        // have been written back.
        for (int k = 0; k < count; ++k)
            for (int v = 0; v < 4; ++v)
                if (std::abs (list[k].state[v]) <= flushLevel)
                    list[k].state[v] = 0.0;
    }

    for (int b = 0; b < numBands; ++b)
        if (allPass || (bands[b]->enabled.load (std::memory_order_relaxed) && bands[b]->inUse.load (std::memory_order_relaxed)))
            bands[b]->lastSegmentCount = chunks;
    return true;
   #else
    juce::ignoreUnused (bands, numBands, buffer, allPass);
    return false;
   #endif
}

// Clears the filter memory of both stage sets. Coefficients and ramps are kept, so a glide under
// way continues from where it was.
void FilterBand::reset() noexcept
{
    for (auto* stages : { &mainStages, &allPassStages })
        for (auto& stage : *stages)
            for (auto& ch : stage.state)
                ch[0] = ch[1] = 0.0;
}

bool FilterBand::isSmoothing() const noexcept
{
    // Looks at the parameter ramps, not the coefficient ramps: after design, which jumps the
    // former, this is false while the latter may still be moving.
    return frequencyRamp.isSmoothing() || gainRamp.isSmoothing() || qRamp.isSmoothing();
}

void FilterBand::updateQRange()
{
    if (qParam == nullptr)
        return;
    const int type = filterType.load();
    // For low and high pass the upper limit shrinks with the order, since resonance multiplies
    // over the stages: an order of 3 allows 12 / 3 = 4. The other types keep 12 at any order.
    const float top = (type == lowPass || type == highPass) ? 12.0f / (float) juce::jlimit (1, maxStages, order.load())
                                                           : 12.0f;
    qParam->getValueObject()->setRange (0.1f, top);
}

//==============================================================================
double FilterBand::getMagnitudeForFrequency (double frequency, double sampleRate) const noexcept
{
    double m = 1.0;
    getMagnitudeForFrequencyArray (&frequency, &m, 1, sampleRate);
    return m;
}

// The published stages are identical, so the cascade's magnitude is one stage's magnitude to the
// power of n: 0.5 over two stages gives 0.25. Before a first design the curve is flat at 1.
// Whether the band is enabled plays no part.
void FilterBand::getMagnitudeForFrequencyArray (const double* frequencies, double* magnitudes, int num,
                                                double sampleRate) const noexcept
{
    Coefficients main, ap;
    int n = 1;
    if (! getDesignedCoefficients (main, ap, n))
    {
        std::fill (magnitudes, magnitudes + num, 1.0);
        return;
    }
    for (int i = 0; i < num; ++i)
        magnitudes[i] = std::pow (std::abs (stageResponse (main, frequencies[i], sampleRate)), (double) n);
}

std::complex<double> FilterBand::getComplexResponse (double frequency, double sampleRate) const noexcept
{
    return cascadeResponse (false, frequency, sampleRate);
}

std::complex<double> FilterBand::getAllPassComplexResponse (double frequency, double sampleRate) const noexcept
{
    return cascadeResponse (true, frequency, sampleRate);
}

// Multiplying the complex value n times adds up the phases as well as multiplying the magnitudes.
// Without a design the response is a neutral 1.
std::complex<double> FilterBand::cascadeResponse (bool allPass, double frequency, double sampleRate) const noexcept
{
    Coefficients main, ap;
    int n = 1;
    if (! getDesignedCoefficients (main, ap, n))
        return { 1.0, 0.0 };
    const auto h = stageResponse (allPass ? ap : main, frequency, sampleRate);
    std::complex<double> r (1.0, 0.0);
    for (int s = 0; s < n; ++s)
        r *= h;
    return r;
}
