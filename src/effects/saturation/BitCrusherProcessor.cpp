/*
 * Coarsens the signal's levels, holds samples in runs, adds filtered noise and changes the stereo
 * width. process does this in a work buffer: crush runs on both sides, makeNoise fills a second
 * buffer that the inner filter may shape, the two are summed, and the widened result goes to the
 * scope queues and back to the caller. The noise can be multiplied by the crushed left side, so
 * crush has to run before makeNoise. attachLfo ties a modulator to the filter's frequency, at
 * construction and again after each state load.
 */
#include "BitCrusherProcessor.h"
#include "core/Decibels.h"
#include "modulation/WaveGenAutomator.h"
#include "ui/effect_editors/BitCrusherUI.h"
#include <cmath>

namespace
{
    // initial is in real units, such as -60 dB, not a position from 0 to 1.
    MidiParam* makeParam (const juce::String& name, float start, float end, const juce::String& units, float initial,
                          bool wholeNumbers)
    {
        auto* p = new MidiParam (name, juce::NormalisableRange<float> (0.0f, 1.0f));
        if (wholeNumbers)
            p->getValueObject()->integerValues = true;
        p->getValueObject()->setRange (start, end);
        p->setRange (start, end);
        p->setUnits (units);
        p->setRealValue (initial);
        return p;
    }
}

BitCrusherProcessor::BitCrusherProcessor() : InternalPlugin (stereoBuses())
{
    typeId = bitCrusherTypeId;

    // The parameters are added in the order of ParamIndex; a new one needs its place in both.
    paramPtrs[enabledIndex] = addParam (new MidiParam (enabledParam));
    paramPtrs[mixIndex] = addParam (new MidiParam (mixParam));
    paramPtrs[mixIndex]->setDefault (0.5f, true);

    auto* noise = paramPtrs[noiseIndex] = addParam (makeParam ("Noise", -100.0f, 0.0f, "dB", -60.0f, false));
    // Puts -32 dB at the middle of the control, where a linear range would have -50 dB.
    noise->setSkewForCentre (-32.0f);
    noise->setDefault (0.5f, true);

    auto* bits = paramPtrs[bitsIndex] = addParam (makeParam ("Bits", 2.0f, 24.0f, "", 2.0f, true));
    // The middle is 8 bits instead of 13, which gives the coarse settings more travel.
    bits->setSkewForCentre (8.0f);
    bits->setDefault (0.5f, true);

    auto* rate = paramPtrs[rateIndex] = addParam (makeParam ("Rate Reduction", 1.0f, 200.0f, "", 1.0f, true));
    rate->setSkewForCentre (10.0f);
    rate->setLabel ("Rate Redux");

    auto* mode = paramPtrs[noiseModeIndex] = addParam (new MidiParam ("Noise Mode", juce::NormalisableRange<float> (0.0f, 1.0f)));
    mode->setButtonMode (false);
    mode->setRealValue (1.0f);
    mode->setLabel ("Noise Mode");
    mode->setDefault (1.0f, true);

    paramPtrs[spreadIndex] = addParam (makeParam ("Spread", 0.0f, 200.0f, "%", 150.0f, false));

    const char* filterNames[] = { "intPlugEnabled", "Mix", "Freq", "Res", "Gain", "LFO Freq", "LFO Amp", "LFO Warp", "LFO Phase" };
    // The names follow the inner filter's own parameter order, and index i lands at
    // filterEnabledIndex + i. "Freq" is i = 2, so it becomes 7 + 2 = 9, which is filterFreqIndex.
    for (int i = 0; i < (int) std::size (filterNames); ++i)
    {
        const auto name = juce::String ("Filter ") + filterNames[i];
        auto* p = new MidiParam (name, filter.getParam (i));
        p->setLabel (name);
        paramPtrs[(size_t) (filterEnabledIndex + i)] = addParam (p);
    }

    // Uses the filter's frequency and LFO entries of paramPtrs, so it must follow the loop that
    // fills them.
    attachLfo();

    addParamGroup (filterMixIndex, filterLfoPhaseIndex, "Filter");
    noiseBuffer.clear();
    workBuffer.clear();
    filter.autoLoadDefault = false;
    // process and getScopeQueue use these without a null check, so they exist from construction
    // on.
    for (auto& q : scopeQueues)
    {
        q = new LockFreeQueue();
        q->setSize (1000);
    }

    registerParameters();
}

BitCrusherProcessor::~BitCrusherProcessor()
{
    stopLoadSave();
}

void BitCrusherProcessor::attachLfo()
{
    auto* target = paramPtrs[filterFreqIndex];

    // A locked LFO survives every state load in its slot; assigning another one on each
    // load would stack sweeps.
    AutoMod::Ptr mod;
    // Takes the first locked modulator of type 1, the type that is assigned below when none is
    // found.
    for (int slot = 0; slot < getNumModulators() && mod == nullptr; ++slot)
        if (auto m = getModulator (slot); m != nullptr && m->locked.load() && m->type.load() == 1)
            mod = m;
    if (mod == nullptr)
        if ((mod = assignModulator (1, target)) != nullptr)
            mod->locked = true;

    auto* found = dynamic_cast<WaveGenAutomator*> (mod.get());
    // Links again only when the LFO is a different object or there is none; in the latter case the
    // four parameters are linked to null.
    if (found != lfo || found == nullptr)
    {
        MidiParam* sources[] = { found != nullptr ? &found->getFreqParam() : nullptr, found != nullptr ? &found->getAmpParam() : nullptr,
                                 found != nullptr ? &found->getSkewParam() : nullptr, found != nullptr ? &found->getPhaseParam() : nullptr };
        // The sources stand in the order of filterLfoFreqIndex to filterLfoPhaseIndex, with the
        // LFO's skew serving as "LFO Warp".
        for (int i = 0; i < 4; ++i)
            paramPtrs[(size_t) (filterLfoFreqIndex + i)]->linkTo (sources[i], true);
        lfo = found;
    }

    // Done on every call, not just for a new LFO, so the sweep amount is 0.5 after a state load as
    // well.
    if (const int slot = getModulatorSlot (mod.get()); slot >= 0)
        target->getValueObject()->setModScalar (slot, 0.5f);
}

juce::Component* BitCrusherProcessor::createUI() { return new BitCrusherUI (this); }

void BitCrusherProcessor::setPlayHead (juce::AudioPlayHead* newPlayHead)
{
    InternalPlugin::setPlayHead (newPlayHead);
    filter.setPlayHead (newPlayHead);
}

void BitCrusherProcessor::prepare (double newSampleRate, int newBlockSize)
{
    const int n = juce::jmax (1, newBlockSize);
    filter.autoLoadDefault = false;
    filter.prepareToPlay (newSampleRate, n);

    // Room for the longest block the block path hands over, once, here.
    for (auto* b : { &noiseBuffer, &workBuffer })
    {
        // Allocates for four blocks, then shrinks while keeping the memory. After a prepared block
        // of 512, process can resize to 1500 without allocating, since 2048 are reserved.
        b->setSize (2, 4 * n, false, true, true);
        b->setSize (2, n, false, true, true);
        b->clear();
    }
    noiseSamples.ensureStorageAllocated (4 * n);
    noiseSamples.clearQuick();
    // makeNoise writes through the raw pointer, so the elements must exist and not just have
    // storage reserved.
    noiseSamples.insertMultiple (0, 0.0f, n);
    holdPosition = { 0, 0 };
    heldValue = { 0.0f, 0.0f };
}

void BitCrusherProcessor::saveExtraState (juce::ValueTree tree)
{
    filter.saveToTree (tree.getOrCreateChildWithName ("filter", nullptr));
}

void BitCrusherProcessor::loadExtraState (juce::ValueTree tree)
{
    filter.loadFromTree (tree.getChildWithName ("filter"));

    auto* bits = paramPtrs[bitsIndex];
    // These limits repeat the constructor's; change both together.
    bits->getValueObject()->setRange (2.0f, 24.0f);
    bits->setRange (2.0f, 24.0f);
    auto* rate = paramPtrs[rateIndex];
    rate->getValueObject()->setRange (1.0f, 200.0f);
    rate->setRange (1.0f, 200.0f);

    // Runs after the load because the locked LFO in the slot may now be another object than the
    // one lfo points to.
    attachLfo();
    sendChangeMessage();
}

// Works in place on workBuffer. fmod keeps the sign of its input, so values are cut towards zero:
// with a step of 0.25, 0.7 becomes 0.5, -0.7 becomes -0.5 and 0.2 becomes 0.
void BitCrusherProcessor::crush (int ch, int n, float step, int holdLength) noexcept
{
    auto* d = workBuffer.getWritePointer (ch);
    for (int i = 0; i < n; ++i)
        d[i] -= std::fmod (d[i], step);

    if (holdLength <= 1)
    {
        holdPosition[(size_t) ch] = 0;
        return;
    }

    // If the run length was lowered past the stored position, say from 10 to 5 at position 7, a
    // new run starts.
    int pos = holdPosition[(size_t) ch] < holdLength ? holdPosition[(size_t) ch] : 0;
    float held = heldValue[(size_t) ch];
    // With a length of 3 and a block a b c d, the output is a a a d and pos ends at 1, so the next
    // block begins with two more samples of d.
    for (int i = 0; i < n; ++i)
    {
        if (pos == 0)
            held = d[i];
        else
            d[i] = held;
        if (++pos == holdLength)
            pos = 0;
    }
    holdPosition[(size_t) ch] = pos;
    heldValue[(size_t) ch] = held;
}

// The raw values have a standard deviation of 1, so level is the noise's RMS value. At level 0 the
// buffer stays silent.
void BitCrusherProcessor::makeNoise (int n, float level, bool followSignal) noexcept
{
    noiseBuffer.clear();
    auto& random = noiseSource;
    float* raw = noiseSamples.getRawDataPointer();
    for (int ch = 0; ch < 2; ++ch)
    {
        if (level > 0.0f)
        {
            // Box-Muller, a new pair for each channel.
            for (int i = 0; i < n; i += 2)
            {
                float u1, u2;
                // nextFloat can return 0, whose logarithm is minus infinity, so such a draw is
                // repeated.
                do
                {
                    u1 = juce::jmin (random.nextFloat(), 0.99999988f);
                    u2 = juce::jmin (random.nextFloat(), 0.99999988f);
                } while (u1 <= 1.1754944e-38f);
                const float r = std::sqrt (-2.0f * std::log (u1));
                const float a = juce::MathConstants<float>::twoPi * u2;
                raw[i] = r * std::cos (a);
                // Each pass yields two values; for an odd n the last sine is dropped.
                if (i + 1 < n)
                    raw[i + 1] = r * std::sin (a);
            }
            noiseBuffer.copyFrom (ch, 0, raw, n, level);
        }
        // Channel 0 is used for both sides, so the left signal alone shapes the noise on left and
        // right.
        if (followSignal)
            juce::FloatVectorOperations::multiply (noiseBuffer.getWritePointer (ch), workBuffer.getReadPointer (0), n);
    }
}

void BitCrusherProcessor::process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    if (getSharedData().sampleRate.load() == 0.0)
        return;
    const int n = buffer.getNumSamples();
    const int nch = buffer.getNumChannels();
    if (n <= 0 || nch <= 0)
        return;

    if (noiseBuffer.getNumSamples() != n)
        noiseBuffer.setSize (2, n, false, true, true);
    if (workBuffer.getNumSamples() != n)
        workBuffer.setSize (2, n, false, true, true);
    if (noiseSamples.size() < n)
        noiseSamples.insertMultiple (noiseSamples.size(), 0.0f, n - noiseSamples.size());

    // A mono block is a centred signal: the second side is the same, never stale.
    workBuffer.copyFrom (0, 0, buffer, 0, 0, n);
    workBuffer.copyFrom (1, 0, buffer, nch > 1 ? 1 : 0, 0, n);

    const float level = juce::jlimit (0.0f, 1.0f, dbToGain (paramPtrs[noiseIndex]->getRealValue()));
    const float bits = paramPtrs[bitsIndex]->getRealValue();
    const int holdLength = (int) paramPtrs[rateIndex]->getRealValue();
    // 2 bits give a step of 0.25, 8 bits about 0.0039.
    const float step = 1.0f / std::pow (2.0f, bits);

    for (int ch = 0; ch < 2; ++ch)
        crush (ch, n, step, holdLength);

    makeNoise (n, level, paramPtrs[noiseModeIndex]->getRealValue() != 0.0f);
    // A switched-off filter leaves the noise as it is.
    if (filter.getEnabledParam()->getValueObject()->getValue() != 0.0f)
        filter.processBlock (noiseBuffer, midi);

    // The noise joins after the crushing, so it is neither quantised nor held.
    for (int ch = 0; ch < 2; ++ch)
        workBuffer.addFrom (ch, 0, noiseBuffer, ch, 0, n);

    // mid -+ side with side = (R - L) / 2 x 2s, weighted so that 100 % is exact.
    const float s = paramPtrs[spreadIndex]->getRealValue() / 200.0f;
    // 100 % gives 1 and 0, which leaves the sides alone; 0 % gives 0.5 and 0.5, which is mono; 200
    // % gives 1.5 and -0.5.
    const float same = 0.5f + s, other = 0.5f - s;
    auto* l = workBuffer.getWritePointer (0);
    auto* r = workBuffer.getWritePointer (1);
    for (int i = 0; i < n; ++i)
    {
        // Both inputs are read before either is overwritten, since each output needs both.
        const float a = l[i], b = r[i];
        l[i] = same * a + other * b;
        r[i] = other * a + same * b;
    }

    for (int k = 0; k < (n - scopeOffset) / scopeDecimation; ++k)
    {
        const int j = scopeOffset % scopeDecimation + scopeDecimation * k;
        scopeQueues[0]->pushValue (l[j]);
        scopeQueues[1]->pushValue (r[j]);
    }
    scopeOffset = (scopeOffset + n) % scopeDecimation;

    buffer.copyFrom (0, 0, workBuffer, 0, 0, n);
    // A mono block gets just the left side of the widened result.
    if (nch > 1)
        buffer.copyFrom (1, 0, workBuffer, 1, 0, n);
}
