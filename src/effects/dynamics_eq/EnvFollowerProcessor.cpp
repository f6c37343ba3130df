/*
 * Turns the loudness of each audio block into an envelope that follows it. The level measured in
 * process is compared with the threshold, which opens or closes the gate of the ADSR, and the ADSR
 * then moves on by the length of the block. Results leave through atomics and, when history is
 * wanted, through two queues that get one value each per block. The envelope's own parameters are
 * exposed as plugin parameters, so editing those shapes the response.
 */
#include "EnvFollowerProcessor.h"
#include "ui/effect_editors/EnvFollowerUI.h"
#include <cmath>

EnvFollowerProcessor::EnvFollowerProcessor (bool feedsHistory) : InternalPlugin (stereoBuses())
{
    if (feedsHistory)
    {
        levelQueue = new LockFreeQueue (historyQueueCapacity);
        envelopeQueue = new LockFreeQueue (historyQueueCapacity);
    }

    typeId = envFollowerTypeId;
    autoLoadDefault = false;
    envelope.setSustainEnabled (true);
    enabledParam->setRealValue (0.0f);

    modeParam = addParam (new MidiParam ("Mode", juce::NormalisableRange<float> (0.0f, 1.0f)));
    modeParam->setButtonMode (false);
    modeParam->setUnits ("");
    modeParam->setRealValue (0.0f);

    thresholdParam = addParam (new MidiParam ("Threshold", juce::NormalisableRange<float> (0.0f, 1.0f)));
    thresholdParam->setFullRange (-100.0f, -6.0f);
    thresholdParam->setRange (-100.0f, -6.0f);
    thresholdParam->setSkewForCentre (-40.0f);
    thresholdParam->setUnits ("dB");
    thresholdParam->setRealValue (-40.0f);

    const std::pair<MidiParam*, const char*> shared[] = {
        { &envelope.getAttackParam(), "A" },        { &envelope.getDecayParam(), "D" },
        { &envelope.getSustainParam(), "S" },       { &envelope.getReleaseParam(), "R" },
        { &envelope.getAttackSlopeParam(), "A Slope" }, { &envelope.getReleaseSlopeParam(), "R Slope" } };
    const char* names[] = { "Attack", "Decay", "Sustain", "Release", "Attack Slope", "Release Slope" };
    // The two arrays are matched by index, so a new entry must go into both at the same position.
    for (size_t i = 0; i < std::size (shared); ++i)
    {
        auto* p = addParam (new MidiParam (names[i], shared[i].first));
        p->setLabel (shared[i].second);
    }

    registerParameters();
}

EnvFollowerProcessor::~EnvFollowerProcessor()
{
    // Runs before the envelope and the queues are destroyed, since members go after the destructor
    // body.
    stopLoadSave();
}

void EnvFollowerProcessor::prepare (double sampleRate, int samplesPerBlock)
{
    setPlayConfigDetails (2, 2, sampleRate, samplesPerBlock);
    if (sampleRate > 0.0)
    {
        envelope.setSampleRate ((int) sampleRate);
        envelope.updateStageTimes();
    }
}

void EnvFollowerProcessor::process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const int n = buffer.getNumSamples();
    const int channels = buffer.getNumChannels();
    // An empty block leaves levels, envelope and queues as they were instead of counting as
    // silence.
    if (n <= 0 || channels == 0)
        return;

    const auto rmsL = buffer.getRMSLevel (0, 0, n);
    const auto rmsR = channels >= 2 ? buffer.getRMSLevel (1, 0, n) : lastRmsRight;
    lastRmsLeft = rmsL;
    lastRmsRight = rmsR;

    // Must come before the new envelope value is stored below, or the previous level would be
    // lost.
    for (size_t s = 0; s < 2; ++s)
        previousLevel[s].store (envelopeLevel[s].load());

    const auto mean = 0.5f * (rmsL + rmsR);
    // Silence skips the logarithm, which would give minus infinity. A mean of 0.01 gives -40 dB,
    // and 0.000001 gives -120, which is raised to -100.
    const auto level = mean > 0.0f ? juce::jmax (-100.0f, 20.0f * std::log10 (mean)) : -100.0f;
    lastLevelDb = level;

    // isGateOpen first settles an envelope that has run down to 0 outside its attack
    // (idle, gate off), without the change message a reset would send from here.
    const bool active = envelope.isGateOpen() && ! envelope.isReleasing();

    const auto threshold = thresholdParam->getRealValue();
    // Both comparisons are strict: a level equal to the threshold leaves the gate as it is. The
    // active checks let only a change of state reach the envelope, so steady loud blocks do not
    // restart the attack, while a loud block during release does start a new note.
    if (level > threshold)
    {
        if (! active)
            envelope.noteOn (true);
    }
    else if (level < threshold)
    {
        if (active)
            envelope.noteOff();
    }

    const auto out = envelope.advance (n);
    for (auto& l : envelopeLevel)
        l.store (out);

    // A full queue (no graph reading) drops the value; the graph empties it when it opens.
    if (levelQueue != nullptr)
        levelQueue->pushValue (level);
    if (envelopeQueue != nullptr)
        envelopeQueue->pushValue (out);
}

void EnvFollowerProcessor::parameterValueChanged (int index, float)
{
    if (index >= 0 && getSharedData().sampleRate.load() != 0.0)
        sendChangeMessage();
}

juce::Component* EnvFollowerProcessor::createUI()
{
    // The editor sets no size itself; the frame takes this one as its natural size.
    auto* ui = new EnvFollowerUI (this);
    ui->setSize (400, 200);
    return ui;
}
