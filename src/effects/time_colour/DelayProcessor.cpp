/*
 * Adds two delayed, filtered copies of the input to the dry signal, each from a ring of its own. A
 * block turns the time parameters into samples, writes the input into both rings and scales the
 * dry signal; then each audible tap reads its echo, feeds it back into its ring, filters it and
 * adds it to the output. Each DelayTap carries its write position, previous delays and previous
 * gains to the next block, which starts its ramps and crossfades from them. Which LFO sweeps which
 * filter is set while the taps are built and set again after a state load.
 */
#include "DelayProcessor.h"
#include "core/Decibels.h"
#include "core/EmbeddedState.h"
#include "CircularBuffer.h"
#include "core/Constants.h"
#include "modulation/WaveGenAutomator.h"
#include "ui/effect_editors/DelayUI.h"
#include <cmath>

namespace
{
    MidiParam* makeParam (const juce::String& name)
    {
        return new MidiParam (name, juce::NormalisableRange<float> (0.0f, 1.0f));
    }

    /** A level from -80 to 0 dB with its reset default given normalised. */
    void shapeLevel (MidiParam& p, float normalisedDefault)
    {
        p.setFullRange (-80.0f, 0.0f);
        p.setSkew (3.0);
        p.setUnits ("dB");
        p.setRealValue (0.0f);
        p.setDefault (normalisedDefault, true);
    }

    /** A length in bars on the "common" grid. */
    void shapeBars (MidiParam& p, float start, float end)
    {
        p.setFullRange (start, end);
        p.setModeRange (ParameterValueObject::beatMode, juce::NormalisableRange<float> (start, end), false);
        p.setBeatQuantisation (5);
    }

    // Ten seconds at 48000 Hz give 480000 samples; a fraction is cut off.
    constexpr int ringLengthFor (double sampleRate) noexcept { return (int) (DelayProcessor::ringSeconds * sampleRate); }
}

DelayProcessor::DelayProcessor() : InternalPlugin (stereoBuses())
{
    typeId = delayTypeId;
    enabledParam->setRealValue (1.0f);
    // Keeps the first block from looking like the end of a pause, as long as it follows within
    // half a second.
    lastProcessTime = clock();
    // "Dry" and "Wet" do the blending in process, so the base's own mix stays at 1; loadExtraState
    // sets it again.
    mixParam->applyValue (1.0f, false);

    enabledLink = addParam (new MidiParam (enabledParam));
    wet = addParam (makeParam ("Wet"));
    shapeLevel (*wet, 0.7f);
    dry = addParam (makeParam ("Dry"));
    shapeLevel (*dry, 1.0f);

    // The order matters: it fixes the parameter order, and applyLfoRouting expects the first tap's
    // LFO in modulator slot 0 and the second's in slot 1.
    buildTap (0);
    buildTap (1);

    auto& t1 = *taps[0];
    auto& t2 = *taps[1];
    t1.sweep->setRealValue (3000.0f);
    t1.time->setRealValue (0.5f);
    t2.sweep->setRealValue (18000.0f);
    t2.res->applyValue (0.2f, true);
    t2.time->setRealValue (0.25f);

    registerParameters();
}

DelayProcessor::~DelayProcessor()
{
    // Comes first, because a running load or save works on the taps that are taken apart next.
    stopLoadSave();
    for (auto& t : taps)
        t->filter.removeChangeListener (this);
}

// Creates one tap, adds its twelve parameters in a fixed order and connects its filter and LFO.
// The index counts from 0 but the names from 1, so index 0 yields "Gain 1".
void DelayProcessor::buildTap (int index)
{
    taps[(size_t) index] = std::make_unique<DelayTap>();
    auto& t = *taps[(size_t) index];
    const juce::String n (index + 1);

    t.gain = addParam (makeParam ("Gain " + n));
    t.gain->setLabel ("Mix " + n);
    t.gain->setFullRange (-80.0f, 0.0f);
    t.gain->setSkewForCentre (-12.0f);
    t.gain->setUnits ("dB");
    t.gain->setRealValue (-10.0f);
    t.gain->setDefault (-6.0f, false);

    t.feedback = addParam (makeParam ("Feedback " + n));
    // The ceiling below 100 % makes every repeat quieter than the one before: at 97 % the tenth
    // pass still has about 0.74 of the level (0.97 to the power of 10).
    t.feedback->setFullRange (0.0f, 97.0f);
    t.feedback->setUnits ("%");
    t.feedback->applyValue (0.5f, true);

    t.time = addParam (makeParam ("Time " + n));
    shapeBars (*t.time, 1.0f / 64.0f, 1.0f);
    t.time->setSkewForCentre (0.25f);
    t.time->setDefault (0.25f, false);

    t.offset = addParam (makeParam ("Offset " + n));
    shapeBars (*t.offset, 0.0f, 1.0f);
    t.offset->setRealValue (0.0f);

    t.pan = addParam (makeParam ("Pan " + n));
    t.pan->setFullRange (-100.0f, 100.0f);
    t.pan->setUnits ("%");
    t.pan->setRealValue (0.0f);
    t.pan->setDefault (0.5f, true);

    t.sweep = addParam (new MidiParam ("Sweep " + n, t.filter.getFreqParam()));
    t.sweep->setLabel ("Freq " + n);
    t.res = addParam (new MidiParam ("Res " + n, t.filter.getResParam()));
    t.res->setLabel ("Res " + n);
    t.res->setRealValue (0.5f);
    t.filterGain = addParam (new MidiParam ("Filter Gain " + n, t.filter.getGainParam()));
    t.filterGain->setLabel ("Gain " + n);
    t.filterGain->setRealValue (0.5f);

    // The tap's LFO is a modulator of the delay, locked so its type cannot change. The sweep
    // amount the filter gave its own LFO would make both taps share the first modulator.
    for (int slot = 0; slot < t.sweep->getValueObject()->getNumModScalars(); ++slot)
        t.sweep->getValueObject()->setModScalar (slot, 0.0f);
    // Stays null when no modulator is assigned or it is of another type; the links below then get
    // plain parameters instead.
    WaveGenAutomator* lfo = nullptr;
    if (auto* mod = assignModulator (1, t.sweep))
    {
        mod->locked = true;
        lfo = dynamic_cast<WaveGenAutomator*> (mod);
        const int slot = getModulatorSlot (mod);
        if (slot >= 0)
            t.sweep->getValueObject()->setModScalar (slot, 0.5f);
    }

    const std::pair<MidiParam**, const char*> lfoLinks[] = {
        { &t.lfoFreq, "LFO F " }, { &t.lfoAmount, "LFO Amt " }, { &t.lfoSkew, "LFO Skew " }, { &t.lfoOffset, "LFO Offset " } };
    // Each entry may be null. The loop still adds a parameter for it, so the number and order of
    // parameters stay the same and the tap's LFO pointers are valid either way.
    MidiParam* sources[] = { lfo != nullptr ? &lfo->getFreqParam() : nullptr, lfo != nullptr ? &lfo->getAmpParam() : nullptr,
                             lfo != nullptr ? &lfo->getSkewParam() : nullptr, lfo != nullptr ? &lfo->getPhaseParam() : nullptr };
    for (size_t i = 0; i < std::size (lfoLinks); ++i)
    {
        auto* p = sources[i] != nullptr ? new MidiParam (lfoLinks[i].second + n, sources[i]) : makeParam (lfoLinks[i].second + n);
        p->setLabel (lfoLinks[i].second + n);
        *lfoLinks[i].first = addParam (p);
    }
    t.lfoFreq->setBeatQuantisation (3);

    t.ringBuffer.clear();
    t.workBuffer.clear();
    // Starting values until computeTapTimes runs. If the real delay differs from 1000 samples, the
    // tap's first audible block crossfades from this one.
    t.delaySamples = t.prevDelaySamples = 1000.0;
    t.filter.getEnabledParam()->setRealValue (1.0f);
    t.filter.setFilterType (3);
    t.filter.autoLoadDefault = false;
    // The filter's change messages let changeListenerCallback finish the LFO routing after a state
    // load.
    t.filter.addChangeListener (this);
    // Only the delay's editor reads the tap filters' spectra.
    t.filter.getAnalyser().feedOnlyWhenWatched = true;
}

juce::Component* DelayProcessor::createUI() { return new DelayUI (this); }

void DelayProcessor::setPlayHead (juce::AudioPlayHead* newPlayHead)
{
    // The tap filters are processors inside this one, so the play head has to be passed on to them
    // here.
    InternalPlugin::setPlayHead (newPlayHead);
    for (auto& t : taps)
        t->filter.setPlayHead (newPlayHead);
}

void DelayProcessor::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    InternalPlugin::changeListenerCallback (source);
    for (auto& t : taps)
        if (source == &t->filter)
        {
            // Both filters must have applied their states. If the first one reports while the
            // other is still pending, the flag stays set, and the later message does the routing
            // once.
            if (routingPending.load() && ! taps[0]->filter.isApplyPending() && ! taps[1]->filter.isApplyPending())
            {
                routingPending = false;
                applyLfoRouting();
            }
            // Passed on, so that whoever listens to the delay also hears about its filters.
            sendChangeMessage();
        }
}

// Writes all four amounts, the zeros included, because a loaded state can leave other values
// behind; a non-zero amount in the crossed slots would let one LFO move both filters.
void DelayProcessor::applyLfoRouting()
{
    // Tap 1 follows modulator 0, tap 2 modulator 1.
    auto* s1 = taps[0]->sweep->getValueObject();
    auto* s2 = taps[1]->sweep->getValueObject();
    s1->setModScalar (0, 0.5f);
    s1->setModScalar (1, 0.0f);
    s2->setModScalar (0, 0.0f);
    s2->setModScalar (1, 0.5f);
}

void DelayProcessor::prepare (double newRate, int newBlockSize)
{
    const int L = ringLengthFor (newRate);
    // Room for twice the prepared size; the block path hands over at most the prepared size.
    const int capacity = juce::jmax (1, 2 * newBlockSize);
    for (auto& tp : taps)
    {
        auto& t = *tp;
        // A new block size at the same sample rate keeps the ring, its echoes and the write
        // position.
        if (t.ringBuffer.getNumSamples() != L)
        {
            t.ringBuffer.setSize (2, L);
            // Written out, not only marked clear: a fresh ring's pages would otherwise be
            // mapped on the audio thread, a few per block, the first time round the ring.
            for (int ch = 0; ch < 2; ++ch)
                juce::FloatVectorOperations::clear (t.ringBuffer.getWritePointer (ch), L);
            // The old position could lie beyond the end of the new ring.
            t.writePos = 0.0;
        }
        if (t.workCapacity != capacity)
        {
            t.workBuffer.setSize (2, capacity);
            t.workCapacity = capacity;
        }
        // The last argument keeps the larger allocation: prepared for 512 samples, the buffer has
        // room for 1024, and process can change its size up to that without allocating.
        t.workBuffer.setSize (2, newBlockSize, false, false, true);
        t.workBuffer.clear();
        t.filter.autoLoadDefault = false;
        t.filter.prepareToPlay (newRate, newBlockSize);
    }
    // Reserved in advance, so that copying a block's events in processFilter does not normally
    // allocate on the audio thread.
    tapMidi.ensureSize (4096);
}

double DelayProcessor::toMilliseconds (float v, const juce::String& u, double tempo, int numerator) noexcept
{
    // The divisor is bars per second. Half a bar at tempo 120 with four beats gives 0.5 / (120 /
    // 240) = 1 second, so 1000 ms.
    if (u == "meas")
        return (double) v / (tempo / (numerator * 60.0)) * 1000.0;
    // Takes the period of the frequency: 4 Hz gives 250 ms. Zero gives 0 instead of a division by
    // zero.
    if (u == "Hz")
        return v != 0.0f ? 1000.0 / v : 0.0;
    if (u == "sec")
        return (double) v * 1000.0;
    // Any other unit is taken to be milliseconds already.
    return v;
}

void DelayProcessor::computeTapTimes()
{
    auto& shared = getSharedData();
    const auto pos = shared.playHead.getPosition();
    // These hold when the host gives no position, or no usable tempo or time signature. A zero of
    // either is refused, since toMilliseconds divides by values built from them.
    double tempo = 120.0;
    int numerator = 4;
    if (pos.hasValue())
    {
        if (auto bpm = pos->getBpm(); bpm.hasValue() && *bpm != 0.0)
            tempo = *bpm;
        if (auto ts = pos->getTimeSignature(); ts.hasValue() && ts->numerator != 0)
            numerator = ts->numerator;
    }
    const double perMs = shared.sampleRate.load() / 1000.0;

    for (auto& t : taps)
    {
        t->delaySamples = perMs * toMilliseconds (t->time->getRealValue(), t->time->getUnits(), tempo, numerator);
        t->offsetSamples = perMs * toMilliseconds (t->offset->getRealValue(), t->offset->getUnits(), tempo, numerator);
        // Keeps NaN, infinity and negative lengths out of the index arithmetic in process, which
        // then raises a delay of 0 to one block.
        if (! std::isfinite (t->delaySamples) || t->delaySamples < 0.0)
            t->delaySamples = 0.0;
        if (! std::isfinite (t->offsetSamples) || t->offsetSamples < 0.0)
            t->offsetSamples = 0.0;
    }
}

void DelayProcessor::writeFeedback (DelayTap& t, int numSamples, int L)
{
    const auto fb = t.feedback->getRealValue() / 100.0f;
    // The write position has already moved past this block, hence the minus numSamples. With the
    // block written at 10000, a delay of 4000 and an offset of 1000, the echo is read at 5000 and
    // added at 9000, which is read 4000 samples later. So the offset postpones the first echo,
    // while the repeats stay one delay apart.
    const auto index = wrapIndex ((juce::int64) (t.writePos - t.offsetSamples - numSamples + L), L);
    addCircular (t.ringBuffer, index, t.workBuffer, t.lastFeedbackGain, fb);
    // The next block's ramp starts here, so a turned feedback knob causes no step.
    t.lastFeedbackGain = fb;
}

void DelayProcessor::processFilter (DelayTap& t, juce::MidiBuffer& midi)
{
    // A switched-off tap filter leaves the echo as it is.
    if (t.filter.getEnabledParam()->getValueObject()->getValue() == 0.0f)
        return;
    // Each filter gets its own copy of the events, so nothing it does to them reaches the other
    // tap or the caller. The length of -1 copies them all.
    tapMidi.clear();
    tapMidi.addEvents (midi, 0, -1, 0);
    t.filter.processBlock (t.workBuffer, tapMidi);
}

void DelayProcessor::process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const int n = buffer.getNumSamples();
    // On these returns the buffer is left as it came in. Looking at the first tap is enough, since
    // prepare gives both the same sizes.
    if (n == 0 || taps[0]->ringBuffer.getNumSamples() == 0 || n > taps[0]->workCapacity)
        return;

    for (auto& t : taps)
        if (t->workBuffer.getNumSamples() != n)
            t->workBuffer.setSize (2, n, false, false, true); // refilled from the ring below

    computeTapTimes();

    // After a pause no stale echoes play; an offline render has no pauses to speak of.
    const auto now = clock();
    if (! isNonRealtime() && now - lastProcessTime > 500)
        for (auto& t : taps)
            t->ringBuffer.clear();
    lastProcessTime = now;

    // Has to come before the dry gain, which changes the same buffer; otherwise "Dry" would also
    // scale the echoes. It also has to precede the feedback, which is added on top of these
    // samples.
    for (auto& t : taps)
        writeCircular (t->ringBuffer, (int) t->writePos, buffer, 1.0f, 1.0f);

    const auto dryGain = dbToGain (dry->getRealValue());
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        buffer.applyGainRamp (ch, 0, n, lastDryGain, dryGain);
    // Starts at 0, so the very first block fades the dry signal in.
    lastDryGain = dryGain;

    const auto wetGain = dbToGain (wet->getRealValue());

    for (auto& tp : taps)
    {
        auto& t = *tp;
        const int L = t.ringBuffer.getNumSamples();

        const auto level = wetGain * dbToGain (t.gain->getRealValue());
        // The limit is -100 dB. "Wet" and "Gain" both at -80 dB make -160 dB and skip the tap; one
        // of them at -80 dB with the other at 0 dB does not.
        if (level < 0.00001f)
        {
            t.lastOutGain = { 0.0, 0.0 }; // comes back in from silence
            continue;
        }

        const auto p = (double) t.pan->getNormalisedValue();
        // A cubic law in dB. In the centre (p = 0.5) both sides get -3 dB; fully left (p = 0) the
        // left side gets 0 dB and the right -3 x 8 = -24 dB.
        const auto panLeft = (double) dbToGain ((float) (-3.0 * std::pow (2.0 * p, 3.0)));
        const auto panRight = (double) dbToGain ((float) (-3.0 * std::pow (2.0 - 2.0 * p, 3.0)));

        // A delay shorter than the block would read past the input written so far, and the
        // feedback would land on samples this read still needs. The shortest echo therefore lasts
        // one block.
        if ((double) n > t.delaySamples)
            t.delaySamples = n;
        // Delay and offset together stay inside the ring, less the block being written.
        const double longest = (double) (L - n);
        if (t.delaySamples > longest)
            t.delaySamples = longest;
        // The delay has priority and the offset gives way. In a ring of 480000 with blocks of 512,
        // a delay of 400000 leaves at most 79488 for the offset.
        if (t.delaySamples + t.offsetSamples > longest)
            t.offsetSamples = juce::jmax (0.0, longest - t.delaySamples);

        // Adding whole ring lengths keeps the sum positive, because the cast cuts towards zero and
        // would round a negative position the other way.
        const auto readIndex = wrapIndex ((juce::int64) (t.writePos - t.delaySamples - t.offsetSamples + 2.0 * L), L);
        // Moved on before the echo is processed. Code further down that needs this block's start,
        // here and in writeFeedback, subtracts the block length again.
        t.writePos = (double) wrapIndex ((juce::int64) (n + t.writePos), L);

        const bool changed = t.delaySamples != t.prevDelaySamples || t.offsetSamples != t.prevOffsetSamples;
        // After a change the echo at the new time fades in from 0, and the old one is added below
        // with the opposite ramp, so the two gains sum to 1. Otherwise this is a plain copy.
        readCircular (t.workBuffer, t.ringBuffer, readIndex, changed ? 0.0f : 1.0f, 1.0f);
        if (changed)
        {
            // One block's crossfade from the echo at the previous time.
            const auto oldIndex = wrapIndex ((juce::int64) (t.writePos - n - t.prevDelaySamples - t.prevOffsetSamples + 2.0 * L), L);
            addFromCircular (t.workBuffer, t.ringBuffer, oldIndex, 1.0f, 0.0f);
            t.prevDelaySamples = t.delaySamples;
            t.prevOffsetSamples = t.offsetSamples;
        }

        // Takes the echo before processFilter alters the same work buffer, so the filter does not
        // act again on every repeat.
        writeFeedback (t, t.workBuffer.getNumSamples(), L);
        processFilter (t, midi);

        // Both ring channels go to each output, so the echo is a mono sum that the pan places. A
        // mono buffer gets the left gain alone.
        for (int k = 0; k < juce::jmin (2, buffer.getNumChannels()); ++k)
        {
            const auto target = (k == 0 ? panLeft : panRight) * level;
            const auto start = (float) t.lastOutGain[(size_t) k];
            buffer.addFromWithRamp (k, 0, t.workBuffer.getReadPointer (0), n, start, (float) target);
            buffer.addFromWithRamp (k, 0, t.workBuffer.getReadPointer (1), n, start, (float) target);
            t.lastOutGain[(size_t) k] = target;
        }
    }
}

void DelayProcessor::saveExtraState (juce::ValueTree tree)
{
    for (int i = 0; i < 2; ++i)
        taps[(size_t) i]->filter.saveToTree (tree.getOrCreateChildWithName ("filter" + juce::String (i), nullptr));
}

void DelayProcessor::loadExtraState (juce::ValueTree tree)
{
    for (int i = 0; i < 2; ++i)
    {
        auto& t = *taps[(size_t) i];
        // Echoes fade in over the first block after a load instead of starting at the previous
        // state's gain.
        t.lastOutGain = { 0.0, 0.0 };
        t.filter.loadFromTree (childOrTree (tree, "filter" + juce::String (i)));
    }

    // Older states had a 0..100 "Mix" in place of "Wet".
    if (auto mix = tree.getChildWithName ("Mix"); mix.isValid())
    {
        // An old "Mix" of 70 becomes the normalised position 0.7 of "Wet".
        wet->applyValue ((float) mix.getProperty ("value") / 100.0f, true);
        // The converted value also goes into the tree, where later readers of "wet" find it.
        tree.getOrCreateChildWithName ("wet", nullptr).setProperty ("value", wet->getRealValue(), nullptr);
    }

    // States from before the levels were in dB.
    if (wet->getCurrentRangeStart() == 0.0f)
    {
        for (auto* p : { wet, dry })
        {
            p->setFullRange (-80.0f, 0.0f);
            p->setSkew (3.0);
            p->setUnits ("dB");
        }
        wet->setDefault (0.7f, true);
        dry->setDefault (1.0f, true);
    }

    for (auto& t : taps)
        t->res->getValueObject()->resetCurrentRange();

    applyLfoRouting();
    // The tap filters apply their states later; the routing is set again once they have.
    routingPending = true;

    // The loaded state may have brought another value.
    mixParam->applyValue (1.0f, false);
    // The filters' editors show their spectra.
    for (auto& t : taps)
        t->filter.getAnalyser().getEnabledParam()->setRealValue (1.0f);
}
