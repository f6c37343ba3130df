/*
 * Hands each block to an FFT analyser without a filter or gain of its own, while a history object
 * reads that analyser from its own thread. The two share the analyser and its bar buffer, which
 * sets the order of teardown. The history's thread starts with the first prepare and is kept by
 * later ones.
 */
#include "AudioVisualAP.h"
#include "ui/effect_editors/AudioVisual_UI.h"

AudioVisualAP::AudioVisualAP() : InternalPlugin (stereoBuses())
{
    autoLoadDefault = false;
    history = std::make_unique<FFT_History> (analyser);
    analyser.setFFTSize (4000);
    analyser.barHistory = true;
    typeId = audioVisualTypeId;
    registerParameters();
}

AudioVisualAP::~AudioVisualAP()
{
    stopLoadSave();
    history.reset(); // stops its thread before the analyser goes
}

void AudioVisualAP::prepare (double sampleRate, int samplesPerBlock)
{
    setPlayConfigDetails (2, 2, sampleRate, samplesPerBlock);
    analyser.prepareToPlay (sampleRate, samplesPerBlock);
    if (! history->isThreadRunning())
        history->startThread();
}

void AudioVisualAP::setPlayHead (juce::AudioPlayHead* newPlayHead)
{
    InternalPlugin::setPlayHead (newPlayHead);
    analyser.setPlayHead (newPlayHead);
}

void AudioVisualAP::process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    // Until a shared sample rate is known the block passes unmeasured.
    if (getSharedData().sampleRate.load() <= 0.0)
        return;

    // The audio thread is the bar buffer's writer, so the clearing after a stop is done here.
    if (history->takeBarResetRequest())
        if (auto* bar = const_cast<juce::AudioBuffer<float>*> (analyser.getBarBuffer()))
            bar->clear();

    analyser.process (buffer, midi);
}

void AudioVisualAP::loadExtraState (juce::ValueTree)
{
    // Nothing is read from the tree; listeners are only told that a state was loaded.
    sendChangeMessage();
}

juce::Component* AudioVisualAP::createUI() { return new AudioVisual_UI (this); }
