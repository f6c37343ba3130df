/*
 * Runs a feedback flanger chunk by chunk: what returns from the ring is added to the input, the
 * sum goes into the delay line, and the wet signal read back at the LFO's delay is stored where
 * the ring was just read. Spread, scope and output mix come after that store, so they do not enter
 * the feedback. Two atomic pointers carry ring ownership between threads: the upkeep fills
 * pendingRing and empties retiredRing, and the audio thread does the reverse.
 */
#include "FlangerProcessor.h"
#include "ui/effect_editors/FlangerUI.h"

FlangerProcessor::FlangerProcessor() : LfoSweptEffect (flangerTypeId, 2.0)
{
    enabledParam->setRealValue (1.0f);

    wetBuffer.clear();
    feedbackRing = std::make_unique<juce::AudioBuffer<float>> (2, 512);
    feedbackRing->clear();

    auto& generator = *lfo.getGenerator();
    generator.setWaveType (0);
    generator.requestRender();
    generator.stereo = true;
    generator.useBlep = false;
    generator.requestRender();
    holdLfoLevel();

    for (auto& q : scopeQueues)
    {
        q = new LockFreeQueue();
        q->setSize (1000);
    }

    mix->setRealValue (100.0f);

    depth = addParam (new MidiParam ("Amp", juce::NormalisableRange<float> (0.0f, 1.0f)));
    depth->setLabel ("Depth");
    depth->setFullRange (0.025f, 10.0f);
    depth->setUnits ("ms");
    depth->setRealValue (8.0f);
    depth->setDefault (3.0f, false);

    feedback = addParam (new MidiParam ("Feedback", juce::NormalisableRange<float> (0.0f, 1.0f)));
    feedback->setFullRange (0.0f, 50.0f);
    feedback->setUnits ("%");
    feedback->setRealValue (5.0f);
    feedback->setDefault (5.0f, false);

    freq = addLfoParam (lfo.getFreqParam(), "Freq");
    freq->applyValue (0.1f, true);
    freq->setDefault (0.17f, true);
    setBarsRange (*freq, 1.0f / 64.0f, 4.0f, 0.25f);

    warp = addLfoParam (lfo.getWarpParam(), "Warp");
    phase = addParam (new MidiParam (lfo.getPhaseParam()));
    tone = addParam (new MidiParam (lfo.getToneParam()));

    spread = addParam (new MidiParam ("Spread", juce::NormalisableRange<float> (0.0f, 1.0f)));
    spread->setFullRange (0.0f, 200.0f);
    spread->setUnits ("%");
    spread->setRealValue (150.0f);
    spread->setDefault (0.5f, true);

    lfo.refreshUnits();
    registerParameters();
    upkeepPoll.start();
}

FlangerProcessor::~FlangerProcessor()
{
    // Stopped first, because an upkeep still running could put a new ring in pendingRing after it
    // was emptied below, and nothing would free it.
    upkeepPoll.stop();
    stopLoadSave();
    delete pendingRing.exchange (nullptr);
    delete retiredRing.exchange (nullptr);
}

int FlangerProcessor::wantedRingLength (int block) const
{
    const auto bar = sharedData->getSamplesPerBar();
    // A bar that makes no sense (no tempo) counts as a bar of 120 bpm in 4/4.
    const auto sixteenth = bar > 0 ? bar / 16 : (int) (sharedData->sampleRate.load() * 2.0 / 16.0);
    // At 48 kHz and 120 bpm in 4/4 a bar is 96000 samples, so the result is 6000 unless the block
    // is longer. The floor of 1 keeps the modulo by the ring length in processChunk from dividing
    // by zero.
    return juce::jmax (block, sixteenth, 1);
}

void FlangerProcessor::prepare (double newSampleRate, int newBlockSize)
{
    LfoSweptEffect::prepare (newSampleRate, newBlockSize);
    blockCapacity = capacity;

    // The audio thread is stopped here, so the ring is replaced directly.
    delete pendingRing.exchange (nullptr);
    delete retiredRing.exchange (nullptr);
    const int wanted = wantedRingLength (capacity);
    if (feedbackRing->getNumSamples() != wanted)
        feedbackRing = std::make_unique<juce::AudioBuffer<float>> (2, wanted);
    feedbackRing->clear();
    ringCapacity = wanted;
    ringWanted = wanted;
    ringLength = wanted;
    feedbackPosition = 0;
}

void FlangerProcessor::loadExtraState (juce::ValueTree tree)
{
    lfo.loadExtraState (tree);
    holdLfoLevel();
    feedback->getValueObject()->setRange (0.0f, 50.0f);
    feedback->setRange (0.0f, 50.0f);
}

bool FlangerProcessor::upkeepDue() const noexcept
{
    return retiredRing.load() != nullptr
        || (pendingRing.load() == nullptr && juce::jmax (ringWanted.load(), wantedRingLength (blockCapacity.load())) > ringCapacity.load());
}

void FlangerProcessor::upkeep()
{
    delete retiredRing.exchange (nullptr);
    if (pendingRing.load() != nullptr)
        return;

    const int wanted = juce::jmax (ringWanted.load(), wantedRingLength (capacity));
    if (wanted <= ringCapacity.load())
        return;

    auto fresh = std::make_unique<juce::AudioBuffer<float>> (2, wanted);
    // Cleared before it is published: from the next line on the audio thread may take the ring and
    // write to it.
    fresh->clear();
    pendingRing = fresh.release();
}

void FlangerProcessor::adoptPendingRing() noexcept
{
    // Waits while the last replaced ring is still in its slot, since storing another over it would
    // lose the pointer and leak the memory.
    if (retiredRing.load() != nullptr || pendingRing.load() == nullptr)
        return;

    auto* fresh = pendingRing.exchange (nullptr);
    // The echoes on their way stay where they are; the added part starts silent.
    const int keep = juce::jmin (ringLength, fresh->getNumSamples());
    for (int ch = 0; ch < 2; ++ch)
        fresh->copyFrom (ch, 0, *feedbackRing, ch, 0, keep);

    // release() hands the old ring to the retired slot, so reset() finds nothing to free and no
    // memory is released on the audio thread.
    auto* old = feedbackRing.release();
    feedbackRing.reset (fresh);
    ringCapacity = fresh->getNumSamples();
    retiredRing = old;
}

void FlangerProcessor::process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    // For a block longer than prepared, the timer makes the ring a block long for what comes next.
    if (buffer.getNumSamples() > capacity)
        ringWanted = juce::jmax (ringWanted.load(), buffer.getNumSamples());
    LfoSweptEffect::process (buffer, midi);
}

void FlangerProcessor::processChunk (juce::AudioBuffer<float>& x, juce::MidiBuffer& midi) noexcept
{
    const int n = x.getNumSamples();
    const int numChannels = juce::jmin (2, x.getNumChannels());

    // The ring: a sixteenth of a bar, as far as the storage made so far reaches.
    adoptPendingRing();
    auto& ring = *feedbackRing;
    const int wanted = wantedRingLength (n);
    if (wanted > ringWanted.load())
        ringWanted = wanted;
    // With 6000 wanted and storage for 4000, the ring runs at 4000 until a larger one is adopted.
    // The lower limit n lets a block cross the ring's end at most once, and needs storage of at
    // least n.
    const int R = juce::jlimit (n, ring.getNumSamples(), wanted);
    // Samples beyond the old length can date from a time when the ring was longer, so they are
    // silenced before they return as stale echoes.
    if (R > ringLength)
        for (int ch = 0; ch < 2; ++ch)
            ring.clear (ch, ringLength, R - ringLength);
    ringLength = R;
    feedbackPosition %= R;

    const auto fb = feedback->getRealValue() / 100.0f;
    const auto depthSamples = (float) (depth->getRealValue() * sharedData->sampleRate.load() / 1000.0);

    // The sweep width comes from depthSamples, so the LFO's own amplitude is held at 1; otherwise
    // the two would multiply.
    auto* amp = lfo.getAmpParam();
    if (amp->getRealValue() != 1.0f)
        amp->applyValue (1.0f, false);

    runLfo (n, midi);
    clearWet (n);

    // What returns now was written one ring length ago.
    const int first = juce::jmin (n, R - feedbackPosition);
    // With R = 6000, position 5800 and n = 512, first is 200: 200 samples come from the ring's end
    // and 312 from its start.
    for (int ch = 0; ch < numChannels; ++ch)
    {
        x.addFrom (ch, 0, ring, ch, feedbackPosition, first);
        if (first < n)
            x.addFrom (ch, first, ring, ch, 0, n - first);
    }

    line.write (x, n);
    line.read (0, lfoBlock.getReadPointer (0), depthSamples / 2.0f, baseDelay, wetBuffer, 0, 2, n);
    line.advance (n);

    // The wet signal goes round the ring with the feedback gain, ramped across the block.
    const auto rampEnd = lastFeedback + (fb - lastFeedback) * (float) first / (float) n;
    // rampEnd is the gain reached at the wrap, so both pieces form one straight ramp: going from 0
    // to 0.5 with 200 of 512 samples before the wrap, it is about 0.195. Without a wrap it equals
    // fb.
    for (int ch = 0; ch < 2; ++ch)
    {
        ring.copyFromWithRamp (ch, feedbackPosition, wetBuffer.getReadPointer (ch), first, lastFeedback, rampEnd);
        if (first < n)
            ring.copyFromWithRamp (ch, 0, wetBuffer.getReadPointer (ch, first), n - first, rampEnd, fb);
    }
    lastFeedback = fb;
    feedbackPosition = (feedbackPosition + n) % R;

    // Mid/side spread: s = 1 keeps the image, 0 makes it mono, 2 doubles the side.
    const auto s = 2.0 * (double) spread->getNormalisedValue();
    auto* left = wetBuffer.getWritePointer (0);
    auto* right = wetBuffer.getWritePointer (1);
    for (int i = 0; i < n; ++i)
    {
        const auto mid = ((double) left[i] + right[i]) * 0.5;
        const auto side = ((double) left[i] - right[i]) * 0.5 * s;
        left[i] = (float) (mid + side);
        right[i] = (float) (mid - side);
    }

    for (int k = 0; k < (n - scopePhase) / 10; ++k)
    {
        scopeQueues[0]->pushValue (left[scopePhase + 10 * k]);
        scopeQueues[1]->pushValue (right[scopePhase + 10 * k]);
    }
    scopePhase = (scopePhase + n) % 10;

    // In a mono block the right wet channel reaches the scope but not the output.
    for (int ch = 0; ch < numChannels; ++ch)
    {
        x.applyGain (ch, 0, n, 0.5f);
        x.addFrom (ch, 0, wetBuffer, ch, 0, n, 0.5f);
    }
}

juce::Component* FlangerProcessor::createUI()
{
    return new FlangerUI (this);
}
