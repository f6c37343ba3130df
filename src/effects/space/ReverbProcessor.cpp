/*
 * Builds the wet signal in a stereo buffer of its own and adds half of it to the block. A block's
 * copy passes the engine, the embedded filter and the pre-delay in that order; prepare has to run
 * first, as process leaves the block untouched until the buffers have a size. Changes to size,
 * damping, width and freeze only raise an atomic flag, which the next block takes down to rebuild
 * the engine's record, while the pre-delay time is read afresh in each block.
 */
#include "ReverbProcessor.h"
#include "core/EmbeddedState.h"
#include "modulation/WaveGenAutomator.h"
#include "ui/effect_editors/Reverb_Editor.h"

namespace
{
    MidiParam* makeReverbParam (const juce::String& name)
    {
        return new MidiParam (name, juce::NormalisableRange<float> (0.0f, 1.0f));
    }

    /** 0..100 % starting and resetting at the middle. */
    void shapePercent (MidiParam& p)
    {
        p.setFullRange (0.0f, 100.0f);
        p.setUnits ("%");
        p.setRealValue (50.0f);
        p.setDefault (0.5f, true);
    }

    float percentOf (const MidiParam* p) noexcept
    {
        // A value of 50 gives 0.5; the clamp keeps the engine's record within 0..1, so 130 would
        // give 1.
        return juce::jlimit (0.0f, 1.0f, p->getValueObject()->getValue() / 100.0f);
    }
}

ReverbProcessor::ReverbProcessor() : InternalPlugin (stereoBuses())
{
    typeId = reverbTypeId;

    // Parameters are looked up by position, so the addParam calls must follow ParamIndex: mix is
    // 0, pre-delay 1, the three percentages 2 to 4 and freeze 5.
    addParam (new MidiParam (mixParam));
    mixParam->setSkewForCentre (20.0f);

    auto* preDelayParam = addParam (makeReverbParam ("PreDelay"));
    preDelayParam->setFullRange (0.0f, 200.0f);
    preDelayParam->setSkewForCentre (15.0f);
    preDelayParam->setUnits ("ms");
    preDelayParam->setRealValue (50.0f);
    preDelayParam->setDefault (50.0f, false);

    for (auto* name : { "Size", "Damping", "Width" })
        shapePercent (*addParam (makeReverbParam (name)));

    auto* freeze = addParam (makeReverbParam ("Freeze"));
    freeze->setButtonMode (false);
    freeze->setRealValue (0.0f);
    freeze->setDefault (0.0f, true);

    wantsMix = true;

    // The filter's links carry its short labels; one without a label takes its name, so
    // every host identifier stays distinct.
    for (int i = 0; i < 9; ++i)
    {
        // Link i lands at position 6 + i: i = 2 becomes filterFreqIndex (8), and i = 5 to 8 fill
        // the LFO positions 11 to 14.
        auto* source = filter.getParam (i);
        auto label = source->getLabelText();
        if (label.isEmpty())
            label = source->getParamName();
        auto* link = addParam (new MidiParam ("Filter " + label, source));
        link->setLabel ("Filter " + label);
    }
    getParam (filterFreqIndex)->setLabel ("Freq");
    getParam (filterResIndex)->setLabel ("Q");

    // The sweep is the reverb's own LFO, locked to its type; the filter's own LFO never runs
    // inside the reverb, so only the reverb's slot moves the frequency.
    auto* freq = getParam (filterFreqIndex);
    // Zeroing comes before the LFO is assigned, so the 0.5 given to its slot below is not wiped.
    for (int slot = 0; slot < freq->getValueObject()->getNumModScalars(); ++slot)
        freq->getValueObject()->setModScalar (slot, 0.0f);
    if (auto* mod = assignModulator (1, freq))
    {
        mod->locked = true;
        if (auto* lfo = dynamic_cast<WaveGenAutomator*> (mod))
        {
            MidiParam* sources[] = { &lfo->getFreqParam(), &lfo->getAmpParam(), &lfo->getSkewParam(), &lfo->getPhaseParam() };
            for (int k = 0; k < 4; ++k)
            {
                // Positions 11 to 14 let go of the filter's values and share those of the reverb's
                // LFO, so sources must keep the order of lfoFreqIndex to lfoPhaseIndex.
                auto* link = getParam (lfoFreqIndex + k);
                link->setValueObject (sources[k]->getValueObject());
                link->setDisplayStyle (sources[k]->displayStyle);
            }
        }
        if (const int slot = getModulatorSlot (mod); slot >= 0)
            freq->getValueObject()->setModScalar (slot, 0.5f);
    }
    // Follows the re-pointing above, so these starting values reach the reverb's LFO rather than
    // the filter's.
    auto* lfoFreq = getParam (lfoFreqIndex);
    lfoFreq->setLabel ("LFO F");
    lfoFreq->setDefault (0.0f, true);
    lfoFreq->applyValue (0.0f, false);
    auto* lfoAmp = getParam (lfoAmpIndex);
    lfoAmp->setLabel ("LFO %");
    lfoAmp->setDefault (0.0f, true);
    lfoAmp->applyValue (0.0f, false);
    auto* lfoWarp = getParam (lfoWarpIndex);
    lfoWarp->setDefault (0.5f, true);
    lfoWarp->applyValue (0.5f, false);

    addParamGroup (filterMixIndex, lfoPhaseIndex, "Filter");
    filter.autoLoadDefault = false;
    filter.wantsMix = true;
    registerParameters();

    reverbEngine.setParameters (makeEngineParameters());
    engineParameters = reverbEngine.getParameters();
}

ReverbProcessor::~ReverbProcessor()
{
    // Load and save use the filter member and this class's overrides, so they must end before
    // either is gone.
    stopLoadSave();
}

juce::Component* ReverbProcessor::createUI()
{
    auto* ui = new Reverb_Editor (this);
    ui->setSize (400, 200);
    return ui;
}

void ReverbProcessor::setPlayHead (juce::AudioPlayHead* newPlayHead)
{
    InternalPlugin::setPlayHead (newPlayHead);
    filter.setPlayHead (newPlayHead);
}

juce::Reverb::Parameters ReverbProcessor::makeEngineParameters() const
{
    auto& self = const_cast<ReverbProcessor&> (*this);
    juce::Reverb::Parameters r;
    r.roomSize = percentOf (self.getParam (sizeIndex));
    r.damping = percentOf (self.getParam (dampingIndex));
    r.width = percentOf (self.getParam (widthIndex));
    r.freezeMode = self.getParam (freezeIndex)->getValueObject()->getValue() > 0.0f ? 1.0f : 0.0f;
    r.wetLevel = 1.0f;
    r.dryLevel = 0.0f;
    return r;
}

void ReverbProcessor::parameterValueChanged (int index, float)
{
    // Exactly the indexes makeEngineParameters reads; the others need no new engine record.
    if (index >= sizeIndex && index <= freezeIndex)
        parametersPending = true;
}

void ReverbProcessor::applyPendingParameters() noexcept
{
    // The flag is taken down before the parameters are read. A change arriving during the read
    // raises it again and is picked up by the next block instead of being lost.
    if (! parametersPending.exchange (false))
        return;
    engineParameters = makeEngineParameters();
    reverbEngine.setParameters (engineParameters);
}

void ReverbProcessor::prepare (double sampleRate, int newBlockSize)
{
    setPlayConfigDetails (2, 2, sampleRate, newBlockSize);
    filter.autoLoadDefault = false;
    filter.prepareToPlay (sampleRate, newBlockSize);

    // Left at 44.1 kHz the engine's delays would shorten the decay at higher rates.
    reverbEngine.setSampleRate (sampleRate);
    reverbEngine.setParameters (makeEngineParameters());
    engineParameters = reverbEngine.getParameters();
    reverbEngine.reset();

    preDelay.prepare (sampleRate);

    // Room for twice the prepared size; the block path hands over at most the prepared size.
    const int capacity = juce::jmax (1, 2 * newBlockSize);
    // For a block size of 512, memory for 1024 samples is allocated and the buffer then shortened
    // to 512 inside it, so process can resize up to 1024 without allocating on the audio thread.
    if (wetCapacity != capacity)
    {
        wetBuffer.setSize (2, capacity);
        wetCapacity = capacity;
    }
    wetBuffer.setSize (2, newBlockSize, false, false, true);
    wetBuffer.clear();
    filterMidi.ensureSize (2048);
}

void ReverbProcessor::process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const int n = buffer.getNumSamples();
    const int channels = buffer.getNumChannels();
    if (n == 0 || channels == 0 || n > wetCapacity || preDelay.getLength() == 0)
        return;

    applyPendingParameters();

    if (wetBuffer.getNumSamples() != n)
        wetBuffer.setSize (2, n, false, false, true); // refilled from the block below

    // A mono block feeds both sides, so nothing stale is mixed back in.
    wetBuffer.copyFrom (0, 0, buffer, 0, 0, n);
    wetBuffer.copyFrom (1, 0, buffer, channels > 1 ? 1 : 0, 0, n);
    reverbEngine.processStereo (wetBuffer.getWritePointer (0), wetBuffer.getWritePointer (1), n);

    filterMidi.clear();
    // The filter gets a copy of the events, so whatever it does to them stays out of the caller's
    // buffer.
    filterMidi.addEvents (midi, 0, n, 0);
    filter.processBlock (wetBuffer, filterMidi);

    auto rate = getSharedData().sampleRate.load();
    if (rate <= 0.0)
        rate = getSampleRate();
    // Milliseconds to samples: 50 ms at 48000 Hz is 48 * 50 = 2400.
    preDelay.process (wetBuffer, rate / 1000.0 * getParam (preDelayIndex)->getValueObject()->getValue());

    // Read once before the loop, because writing the first channel ends the cleared state. An
    // input of 0.4 with a wet 0.6 gives 0.7; a cleared block gives 0.3. Channels past the second
    // keep their input.
    const bool silent = buffer.hasBeenCleared();
    for (int ch = 0; ch < juce::jmin (2, channels); ++ch)
    {
        if (silent)
            buffer.copyFrom (ch, 0, wetBuffer.getReadPointer (ch), n, 0.5f);
        else
            buffer.addFrom (ch, 0, wetBuffer, ch, 0, n, 0.5f);
    }
}

void ReverbProcessor::saveExtraState (juce::ValueTree tree)
{
    filter.saveToTree (tree.getOrCreateChildWithName ("filter", nullptr));
}

void ReverbProcessor::loadExtraState (juce::ValueTree tree)
{
    filter.loadFromTree (childOrTree (tree, "filter"));
    filter.wantsMix = true;
    // The next block rebuilds the record even if the load reported no parameter change.
    parametersPending = true;
}
