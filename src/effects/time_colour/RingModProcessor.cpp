/*
 * Multiplies the input by an internally generated carrier and passes the product through three
 * optional sections, all working in place on one buffer. The constructor wires the inner
 * processors' parameters to this one's list and sets their starting values; prepare must run
 * before process, since it sizes the buffers and prepares each inner processor. process renders
 * the carrier first, then modulates, runs the sections, feeds the scope and copies the result out.
 */
#include "RingModProcessor.h"
#include "core/BlockBuffer.h"
#include "core/EmbeddedState.h"
#include "core/Constants.h"
#include "ui/effect_editors/RingModUI.h"

namespace
{
    /** A linked copy of source named name, with name as its short label. */
    MidiParam* linked (const juce::String& name, MidiParam* source)
    {
        auto* p = new MidiParam (name, source);
        p->setLabel (name);
        return p;
    }
}

RingModProcessor::RingModProcessor() : InternalPlugin (stereoBuses())
{
    typeId = ringModTypeId;
    carrierBuffer.clear();
    workBuffer.clear();

    // An audio-rate sine, the same on both sides but for the second side's polarity.
    carrier.autoLoadDefault = false;
    carrier.configureAsCarrier();
    auto& generator = *carrier.getGenerator();
    generator.setWaveType (0);
    generator.stereo = true;
    generator.setBlepOvertoneDepth (8.0f);

    auto* carrierFreq = carrier.getFreqParam();
    // In beat mode the carrier's period runs from 1/256 bar to 2 bars, with a quarter bar at the
    // centre of the control.
    juce::NormalisableRange<float> bars (1.0f / 256.0f, 2.0f);
    bars.skew = skewForCentre (0.25f, bars.start, bars.end);
    carrierFreq->setModeRange (ParameterValueObject::beatMode, bars, false);
    carrierFreq->setBeatQuantisation (3);
    carrier.refreshUnits();

    addParam (new MidiParam ("intPlugEnabled", enabledParam));
    addParam (new MidiParam ("Mix", mixParam));
    addParam (new MidiParam ("Freq", carrierFreq));
    addParam (new MidiParam ("Warp", carrier.getWarpParam()));
    addParam (new MidiParam ("Phase", carrier.getPhaseParam()));
    addParam (new MidiParam ("Tone", carrier.getToneParam()));
    addParam (new MidiParam ("Tone Depth", carrier.getToneDepthParam()));

    // From here on each name carries its section's prefix, because the sections have parameters of
    // the same kind and findParam looks them up by name alone.
    addParam (linked ("Flanger Enable", flanger.getEnabledParam()))->setRealValue (0.0f);
    addParam (linked ("Flanger Mix", flanger.getMixParam()))->setRealValue (100.0f);
    addParam (linked ("Flanger F", flanger.getFreqParam()))->setBeatQuantisation (3);
    addParam (linked ("Flanger Feedback", flanger.getFeedbackParam()))->applyValue (0.2f, true);

    addParam (linked ("Chorus Enable", chorus.getEnabledParam()))->setRealValue (0.0f);
    addParam (linked ("Chorus Mix", chorus.getMixParam()));
    addParam (linked ("Chorus F", chorus.getFreqParam()));
    addParam (linked ("Chorus Depth", chorus.getDepthParam()))->applyValue (0.66f, true);

    addParam (linked ("Filter Enable", filter.getEnabledParam()))->setRealValue (0.0f);
    addParam (linked ("Filter Mix", filter.getMixParam()))->setRealValue (100.0f);
    addParam (linked ("Filter F", filter.getFreqParam()));
    addParam (linked ("Filter Res", filter.getResParam()))->setRealValue (1.2f);

    // The sections' own parameters get the same starting values as their linked copies above. The
    // flanger's depth and spread and the chorus's stereo setting have no copy in this processor's
    // list, so they are set only here.
    flanger.getMixParam()->setRealValue (100.0f);
    flanger.getFeedbackParam()->applyValue (0.2f, true);
    flanger.getDepthParam()->applyValue (0.03f, true);
    flanger.getSpreadParam()->setRealValue (1.0f);
    flanger.modAccumulate = true;

    filter.getMixParam()->setRealValue (100.0f);
    filter.getResParam()->setRealValue (1.2f);
    chorus.getStereoParam()->setRealValue (1.0f);
    chorus.getLfo().getGenerator()->stereo = true;
    chorus.getDepthParam()->applyValue (0.66f, true);

    // The casts give the braced list a single element type, which the loop needs to treat three
    // different classes alike. All three sections start switched off, leaving the plain ring
    // modulation.
    for (InternalPlugin* section : { (InternalPlugin*) &flanger, (InternalPlugin*) &chorus, (InternalPlugin*) &filter })
    {
        section->autoLoadDefault = false;
        section->getEnabledParam()->setRealValue (0.0f);
    }

    scopeQueue = new LockFreeQueue();
    scopeQueue->setSize (512);

    registerParameters();
}

RingModProcessor::~RingModProcessor()
{
    // This runs while the carrier, the sections and the queue still exist, as members are
    // destroyed after the destructor's body.
    stopLoadSave();
}

juce::Component* RingModProcessor::createUI()
{
    return new RingModUI (this);
}

MidiParam* RingModProcessor::findParam (const juce::String& identifier) const
{
    // A linear search that returns the first exact match; upper and lower case count.
    for (auto* p : params)
        if (p->getParamName() == identifier)
            return p;
    return nullptr;
}

// The inner processors are run directly from process, so each one has to be given the play head
// here.
void RingModProcessor::setPlayHead (juce::AudioPlayHead* newPlayHead)
{
    InternalPlugin::setPlayHead (newPlayHead);
    carrier.setPlayHead (newPlayHead);
    filter.setPlayHead (newPlayHead);
    flanger.setPlayHead (newPlayHead);
    chorus.setPlayHead (newPlayHead);
}

void RingModProcessor::prepare (double newSampleRate, int newBlockSize)
{
    setPlayConfigDetails (2, 2, newSampleRate, newBlockSize);
    // At least one sample, so that the buffers are never sized to zero.
    capacity = juce::jmax (1, newBlockSize);

    for (InternalPlugin* section : { (InternalPlugin*) &flanger, (InternalPlugin*) &chorus, (InternalPlugin*) &filter })
        section->autoLoadDefault = false;
    carrier.autoLoadDefault = false;

    filter.prepareToPlay (newSampleRate, capacity);
    for (auto* b : { &carrierBuffer, &workBuffer })
        prepareBlockBuffer (*b, 2, capacity);
    carrier.prepareToPlay (newSampleRate, capacity);
    flanger.prepareToPlay (newSampleRate, capacity);
    chorus.prepareToPlay (newSampleRate, capacity);
}

void RingModProcessor::saveExtraState (juce::ValueTree tree)
{
    carrier.saveToTree (tree.getOrCreateChildWithName ("carrier", nullptr));
    // Each section keeps its own child: the flanger's and the chorus's LFOs write keys of
    // the same name, which would otherwise overwrite each other.
    flanger.saveExtraState (tree.getOrCreateChildWithName ("flanger", nullptr));
    chorus.saveExtraState (tree.getOrCreateChildWithName ("chorus", nullptr));
    filter.saveExtraState (tree.getOrCreateChildWithName ("filter", nullptr));
}

void RingModProcessor::loadExtraState (juce::ValueTree tree)
{
    carrier.loadFromTree (childOrTree (tree, "carrier"));
    flanger.loadExtraState (childOrTree (tree, "flanger"));
    chorus.loadExtraState (childOrTree (tree, "chorus"));
    filter.loadExtraState (childOrTree (tree, "filter"));

    // Whatever range the loaded state left on the two rates, both go back to their default range.
    // This has to follow the loading above, which could otherwise replace it.
    for (auto* p : { flanger.getFreqParam(), chorus.getFreqParam() })
    {
        const auto& d = p->getDefaultRange();
        p->setRange (d.start, d.end);
    }
    sendChangeMessage();
}

// Works in place: a skipped section leaves the buffer as it was, so the next one receives the
// previous result. The wet gain is applied only after the section has processed the block.
void RingModProcessor::runSection (InternalPlugin& section, juce::AudioBuffer<float>& work, juce::MidiBuffer& midi) noexcept
{
    // A section that is off is skipped at once, not faded.
    if (section.getEnabledParam()->getRealValue() == 0.0f)
        return;
    section.processBlock (work, midi);
    section.applyWetGain (work);
}

void RingModProcessor::process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const int n = buffer.getNumSamples();
    // One or two channels are processed; further channels of a wider block are left as they came.
    const int nch = juce::jlimit (1, 2, buffer.getNumChannels());
    if (n <= 0 || buffer.getNumChannels() == 0)
        return;

    // The block path hands no step more than was prepared; the buffers keep their size and
    // the carrier and sections see views of the block's length.
    if (n > capacity)
        return;
    // This buffer only refers to carrierBuffer's memory, so nothing is allocated or copied. It has
    // two channels even for a mono block, so the carrier renders both sides.
    juce::AudioBuffer<float> carrierPart (carrierBuffer.getArrayOfWritePointers(), 2, n);
    carrier.processBlock (carrierPart, midi);

    for (int c = 0; c < nch; ++c)
    {
        auto* w = workBuffer.getWritePointer (c);
        const auto* x = buffer.getReadPointer (c);
        const auto* k = carrierBuffer.getReadPointer (c);
        // Multiplying two sines yields their sum and difference frequencies at half level, and the
        // factor 2 restores it. A 440 Hz input with a 100 Hz sine carrier gives 340 and 540 Hz,
        // each as loud as the input was.
        for (int i = 0; i < n; ++i)
            w[i] = 2.0f * x[i] * k[i];
    }

    // The sections see as many channels as the block has.
    juce::AudioBuffer<float> work (workBuffer.getArrayOfWritePointers(), nch, n);
    runSection (flanger, work, midi);
    runSection (chorus, work, midi);
    runSection (filter, work, midi);

    // The scope taps the first channel after the sections have run, so their effect shows in it.
    const auto* w0 = workBuffer.getReadPointer (0);
    const auto* k0 = carrierBuffer.getReadPointer (0);
    // scopeOffset: where in this block the next sixteenth sample falls, so the picks stay
    // 16 samples apart across blocks of any size.
    int j = scopeOffset;
    // With n = 100 and offset 0, the picks are 0, 16 and so on to 96, and j ends at 112, leaving
    // offset 12 for the next block. A block of 10 samples would then push nothing and lower the
    // offset to 2.
    for (; j < n; j += 16)
        scopeQueue->pushValue (w0[j] + k0[j]);
    scopeOffset = j - n;

    // The sections wrote through a view of workBuffer, so it already holds the final signal, which
    // replaces the input.
    for (int c = 0; c < nch; ++c)
        buffer.copyFrom (c, 0, workBuffer, c, 0, n);
}
