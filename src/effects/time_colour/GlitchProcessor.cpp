/*
 * Records the playing input into a ring of two bars and, when one of a bar's 16 steps wins its
 * chance roll, replays a slice of the ring in repeats. Each block adopts a larger ring if one
 * waits, matches the length to the tempo, records, schedules and renders the slice, then applies
 * filter, envelope and wet strip before the sum with the dry signal. writePos, the slice ends,
 * readPos and rate carry over between blocks, and chances.lastTriggeredStep below zero means that
 * no slice is playing. Larger rings are made by upkeep, at the request process leaves in
 * neededRing.
 */
#include "GlitchProcessor.h"
#include "core/Decibels.h"
#include "core/EmbeddedState.h"
#include "core/Constants.h"
#include "modulation/WaveGenAutomator.h"
#include "ui/effect_editors/GrizzetUI.h"
#include <cmath>

namespace
{
    // Lets the tempo fall by a third without a new ring: two bars at 120 bpm in 4/4 and 48 kHz are
    // 192000 samples and get storage for 288000, enough down to 80 bpm.
    constexpr double ringHeadroom = 1.5;

    MidiParam* makeGlitchParam (const juce::String& name)
    {
        return new MidiParam (name, juce::NormalisableRange<float> (0.0f, 1.0f));
    }
}

GlitchProcessor::GlitchProcessor() : InternalPlugin (stereoBuses())
{
    typeId = glitchTypeId;

    addParam (new MidiParam (enabledParam));
    addParam (new MidiParam ("Dry", &dryNode.getVolume()))->setLabel ("Dry");
    addParam (new MidiParam ("Wet", &wetNode.getVolume()))->setLabel ("Wet");

    lengthParam = addParam (makeGlitchParam ("Length"));
    repeatsParam = addParam (makeGlitchParam ("Repeats"));
    decayParam = addParam (makeGlitchParam ("Decay"));
    panParam = addParam (new MidiParam ("Pan", &wetNode.getPan()));
    panParam->setLabel ("Pan");
    reverseParam = addParam (makeGlitchParam ("Reverse Chance"));
    pitchChanceParam = addParam (makeGlitchParam ("Pitch Chance"));
    pitchShiftParam = addParam (makeGlitchParam ("Pitch Shift"));
    pitchRampParam = addParam (makeGlitchParam ("Pitch Ramp"));

    applyRanges();
    lengthParam->setRealValue (0.5f);
    repeatsParam->setRealValue (8.0f);
    repeatsParam->setDefault (0.5f, true);
    decayParam->setFullRange (0.0f, 3.0f);
    decayParam->setUnits ("dB");
    decayParam->setRealValue (0.2f);
    decayParam->setDefault (0.5f, true);
    panParam->getValueObject()->resetCurrentRange();
    for (auto* p : { reverseParam, pitchChanceParam })
    {
        p->setFullRange (0.0f, 100.0f);
        p->setUnits ("%");
        p->setRealValue (0.0f);
        p->setDefault (0.5f, true);
    }
    pitchShiftParam->setRealValue (0.0f);
    pitchShiftParam->setDefault (0.5f, true);
    pitchRampParam->setFullRange (0.0f, 100.0f);
    pitchRampParam->setUnits ("%");
    pitchRampParam->setRealValue (50.0f);
    pitchRampParam->setDefault (0.0f, true);

    // The inner filter's parameters, shown with a section word.
    const char* innerNames[] = { "intPlugEnabled", "Mix", "Freq", "Res", "Gain", "LFO Freq", "LFO Amp", "LFO Warp", "LFO Phase" };
    const auto& inner = filter.getParams();
    // A parameter is added for a missing inner one too, with a null link, so the indices after it
    // do not shift; getParam (16) to getParam (19) below depend on that.
    for (int i = 0; i < 9; ++i)
    {
        const auto name = "Filter " + juce::String (innerNames[i]);
        auto* p = addParam (new MidiParam (name, i < inner.size() ? inner[i] : nullptr));
        p->setLabel (i == 5 ? juce::String ("Filter LFO F") : name);
    }

    // Envelope, opened when a step fires.
    const std::tuple<MidiParam*, const char*, const char*, float> envelopeLinks[] = {
        { &envelope.getAttackParam(), "ADSR Attack", "Attack", 0.0f }, { &envelope.getDecayParam(), "ADSR Decay", "Decay", 0.5f },
        { &envelope.getSustainParam(), "ADSR Sustain", "Sustain", 1.0f }, { &envelope.getReleaseParam(), "ADSR Release", "Release", 1.0f } };
    for (auto& [source, name, label, def] : envelopeLinks)
    {
        auto* p = addParam (new MidiParam (name, source));
        p->setLabel (label);
        p->setDefault (def, true);
        // Starts at its default, so a fired step is heard at once and at full level.
        p->applyValue (def, false);
    }

    // 1-2: the band-pass filter and a fully wet base mix.
    filter.getEnabledParam()->setRealValue (1.0f);
    filter.setFilterType (3);
    filter.autoLoadDefault = false;
    mixParam->applyValue (1.0f, false);

    // 3: the filter's sweep is an LFO of this effect, locked in its slot.
    MidiParam* lfoLinks[] = { getParam (16), getParam (17), getParam (18), getParam (19) };
    if (auto* mod = assignModulator (1, filter.getFreqParam()))
    {
        mod->locked = true;
        if (auto* lfo = dynamic_cast<WaveGenAutomator*> (mod))
        {
            MidiParam* sources[] = { &lfo->getFreqParam(), &lfo->getAmpParam(), &lfo->getSkewParam(), &lfo->getPhaseParam() };
            // Order matters: slots 16 to 19 were added as LFO Freq, Amp, Warp and Phase, and
            // sources lists the LFO's parameters to match. Sharing the value object makes both
            // parameters act on one value.
            for (int i = 0; i < 4; ++i)
                if (lfoLinks[i] != nullptr)
                {
                    lfoLinks[i]->setValueObject (sources[i]->getValueObject());
                    lfoLinks[i]->setDisplayStyle (sources[i]->displayStyle);
                    lfoLinks[i]->setLabel (i == 0 ? juce::String ("Filter LFO F") : sources[i]->getName (100));
                }
        }
    }
    else
    {
        for (auto* p : lfoLinks)
            if (p != nullptr)
                p->linkTo (nullptr, false);
    }

    levelQueue = new LockFreeQueue (2048);

    registerParameters();
    upkeepPoll.start();
}

GlitchProcessor::~GlitchProcessor()
{
    upkeepPoll.stop();
    stopLoadSave();
}

void GlitchProcessor::applyRanges()
{
    repeatsParam->getValueObject()->integerValues = true;
    repeatsParam->setFullRange (1.0f, 16.0f);
    repeatsParam->setRange (1.0f, 16.0f);

    pitchShiftParam->setFullRange (-12.0f, 12.0f);
    pitchShiftParam->setRange (-12.0f, 12.0f);
    pitchShiftParam->setUnits ("semis");
    pitchShiftParam->setModeRange (ParameterValueObject::pitchMode, juce::NormalisableRange<float> (-12.0f, 12.0f), false);
    pitchShiftParam->setPitchQuantisation (4095);

    juce::NormalisableRange<float> bars (1.0f / 64.0f, 1.0f);
    lengthParam->setFullRange (1.0f / 64.0f, 1.0f);
    lengthParam->setModeRange (ParameterValueObject::beatMode, bars, false);
    lengthParam->setBeatQuantisation (3);
    lengthParam->setSkewForCentre (0.2f);
    lengthParam->setRange (1.0f / 64.0f, 1.0f);
    lengthParam->setUnits ("meas");
    lengthParam->setDisplayStyle ("1/");
    lengthParam->setDefault (0.5f, true);
}

juce::Component* GlitchProcessor::createUI() { return new GrizzetUI (this); }

void GlitchProcessor::setPlayHead (juce::AudioPlayHead* newPlayHead)
{
    InternalPlugin::setPlayHead (newPlayHead);
    filter.setPlayHead (newPlayHead);
}

double GlitchProcessor::getTailLengthSeconds() const
{
    const auto sr = preparedRate.load();
    if (sr <= 0.0)
        return 0.0;
    const auto repeats = repeatsParam->getRealValue();
    return (double) (float) (repeats * (float) sliceLengthShared.load() / (float) sr);
}

int GlitchProcessor::computeBarLength() const
{
    // The floor of 16 gives each step at least one sample and keeps the ring length above zero,
    // which the modulo operations rely on.
    return juce::jmax (16, sharedData->getSamplesPerBar());
}

void GlitchProcessor::prepare (double newRate, int newBlockSize)
{
    setPlayConfigDetails (2, 2, newRate, newBlockSize);
    preparedRate = newRate;

    // Room for twice the prepared size; the block path hands over at most the prepared size.
    wetCapacity = juce::jmax (1, 2 * newBlockSize);
    wetBuffer.setSize (2, wetCapacity);
    wetBuffer.clear();

    const int capacity = (int) std::ceil (2.0 * computeBarLength() * ringHeadroom);
    storage.reset (std::make_unique<RingStorage> (capacity));
    storageCapacity = capacity;
    neededRing = 0;
    // Zero differs from twice any bar length, so the next process call sizes and clears the ring
    // for the tempo it finds.
    ringLength = 0;
    writePos = 0;

    filter.autoLoadDefault = false;
    filter.prepareToPlay (newRate, newBlockSize);
    filterMidi.ensureSize (4096);

    if ((int) newRate >= 1)
    {
        envelope.setSampleRate ((int) newRate);
        envelope.updateStageTimes();
    }
    dryNode.prepare (newRate, newBlockSize);
    wetNode.prepare (newRate, newBlockSize);
}

bool GlitchProcessor::upkeepDue() const noexcept
{
    return storage.hasRetired() || (neededRing.load() > storageCapacity.load() && ! storage.isOfferWaiting());
}

void GlitchProcessor::upkeep()
{
    storage.collect();
    const int needed = neededRing.load();
    // storageCapacity counts a ring as soon as its offer is accepted, so one request does not
    // produce a second ring while the first waits. After a refused offer it stays as it was, and
    // the next poll tries again.
    if (needed <= storageCapacity.load() || storage.isOfferWaiting())
        return;
    const int capacity = (int) std::ceil (needed * ringHeadroom);
    if (storage.offer (std::make_unique<RingStorage> (capacity)))
        storageCapacity = capacity;
}

void GlitchProcessor::publishSlice (int ringLen) noexcept
{
    // The remainder is negative when the slice crosses the ring's end, hence the added length:
    // from 180000 to 36000 in a ring of 192000 gives -144000, then 48000.
    sliceLengthShared = ((segmentEnd - segmentStart) % juce::jmax (1, ringLen) + ringLen) % juce::jmax (1, ringLen);
    sliceStartShared.store (segmentStart, std::memory_order_relaxed);
    sliceEndShared.store (segmentEnd, std::memory_order_relaxed);
}

void GlitchProcessor::forgetLevels() noexcept
{
    // The -1 keeps the next flush from sending a level for a section of the old ring, and the
    // raised generation lets a reader tell that earlier levels no longer apply.
    levelSection = -1;
    levelCount = 0;
    levelSum = 0.0;
    levelGeneration.fetch_add (1, std::memory_order_release);
}

// Averages the squared first channel over each section of the ring. Sum and count live across
// blocks, so a section is sent when the position leaves it, not at the end of a block.
void GlitchProcessor::publishLevels (const juce::AudioBuffer<float>& written, int from, int ringLen) noexcept
{
    const int n = written.getNumSamples();
    if (ringLen <= 0 || n <= 0 || written.getNumChannels() == 0)
        return;
    const auto* d = written.getReadPointer (0);
    const auto flush = [this]
    {
        // A pair goes in whole or not at all, so the reader never loses step.
        if (levelSection >= 0 && levelCount > 0 && levelQueue->getFreeSpace() >= 2)
        {
            const float pair[2] = { (float) levelSection, (float) (levelSum / levelCount) };
            levelQueue->push (pair, 2);
        }
        levelSum = 0.0;
        levelCount = 0;
    };
    int pos = wrapIndex (from, ringLen);
    for (int i = 0; i < n; ++i)
    {
        const int section = (int) ((juce::int64) pos * numLevelSections / ringLen);
        if (section != levelSection)
        {
            flush();
            levelSection = section;
        }
        levelSum += (double) d[i] * d[i];
        ++levelCount;
        if (++pos == ringLen)
            pos = 0;
    }
}

void GlitchProcessor::scheduleStep (int barLen, int ringLen)
{
    // With a bar of 96000 a step is 6000 samples. The ring holds 32 of them, and the modulo makes
    // its second bar count from 0 again: position 102000 is step 1.
    const int stepLength = juce::jmax (1, (int) (barLen * 0.0625));
    const int step = (writePos / stepLength) % 16;
    if (step == currentStep)
        return;
    // Remembered so that a step is rolled once, however many blocks it spans. While the host is
    // stopped writePos stays 0, so no further step fires.
    currentStep = step;

    if (! chances.roll (step))
    {
        envelope.noteOff(); // a glitch in progress plays out its repeats
        return;
    }

    envelope.noteOn (true);
    if (reverseParam->getNormalisedValue() < random.nextFloat())
        rate = targetRate = 1.0f;
    else
        rate = targetRate = -1.0f;
    // Tested last, so a pitch hit replaces a reverse hit and plays forwards: +12 semitones give
    // rate 2, -12 give 0.5. The strict comparison means that a chance of 0 never hits.
    if (pitchChanceParam->getNormalisedValue() > random.nextFloat())
        rate = targetRate = std::pow (2.0f, pitchShiftParam->getRealValue() / 12.0f);

    const auto length = lengthParam->getRealValue();
    segmentStart = (int) (step * barLen * 0.0625);
    // The slice is scaled by the speed, so before any ramp it lasts equally long at each pitch:
    // half a bar of 48000 samples at rate 2 spans 96000 in the ring and plays in 48000.
    segmentEnd = ((int) (std::abs (targetRate) * (int) (barLen * length)) + segmentStart) % ringLen;

    // The slice being written now is read from the other bar, one bar earlier.
    const bool wrapped = segmentEnd < segmentStart;
    const bool inside = wrapped ? (writePos > segmentStart || writePos < segmentEnd)
                                : (segmentStart < writePos && writePos < segmentEnd);
    // With a bar of 96000, a length of half a bar and writePos at 24100, step 4 asks for 24000 to
    // 72000, which is still being recorded, so the slice becomes 120000 to 168000. With writePos
    // in the second bar the first choice already lies a bar back.
    if (inside)
    {
        segmentStart = (int) (segmentStart + barLen) % (2 * barLen);
        segmentEnd = (int) (segmentEnd + barLen) % (2 * barLen);
    }

    repeatCount = 0;
    readPos = (float) (targetRate > 0.0f ? segmentStart : segmentEnd);
    publishSlice (ringLen);
}

void GlitchProcessor::process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const int numSamples = buffer.getNumSamples();
    auto* s = storage.get();
    // A longer block is left untouched, since growing wetBuffer here would allocate on the audio
    // thread.
    if (numSamples == 0 || numSamples > wetCapacity || s == nullptr)
        return;

    if (storage.adoptIncoming())
    {
        ++storageSwaps;
        s = storage.get();
        ringLength = 0;
    }

    const int barLen = computeBarLength();
    bool ready = true;
    if (2 * barLen != ringLength)
    {
        if (2 * barLen <= s->capacity)
        {
            ringLength = 2 * barLen;
            s->ring.setSize (2, ringLength, false, false, true);
            s->ring.clear();
            writePos %= ringLength;
            chances.lastTriggeredStep = -1; // nothing left to replay
            ringLengthShared = ringLength;
            forgetLevels();
        }
        else
        {
            // Leaves the larger ring to upkeep. Until it arrives no slice is rendered, while the
            // dry signal still passes.
            neededRing = 2 * barLen;
            ready = false;
        }
    }

    wetBuffer.setSize (2, numSamples, false, false, true);
    wetBuffer.clear();

    if (ready)
    {
        const int ringLen = ringLength;
        auto& ring = s->ring;

        // 4. Record while the host plays.
        const auto pos = getSharedData().playHead.getPosition();
        const bool playing = pos.hasValue() && pos->getIsPlaying();
        if (playing)
        {
            // Recorded before the dry strip changes the buffer and before scheduling, so the ring
            // holds the plain input and writePos already points past this block when the step is
            // chosen.
            writeCircular (ring, writePos, buffer, 1.0f, 1.0f);
            publishLevels (buffer, writePos, ringLen);
            writePos = (writePos + numSamples) % ringLen;
        }
        else
        {
            writePos = 0;
        }

        // 5. The scheduler acts once per block: writePos only moves between blocks.
        scheduleStep (barLen, ringLen);

        if (chances.lastTriggeredStep.load() >= 0)
        {
            const int numCh = juce::jmin (2, ring.getNumChannels());
            const float* src[2] = { ring.getReadPointer (0), ring.getReadPointer (numCh > 1 ? 1 : 0) };
            float* dst[2] = { wetBuffer.getWritePointer (0), wetBuffer.getWritePointer (1) };
            const auto rampN = pitchRampParam->getNormalisedValue();
            const auto decay = decayParam->getRealValue();
            const int repeats = (int) repeatsParam->getRealValue();
            const auto sliceBase = (int) (lengthParam->getRealValue() * barLen);
            const auto sr = (float) getSampleRate();
            const float startRate = rate;
            float r = rate;
            bool computed = false;

            for (int i = 0; i < numSamples && chances.lastTriggeredStep.load() >= 0; ++i)
            {
                computed = true;
                const float dir = targetRate < 0.0f ? -1.0f : 1.0f;
                // The first pass plays at full level and each repeat loses another decay step: at
                // 3 dB the third pass is at -6 dB, about half.
                if (repeatCount < 1)
                    repeatGain = 1.0f;
                else
                    repeatGain = dbToGain (-decay * (float) repeatCount);

                // Moves at most 2 % of the way to normal speed in a block, and the result becomes
                // the next block's startRate: from rate 2 with the ramp at 50 %, a block ends
                // close to 1.99.
                r = juce::jlimit (-4.0f, 4.0f, (dir - startRate) * rampN * 0.02f * (float) i / (float) numSamples + startRate);
                readPos += r;

                int segLen = segmentEnd - segmentStart;
                if (segLen < 0)
                    segLen += ringLen;
                // The distance to the nearer end drives a fade that hides the jump between passes.
                // At 48 kHz a slice of 6000 fades over 600 samples, the smaller of 960 and a tenth
                // of the slice; halfway through, x is -50, a gain of about 0.003. An empty slice
                // has a fadeLen of 0, so the division is not reached.
                const float d = juce::jmin (std::abs (readPos - (float) segmentStart), std::abs (readPos - (float) segmentEnd));
                const float fadeLen = juce::jmin (sr / 50.0f, (float) segLen / 10.0f);
                float fade = 1.0f;
                if (d < fadeLen)
                {
                    const float x = (1.0f - d / fadeLen) * -100.0f;
                    fade = x <= -100.0f ? 0.0f : std::pow (10.0f, x * 0.05f);
                }

                // The window is one step of r wide, because a plain greater-than test would fail
                // for a slice that crosses the ring's end and so starts above its own end.
                const bool pastEnd = r >= 0.0f ? ((float) segmentEnd <= readPos && readPos <= (float) segmentEnd + r)
                                               : ((float) segmentStart + r <= readPos && readPos < (float) segmentStart);
                if (pastEnd)
                {
                    ++repeatCount;
                    // The next pass is resized with the whole ramp at once, not the small part in
                    // r: a start rate of 2 with the ramp at 50 % gives 1.5, so a base of 48000
                    // becomes 72000. The base follows the length parameter, so a change to it
                    // takes effect here.
                    const float r2 = (dir - startRate) * rampN + startRate;
                    segmentEnd = (segmentStart + (int) (std::abs (r2) * sliceBase) + ringLen) % ringLen;
                    readPos = (float) (targetRate > 0.0f ? segmentStart : segmentEnd);
                    publishSlice (ringLen);
                    if (repeatCount >= repeats)
                    {
                        chances.lastTriggeredStep = -1;
                        break;
                    }
                }

                // One correction is enough: r is limited to 4 and the ring has at least 32
                // samples.
                if (readPos < 0.0f)
                    readPos += (float) ringLen;
                else if (readPos >= (float) ringLen)
                    readPos -= (float) ringLen;

                // Linear interpolation: position 100.25 takes three quarters of sample 100 and a
                // quarter of sample 101. The ring's last sample is paired with itself, which
                // avoids a read beyond the end.
                const int i0 = juce::jlimit (0, ringLen - 1, (int) readPos);
                const int i1 = i0 + 1 < ringLen ? i0 + 1 : i0;
                const float t = readPos - (float) i0;
                const float g = fade * repeatGain;
                for (int ch = 0; ch < 2; ++ch)
                    dst[ch][i] = (src[ch][i0] + t * (src[ch][i1] - src[ch][i0])) * g;
            }
            if (computed)
                rate = r;
            playPositionShared.store (readPos, std::memory_order_relaxed);
        }
    }

    // 7-9. The wet signal through the filter, the envelope and its strip; the dry strip.
    if (filter.getEnabledParam()->getValueObject()->getValue() != 0.0f)
    {
        filterMidi.clear();
        // The filter gets a copy, so whatever it does to its events leaves the caller's MIDI
        // alone.
        filterMidi.addEvents (midi, 0, -1, 0);
        filter.processBlock (wetBuffer, filterMidi);
    }
    dryNode.process (buffer);
    envelope.applyToBuffer (wetBuffer);
    wetNode.process (wetBuffer);

    // A buffer flagged as cleared holds silence, so the wet signal is copied in instead of added.
    // In mono the right wet channel is dropped.
    if (buffer.hasBeenCleared())
    {
        for (int ch = 0; ch < juce::jmin (2, buffer.getNumChannels()); ++ch)
            buffer.copyFrom (ch, 0, wetBuffer, ch, 0, numSamples);
        return;
    }
    buffer.addFrom (0, 0, wetBuffer, 0, 0, numSamples);
    if (buffer.getNumChannels() > 1)
        buffer.addFrom (1, 0, wetBuffer, 1, 0, numSamples);
}

void GlitchProcessor::saveExtraState (juce::ValueTree tree)
{
    filter.saveToTree (tree.getOrCreateChildWithName ("filter", nullptr));
    chances.getState (tree);
}

void GlitchProcessor::loadExtraState (juce::ValueTree tree)
{
    filter.loadFromTree (childOrTree (tree, "filter"));
    chances.setState (tree);
    applyRanges();
}
