/*
 * Plays a wavetable oscillator whose tables are built on a background thread. Shape and pitch
 * setters store a setting and request a render; the thread draws one table per shape, copies the
 * chosen one into the buffer that is not published and then publishes its index. renderBlock
 * counts itself in as a reader of the published buffer, steps the phase through it and applies
 * smoothed pan gains. render waits for a buffer's reader count to reach zero before refilling it.
 */
#include "WaveGenerator.h"
#include "core/ThreadUtils.h"
#include <cmath>

namespace
{
    constexpr double twoPi = juce::MathConstants<double>::twoPi;

    float wrap (float x) noexcept
    {
        const auto t = (float) twoPi;
        x = std::fmod (x, t);
        return x < 0.0f ? x + t : x;
    }

    /** wrap, for a phase stepped by less than a turn from one in 0..2 pi turns: exact
        without fmod there (t <= x < 2t leaves x - t exact), wrap elsewhere. */
    float wrapTurn (float x) noexcept
    {
        const auto t = (float) twoPi;
        if (x >= t && x < 2.0f * t)
            return x - t;
        return x >= 0.0f && x < t ? x : wrap (x);
    }

    float semitones (float factor) noexcept { return 12.0f * std::log2 (factor); }
}

WaveGenerator::WaveGenerator()
{
    phaseTarget.reset ((int) std::floor (0.05 * 44100.0));
    renderer.startThread();
    requestRender();
}

WaveGenerator::~WaveGenerator()
{
    stopThreadCooperatively (renderer, 1000);
    masterReference.clear();
}

// The flag is set before the wake-up, so the woken thread finds it. Requests made during a render
// fold into one further pass, which reads the newest settings.
void WaveGenerator::requestRender()
{
    renderRequested = true;
    renderer.notify();
}

void WaveGenerator::WaveRenderer::run()
{
    while (! threadShouldExit())
    {
        // Marked busy before the request is taken, so a waiter never sees neither flag set.
        owner.rendering = true;
        if (owner.renderRequested.exchange (false))
        {
            owner.render();
            owner.rendering = false;
        }
        else
        {
            owner.rendering = false;
            // A request landing between this check and the wait is not lost, since its notify
            // makes the wait return at once.
            if (! owner.renderRequested.load())
                wait (-1);
        }
    }
}

void WaveGenerator::setWaveType (int type) { waveType = juce::jlimit (0, numShapes - 1, type); requestRender(); }
void WaveGenerator::setSkew (float s) { skew = s; requestRender(); }
void WaveGenerator::setBlepOvertoneDepth (float d) { blepOvertoneDepth = d; requestRender(); }

// toneFactor includes the master pitch: with masterFactor 2, 7 semitones give 2 x 1.498 = 2.997.
// The increments follow at the next setIncrement.
void WaveGenerator::setToneOffset (float st)
{
    toneFactor = masterFactor.load() * std::pow (2.0f, st / 12.0f);
    requestRender();
}

float WaveGenerator::getToneOffset() const noexcept
{
    return semitones (toneFactor.load()) - semitones (masterFactor.load());
}

void WaveGenerator::setMasterPitch (float st)
{
    // Runs before masterFactor changes, because getToneOffset measures against the old one. With a
    // tone of 7 and a master going from 0 to 12 the factor becomes 2^(19/12), so the offset is
    // still 7 afterwards.
    toneFactor = std::pow (2.0f, (getToneOffset() + st) / 12.0f);
    masterFactor = std::pow (2.0f, st / 12.0f);
    requestRender();
}

float WaveGenerator::getNextPhaseOffset() noexcept
{
    const auto target = phaseTargetValue.load();
    if (target != phaseTarget.getTargetValue())
        phaseTarget.setTargetValue (target);
    return phaseTarget.getNextValue();
}

void WaveGenerator::setSampleRate (float sr)
{
    sampleRate = sr;
    phaseTarget.reset ((int) std::floor (0.05 * sr));
    phaseTarget.setCurrentAndTargetValue (phaseTargetValue.load());
    for (auto& g : channelGains)
    {
        const auto t = g.getTargetValue();
        g.reset ((int) std::floor (0.1 * sr));
        g.setCurrentAndTargetValue (t);
    }
}

void WaveGenerator::setIncrement (float x) noexcept
{
    toneIncrement = x * toneFactor.load();
    baseIncrement = x * masterFactor.load();
    increment = x * toneFactor.load();
}

void WaveGenerator::advancePhase (float delta) noexcept { angle = wrap (angle.load() + delta); }

float WaveGenerator::getCycleLength() const noexcept
{
    const auto t = toneIncrement.load();
    return t != 0.0f ? (float) twoPi / t : 0.0f;
}

float WaveGenerator::warpPhase (float theta) const noexcept
{
    const auto s = skew.load();
    if (s != 0.0f)
        theta += s * std::cos (theta);
    return wrap (theta);
}

// Returns the published table's index with this reader counted in, or -1 before a first table
// exists; each successful call needs a releaseTable. render may publish the other buffer between
// the load and the count, and the second look at published notices that and moves the reader over.
int WaveGenerator::acquireTable() const noexcept
{
    int index = published.load (std::memory_order_acquire);
    if (index < 0)
        return -1;
    // Count in, then make sure the buffer is still the published one.
    for (;;)
    {
        readers[(size_t) index].fetch_add (1, std::memory_order_acq_rel);
        const auto now = published.load (std::memory_order_acquire);
        if (now == index)
            return index;
        readers[(size_t) index].fetch_sub (1, std::memory_order_acq_rel);
        index = now;
    }
}

// Accepts -1, so callers need not test. The release order pairs with render's acquire load: a zero
// count there means the reads are done.
void WaveGenerator::releaseTable (int index) const noexcept
{
    if (index >= 0)
        readers[(size_t) index].fetch_sub (1, std::memory_order_release);
}

// Interpolates linearly between neighbours, with the table as a ring: position 10.25 gives t[10] +
// 0.25 (t[11] - t[10]), and the last entry's neighbour is entry 0.
float WaveGenerator::interpolate (const std::array<float, tableLength>& t, float theta) noexcept
{
    // A phase inside one turn needs no fmod, and its floor and ceiling follow from the
    // truncation: the same values as the general path, without the library calls.
    auto p = (double) theta / twoPi * tableLength;
    double below;
    int i0, i1;
    if (p >= 0.0 && p < (double) tableLength)
    {
        i0 = (int) p;
        below = (double) i0;
        i1 = (i0 + (p > below ? 1 : 0)) % tableLength;
    }
    else
    {
        p = std::fmod (p, (double) tableLength);
        if (p < 0.0)
            p += tableLength;
        below = std::floor (p);
        // Adding the length to a tiny negative remainder can round to the length itself, which
        // would be one entry too far.
        i0 = juce::jmin (tableLength - 1, (int) below);
        i1 = ((int) std::ceil (p)) % tableLength;
    }
    return t[(size_t) i0] + (float) (p - below) * (t[(size_t) i1] - t[(size_t) i0]);
}

float WaveGenerator::getTableValue (float theta) const noexcept
{
    const int index = acquireTable();
    if (index < 0)
        return 0.0f;
    const auto v = interpolate (tables[(size_t) index], theta);
    releaseTable (index);
    return v;
}

// Samples the curve where the phase stands and does not move it; advancePhase does. With offset 1
// a table value in -1..1 maps to 0..volume.
float WaveGenerator::getNextModValue() const noexcept
{
    return (float) (((double) getTableValue (warpPhase (angle.load())) + (double) offset.load()) * 0.5 * (double) volume.load());
}

void WaveGenerator::renderBlock (juce::AudioBuffer<float>& buffer) noexcept
{
    const int numCh = juce::jmin (2, buffer.getNumChannels());
    // Clamped locally: the audio thread never writes the setting back.
    const auto p = juce::jlimit (0.01f, 0.99f, pan.load());
    const auto vol = volume.load();
    const bool invert = stereo.load();
    const auto inc = increment.load();
    float targets[2];
    for (int ch = 0; ch < numCh; ++ch)
    {
        // At the centre both sides get 6 - 3 / 0.5 = 0 dB. At 0.99 the left gets -294 dB, treated
        // as silence, and the right about +3 dB. With p at 0 or 1 one side would divide by zero.
        const auto dB = (ch % 2 == 0) ? 6.0f - 3.0f / (1.0f - p) : 6.0f - 3.0f / p;
        targets[ch] = (dB <= -100.0f ? 0.0f : std::pow (10.0f, dB / 20.0f)) * vol;
        if (! juce::approximatelyEqual (channelGains[(size_t) ch].getTargetValue(), targets[ch]))
            channelGains[(size_t) ch].setTargetValue (targets[ch]);
    }

    auto a = angle.load();
    // The table is held for the whole block: one count in and out, not one per sample.
    const int index = acquireTable();
    const auto* table = index >= 0 ? &tables[(size_t) index] : nullptr;
    float* out[2] = { nullptr, nullptr };
    for (int ch = 0; ch < numCh; ++ch)
        out[ch] = buffer.getWritePointer (ch);
    for (int i = 0; i < buffer.getNumSamples(); ++i)
    {
        const auto v = table != nullptr ? interpolate (*table, a) : 0.0f;
        for (int ch = 0; ch < numCh; ++ch)
        {
            const auto g = channelGains[(size_t) ch].getNextValue();
            const auto polarity = (ch == 1 && invert) ? -1.0f : 1.0f;
            out[ch][i] = g * polarity * v;
        }
        // The extra turn keeps the sum from going negative when the increment does.
        a = wrapTurn (a + inc + (float) twoPi);
    }
    releaseTable (index);
    angle = a;
}

// theta must lie in 0..2 pi, since the square compares it directly. In order: sine, falling saw,
// rising saw, triangle, square, and noise for any other number. The saws pass 0 at theta 0 and
// jump at pi.
float WaveGenerator::shapeValue (int shape, double theta, juce::Random& noise) noexcept
{
    const double pi = juce::MathConstants<double>::pi;
    switch (shape)
    {
        case 0: return (float) std::sin (theta);
        case 1: return (float) -(std::fmod (theta + pi, twoPi) / pi - 1.0);
        case 2: return (float) (std::fmod (theta + pi, twoPi) / pi - 1.0);
        case 3:
        {
            const auto t = std::fmod (theta + pi / 2.0, twoPi) / twoPi;
            const auto v = t < 0.5 ? 2.0 * t : 1.0 - 2.0 * (t - 0.5);
            return (float) (2.0 * (v - 0.5));
        }
        case 4: return theta >= pi ? -1.0f : 1.0f;
        default: return 2.0f * (juce::jmin (0.9999999f, noise.nextFloat()) - 0.5f);
    }
}

// Builds every shape, then publishes the chosen one. On an exit request it returns early, and the
// published table stays as it was.
void WaveGenerator::render()
{
    auto& blep = renderer.stepTable;
    const auto factor = juce::jlimit (0.001f, 1.0f, blepOvertoneDepth.load() * 0.0078125f * 0.5f);
    if (factor != blep.getFactor() || blep.getCopy().getNumSamples() != blep.getExpectedCopyLength())
        blep.setFactor (factor);
    // Cycles per table: an offset of 12 gives 2, and 7 gives about 1.498, whose last cycle is cut
    // off at the table's end.
    const double cycles = std::pow (2.0, (double) getToneOffset() / 12.0);
    const bool blepOn = useBlep.load();
    blep.clear();
    thread_local juce::Random noise;

    std::array<float, tableLength> shape {};
    for (int s = 0; s < numShapes; ++s)
    {
        if (renderer.threadShouldExit())
            return;
        double previous = 0.0;
        for (int j = 0; j < tableLength; ++j)
        {
            double theta = std::fmod ((double) j / tableLength * twoPi * cycles, twoPi);
            const auto sk = skew.load();
            if (sk != 0.0f)
                theta += sk * std::cos (theta);
            theta = std::fmod (theta, twoPi);
            if (theta < 0.0)
                theta += twoPi;
            const auto v = shapeValue (s, theta, noise);
            // A change of 0.1 or more between neighbours counts as a jump; a square falling from 1
            // to -1 gives a height of 2. Entry 0 has no predecessor here and is left to the wrap
            // below.
            if (blepOn && j > 0 && std::abs (previous - (double) v) >= 0.1)
                blep.addStep ({ (float) -j, 1.0f, (float) (previous - v), 0.0f });
            shape[(size_t) j] = v;
            previous = v;
        }
        // The table repeats, so its last entry runs into its first: a plain one-cycle square gives
        // -1 - 1 = -2.
        const auto wrapJump = (double) shape[tableLength - 1] - (double) shape[0];
        if (blepOn && std::abs (wrapJump) >= 0.1)
            blep.addStepDirect ({ 0.0f, factor * 8.0f, (float) wrapJump, 0.0f });

        if (blepOn)
        {
            // Each pass ages every step by a table; the residual's length bounds the passes.
            const int maxPasses = blep.getCopy().getNumSamples() / tableLength + 3;
            for (int pass = 0; pass < maxPasses && ! blep.isEmpty(); ++pass)
            {
                if (renderer.threadShouldExit())
                    return;
                blep.mixInto (shape.data(), tableLength);
            }
            blep.clear();
        }

        // Held only for the copy, so getShapeTable never waits for a whole render.
        const juce::ScopedLock sl (shapeLock);
        shapeTables[(size_t) s] = shape;
    }

    if (renderer.threadShouldExit())
        return;

    // Picks the buffer that is not published, 0 for the first table, and waits for readers still
    // counted in on it; renderBlock stays counted in for a whole block.
    const int target = published.load() == 0 ? 1 : 0;
    while (readers[(size_t) target].load (std::memory_order_acquire) != 0)
        juce::Thread::yield();
    {
        const juce::ScopedLock sl (shapeLock);
        tables[(size_t) target] = shapeTables[(size_t) waveType.load()];
    }
    // Comes after the copy, so a reader that loads this index with acquire sees the finished
    // table.
    published.store (target, std::memory_order_release);
    ++publishCount;
    sendChangeMessage();
}

juce::Array<float> WaveGenerator::getShapeTable (int s) const
{
    const juce::ScopedLock sl (shapeLock);
    const auto& t = shapeTables[(size_t) juce::jlimit (0, numShapes - 1, s)];
    return juce::Array<float> (t.data(), tableLength);
}

juce::Array<float> WaveGenerator::getTable() const
{
    juce::Array<float> out;
    out.resize (tableLength);
    for (int i = 0; i < tableLength; ++i)
        out.setUnchecked (i, getTableValue ((float) (twoPi * i / tableLength)));
    return out;
}

void WaveGenerator::getState (juce::ValueTree tree) const
{
    tree.setProperty ("waveType", waveType.load(), nullptr);
    // Saved as a factor, 1 meaning no shift, while toneOffset below is in semitones.
    tree.setProperty ("masterPitchOffset", (double) masterFactor.load(), nullptr);
    tree.setProperty ("volume", (double) volume.load(), nullptr);
    tree.setProperty ("pan", (double) pan.load(), nullptr);
    tree.setProperty ("skew", (double) skew.load(), nullptr);
    tree.setProperty ("blepOvertoneDepth", (double) blepOvertoneDepth.load(), nullptr);
    tree.setProperty ("phaseAngleTarget", (double) phaseTargetValue.load(), nullptr);
    tree.setProperty ("stereo", stereo.load(), nullptr);
    tree.setProperty ("hardSync", hardSync.load(), nullptr);
    tree.setProperty ("toneOffset", (double) getToneOffset(), nullptr);
}

// Volume, pan, skew and phase keep their present value when the tree lacks them; the other
// properties read here have fixed defaults. The fields are written directly, so one request at the
// end covers them all. masterFactor is read before toneFactor, which is built on it.
void WaveGenerator::setState (juce::ValueTree tree)
{
    waveType = juce::jlimit (0, numShapes - 1, (int) tree.getProperty ("waveType", 0));
    masterFactor = (float) (double) tree.getProperty ("masterPitchOffset", 1.0);
    volume = (float) (double) tree.getProperty ("volume", (double) volume.load());
    pan = (float) (double) tree.getProperty ("pan", (double) pan.load());
    skew = (float) (double) tree.getProperty ("skew", (double) skew.load());
    blepOvertoneDepth = (float) (double) tree.getProperty ("blepOvertoneDepth", 64.0);
    phaseTargetValue = (float) (double) tree.getProperty ("phaseAngleTarget", (double) phaseTargetValue.load());
    stereo = (bool) tree.getProperty ("stereo", false);
    hardSync = true;
    const auto tone = (float) (double) tree.getProperty ("toneOffset", 0.0);
    toneFactor = masterFactor.load() * std::pow (2.0f, tone / 12.0f);
    requestRender();
    sendChangeMessage();
}
